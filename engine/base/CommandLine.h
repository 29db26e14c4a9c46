#pragma once
// Table-driven command lines. A command is a list of options, each one entry:
// its name, its value's placeholder (empty for a switch), one line of help and
// what to do with the value. The parser and the --help text both come from
// that table, so adding an option is adding one entry.
#include <charconv>
#include <functional>
#include <iosfwd>
#include <string>
#include <utility>
#include <vector>

namespace Engine::CommandLine {

using Args = std::vector<std::string>;

// Takes an option's value (empty for a switch); returns "" when the value was
// taken, else the reason it was refused ("takes a whole number >= 0").
using Apply = std::function<std::string(const std::string& value)>;

struct Option {
    std::string name;  // "--frames", "-o"; empty makes this entry a heading of the help
    std::string value; // the value's placeholder in the help ("N", "KEY=VALUE"); empty: a switch
    std::string help;  // the help line (for a heading: the heading's text)
    Apply apply;
};

struct Command {
    std::string name;     // "parlor play": prefixes every error
    std::string synopsis; // the words after the name on the usage line
    std::string about;    // the paragraph between the usage line and the options
    std::vector<Option> options;
    Apply positional; // a word that is not an option; null refuses every such word
};

// A heading entry: the options after it are listed under `text` in the help.
Option Heading(std::string text);

// The generated help: usage line, about, the options (and -h, --help).
std::string Help(const Command& command);

// Applies `args` in order. Returns -1 when the command should go on; 0 after
// printing the help to `out` ("-h"/"--help" anywhere); 2 after printing one
// error line and the usage line to `err` (unknown option, missing or refused value,
// refused word). "--name=value" is the same as "--name value".
int Parse(const Command& command, const Args& args, std::ostream& out, std::ostream& err);

// For the checks a command makes after parsing: prints "NAME: error", the
// usage line and a pointer to --help to `err`, and returns 2.
int UsageError(const Command& command, const std::string& error, std::ostream& err);

// Appliers for the common kinds of value.
Apply Switch(bool& into);
Apply Text(std::string& into);
// "true/false", "1/0", "on/off", "yes/no" in any case; false for anything else.
bool ReadBool(const std::string& text, bool& out);

// A whole text as a number of type T (no sign tricks, no trailing junk).
template <class T>
bool ReadNumber(const std::string& text, T& out) {
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc() && end == text.data() + text.size();
}

// A number of at least `min`; `refusal` is the reason given otherwise.
template <class T>
Apply Number(T& into, T min, std::string refusal) {
    return [&into, min, refusal = std::move(refusal)](const std::string& v) -> std::string {
        T n{};
        if (!ReadNumber(v, n) || !(n >= min)) return refusal;
        into = n;
        return {};
    };
}

} // namespace Engine::CommandLine

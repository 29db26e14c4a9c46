/*
 * Parses a command's words against its option table and prints help from the same table. Parse
 * looks for a help request first, then walks the words in order, handing options to ApplyOption
 * and other words to the command's positional applier. Values are stored through the appliers as
 * the walk goes on, so when a later word is refused, the earlier ones have already taken effect.
 * Refusals end in UsageError, whose 2 becomes the exit code, while -1 means go on.
 */
#include "engine/base/CommandLine.h"

#include <algorithm>
#include <cctype>
#include <ostream>
#include <sstream>

namespace Engine::CommandLine {
namespace {

// Used for the help text only; Parse recognises these two words through IsHelp, not through the
// option table.
const Option kHelpOption{"-h, --help", "", "show this help", nullptr};

std::string Label(const Option& o) { return o.value.empty() ? o.name : o.name + " " + o.value; }

// Headings have an empty name and are passed over, so no word can select one.
const Option* Find(const Command& c, const std::string& name) {
    for (const Option& o : c.options)
        if (!o.name.empty() && o.name == name) return &o;
    return nullptr;
}

bool IsHelp(const std::string& a) { return a == "-h" || a == "--help"; }

// Applies one option at args[i]; advances i past its value. Returns -1 or 2.
int ApplyOption(const Command& c, const Args& args, size_t& i, std::ostream& err) {
    std::string name = args[i];
    std::string value;
    bool inlineValue = false;
    // Only the first '=' splits, so "--set=a=b" gives "--set" and "a=b". A short option is not
    // split: "-o=x" is looked up whole.
    if (auto eq = name.find('='); name.rfind("--", 0) == 0 && eq != std::string::npos) {
        value = name.substr(eq + 1);
        name.resize(eq);
        inlineValue = true;
    }
    const Option* o = Find(c, name);
    if (!o) return UsageError(c, "unknown option '" + name + "'", err);
    if (o->value.empty()) {
        if (inlineValue) return UsageError(c, name + " takes no value", err);
    } else if (!inlineValue) {
        if (i + 1 >= args.size()) return UsageError(c, name + " needs a value (" + o->value + ")", err);
        // Moves the caller's index too, so that Parse does not read the value as the next word.
        // The value may itself begin with '-'.
        value = args[++i];
    }
    // Catches "--name=" as well as an empty word given as the value.
    if (!o->value.empty() && value.empty()) return UsageError(c, name + " needs a value (" + o->value + ")", err);
    if (std::string why = o->apply ? o->apply(value) : std::string(); !why.empty())
        return UsageError(c, name + " " + why, err);
    return -1;
}

} // namespace

Option Heading(std::string text) { return Option{"", "", std::move(text), nullptr}; }

std::string Help(const Command& c) {
    size_t width = Label(kHelpOption).size();
    for (const Option& o : c.options)
        if (!o.name.empty()) width = std::max(width, Label(o).size());
    std::ostringstream s;
    s << "usage: " << c.name << (c.synopsis.empty() ? "" : " ") << c.synopsis << "\n";
    if (!c.about.empty()) s << "\n" << c.about << (c.about.back() == '\n' ? "" : "\n");
    s << "\noptions:\n";
    // The width is the longest label, so the padding count cannot drop below two.
    auto line = [&](const Option& o) {
        const std::string label = Label(o);
        s << "  " << label << std::string(width + 2 - label.size(), ' ') << o.help << "\n";
    };
    for (const Option& o : c.options) {
        if (o.name.empty())
            s << "\n" << o.help << "\n";
        else
            line(o);
    }
    line(kHelpOption);
    return s.str();
}

int Parse(const Command& c, const Args& args, std::ostream& out, std::ostream& err) {
    // Checked before anything is applied, so asking for help stores no values.
    if (std::any_of(args.begin(), args.end(), IsHelp)) {
        out << Help(c);
        return 0;
    }
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // A lone "-" counts as a positional word.
        if (a.size() > 1 && a[0] == '-') {
            if (int code = ApplyOption(c, args, i, err); code >= 0) return code;
            continue;
        }
        if (!c.positional) return UsageError(c, "unexpected word '" + a + "'", err);
        if (std::string why = c.positional(a); !why.empty()) return UsageError(c, why, err);
    }
    return -1;
}

int UsageError(const Command& c, const std::string& error, std::ostream& err) {
    err << c.name << ": " << error << "\nusage: " << c.name << (c.synopsis.empty() ? "" : " ") << c.synopsis
        << "\nRun '" << c.name << " --help' for the options.\n";
    return 2;
}

Apply Switch(bool& into) {
    // Holds a reference: the target must outlive the returned applier.
    return [&into](const std::string&) {
        into = true;
        return std::string();
    };
}

Apply Text(std::string& into) {
    return [&into](const std::string& v) {
        into = v;
        return std::string();
    };
}

bool ReadBool(const std::string& text, bool& out) {
    std::string t = text;
    // The unsigned char parameter matters, because tolower is undefined for negative values other
    // than EOF.
    std::transform(t.begin(), t.end(), t.begin(), [](unsigned char ch) { return char(std::tolower(ch)); });
    if (t == "true" || t == "1" || t == "on" || t == "yes") return out = true, true;
    if (t == "false" || t == "0" || t == "off" || t == "no") return out = false, true;
    return false;
}

} // namespace Engine::CommandLine

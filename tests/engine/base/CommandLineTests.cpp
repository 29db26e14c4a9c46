// The option table: parsing and the generated help.
#include "engine/base/CommandLine.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace Engine::CommandLine;

namespace {

// count starts at 3, a value the cases don't pass, so a row expecting 3 shows that the option was
// left alone.
struct Parsed {
    bool flag = false;
    long long count = 3;
    std::string name;
    std::vector<std::string> words;
};

// The options and the positional handler write straight into p, so p must outlive the returned
// Command. Use a fresh Parsed for each parse, or values from an earlier one carry over.
Command Sample(Parsed& p) {
    Command c;
    c.name = "tool run";
    c.synopsis = "[options] WORD...";
    c.about = "Runs the tool.";
    c.options = {
        {"--flag", "", "a switch", Switch(p.flag)},
        {"--count", "N", "a count", Number(p.count, 0LL, "takes a whole number >= 0")},
        Heading("naming:"),
        {"-n", "NAME", "a name", Text(p.name)},
    };
    // A handler answers with an error text, and an empty string means the word was accepted. Parse
    // puts the command's name in front: "tool run: refuses the word 'bad'".
    c.positional = [&p](const std::string& w) -> std::string {
        if (w == "bad") return "refuses the word 'bad'";
        p.words.push_back(w);
        return {};
    };
    return c;
}

} // namespace

TEST(CommandLine, ParsesATableOfCases) {
    struct Case {
        std::vector<std::string> args;
        // -1 means parsed, go on; 0 means help was shown; 2 means the arguments were refused.
        int code;
        std::string err; // a fragment of stderr; empty: stderr stays empty
        bool flag;
        long long count;
        std::string name;
        size_t words;
    };
    const std::vector<Case> cases = {
        {{}, -1, "", false, 3, "", 0},
        {{"--flag", "--count", "7", "-n", "x", "a", "b"}, -1, "", true, 7, "x", 2},
        {{"--count=9", "a"}, -1, "", false, 9, "", 1},
        {{"--count", "1", "--count", "2"}, -1, "", false, 2, "", 0}, // the last one wins
        {{"-", "-n", "-"}, -1, "", false, 3, "-", 1},                // "-" alone is a word or a value
        {{"--count"}, 2, "tool run: --count needs a value (N)", false, 3, "", 0},
        {{"--count="}, 2, "--count needs a value", false, 3, "", 0},
        {{"-n", ""}, 2, "-n needs a value (NAME)", false, 3, "", 0},
        {{"--count", "-1"}, 2, "--count takes a whole number >= 0", false, 3, "", 0},
        {{"--count", "12x"}, 2, "--count takes a whole number", false, 3, "", 0},
        {{"--flag=yes"}, 2, "--flag takes no value", false, 3, "", 0},
        {{"--frob"}, 2, "unknown option '--frob'", false, 3, "", 0},
        {{"--frob=1"}, 2, "unknown option '--frob'", false, 3, "", 0},
        {{"bad"}, 2, "tool run: refuses the word 'bad'", false, 3, "", 0},
        {{"--frob", "--help"}, 0, "", false, 3, "", 0}, // help wins wherever it stands
        {{"a", "-h"}, 0, "", false, 3, "", 0},
    };
    for (const Case& k : cases) {
        Parsed p;
        std::ostringstream out, err;
        const int code = Parse(Sample(p), k.args, out, err);
        const std::string where = testing::PrintToString(k.args);
        EXPECT_EQ(code, k.code) << where;
        if (k.err.empty()) {
            EXPECT_EQ(err.str(), "") << where;
        } else {
            EXPECT_NE(err.str().find(k.err), std::string::npos) << where << ": " << err.str();
            // Whatever the error, the usage line follows it on stderr.
            EXPECT_NE(err.str().find("usage: tool run [options] WORD..."), std::string::npos) << where;
        }
        // Help goes to out and errors go to err, so out has text exactly when the code is 0.
        EXPECT_EQ(out.str().empty(), k.code != 0) << where;
        // After help or an error the parsed values are not compared; those rows merely repeat the
        // defaults.
        if (k.code != -1) continue;
        EXPECT_EQ(p.flag, k.flag) << where;
        EXPECT_EQ(p.count, k.count) << where;
        EXPECT_EQ(p.name, k.name) << where;
        EXPECT_EQ(p.words.size(), k.words) << where;
    }
}

TEST(CommandLine, WordsAreRefusedWithoutAPositionalHandler) {
    Parsed p;
    Command c = Sample(p);
    // Without a handler the command takes no words at all, and a stray one is an error rather than
    // being ignored.
    c.positional = nullptr;
    std::ostringstream out, err;
    EXPECT_EQ(Parse(c, {"stray"}, out, err), 2);
    EXPECT_NE(err.str().find("unexpected word 'stray'"), std::string::npos);
}

TEST(CommandLine, HelpIsGeneratedFromTheTable) {
    Parsed p;
    // Descriptions line up two spaces after the longest left-hand entry: "-h, --help" has 10
    // characters, plus an indent of 2 and a gap of 2, so they start after 14. The help entry isn't
    // in Sample's table; it is added at the end and so lands under the last heading.
    EXPECT_EQ(Help(Sample(p)), "usage: tool run [options] WORD...\n"
                               "\n"
                               "Runs the tool.\n"
                               "\n"
                               "options:\n"
                               "  --flag      a switch\n"
                               "  --count N   a count\n"
                               "\n"
                               "naming:\n"
                               "  -n NAME     a name\n"
                               "  -h, --help  show this help\n");
}

TEST(CommandLine, ReadsBooleansInAnyCase) {
    // 1 and 0 are the value expected, -1 a text that must be refused. "truee" shows that a
    // matching beginning is not enough.
    const std::vector<std::pair<std::string, int>> cases = {
        {"true", 1},  {"True", 1}, {"TRUE", 1}, {"1", 1},  {"On", 1},     {"yes", 1}, {"false", 0},
        {"False", 0}, {"0", 0},    {"OFF", 0},  {"No", 0}, {"maybe", -1}, {"", -1},   {"truee", -1},
    };
    for (const auto& [text, want] : cases) {
        bool b = false;
        const bool read = ReadBool(text, b);
        EXPECT_EQ(read, want >= 0) << text;
        // b is only compared after a successful read; for refused texts the test makes no demand
        // on it.
        if (read) {
            EXPECT_EQ(b, want == 1) << text;
        }
    }
}

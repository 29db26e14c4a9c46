/*
 * Checks the text formatter through tables that pair a format and an argument with the exact text
 * expected. Plain, standard and custom number formats go through One, which passes a single
 * argument to FormatList; alignment, brace escapes and repeated items go through Engine::Format.
 * Refused input is checked for the FormatError it raises, in part down to the message. A last test
 * feeds in random format texts and accepts either a result or that same error.
 */
#include "engine/base/Format.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>
#include <vector>

namespace {

using Engine::FormatArg;
using Engine::FormatError;
using Engine::FormatList;

struct Case {
    const char* format;
    FormatArg arg;
    const char* expected;
};

// The list holds just this argument, so a case can only refer to index 0.
std::string One(const Case& c) {
    std::vector<FormatArg> args{c.arg};
    return FormatList(c.format, args);
}

TEST(Format, PlainFormsOfEveryKind) {
    // Floating-point values print with as many digits as their own type needs: 0.1f gives 0.1,
    // while the double 0.1 + 0.2 needs 17 digits. Exponent form begins at 1E+15 for double, at
    // 1E+07 for float, and below 0.0001 for small values. Null gives empty text.
    const Case cases[] = {
        {"{0}", FormatArg(0.1f), "0.1"},
        {"{0}", FormatArg(1.0), "1"},
        {"{0}", FormatArg(0.1 + 0.2), "0.30000000000000004"},
        {"{0}", FormatArg(-2.5f), "-2.5"},
        {"{0}", FormatArg(1e15), "1E+15"},
        {"{0}", FormatArg(123456789012345.0), "123456789012345"},
        {"{0}", FormatArg(1e7f), "1E+07"},
        {"{0}", FormatArg(1234567.0f), "1234567"},
        {"{0}", FormatArg(0.0001), "0.0001"},
        {"{0}", FormatArg(0.00001), "1E-05"},
        {"{0}", FormatArg(std::numeric_limits<double>::quiet_NaN()), "NaN"},
        {"{0}", FormatArg(-std::numeric_limits<double>::infinity()), "-Infinity"},
        {"{0}", FormatArg(true), "True"},
        {"{0}", FormatArg(false), "False"},
        {"{0}", FormatArg(-42), "-42"},
        {"{0}", FormatArg(uint64_t(18446744073709551615ull)), "18446744073709551615"},
        {"{0}", FormatArg(std::numeric_limits<int64_t>::min()), "-9223372036854775808"},
        {"{0}", FormatArg("text"), "text"},
        {"{0}", FormatArg('c'), "c"},
        {"[{0}]", FormatArg(nullptr), "[]"},
        {"{0:X}", FormatArg("text"), "text"}, // strings and bools ignore the format
        {"{0:0.00}", FormatArg(true), "True"},
    };
    // Many rows share the format "{0}", so on failure the expected text is what tells them apart.
    for (const Case& c : cases) EXPECT_EQ(One(c), c.expected) << c.format;
}

TEST(Format, StandardNumericFormats) {
    // Rounding works on the value actually stored: 0.125 is an exact tie and goes up to 0.13,
    // while 1.005 is stored slightly lower and gives 1.00. The precision of D counts digits
    // without the sign, so -12 with d5 is -00012. Negative hex follows the argument's width: 8
    // digits for int, 16 for int64_t. Exponents have at least three digits under E but two under
    // G.
    const Case cases[] = {
        {"{0:f1}", FormatArg(2.25f), "2.3"},
        {"{0:F2}", FormatArg(3.14159), "3.14"},
        {"{0:F}", FormatArg(1.5), "1.50"},
        {"{0:F0}", FormatArg(2.5), "3"}, // half away from zero
        {"{0:F0}", FormatArg(-2.5), "-3"},
        {"{0:F2}", FormatArg(0.125), "0.13"}, // exact tie
        {"{0:F2}", FormatArg(1.005), "1.00"}, // 1.005 is just below the tie
        {"{0:F2}", FormatArg(7), "7.00"},
        {"{0:F3}", FormatArg(9.9996), "10.000"},
        {"{0:D3}", FormatArg(7), "007"},
        {"{0:D}", FormatArg(-12), "-12"},
        {"{0:d5}", FormatArg(-12), "-00012"},
        {"{0:X2}", FormatArg(10), "0A"},
        {"{0:x}", FormatArg(255), "ff"},
        {"{0:X}", FormatArg(-1), "FFFFFFFF"},
        {"{0:X}", FormatArg(int64_t(-5000000000)), "FFFFFFFED5FA0E00"},
        {"{0:N2}", FormatArg(1234567.891), "1,234,567.89"},
        {"{0:N0}", FormatArg(-1234), "-1,234"},
        {"{0:N}", FormatArg(999.999), "1,000.00"},
        {"{0:P}", FormatArg(0.5), "50.00 %"},
        {"{0:P1}", FormatArg(-0.1234), "-12.3 %"},
        {"{0:E}", FormatArg(12345.678), "1.234568E+004"},
        {"{0:e2}", FormatArg(0.000123), "1.23e-004"},
        {"{0:E0}", FormatArg(0), "0E+000"},
        {"{0:G}", FormatArg(0.1f), "0.1"},
        {"{0:G3}", FormatArg(12345.0), "1.23E+04"},
        {"{0:G3}", FormatArg(1.5), "1.5"},
        {"{0:g2}", FormatArg(0.00001234), "1.2e-05"},
        {"{0:G}", FormatArg(1000000), "1000000"},
        {"{0:R}", FormatArg(0.1), "0.1"},
        {"{0:C}", FormatArg(1234.5),
         "\xC2\xA4"
         "1,234.50"},
    };
    for (const Case& c : cases) EXPECT_EQ(One(c), c.expected) << c.format;
}

TEST(Format, CustomNumericFormats) {
    // A comma right after the digits divides by 1000: 1234567 becomes 1234.567 and prints as 1235.
    // Sections are positive;negative;zero. The choice allows for rounding, so -0.01 under 0.0
    // takes the zero section, and an empty negative section falls back to the first with a minus
    // sign. The last row has 0.1 + 0.2 cut to fewer digits than "{0}" shows, then filled with
    // zeros.
    const Case cases[] = {
        {"{0:##.##}", FormatArg(123.456), "123.46"},
        {"{0:##.##}", FormatArg(0.5), ".5"},
        {"{0:##.##}", FormatArg(0), ""},
        {"{0:#}", FormatArg(0), ""},
        {"{0:#}", FormatArg(42.6f), "43"},
        {"{0:0.00}", FormatArg(1.5), "1.50"},
        {"{0:0.00}", FormatArg(0.125), "0.13"},
        {"{0:0.00}", FormatArg(-0.001), "0.00"}, // rounds to zero: no sign
        {"{0:00.0}", FormatArg(-3.14), "-03.1"},
        {"{0:0.###}", FormatArg(2.5), "2.5"},
        {"{0:000}", FormatArg(7), "007"},
        {"{0:#,##0}", FormatArg(1234567), "1,234,567"},
        {"{0:#,##0.00}", FormatArg(1234.5), "1,234.50"},
        {"{0:#,#}", FormatArg(999), "999"},
        {"{0:0,}", FormatArg(1234567), "1235"}, // scaling comma
        {"{0:0,,.0}", FormatArg(1234567890), "1234.6"},
        {"{0:0%}", FormatArg(0.256), "26%"},
        {"{0:0.0\xE2\x80\xB0}", FormatArg(0.0125), "12.5\xE2\x80\xB0"},
        {"{0:0.00E+0}", FormatArg(12345), "1.23E+4"},
        {"{0:0.0e0}", FormatArg(0.00012), "1.2e-4"},
        {"{0:00.0E-00}", FormatArg(12345), "12.3E03"},
        {"{0:(###) ###-####}", FormatArg(int64_t(5551234567)), "(555) 123-4567"},
        {"{0:#' kg'}", FormatArg(12), "12 kg"},
        {"{0:\\#0}", FormatArg(5), "#5"},
        {"{0:0.0;(0.0)}", FormatArg(-2.25), "(2.3)"},
        {"{0:0.0;(0.0);zero}", FormatArg(0), "zero"},
        {"{0:0.0;(0.0);zero}", FormatArg(-0.01), "zero"},
        {"{0:0.0;;zero}", FormatArg(-1.5), "-1.5"},
        {"{0:.00}", FormatArg(1.5), "1.50"},
        {"{0:yes;no;zero}", FormatArg(-3), "no"},
        {"{0:yes;no;zero}", FormatArg(0), "zero"},
        {"{0:0.00000000000000000000}", FormatArg(0.1 + 0.2), "0.30000000000000000000"},
    };
    for (const Case& c : cases) EXPECT_EQ(One(c), c.expected) << c.format;
}

TEST(Format, CompositeTextAlignmentAndBraces) {
    EXPECT_EQ(Engine::Format("{0} and {1}, {0} again", 1, "two"), "1 and two, 1 again");
    EXPECT_EQ(Engine::Format("[{0,5}]", 42), "[   42]");
    EXPECT_EQ(Engine::Format("[{0,-5}]", 42), "[42   ]");
    // The width is a minimum; longer text is not cut.
    EXPECT_EQ(Engine::Format("[{0,2}]", "toolong"), "[toolong]");
    EXPECT_EQ(Engine::Format("[{0,8:0.00}]", 3.14159), "[    3.14]");
    // Spaces are accepted after the index and around the alignment, but not before the index: "{
    // 0}" is among the malformed texts below.
    EXPECT_EQ(Engine::Format("[{0 , -6 :F1}]", 2.0), "[2.0   ]");
    // Reads as an escaped brace, the item {0}, and another escaped brace.
    EXPECT_EQ(Engine::Format("{{{0}}}", 7), "{7}");
    EXPECT_EQ(Engine::Format("{{0}}"), "{0}");
    EXPECT_EQ(Engine::Format("no items"), "no items");
    EXPECT_EQ(Engine::Format("中文{0}", "好"), "中文好");
    EXPECT_EQ(Engine::Format("{1}{0}", 'a', 'b'), "ba");
}

TEST(Format, MalformedTextAndBadIndexThrow) {
    const std::string bad = "Input string was not in a correct format.";
    const std::string index = "Index (zero based) must be greater than or equal to zero and less than the "
                              "size of the argument list.";
    // The oversized index 9999999 counts as malformed text, not as an index out of range, so it is
    // turned down before the number of arguments matters.
    const std::pair<const char*, std::string> cases[] = {
        {"{", bad},     {"}", bad},        {"{0", bad},        {"{x}", bad},         {"{ 0}", bad}, {"{-1}", bad},
        {"{0,}", bad},  {"{0,x}", bad},    {"{0:{}", bad},     {"a}b", bad},         {"{0}}", bad}, {"{}", bad},
        {"{1}", index}, {"{0}{2}", index}, {"{9999999}", bad}, {"{0,9999999}", bad},
    };
    for (const auto& [format, message] : cases) {
        std::vector<FormatArg> args{FormatArg(1), FormatArg(2)};
        // With two arguments "{1}" would be valid, so the index rows run with one. The malformed
        // rows keep both, which leaves the text as the only cause of their error.
        if (message == index) args.pop_back();
        try {
            FormatList(format, args);
            // Reached only if FormatList returned. Without it a format wrongly accepted would pass
            // unnoticed.
            ADD_FAILURE() << "no error for " << format;
        } catch (const FormatError& e) {
            EXPECT_EQ(e.what(), message) << format;
        }
    }
}

TEST(Format, InvalidSpecifiersThrowFormatError) {
    // D and X want an integer and get 1.5, Z is not a known specifier, and the precision in F1000
    // is too large.
    for (const char* format : {"{0:D2}", "{0:X}", "{0:Z}", "{0:F1000}"})
        EXPECT_THROW(Engine::Format(format, 1.5), FormatError) << format;
    // A single unknown letter is an error for integers too, although a longer text such as "yes"
    // counts as a custom format made of literals.
    EXPECT_THROW(Engine::Format("{0:Q}", 3), FormatError);
}

// Arbitrary format texts from scripts either format or raise FormatError; they
// never crash or raise anything else (run under the sanitizers).
TEST(Format, ArbitraryTextsFormatOrRaiseFormatError) {
    // The braces appear twice to be drawn more often. The per mille sign is three bytes drawn one
    // at a time, so broken UTF-8 occurs as well. The space before the 9 is also needed to end the
    // hex escape.
    const std::string alphabet = "{}{}0123,-:#.%;Ee+'\\\"xXFfDNPGRrC\xE2\x80\xB0 9";
    const FormatArg args[] = {FormatArg(-1234.5678), FormatArg(7),      FormatArg(uint64_t(1) << 63),
                              FormatArg(0.0f),       FormatArg(1e-300), FormatArg("s")};
    // A fixed seed gives the same texts on each run, so a failure can be repeated.
    std::mt19937 random(20261223);
    for (int i = 0; i < 20000; ++i) {
        std::string format;
        // 0 to 15 bytes, so the empty format is tried too.
        size_t length = random() % 16;
        for (size_t k = 0; k < length; ++k) format.push_back(alphabet[random() % alphabet.size()]);
        try {
            (void)FormatList(format, args);
        } catch (const FormatError&) {
        }
    }
}

} // namespace

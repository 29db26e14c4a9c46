/*
 * Fills the {index,width:format} items of a text in one left-to-right pass: FormatList parses an
 * item, formats its argument and pads the result. Finite numbers are first turned into a Decimal,
 * so rounding, grouping and placing work on digit characters and add no binary error. A format of
 * one letter with an optional precision selects a standard format; other text is a custom picture,
 * which Analyse measures, Prepare rounds for and Emit writes. Malformed items, unknown standard
 * letters and missing arguments throw FormatError. No state is kept between calls.
 */
#include "engine/base/Format.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>
#include <type_traits>
#include <vector>

// Composite formatting with the invariant culture: "." as decimal point, ","
// as group separator, "NaN", "Infinity", "-Infinity".
//
// Numbers are formatted from a decimal digit string: value = 0.DIGITS x 10^scale.
// Rounding is half away from zero on the exact value, as in the usual runtime.

namespace Engine {
namespace {

constexpr const char* kBadFormat = "Input string was not in a correct format.";
constexpr const char* kBadIndex =
    "Index (zero based) must be greater than or equal to zero and less than the size of the argument list.";
constexpr const char* kBadSpecifier = "Format specifier was invalid.";
// Limits that keep a format text from outside from asking for huge output.
constexpr int kMaxIndexOrWidth = 1000000;
// The largest precision a standard format may ask for: "F999" passes, "F1000" throws.
constexpr int kMaxPrecision = 999;

// 123.45 is "12345" with scale 3, and 0.05 is "5" with scale -1. Zero has scale 0 but keeps its
// sign flag.
struct Decimal {
    bool negative = false;
    std::string digits; // no leading or trailing zeros; empty for zero
    int scale = 0;      // value = 0.digits * 10^scale
    bool isZero() const { return digits.empty(); }
};

// Each leading zero removed lowers the scale by one, while trailing zeros carry no value: "0012"
// with scale 3 becomes "12" with scale 1, still 1.2.
void Trim(Decimal& d) {
    size_t lead = d.digits.find_first_not_of('0');
    if (lead == std::string::npos) {
        d.digits.clear();
        d.scale = 0;
        return;
    }
    d.digits.erase(0, lead);
    d.scale -= int(lead);
    d.digits.erase(d.digits.find_last_not_of('0') + 1);
}

// Parses to_chars scientific output "-d.dddde+XX" into a Decimal.
Decimal FromScientific(const char* begin, const char* end) {
    Decimal d;
    const char* p = begin;
    if (*p == '-') {
        d.negative = true;
        ++p;
    }
    const char* e = static_cast<const char*>(std::memchr(p, 'e', size_t(end - p)));
    for (const char* q = p; q < e; ++q)
        if (*q != '.') d.digits.push_back(*q);
    int exponent = 0;
    // from_chars does not accept a leading '+', so it is stepped over.
    std::from_chars(e + 1 + (e[1] == '+'), end, exponent);
    // The scientific form has one digit before the point and a Decimal has none, hence the one.
    d.scale = exponent + 1;
    Trim(d);
    return d;
}

// Every digit of the binary value (a double has at most 767 significant ones).
Decimal ExactDecimal(double v) {
    char buf[1024];
    // 800 digits after the point is more than a double can need, so nothing is rounded here and
    // the buffer still has room for sign and exponent.
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific, 800);
    return FromScientific(buf, r.ptr);
}

// Gives the fewest digits that read back as the same F. The type must stay F: 0.1f gives "1", but
// widened to double first it would give "10000000149011612".
template <class F>
Decimal ShortestDecimal(F v) {
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    return FromScientific(buf, r.ptr);
}

Decimal IntegerDecimal(uint64_t magnitude, bool negative) {
    Decimal d;
    d.negative = negative;
    d.digits = std::to_string(magnitude);
    d.scale = int(d.digits.size());
    Trim(d);
    return d;
}

// Keeps the first `count` digits, rounding half away from zero.
void RoundTo(Decimal& d, int count) {
    if (count >= int(d.digits.size())) return;
    // The first digit lies at least one place below the rounding position, so the value is under a
    // tenth of the last kept unit and cannot round up.
    if (count < 0) {
        d.digits.clear();
        d.scale = 0;
        return;
    }
    // The first dropped digit decides alone, since a 5 rounds up whatever follows it. A count of 0
    // works too: 0.05 to one decimal drops its only digit and carries into 0.1.
    bool up = d.digits[size_t(count)] >= '5';
    d.digits.resize(size_t(count));
    if (up) {
        // The carry runs left through the nines. 9.96 to one decimal keeps "99", which turns to
        // "00", gets a '1' in front and a scale of 2, and is trimmed to "1", that is 10.
        int i = count - 1;
        while (i >= 0 && d.digits[size_t(i)] == '9') d.digits[size_t(i--)] = '0';
        if (i >= 0) {
            d.digits[size_t(i)]++;
        } else {
            d.digits.insert(d.digits.begin(), '1');
            d.scale++;
        }
    }
    Trim(d);
}

// Rounds to `decimals` digits after the point.
void RoundFixed(Decimal& d, int decimals) { RoundTo(d, d.scale + decimals); }

// Places beyond the stored digits are filled with zeros: "12" with scale 4 gives "1200". Values
// below one give "0".
std::string IntegerPart(const Decimal& d) {
    if (d.scale <= 0) return "0";
    std::string s = d.digits.substr(0, size_t(std::min<int>(d.scale, int(d.digits.size()))));
    s.append(size_t(std::max<int>(0, d.scale - int(d.digits.size()))), '0');
    return s;
}

// Cuts without rounding, so callers round first. Places before the first digit or after the last
// read as '0': "5" with scale -1 gives "05" for two decimals.
std::string FractionPart(const Decimal& d, int decimals) {
    std::string s;
    for (int i = 0; i < decimals; ++i) {
        int at = d.scale + i;
        s.push_back(at >= 0 && at < int(d.digits.size()) ? d.digits[size_t(at)] : '0');
    }
    return s;
}

// A comma goes before a digit when the digits left, itself included, are a multiple of three:
// "1234567" becomes "1,234,567".
std::string Group(const std::string& integer) {
    std::string out;
    for (size_t i = 0; i < integer.size(); ++i) {
        if (i > 0 && (integer.size() - i) % 3 == 0) out.push_back(',');
        out.push_back(integer[i]);
    }
    return out;
}

std::string Fixed(const Decimal& d, int decimals, bool grouped) {
    std::string integer = IntegerPart(d);
    std::string out = grouped ? Group(integer) : integer;
    if (decimals > 0) {
        out.push_back('.');
        out += FractionPart(d, decimals);
    }
    return out;
}

// Pads the digits, not the sign: value 5 with three digits and a forced sign gives "E+005".
std::string Exponent(char letter, int value, int minDigits, bool alwaysSign) {
    std::string out(1, letter);
    if (value < 0)
        out.push_back('-');
    else if (alwaysSign)
        out.push_back('+');
    std::string digits = std::to_string(std::abs(value));
    if (int(digits.size()) < minDigits) digits.insert(0, size_t(minDigits) - digits.size(), '0');
    return out + digits;
}

// "d.dddE+ddd": `decimals` digits after the point.
std::string Scientific(Decimal d, int decimals, char letter, int expDigits, bool keepZeros) {
    // One digit more than the decimals, for the digit before the point.
    RoundTo(d, decimals + 1);
    // Read after rounding, because a carry can raise the scale. Moving one digit before the point
    // costs one power of ten, and zero is given exponent 0.
    int exponent = d.isZero() ? 0 : d.scale - 1;
    std::string mantissa = d.isZero() ? "0" : d.digits;
    // "E" keeps its zeros, so 1.5 shows as "1.500000E+000"; "G" passes false and gets the digits
    // alone.
    if (keepZeros && int(mantissa.size()) < decimals + 1) mantissa.append(size_t(decimals + 1) - mantissa.size(), '0');
    std::string out(1, mantissa[0]);
    if (mantissa.size() > 1) {
        out.push_back('.');
        out.append(mantissa, 1);
    }
    return out + Exponent(letter, exponent, expDigits, true);
}

// "G": fixed for moderate exponents, scientific otherwise; no trailing zeros.
std::string General(Decimal d, int precision, char letter) {
    if (precision > 0) RoundTo(d, precision);
    // With a precision, the limit is that precision: 1234567 as "G3" is "123" with scale 7, above
    // 3, and gives "1.23E+06". At the small end 0.0001 (scale -3) stays fixed and 0.00001 (scale
    // -4) becomes "1E-05".
    int limit = std::max<int>(precision, int(d.digits.size()));
    if (!d.isZero() && (d.scale > limit || d.scale < -3))
        return Scientific(d, int(d.digits.size()) - 1, letter == 'g' ? 'e' : 'E', 2, false);
    int decimals = std::max<int>(0, int(d.digits.size()) - d.scale);
    return Fixed(d, decimals, false);
}

// The flag survives rounding, so -0.001 as "F2" gives "-0.00". Custom formats decide on the sign
// themselves.
std::string WithSign(const Decimal& d, std::string body) {
    if (d.negative) body.insert(body.begin(), '-');
    return body;
}

// ---- custom formats ("#,##0.00", "0.###E+0", "#%", "pos;neg;zero") ----

// The n-th ';' section, or the first when that one is missing or empty.
std::string_view Section(std::string_view format, int n) {
    std::vector<std::string_view> sections;
    size_t start = 0;
    // A ';' inside quotes or after a backslash is a literal and does not split: "0';'0" is one
    // section.
    char quote = 0;
    for (size_t i = 0; i < format.size(); ++i) {
        char c = format[i];
        if (quote) {
            if (c == quote) quote = 0;
        } else if (c == '\\') {
            ++i;
        } else if (c == '\'' || c == '"') {
            quote = c;
        } else if (c == ';') {
            sections.push_back(format.substr(start, i - start));
            start = i + 1;
        }
    }
    sections.push_back(format.substr(start));
    // The view points into the format text itself; Custom relies on that to tell sections apart by
    // address.
    if (n < int(sections.size()) && !sections[size_t(n)].empty()) return sections[size_t(n)];
    return sections[0];
}

struct Pattern {
    int intDigits = 0, fracDigits = 0; // placeholders before and after the point
    int minInt = 0, minFrac = 0;       // from the first '0' / up to the last '0'
    bool hasPoint = false, grouped = false;
    int scaleShift = 0; // powers of ten: +2 per '%', +3 per permille, -3 per scaling ','
    bool scientific = false;
};

bool IsPermille(std::string_view s, size_t i) { return s.compare(i, 3, "\xE2\x80\xB0") == 0; }

// Length of an exponent marker "E+00" at i, or 0 when the 'E' is a literal.
size_t ExponentLength(std::string_view s, size_t i) {
    // "E+00" gives 4 and "E0" gives 2, while "E+" has no zeros and gives 0.
    size_t j = i + 1;
    if (j < s.size() && (s[j] == '+' || s[j] == '-')) ++j;
    size_t zeros = j;
    while (zeros < s.size() && s[zeros] == '0') ++zeros;
    return zeros > j ? zeros - i : 0;
}

Pattern Analyse(std::string_view s) {
    Pattern p;
    // The positions count placeholders, not characters. "#,##0.0#" has four integer placeholders
    // with the first '0' at 3, so minInt is 1; of its two fraction placeholders the last '0' is at
    // 0, so minFrac is 1.
    int firstZero = -1, lastZero = -1, pendingCommas = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        if (c == '\\') {
            ++i;
        } else if (c == '\'' || c == '"') {
            size_t close = s.find(c, i + 1);
            // An unclosed quote runs to the end of the section. Emit must skip quotes and escapes
            // in the same way, or the two would count different placeholders.
            i = close == std::string_view::npos ? s.size() : close;
        } else if (c == '#' || c == '0') {
            // A comma's meaning depends on what follows. Before another integer placeholder it
            // asks for grouping; before the point or the end of the section each one divides by a
            // thousand, so "0,," shows 1234567 as "1".
            if (pendingCommas && !p.hasPoint) p.grouped = true;
            pendingCommas = 0;
            int& count = p.hasPoint ? p.fracDigits : p.intDigits;
            if (c == '0') {
                if (!p.hasPoint && firstZero < 0) firstZero = count;
                if (p.hasPoint) lastZero = count;
            }
            ++count;
        } else if (c == '.') {
            if (!p.hasPoint) p.scaleShift -= 3 * pendingCommas;
            pendingCommas = 0;
            p.hasPoint = true;
        } else if (c == ',') {
            // Commas before the first placeholder or after the point have no effect.
            if (p.intDigits > 0 && !p.hasPoint) ++pendingCommas;
        } else if (c == '%') {
            p.scaleShift += 2;
        } else if (IsPermille(s, i)) {
            p.scaleShift += 3;
            // The sign takes three bytes in UTF-8; the loop itself steps over the third.
            i += 2;
        } else if ((c == 'E' || c == 'e') && !p.scientific && ExponentLength(s, i)) {
            p.scientific = true;
            i += ExponentLength(s, i) - 1;
        }
    }
    if (!p.hasPoint) p.scaleShift -= 3 * pendingCommas;
    p.minInt = firstZero < 0 ? 0 : p.intDigits - firstZero;
    p.minFrac = lastZero + 1;
    return p;
}

struct CustomNumber {
    std::string integer;  // padded to minInt; may be empty
    std::string fraction; // trimmed to minFrac
    int exponent = 0;
};

CustomNumber Prepare(Decimal d, const Pattern& p) {
    CustomNumber n;
    // Scaling comes before rounding, so that the shown value is what gets rounded: 0.125 with "0%"
    // becomes 12.5 and then "13%". Zero is left alone to keep its scale at 0.
    if (!d.isZero()) d.scale += p.scaleShift;
    if (p.scientific) {
        RoundTo(d, p.intDigits + p.fracDigits);
        if (!d.isZero()) {
            // The mantissa fills all integer placeholders, and the exponent makes up the
            // difference: 12345 with "00.0E+0" rounds to "123" with scale 5, so the exponent is 3
            // and the output "12.3E+3". Rounding comes first because a carry changes the scale:
            // 9.99 with "0.0E+0" gives "1.0E+1".
            n.exponent = d.scale - p.intDigits;
            d.scale = p.intDigits;
        }
    } else {
        RoundFixed(d, p.fracDigits);
    }
    // Left empty below one, unlike IntegerPart's "0", so that "#.##" shows 0.5 as ".5". A '0'
    // placeholder brings the zero back through the padding on the next line.
    n.integer = d.scale > 0 ? IntegerPart(d) : "";
    if (int(n.integer.size()) < p.minInt) n.integer.insert(0, size_t(p.minInt) - n.integer.size(), '0');
    n.fraction = FractionPart(d, p.fracDigits);
    while (int(n.fraction.size()) > p.minFrac && n.fraction.back() == '0') n.fraction.pop_back();
    return n;
}

// Writes the section with the number's digits in its placeholders. Extra
// integer digits go to the first placeholder; literals stay where they are.
std::string Emit(std::string_view s, const Pattern& p, const CustomNumber& n) {
    std::string out;
    int intSeen = 0, fracSeen = 0;
    bool afterPoint = false, exponentDone = false;
    // Places are counted from the units digit, which is 0. A place the number does not reach
    // writes nothing, which is how '#' hides missing digits; the zeros required by '0' are already
    // in the integer text.
    auto digitAt = [&](int fromRight) {
        int at = int(n.integer.size()) - 1 - fromRight;
        if (at < 0) return;
        out.push_back(n.integer[size_t(at)]);
        if (p.grouped && fromRight > 0 && fromRight % 3 == 0) out.push_back(',');
    };
    for (size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        if (c == '\\') {
            if (i + 1 < s.size()) out.push_back(s[++i]);
        } else if (c == '\'' || c == '"') {
            size_t close = s.find(c, i + 1);
            size_t end = close == std::string_view::npos ? s.size() : close;
            out.append(s.substr(i + 1, end - i - 1));
            i = end;
        } else if ((c == '#' || c == '0') && !afterPoint) {
            // Each placeholder stands for a fixed place, so literals between them keep their
            // position: 5551234 with "000-0000" gives "555-1234". At the first placeholder the
            // loop writes the surplus high digits, so 123 with "(0)" gives "(123)".
            int fromRight = p.intDigits - 1 - intSeen;
            if (intSeen == 0)
                for (int k = int(n.integer.size()) - 1; k > fromRight; --k) digitAt(k);
            digitAt(fromRight);
            ++intSeen;
        } else if (c == '#' || c == '0') {
            // The fraction was trimmed to what must be shown, so leftover '#' placeholders write
            // nothing.
            if (fracSeen < int(n.fraction.size())) out.push_back(n.fraction[size_t(fracSeen)]);
            ++fracSeen;
        } else if (c == '.') {
            // Without integer placeholders the whole integer part goes in front of the point: 12.5
            // with ".00" gives "12.50".
            if (!afterPoint && p.intDigits == 0) out += n.integer;
            // No fraction, no point: 3 with "0.##" gives "3". Only the first point in a section
            // counts.
            if (!afterPoint && !n.fraction.empty()) out.push_back('.');
            afterPoint = true;
        } else if (c == ',') {
            // consumed: grouping or scaling
        } else if ((c == 'E' || c == 'e') && p.scientific && !exponentDone && ExponentLength(s, i)) {
            size_t len = ExponentLength(s, i);
            // "E+0" shows the sign of positive exponents as well; "E-0" and "E0" show only a
            // minus.
            bool sign = s[i + 1] == '+';
            int zeros = int(len) - 1 - (s[i + 1] == '+' || s[i + 1] == '-');
            out += Exponent(c, n.exponent, zeros, sign);
            exponentDone = true;
            i += len - 1;
        } else {
            out.push_back(c);
        }
    }
    // A section without placeholders shows no digits ("{0:yes;no;zero}").
    return out;
}

std::string Custom(Decimal d, std::string_view format) {
    // Sections are ordered positive, negative, zero.
    int which = d.isZero() ? 2 : d.negative ? 1 : 0;
    std::string_view section = Section(format, which);
    Pattern p = Analyse(section);
    CustomNumber n = Prepare(d, p);
    // Tested on the prepared digits, since a nonzero value can vanish in rounding: -0.001 with
    // "0.00;(0.00);zero" leaves only zeros and is shown by the third section as "zero".
    bool roundedToZero = n.integer.find_first_not_of('0') == std::string::npos &&
                         n.fraction.find_first_not_of('0') == std::string::npos && !d.isZero();
    if (roundedToZero && which != 2) {
        std::string_view zero = Section(format, 2);
        // Equal addresses mean the zero section fell back to the one already in use, so nothing
        // needs redoing.
        if (zero.data() != section.data()) {
            section = zero;
            p = Analyse(section);
            n = Prepare(Decimal{}, p);
            which = 2;
        }
    }
    std::string body = Emit(section, p, n);
    // The sign is added only by the first section, and not to a value that rounds to zero.
    bool sign = d.negative && section.data() == Section(format, 0).data() && !roundedToZero && !d.isZero();
    if (sign) body.insert(body.begin(), '-');
    return body;
}

// ---- standard formats ----

struct Standard {
    char letter = 0;
    int precision = -1; // -1: not given
};

bool ParseStandard(std::string_view format, Standard& out) {
    // Returning false means the text is a custom format: "F2" is standard, but "F2x" and "0.00"
    // are not.
    if (format.empty() || !std::isalpha(static_cast<unsigned char>(format[0]))) return false;
    if (format.size() == 1) {
        out.letter = format[0];
        return true;
    }
    for (size_t i = 1; i < format.size(); ++i)
        if (!std::isdigit(static_cast<unsigned char>(format[i]))) return false;
    int precision = 0;
    auto r = std::from_chars(format.data() + 1, format.data() + format.size(), precision);
    // A number too large for an int fails in from_chars and is refused like one above the limit.
    if (r.ec != std::errc() || precision > kMaxPrecision) throw FormatError(kBadSpecifier);
    out.letter = format[0];
    out.precision = precision;
    return true;
}

int Or(int precision, int fallback) { return precision < 0 ? fallback : precision; }

std::string Percent(Decimal d, int precision) {
    // Multiplies by 100 through the scale, before rounding: 0.1234 becomes "12.34 %".
    if (!d.isZero()) d.scale += 2;
    RoundFixed(d, Or(precision, 2));
    return WithSign(d, Fixed(d, Or(precision, 2), true) + " %");
}

std::string Currency(Decimal d, int precision) {
    RoundFixed(d, Or(precision, 2));
    std::string body = "\xC2\xA4" + Fixed(d, Or(precision, 2), true);
    // Parentheses take the place of the minus sign.
    return d.negative ? "(" + body + ")" : body;
}

// The standard formats shared by integers and floating point.
std::string StandardNumber(const Decimal& exact, Standard f, bool integer) {
    // A copy, because rounding changes the digits in place.
    Decimal d = exact;
    switch (f.letter) {
    case 'F':
    case 'f': RoundFixed(d, Or(f.precision, 2)); return WithSign(d, Fixed(d, Or(f.precision, 2), false));
    case 'N':
    case 'n': RoundFixed(d, Or(f.precision, 2)); return WithSign(d, Fixed(d, Or(f.precision, 2), true));
    case 'E':
    case 'e': return WithSign(d, Scientific(d, Or(f.precision, 6), f.letter, 3, true));
    case 'P':
    case 'p': return Percent(d, f.precision);
    case 'C':
    case 'c': return Currency(d, f.precision);
    case 'G':
    case 'g':
        // An integer without a precision shows all its digits and does not switch to exponent
        // notation.
        if (integer && f.precision <= 0) return WithSign(d, IntegerPart(d));
        return WithSign(d, General(d, std::max(0, f.precision), f.letter));
    case 'R':
    case 'r':
        if (integer) return WithSign(d, IntegerPart(d));
        return WithSign(d, General(d, 0, 'G'));
    case 'D':
    case 'd':
        // "D" is for integers only; a floating-point value leaves the switch and throws.
        if (integer) {
            std::string digits = IntegerPart(d);
            // Zeros are added before the sign, so the precision counts digits only: -5 with "D3"
            // gives "-005".
            if (int(digits.size()) < f.precision) digits.insert(0, size_t(f.precision) - digits.size(), '0');
            return WithSign(d, digits);
        }
        break;
    }
    throw FormatError(kBadSpecifier);
}

std::string Hex(uint64_t bits, Standard f) {
    static const char* upper = "0123456789ABCDEF";
    static const char* lower = "0123456789abcdef";
    const char* table = f.letter == 'X' ? upper : lower;
    std::string out;
    // The body runs at least once, so zero prints as "0".
    do {
        out.insert(out.begin(), table[bits & 15]);
        bits >>= 4;
    } while (bits);
    if (int(out.size()) < f.precision) out.insert(0, size_t(f.precision) - out.size(), '0');
    return out;
}

// Taking the magnitude apart from the sign lets the lowest int64_t value through, whose positive
// counterpart does not fit an int64_t.
std::string FormatInteger(uint64_t magnitude, bool negative, std::string_view format) {
    Decimal d = IntegerDecimal(magnitude, negative);
    if (format.empty()) return WithSign(d, IntegerPart(d));
    Standard f;
    if (!ParseStandard(format, f)) return Custom(d, format);
    if (f.letter == 'X' || f.letter == 'x') {
        // Negative values print as two's complement: 32 bits when they fit an int.
        uint64_t bits = magnitude;
        if (negative) {
            // Unsigned subtraction wraps to the two's complement pattern. -1 is then cut to
            // "FFFFFFFF", while -2147483649 no longer fits 32 bits and prints as
            // "FFFFFFFF7FFFFFFF".
            bits = uint64_t(0) - magnitude;
            if (magnitude <= uint64_t(1) << 31) bits &= 0xFFFFFFFFu;
        }
        return Hex(bits, f);
    }
    return StandardNumber(d, f, true);
}

template <class F>
std::string FormatFloat(F v, std::string_view format) {
    // These must leave before any digits are taken: to_chars writes words for them, which
    // FromScientific could not read. The format is ignored.
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v > 0 ? "Infinity" : "-Infinity";
    Standard f;
    bool standard = format.empty() || ParseStandard(format, f);
    // An empty text is not accepted by ParseStandard, so the default "G" is set by hand.
    if (format.empty()) f.letter = 'G';
    if (!standard) {
        // Custom formats start from 15 significant digits (7 for float).
        Decimal d = ExactDecimal(double(v));
        // Drops the noise of the binary value before the picture rounds again. The double 2.675
        // lies slightly below that number, yet "0.00" gives "2.68", while "F2" works from the
        // exact digits and gives "2.67".
        RoundTo(d, std::is_same_v<F, float> ? 7 : 15);
        return Custom(d, format);
    }
    bool shortest = f.letter == 'R' || f.letter == 'r' || ((f.letter == 'G' || f.letter == 'g') && f.precision <= 0);
    if (shortest) {
        Decimal d = ShortestDecimal(v);
        // The switch to exponent notation follows the type's usual precision.
        int limit = std::max<int>(std::is_same_v<F, float> ? 7 : 15, int(d.digits.size()));
        char letter = f.letter == 'g' ? 'e' : 'E';
        if (!d.isZero() && (d.scale > limit || d.scale < -3))
            return WithSign(d, Scientific(d, int(d.digits.size()) - 1, letter, 2, false));
        return WithSign(d, Fixed(d, std::max<int>(0, int(d.digits.size()) - d.scale), false));
    }
    return StandardNumber(ExactDecimal(double(v)), f, false);
}

std::string FormatValue(const FormatArg& arg, std::string_view format) {
    return std::visit(
        [&](const auto& v) -> std::string {
            using T = std::decay_t<decltype(v)>;
            // An empty argument gives no text, and for bools and strings the format is ignored.
            if constexpr (std::is_same_v<T, std::monostate>)
                return {};
            else if constexpr (std::is_same_v<T, bool>)
                return v ? "True" : "False";
            else if constexpr (std::is_same_v<T, std::string>)
                return v;
            else if constexpr (std::is_same_v<T, int64_t>)
                return FormatInteger(v < 0 ? uint64_t(0) - uint64_t(v) : uint64_t(v), v < 0, format);
            else if constexpr (std::is_same_v<T, uint64_t>)
                return FormatInteger(v, false, format);
            else
                return FormatFloat(v, format);
        },
        arg.value());
}

// ---- the composite format text ----

struct Item {
    int index = 0;
    int width = 0; // negative: left-aligned
    std::string_view format;
};

// Returns false, with the position unchanged, when no digit is found.
bool ParseNumber(std::string_view text, size_t& i, int& out) {
    size_t start = i;
    long long value = 0;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
        value = value * 10 + (text[i] - '0');
        // Checked at each digit, so the running value stays far from overflow however long the
        // text is.
        if (value >= kMaxIndexOrWidth) throw FormatError(kBadFormat);
        ++i;
    }
    out = int(value);
    return i > start;
}

void SkipSpaces(std::string_view text, size_t& i) {
    while (i < text.size() && text[i] == ' ') ++i;
}

// Parses "{index[,width][:format]}" starting after the '{'; i ends after the '}'.
Item ParseItem(std::string_view text, size_t& i) {
    // "{0,-8:F2}" gives index 0, width -8 and format "F2". The index must follow the brace
    // directly; spaces are allowed after it and around the width.
    Item item;
    if (!ParseNumber(text, i, item.index)) throw FormatError(kBadFormat);
    SkipSpaces(text, i);
    if (i < text.size() && text[i] == ',') {
        ++i;
        SkipSpaces(text, i);
        bool left = i < text.size() && text[i] == '-';
        if (left) ++i;
        if (!ParseNumber(text, i, item.width)) throw FormatError(kBadFormat);
        if (left) item.width = -item.width;
        SkipSpaces(text, i);
    }
    if (i < text.size() && text[i] == ':') {
        size_t start = ++i;
        while (i < text.size() && text[i] != '}') {
            // Braces cannot appear inside an item's format, so the first '}' ends the item.
            if (text[i] == '{') throw FormatError(kBadFormat);
            ++i;
        }
        // A view into the caller's text, valid only as long as that text is.
        item.format = text.substr(start, i - start);
    }
    if (i >= text.size() || text[i] != '}') throw FormatError(kBadFormat);
    ++i;
    return item;
}

// The width is a minimum counted in bytes: a longer value is kept whole, and width 5 turns "ab"
// into three spaces and "ab".
void Pad(std::string& out, const std::string& value, int width) {
    size_t w = size_t(std::abs(width));
    size_t fill = value.size() < w ? w - value.size() : 0;
    if (width > 0) out.append(fill, ' ');
    out += value;
    if (width < 0) out.append(fill, ' ');
}

} // namespace

// The empty format means the default one: all digits for integers, the shortest exact form for
// floating point.
std::string FormatArg::ToString() const { return FormatValue(*this, {}); }

std::string FormatList(std::string_view format, std::span<const FormatArg> args) {
    std::string out;
    out.reserve(format.size() + 16 * args.size());
    size_t i = 0;
    while (i < format.size()) {
        char c = format[i];
        // Outside an item a closing brace must be doubled; a single one is an error, not a
        // literal.
        if (c == '}') {
            if (i + 1 < format.size() && format[i + 1] == '}') {
                out.push_back('}');
                i += 2;
                continue;
            }
            throw FormatError(kBadFormat);
        }
        if (c != '{') {
            out.push_back(c);
            ++i;
            continue;
        }
        if (i + 1 < format.size() && format[i + 1] == '{') {
            out.push_back('{');
            i += 2;
            continue;
        }
        ++i;
        Item item = ParseItem(format, i);
        // Checked as each item is reached. Arguments that no item names are ignored, and one
        // argument may be used by several items.
        if (size_t(item.index) >= args.size()) throw FormatError(kBadIndex);
        Pad(out, FormatValue(args[size_t(item.index)], item.format), item.width);
    }
    return out;
}

} // namespace Engine

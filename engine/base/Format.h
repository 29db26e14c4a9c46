#pragma once
// The composite format used by the system's messages and by Logger, with
// run-time format strings: "{0}", "{1,-8}", "{0:f1}", "{0:##.##}", "{0:D3}",
// "{0:X2}", and "{{" / "}}" for literal braces.
#include <array>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>

namespace Engine {

struct FormatError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// One argument. Floats keep their width so 0.1f prints as "0.1"; bools print
// as "True"/"False"; a null argument prints as nothing.
class FormatArg {
public:
    using Value = std::variant<std::monostate, bool, int64_t, uint64_t, double, float, std::string>;

    FormatArg() = default;
    FormatArg(std::nullptr_t) {}
    FormatArg(bool v) : value_(v) {}
    FormatArg(char v) : value_(std::string(1, v)) {}
    FormatArg(int v) : value_(int64_t(v)) {}
    FormatArg(long v) : value_(int64_t(v)) {}
    FormatArg(long long v) : value_(int64_t(v)) {}
    FormatArg(unsigned v) : value_(uint64_t(v)) {}
    FormatArg(unsigned long v) : value_(uint64_t(v)) {}
    FormatArg(unsigned long long v) : value_(uint64_t(v)) {}
    FormatArg(float v) : value_(v) {}
    FormatArg(double v) : value_(v) {}
    FormatArg(const char* v) : value_(std::string(v ? v : "")) {}
    FormatArg(std::string_view v) : value_(std::string(v)) {}
    FormatArg(std::string v) : value_(std::move(v)) {}

    const Value& value() const { return value_; }
    // The argument's plain string form ("{0}").
    std::string ToString() const;

private:
    Value value_;
};

// Throws FormatError ("Input string was not in a correct format.", or the
// index-out-of-range message) for a malformed format or a missing argument.
std::string FormatList(std::string_view format, std::span<const FormatArg> args);

template <class... Args>
std::string Format(std::string_view format, const Args&... args) {
    std::array<FormatArg, sizeof...(Args)> list{FormatArg(args)...};
    return FormatList(format, std::span<const FormatArg>(list.data(), list.size()));
}

} // namespace Engine

#pragma once
// The application's log sink: every line goes to the engine log (where log
// capture and the console pick it up); `enableLog` silences all of it.
//
//   Logger::Log("joined");                       // any object, by its string form
//   Logger::LogWarning("{0} of {1}", done, all); // composite format
//   Logger::Log("ready", Color{0, 1, 0, 1});     // "<color=#00FF00>ready</color>"
#include "engine/base/Format.h"
#include "engine/core/Object.h"
#include "framework/core/ClassName.h"
#include "framework/core/FrameworkException.h"

#include <concepts>
#include <ostream>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace VFramework::Core {

// RGBA, each channel 0..1.
struct Color {
    float r = 0, g = 0, b = 0, a = 1;
};

namespace detail {

template <class T>
concept StringLike = std::is_convertible_v<const T&, std::string_view> && !std::is_pointer_v<std::decay_t<T>>;

// The string form of any value: text as is, numbers and bools as the
// composite format prints them, a ToString() member or operator<< when the
// class has one, else the class's full name. A null message is the caller's error.
template <class T>
std::string ToText(const T& value) {
    using D = std::decay_t<T>;
    if constexpr (std::is_same_v<D, std::nullptr_t>) {
        throw FrameworkException("Logger: the message is null");
    } else if constexpr (std::is_array_v<T>) {
        return std::string(value); // a character array (literal)
    } else if constexpr (std::is_same_v<D, const char*> || std::is_same_v<D, char*>) {
        if (!value) throw FrameworkException("Logger: the message is null");
        return value;
    } else if constexpr (StringLike<T>) {
        return std::string(std::string_view(value));
    } else if constexpr (std::is_same_v<D, Engine::FormatArg>) {
        return value.ToString();
    } else if constexpr (std::is_arithmetic_v<D>) {
        return Engine::FormatArg(value).ToString();
    } else if constexpr (std::is_pointer_v<D> && std::is_base_of_v<Engine::Object, std::remove_pointer_t<D>>) {
        if (!value) throw FrameworkException("Logger: the message is null");
        return value->name() + " (" + FullNameOf(typeid(*value)) + ")";
    } else if constexpr (requires {
                             { value.ToString() } -> std::convertible_to<std::string>;
                         }) {
        return value.ToString();
    } else if constexpr (requires(std::ostream & os) { os << value; }) {
        std::ostringstream os;
        os << value;
        return os.str();
    } else {
        return FullNameOf<D>();
    }
}

template <class T>
constexpr bool IsCharPointer = std::is_same_v<std::decay_t<T>, const char*> || std::is_same_v<std::decay_t<T>, char*>;

// A format argument: values the composite format knows keep their kind (so
// "{0:F2}" works); anything else goes in by its string form. A null
// argument prints as nothing.
template <class T>
Engine::FormatArg ToArg(const T& value) {
    if constexpr (std::is_pointer_v<std::decay_t<T>> && !std::is_array_v<T> && !IsCharPointer<T>) {
        // Before the constructible test: a pointer would otherwise pass as a bool.
        return value ? Engine::FormatArg(ToText(value)) : Engine::FormatArg();
    } else if constexpr (std::is_constructible_v<Engine::FormatArg, const T&>) {
        return Engine::FormatArg(value);
    } else {
        return Engine::FormatArg(ToText(value));
    }
}

template <class... Args>
constexpr bool IsColorOnly = sizeof...(Args) == 1 && (std::is_same_v<std::decay_t<Args>, Color> && ...);

// A single run-time argument list goes to the list overloads, not the variadic ones.
template <class... Args>
constexpr bool IsArgList = sizeof...(Args) == 1 &&
                           (std::is_convertible_v<const Args&, std::span<const Engine::FormatArg>> && ...);

template <class... Args>
constexpr bool IsPlainArgs = sizeof...(Args) > 0 && !IsColorOnly<Args...> && !IsArgList<Args...>;

} // namespace detail

class Logger {
public:
    static inline bool enableLog = true;
    static inline std::string msg; // the text of the last line written

    template <class T>
    static void Log(const T& message) {
        Write(Level::Log, detail::ToText(message));
    }
    template <class T>
    static void LogWarning(const T& message) {
        Write(Level::Warning, detail::ToText(message));
    }
    template <class T>
    static void LogError(const T& message) {
        Write(Level::Error, detail::ToText(message));
    }

    // Format forms: a non-empty text with at least one argument is formatted;
    // anything else is written by its string form, the arguments ignored.
    template <class M, class... Args>
    requires(detail::IsPlainArgs<Args...>) static void Log(const M& format, const Args&... args) {
        Formatted(Level::Log, format, args...);
    }
    template <class M, class... Args>
    requires(detail::IsPlainArgs<Args...>) static void LogWarning(const M& format, const Args&... args) {
        Formatted(Level::Warning, format, args...);
    }
    template <class M, class... Args>
    requires(detail::IsPlainArgs<Args...>) static void LogError(const M& format, const Args&... args) {
        Formatted(Level::Error, format, args...);
    }

    // Run-time argument lists (scripts).
    static void Log(std::string_view format, std::span<const Engine::FormatArg> args);
    static void LogWarning(std::string_view format, std::span<const Engine::FormatArg> args);
    static void LogError(std::string_view format, std::span<const Engine::FormatArg> args);
    static void Log(std::string_view format, const std::vector<Engine::FormatArg>& args) {
        Log(format, std::span<const Engine::FormatArg>(args));
    }
    static void LogWarning(std::string_view format, const std::vector<Engine::FormatArg>& args) {
        LogWarning(format, std::span<const Engine::FormatArg>(args));
    }
    static void LogError(std::string_view format, const std::vector<Engine::FormatArg>& args) {
        LogError(format, std::span<const Engine::FormatArg>(args));
    }

    // "<color=#RRGGBB>" + message + "</color>" at information severity (alpha dropped).
    template <class T>
    static void Log(const T& message, const Color& color) {
        if (enableLog) WriteColored(detail::ToText(message), color);
    }

    // The colour as six upper-case hexadecimal digits RRGGBB.
    static std::string ToHexRGB(const Color& color);

private:
    enum class Level { Log, Warning, Error };
    static void Write(Level level, std::string text);
    static void WriteColored(std::string text, const Color& color);
    static std::string _format(std::string_view format, std::span<const Engine::FormatArg> args);

    template <class M, class... Args>
    static void Formatted(Level level, const M& format, const Args&... args) {
        std::string_view text;
        if constexpr (detail::StringLike<M> || std::is_array_v<M>)
            text = std::string_view(format);
        else if constexpr (detail::IsCharPointer<M>)
            text = format ? std::string_view(format) : std::string_view();
        if (!text.empty()) {
            const Engine::FormatArg list[] = {detail::ToArg(args)...};
            Write(level, _format(text, list));
        } else {
            Write(level, detail::ToText(format));
        }
    }
};

} // namespace VFramework::Core

namespace VFramework {
using Core::Color;
} // namespace VFramework

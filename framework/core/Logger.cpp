/*
 * Turns log calls into engine log lines. The text is built first, by _format here or by the
 * header's templates, and then goes to Write, which tests enableLog, stores the text in msg and
 * picks the engine call for the level.
 */
#include "framework/core/Logger.h"

#include "engine/base/Debug.h"

#include <algorithm>
#include <cmath>

namespace VFramework::Core {
namespace {

int Channel(float c) {
    // NaN is the one value unequal to itself. It would pass through clamp, and converting it to
    // int is undefined.
    if (!(c == c)) return 0; // NaN
    return int(std::clamp(std::nearbyint(double(c) * 255.0), 0.0, 255.0));
}

} // namespace

std::string Logger::ToHexRGB(const Color& color) {
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    for (float c : {color.r, color.g, color.b}) {
        int v = Channel(c);
        // High digit first: 200 gives 12 and 8, so "C8".
        out.push_back(digits[v >> 4]);
        out.push_back(digits[v & 15]);
    }
    return out;
}

void Logger::Write(Level level, std::string text) {
    // While logging is off, msg keeps the last line that was written.
    if (!enableLog) return;
    msg = std::move(text);
    switch (level) {
    case Level::Log: Engine::Debug::Log(msg); break;
    case Level::Warning: Engine::Debug::LogWarning(msg); break;
    case Level::Error: Engine::Debug::LogError(msg); break;
    }
}

void Logger::WriteColored(std::string text, const Color& color) {
    Write(Level::Log, Engine::Format("<color=#{0}>", ToHexRGB(color)) + text + "</color>");
}

std::string Logger::_format(std::string_view format, std::span<const Engine::FormatArg> args) {
    // Without arguments the text is not parsed, so braces in it stay as they are.
    if (format.empty() || args.empty()) return std::string(format);
    return Engine::FormatList(format, args);
}

void Logger::Log(std::string_view format, std::span<const Engine::FormatArg> args) {
    Write(Level::Log, _format(format, args));
}

void Logger::LogWarning(std::string_view format, std::span<const Engine::FormatArg> args) {
    Write(Level::Warning, _format(format, args));
}

void Logger::LogError(std::string_view format, std::span<const Engine::FormatArg> args) {
    Write(Level::Error, _format(format, args));
}

} // namespace VFramework::Core

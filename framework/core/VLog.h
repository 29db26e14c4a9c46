#pragma once
// The framework's log entry. Framework code logs here without knowing where
// lines go; the application registers the routes. With no route a line is dropped.
#include "framework/core/ELogLevel.h"

#include <functional>
#include <string>
#include <string_view>

namespace VFramework::Core {

class VLog {
public:
    using Callback = std::function<void(ELogLevel level, const std::string& info)>;

    // Adds a route; every line goes to every route in registration order.
    static void RegisterCallback(Callback callback);
    static void Log(std::string_view info);
    static void Warning(std::string_view info);
    static void Error(std::string_view info);
    static void Exception(std::string_view info);

    // Drops every route (tests, restart).
    static void ResetForTests();
};

} // namespace VFramework::Core

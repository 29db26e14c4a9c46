#include "framework/core/VLog.h"

#include "engine/base/Debug.h"

#include <vector>

namespace VFramework::Core {
namespace {

std::vector<VLog::Callback>& Routes() {
    static std::vector<VLog::Callback> routes;
    return routes;
}

void Send(ELogLevel level, std::string_view info) {
    if (Routes().empty()) return;
    // A snapshot: a route added while a line is sent gets the next line.
    std::vector<VLog::Callback> routes = Routes();
    std::string text(info);
    // A route that throws is logged; the routes after it still get the line.
    for (auto& route : routes) Engine::CallLogged([&] { route(level, text); });
}

} // namespace

void VLog::RegisterCallback(Callback callback) {
    // An empty callback is dropped here, since calling it in Send would throw
    // std::bad_function_call.
    if (callback) Routes().push_back(std::move(callback));
}

void VLog::Log(std::string_view info) { Send(ELogLevel::Log, info); }
void VLog::Warning(std::string_view info) { Send(ELogLevel::Warning, info); }
void VLog::Error(std::string_view info) { Send(ELogLevel::Error, info); }
void VLog::Exception(std::string_view info) { Send(ELogLevel::Exception, info); }
void VLog::ResetForTests() { Routes().clear(); }

} // namespace VFramework::Core

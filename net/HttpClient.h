#pragma once
// Posts a JSON text to an HTTP endpoint and reports the status code: the
// response's, or 404 when none arrived (connection failure, time-out, abort).
#include "framework/core/IModule.h"
#include "framework/core/ModuleSingleton.h"

#include <any>
#include <functional>
#include <string>

namespace VFramework::Network {

class HttpClient : public Core::ModuleSingleton<HttpClient>, public Core::IModule {
public:
    static std::string_view FullName() { return "VFramework.Network.HttpClient"; }

    // The whole post may take this long (build setting "HttpPostTimeoutMs",
    // milliseconds, default 30 s); then it ends as no response (404).
    static constexpr const char* kPostTimeoutSetting = "HttpPostTimeoutMs";
    static constexpr int kDefaultPostTimeoutMs = 30000;
    static int PostTimeoutMs();

    // Throws std::invalid_argument for a url that is not an http(s) URI; nothing is sent.
    void Post(const std::string& url, const std::string& json, std::function<void(int)> postFinished);

    void OnCreate(const std::any& createParam) override;
    void OnUpdate() override;
    void OnGUI() override;
    void OnDispose() override;
};

} // namespace VFramework::Network

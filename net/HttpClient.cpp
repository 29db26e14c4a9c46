/*
 * Sends a JSON post per call and reports its end through a callback. Post creates the request with
 * a completion lambda, sets its limits, header and body, and calls Send last, when the request is
 * fully configured.
 */
#include "net/HttpClient.h"

#include "engine/core/BuildSettings.h"
#include "engine/web/HttpRequest.h"
#include "framework/core/Logger.h"

namespace VFramework::Network {

using Engine::Web::HttpRequest;

int HttpClient::PostTimeoutMs() {
    const int ms = Engine::BuildSettings::GetInt(kPostTimeoutSetting, kDefaultPostTimeoutMs);
    // A setting of 0 or below, such as -5, gives 30000, so the request is not handed a zero or
    // negative time-out.
    return ms > 0 ? ms : kDefaultPostTimeoutMs;
}

void HttpClient::Post(const std::string& url, const std::string& json, std::function<void(int)> postFinished) {
    // The lambda holds its own copy of postFinished, so the caller's function object need not
    // outlive Post. An empty function is allowed and is skipped at the end.
    auto request = HttpRequest::Create("POST", url, [postFinished](HttpRequest& r) {
        bool has = r.HasResponse();
        const auto& response = r.response();
        Core::Logger::Log("originalRequest.State {0}, response.StatusCode:{1}, response: {2} , data:{3}",
                          Engine::Web::HttpStateName(r.State()), has ? std::to_string(response.statusCode) : "",
                          has ? response.statusMessage : "", has ? response.body : "");
        if (postFinished) postFinished(has ? response.statusCode : 404);
    });
    request->SetKeepAlive(false);
    // A server that never answers ends in the no-response rule (404) too.
    request->SetTimeouts(std::chrono::seconds(30), std::chrono::milliseconds(PostTimeoutMs()));
    request->SetHeader("Content-Type", "application/json; charset=UTF-8");
    request->SetBody(json);
    request->Send();
}

void HttpClient::OnCreate(const std::any&) {}
void HttpClient::OnUpdate() {}
void HttpClient::OnGUI() {}
void HttpClient::OnDispose() {}

} // namespace VFramework::Network

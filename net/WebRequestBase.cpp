/*
 * Holds the shared handling of a web request: its completion, its error text and its release.
 */
#include "net/WebRequestBase.h"

#include "framework/core/VLog.h"

namespace VFramework::Network {

std::string WebErrorText(const Engine::Web::HttpRequest& request) {
    // A transfer error takes precedence; otherwise a 404 response with the message Not Found reads
    // HTTP/1.1 404 Not Found, and a request without an error gives an empty text.
    if (!request.error().empty()) return request.error();
    if (request.IsHttpError())
        return "HTTP/1.1 " + std::to_string(request.response().statusCode) + " " + request.response().statusMessage;
    return {};
}

WebRequestBase::~WebRequestBase() {
    if (_webRequest) _webRequest->Abort();
}

bool WebRequestBase::IsDone() const { return _operationHandle && _operationHandle->IsDone(); }

bool WebRequestBase::HasError() const {
    return _webRequest && (_webRequest->IsNetworkError() || _webRequest->IsHttpError());
}

void WebRequestBase::ReportError() {
    if (_webRequest) Core::VLog::Warning("URL : " + URL() + " Error : " + WebErrorText(*_webRequest));
}

void WebRequestBase::Dispose() {
    if (_webRequest) _webRequest->Abort();
    _webRequest.reset();
    // The raw pointer does not own the request, so it is cleared together with it; IsDone would
    // otherwise read a destroyed object.
    _operationHandle = nullptr;
}

} // namespace VFramework::Network

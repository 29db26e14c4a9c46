#pragma once
// The common base of web requests that can be waited on in a stepped task
// (it reads as unfinished until IsDone).
#include "engine/web/HttpRequest.h"

#include <memory>
#include <string>

namespace VFramework::Network {

class WebRequestBase {
public:
    explicit WebRequestBase(std::string url) : _url(std::move(url)) {}
    virtual ~WebRequestBase();
    WebRequestBase(const WebRequestBase&) = delete;
    WebRequestBase& operator=(const WebRequestBase&) = delete;

    const std::string& URL() const { return _url; }
    void URL(std::string url) { _url = std::move(url); }

    // The running request's completion; false without one.
    virtual bool IsDone() const;
    // A network or an HTTP error of the request.
    virtual bool HasError() const;
    // Warns "URL : <URL> Error : <error text>" when a request exists.
    virtual void ReportError();
    // Disposes the request (a running one is abandoned) and forgets it.
    virtual void Dispose();

protected:
    std::shared_ptr<Engine::Web::HttpRequest> _webRequest;
    // The request's running operation: the request itself on this web client.
    Engine::Web::HttpRequest* _operationHandle = nullptr;
    std::string _url;
};

// The engine's error text of a finished request: the transfer error, or the
// HTTP status for an error response.
std::string WebErrorText(const Engine::Web::HttpRequest& request);

} // namespace VFramework::Network

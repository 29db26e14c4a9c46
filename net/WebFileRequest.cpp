/*
 * Runs a download to a file as a series of attempts. SendRequest starts an attempt, and Update
 * then polls it, with CheckTimeout watching for stalls while it runs. A failed attempt goes
 * through TryAgainRequest back to SendRequest until no retries are left, and then Update records
 * the final result. _isDone and _isError are set at that point, so waiting users do not see the
 * failures in between.
 */
#include "net/WebFileRequest.h"

#include "engine/core/Time.h"
#include "framework/core/VLog.h"

#include <stdexcept>

namespace VFramework::Network {

using Core::VLog;

namespace {

float Now() { return float(Engine::Time::realtimeSinceStartup()); }

} // namespace

WebFileRequest::WebFileRequest(std::string mainURL, std::string fallbackURL)
    : WebRequestBase(std::move(mainURL)), _fallbackURL(std::move(fallbackURL)) {}

void WebFileRequest::SendRequest(const std::string& savePath, int failedTryAgain, int timeout) {
    if (savePath.empty()) throw std::invalid_argument("WebFileRequest.SendRequest: savePath is empty");
    if (_webRequest) return;
    _failedTryAgain = failedTryAgain;
    _savePath = savePath;
    _timeout = timeout;
    ++_requestCount;
    _requestURL = GetRequestURL();
    _latestDownloadBytes = 0;
    _isAbort = false;
    _latestDownloadRealtime = Now();
    // An unusable address gives a request that fails, and is retried like any failure.
    _webRequest = Engine::Web::HttpRequest::Download(_requestURL, _savePath);
    _operationHandle = _webRequest.get();
    _webRequest->Send();
}

std::string WebFileRequest::GetRequestURL() const { return _requestCount % 2 == 1 ? URL() : _fallbackURL; }

void WebFileRequest::Update() {
    if (!_webRequest || _isDone) return;
    if (!_webRequest->IsDone()) {
        CheckTimeout();
        return;
    }
    // With failedTryAgain 2 there are up to three attempts: main, fallback, main. The third
    // failure finds the count at 0 and becomes the result.
    if (IsError() && _failedTryAgain > 0) {
        TryAgainRequest();
        return;
    }
    _isError = IsError();
    _isDone = true;
}

bool WebFileRequest::IsError() const {
    return _webRequest && (_webRequest->IsNetworkError() || _webRequest->IsHttpError());
}

void WebFileRequest::TryAgainRequest() {
    --_failedTryAgain;
    ReportError();
    // The base version is called by name because the override would give back a user's share. It
    // must clear _webRequest first, or SendRequest would return at its guard and start nothing.
    WebRequestBase::Dispose();
    SendRequest(_savePath, _failedTryAgain, _timeout);
    VLog::Warning("Try again request : " + _requestURL);
}

void WebFileRequest::CheckTimeout() {
    if (_isAbort || !_webRequest) return;
    uint64_t bytes = _webRequest->DownloadedBytes();
    // Any change in the byte count restarts the clock, so the limit applies to silence and not to
    // the whole download: with a timeout of 10, data arriving every 9 seconds keeps the attempt
    // going.
    if (bytes != _latestDownloadBytes) {
        _latestDownloadBytes = bytes;
        _latestDownloadRealtime = Now();
    }
    if (Now() - _latestDownloadRealtime > float(_timeout)) {
        VLog::Warning("Web file request timeout : " + _requestURL);
        _webRequest->Abort();
        _isAbort = true;
    }
}

void WebFileRequest::ReportError() {
    if (_webRequest) VLog::Warning("URL : " + _requestURL + " Error : " + WebErrorText(*_webRequest));
}

void WebFileRequest::Dispose() {
    --RefCount;
    // With two users the first call lowers RefCount to 1 and the download goes on; the second
    // reaches 0 and aborts it.
    if (RefCount >= 1) return;
    WebRequestBase::Dispose();
}

float WebFileRequest::DownloadProgress() const { return _webRequest ? _webRequest->Progress() * 100.0f : 0.0f; }

uint64_t WebFileRequest::DownloadedBytes() const { return _webRequest ? _webRequest->DownloadedBytes() : 0; }

} // namespace VFramework::Network

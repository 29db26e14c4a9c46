#pragma once
// A file download over HTTP GET straight to disk, alternating between a main
// and a fallback address on retries, aborting an attempt that receives nothing
// for `timeout` seconds of real time, and shared by RefCount among its users.
#include "net/WebRequestBase.h"

#include <any>
#include <cstdint>
#include <string>

namespace VFramework::Network {

class WebFileRequest : public WebRequestBase {
public:
    WebFileRequest(std::string mainURL, std::string fallbackURL);

    // Starts an attempt unless one exists. Throws std::invalid_argument for an empty savePath.
    void SendRequest(const std::string& savePath, int failedTryAgain, int timeout);
    // The main address on odd attempts, the fallback on even ones.
    std::string GetRequestURL() const;
    // Once per frame: watches for stalls, retries failures, records the end.
    void Update();
    // The current attempt failed (network or HTTP error).
    bool IsError() const;
    void TryAgainRequest();
    void CheckTimeout();

    bool IsDone() const override { return _isDone; }
    bool HasError() const override { return _isError; }
    void ReportError() override;
    // Gives back one user's share; the last one abandons a running download.
    void Dispose() override;

    // Percent 0..100 of the current attempt; 0 without one.
    float DownloadProgress() const;
    uint64_t DownloadedBytes() const;

    std::any UserData;
    int RefCount = 0;

    // Inspection.
    int requestCount() const { return _requestCount; }
    const std::string& requestURL() const { return _requestURL; }

private:
    bool _isDone = false;
    bool _isError = false;
    std::string _fallbackURL;
    std::string _savePath;
    int _timeout = 0;
    int _failedTryAgain = 0;
    int _requestCount = 0;
    std::string _requestURL;
    bool _isAbort = false;
    uint64_t _latestDownloadBytes = 0;
    float _latestDownloadRealtime = 0;
};

} // namespace VFramework::Network

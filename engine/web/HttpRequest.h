#pragma once
// One HTTP request on the shared transfer loop. The completion callback runs
// from Engine::Web::Poll(). Downloads write straight to a file; the file is
// removed when the transfer is aborted or fails, so a path never holds a
// partial or error body.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Engine::Web {

enum class HttpState { Initial, Processing, Finished, Error, Aborted, ConnectionTimedOut, TimedOut };

// "Initial", "Processing", "Finished", "Error", "Aborted", "ConnectionTimedOut", "TimedOut".
const char* HttpStateName(HttpState state);

struct HttpResponse {
    int statusCode = 0;        // 0 for file:// transfers
    std::string statusMessage; // the reason phrase of the status line ("OK")
    std::string body;          // empty for downloads to a file
    std::vector<std::pair<std::string, std::string>> headers;
    // The first header of that name (case-insensitive), or "".
    std::string Header(std::string_view name) const;
};

class HttpRequest : public std::enable_shared_from_this<HttpRequest> {
public:
    using Callback = std::function<void(HttpRequest&)>;

    // An http:// or https:// request. Throws std::invalid_argument for any other URL.
    static std::shared_ptr<HttpRequest> Create(std::string method, std::string_view url, Callback onFinished = {});
    // A GET whose body goes to `savePath` (parent folders are made). Also takes
    // file:// URLs and plain paths. An unusable URL gives a request that fails
    // with State Error once sent; an empty path throws std::invalid_argument.
    static std::shared_ptr<HttpRequest> Download(std::string_view url, std::string savePath, Callback onFinished = {});
    ~HttpRequest();
    HttpRequest(const HttpRequest&) = delete;
    HttpRequest& operator=(const HttpRequest&) = delete;

    // Set before Send().
    void SetHeader(std::string_view name, std::string_view value);
    void SetBody(std::span<const uint8_t> bytes);
    void SetBody(std::string_view text);
    // Off: "Connection: close" and the connection is not reused.
    void SetKeepAlive(bool keepAlive);
    // Zero means no limit; the connect time-out is 30 s by default, the total none.
    void SetTimeouts(std::chrono::milliseconds connect, std::chrono::milliseconds total);

    void Send();
    // Stops a running transfer: state Aborted, the callback follows from Poll.
    void Abort();

    HttpState State() const { return state_; }
    bool IsDone() const { return state_ != HttpState::Initial && state_ != HttpState::Processing; }
    // A status line was received.
    bool HasResponse() const { return hasResponse_; }
    const HttpResponse& response() const { return response_; }
    // Why the transfer failed; empty when it finished.
    const std::string& error() const { return error_; }
    // A transfer failure, or a response with status 400 or above.
    bool IsNetworkError() const { return IsDone() && state_ != HttpState::Finished; }
    bool IsHttpError() const { return hasResponse_ && response_.statusCode >= 400; }
    // 0..1; 0 while the size is unknown, 1 once finished.
    float Progress() const;
    uint64_t DownloadedBytes() const { return received_; }
    const std::string& url() const { return url_; }
    const std::string& method() const { return method_; }
    const std::string& savePath() const { return savePath_; }

    // Internals shared with the transfer loop (HttpRequest.cpp).
    struct Transfer;

private:
    HttpRequest(std::string method, std::string url, Callback onFinished);
    // Send's steps: a failure before any transfer, opening the download's file.
    void FailBeforeStart(std::string error);
    bool OpenTarget();
    friend struct Transfer;
    friend struct Completion;

    std::string method_;
    std::string url_;
    std::string savePath_;
    Callback onFinished_;
    HttpState state_ = HttpState::Initial;
    bool hasResponse_ = false;
    HttpResponse response_;
    std::string error_;
    std::string invalid_; // why a download URL cannot be fetched
    uint64_t received_ = 0;
    uint64_t expected_ = 0;
    std::unique_ptr<Transfer> transfer_;
};

} // namespace Engine::Web

/*
 * Runs HTTP requests and downloads on one libcurl multi handle, moved forward only by PollHttp.
 * Send prepares an easy handle, enters the request in a shared table that keeps it alive and hands
 * it to libcurl; each later poll drives the transfers and finishes those that are done. Failures
 * before the start and aborts go into a second shared queue instead, so their callbacks come from
 * a poll too and never from inside Send or Abort. No lock guards this shared state, so sending,
 * aborting and polling belong on one thread.
 */
#include "engine/web/HttpRequest.h"

#include "engine/base/Debug.h"
#include "engine/web/Uri.h"
#include "engine/web/detail/Loop.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <map>
#include <stdexcept>

namespace Engine::Web {
namespace {

// The state shared by all requests. A request sits in the table from Send until it completes or is
// aborted, so the caller may drop its own pointer meanwhile.
struct Multi {
    CURLM* handle = nullptr;
    // Transfers in flight, held alive until they complete.
    std::map<CURL*, std::shared_ptr<HttpRequest>> running;
    // Requests whose callback is due at the next poll (aborted ones).
    std::deque<std::shared_ptr<HttpRequest>> due;
};

// Built on first use, with libcurl's global set-up done before the handle is made. It is never
// deleted, so requests destroyed late in program exit still find it.
Multi& M() {
    static Multi* m = [] {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        auto* multi = new Multi;
        multi->handle = curl_multi_init();
        return multi;
    }();
    return *m;
}

bool IEquals(std::string_view a, std::string_view b) {
    // The casts matter: tolower on a negative char, as bytes above 127 can be, is undefined.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

std::string Trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return std::string(s);
}

// Header names and values must not smuggle a line break into the request.
bool HasLineBreak(std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; }

std::string FileUrl(const std::string& path) {
    std::string absolute = std::filesystem::absolute(path).lexically_normal().string();
    std::string out = "file://";
    static const char* hex = "0123456789ABCDEF";
    // Each byte outside the unreserved set and the slash becomes a percent escape: a space, 0x20,
    // gives hex[2] and hex[0], so "%20". The unsigned type keeps bytes from 0x80 up from giving a
    // negative index.
    for (unsigned char c : absolute) {
        if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
            out += char(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

} // namespace

const char* HttpStateName(HttpState state) {
    switch (state) {
    case HttpState::Initial: return "Initial";
    case HttpState::Processing: return "Processing";
    case HttpState::Finished: return "Finished";
    case HttpState::Error: return "Error";
    case HttpState::Aborted: return "Aborted";
    case HttpState::ConnectionTimedOut: return "ConnectionTimedOut";
    case HttpState::TimedOut: return "TimedOut";
    }
    return "Unknown";
}

// The first match wins when a header is repeated. An absent header and one with an empty value
// both give an empty string.
std::string HttpResponse::Header(std::string_view name) const {
    for (auto& [k, v] : headers)
        if (IEquals(k, name)) return v;
    return {};
}

// The libcurl side of one request. libcurl holds raw pointers to the body, the header list and the
// error buffer, so this object has to stay in place until the easy handle is out of the multi
// handle.
struct HttpRequest::Transfer {
    CURL* easy = nullptr;
    curl_slist* headers = nullptr;
    std::vector<std::pair<std::string, std::string>> headerList;
    std::string body;
    bool hasBody = false;
    bool keepAlive = true;
    bool isFile = false;
    std::chrono::milliseconds connectTimeout{30000};
    std::chrono::milliseconds totalTimeout{0};
    FILE* file = nullptr;
    char errorText[CURL_ERROR_SIZE] = {};

    void SetUp(HttpRequest& r);
    void SetUpMethod(HttpRequest& r);

    ~Transfer() {
        if (file) std::fclose(file);
        if (headers) curl_slist_free_all(headers);
        if (easy) curl_easy_cleanup(easy);
    }

    // libcurl calls this once per header line, line ending included. Returning anything but the
    // full byte count would fail the transfer, so lines that are neither a status nor a header,
    // such as the blank last one, are accepted too.
    static size_t OnHeader(char* data, size_t size, size_t n, void* user) {
        auto* r = static_cast<HttpRequest*>(user);
        std::string_view line(data, size * n);
        if (line.starts_with("HTTP/")) {
            // A new status line (redirect, 100 Continue): the earlier headers are gone.
            r->hasResponse_ = true;
            r->response_.headers.clear();
            // For "HTTP/1.1 200 OK" the rest is "200 OK": its first three characters give 200 and
            // the text from index 4 gives "OK". A status line without a reason leaves the message
            // empty.
            auto sp = line.find(' ');
            std::string_view rest = sp == std::string_view::npos ? "" : line.substr(sp + 1);
            r->response_.statusCode = std::atoi(std::string(rest.substr(0, 3)).c_str());
            r->response_.statusMessage = rest.size() > 4 ? Trim(rest.substr(4)) : "";
        } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
            // Splits at the first colon only, so a value may hold colons itself, as in "Host:
            // a:80".
            r->response_.headers.emplace_back(Trim(line.substr(0, colon)), Trim(line.substr(colon + 1)));
        }
        return size * n;
    }

    static size_t OnData(char* data, size_t size, size_t n, void* user) {
        auto* r = static_cast<HttpRequest*>(user);
        size_t count = size * n;
        if (r->transfer_->file) {
            // A count other than the one given tells libcurl to end the transfer with a write
            // error, which Done then reports as Error.
            if (std::fwrite(data, 1, count, r->transfer_->file) != count) return 0; // disk full: fail it
        } else {
            r->response_.body.append(data, count);
        }
        r->received_ += count;
        return count;
    }

    static int OnProgress(void* user, curl_off_t total, curl_off_t, curl_off_t, curl_off_t) {
        auto* r = static_cast<HttpRequest*>(user);
        // libcurl passes 0 while the size is unknown; expected_ then keeps its value. Returning 0
        // lets the transfer go on.
        if (total > 0) r->expected_ = uint64_t(total);
        return 0;
    }
};

HttpRequest::HttpRequest(std::string method, std::string url, Callback onFinished)
    : method_(std::move(method)), url_(std::move(url)), onFinished_(std::move(onFinished)),
      transfer_(std::make_unique<Transfer>()) {}

HttpRequest::~HttpRequest() = default;

std::shared_ptr<HttpRequest> HttpRequest::Create(std::string method, std::string_view url, Callback onFinished) {
    auto uri = Uri::Parse(url);
    if (!uri || (uri->scheme != "http" && uri->scheme != "https"))
        throw std::invalid_argument("Invalid HTTP URL: " + std::string(url));
    // Only capitals A to Z style names pass, so "get" throws; SetUpMethod relies on this when it
    // compares with "GET", "HEAD" and "POST".
    if (method.empty() || !std::all_of(method.begin(), method.end(), [](unsigned char c) { return std::isupper(c); }))
        throw std::invalid_argument("Invalid HTTP method: " + method);
    return std::shared_ptr<HttpRequest>(new HttpRequest(std::move(method), std::string(url), std::move(onFinished)));
}

// Only an empty save path throws here. A bad URL is remembered in invalid_ and comes out through
// the callback after Send. A text without "://", such as "data/a.txt", is taken as a local path
// and turned into a file URL.
std::shared_ptr<HttpRequest> HttpRequest::Download(std::string_view url, std::string savePath, Callback onFinished) {
    if (savePath.empty()) throw std::invalid_argument("Download needs a file path to save to");
    std::string text(url);
    bool isFile = false;
    std::string invalid;
    if (text.starts_with("file://")) {
        isFile = true;
    } else if (text.empty()) {
        invalid = "Invalid download URL: (empty)";
    } else if (text.find("://") == std::string::npos) {
        text = FileUrl(text);
        isFile = true;
    } else {
        auto uri = Uri::Parse(text);
        if (!uri || (uri->scheme != "http" && uri->scheme != "https")) invalid = "Invalid download URL: " + text;
    }
    auto r = std::shared_ptr<HttpRequest>(new HttpRequest("GET", text, std::move(onFinished)));
    r->savePath_ = std::move(savePath);
    r->transfer_->isFile = isFile;
    r->invalid_ = std::move(invalid);
    return r;
}

void HttpRequest::SetHeader(std::string_view name, std::string_view value) {
    if (name.empty() || HasLineBreak(name) || HasLineBreak(value) || name.find(':') != std::string_view::npos)
        throw std::invalid_argument("Invalid HTTP header: " + std::string(name));
    auto& list = transfer_->headerList;
    // Setting a name again replaces its value whatever the case: "Accept" and then "accept" leaves
    // one entry, spelled "Accept", with the second value.
    for (auto& [k, v] : list)
        if (IEquals(k, name)) {
            v = std::string(value);
            return;
        }
    list.emplace_back(std::string(name), std::string(value));
}

void HttpRequest::SetBody(std::span<const uint8_t> bytes) {
    // Set the body before Send: libcurl is given a pointer into this string, not a copy.
    transfer_->body.assign(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    transfer_->hasBody = true;
}

void HttpRequest::SetBody(std::string_view text) {
    transfer_->body.assign(text);
    transfer_->hasBody = true;
}

void HttpRequest::SetKeepAlive(bool keepAlive) { transfer_->keepAlive = keepAlive; }

void HttpRequest::SetTimeouts(std::chrono::milliseconds connect, std::chrono::milliseconds total) {
    // A total of zero, the default, means no limit on the whole transfer.
    transfer_->connectTimeout = connect;
    transfer_->totalTimeout = total;
}

float HttpRequest::Progress() const {
    if (state_ == HttpState::Finished) return 1.0f;
    // Zero means the size is not known. With 512 of 2048 bytes received the result is 0.25; a
    // failed or aborted request keeps its last fraction.
    if (expected_ == 0) return 0.0f;
    return std::min(1.0f, float(double(received_) / double(expected_)));
}

// Reported like any transfer failure, through the callback of the next poll.
void HttpRequest::FailBeforeStart(std::string error) {
    state_ = HttpState::Error;
    error_ = std::move(error);
    // The queue holds a reference, so the request lives until its callback even if the caller
    // drops it.
    M().due.push_back(shared_from_this());
}

bool HttpRequest::OpenTarget() {
    // Without a save path the body is collected in memory by OnData.
    if (savePath_.empty()) return true;
    std::error_code ec;
    auto parent = std::filesystem::path(savePath_).parent_path();
    // An error here is ignored, since a missing directory makes the open below fail. Opening with
    // "wb" empties a file already at that path.
    if (!parent.empty()) std::filesystem::create_directories(parent, ec);
    transfer_->file = std::fopen(savePath_.c_str(), "wb");
    if (transfer_->file) return true;
    FailBeforeStart("Cannot open " + savePath_ + " for writing");
    return false;
}

// The easy handle's options: target, limits and callbacks, then (SetUpMethod)
// the method, body and headers.
void HttpRequest::Transfer::SetUp(HttpRequest& r) {
    Transfer& t = *this;
    CURL* e = t.easy;
    curl_easy_setopt(e, CURLOPT_URL, r.url_.c_str());
    curl_easy_setopt(e, CURLOPT_PRIVATE, &r);
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t.errorText);
    // A file URL may use only the file scheme and a web URL only the web schemes; the redirect
    // setting below also keeps a server from redirecting to a local file.
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, t.isFile ? "file" : "http,https");
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(e, CURLOPT_MAXREDIRS, 8L);
    curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, long(t.connectTimeout.count()));
    curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, long(t.totalTimeout.count()));
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &Transfer::OnHeader);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, &r);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Transfer::OnData);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &r);
    curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, &Transfer::OnProgress);
    curl_easy_setopt(e, CURLOPT_XFERINFODATA, &r);
    // libcurl has progress reports off by default; without this line OnProgress would not be
    // called and expected_ would stay 0.
    curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
    SetUpMethod(r);
}

void HttpRequest::Transfer::SetUpMethod(HttpRequest& r) {
    Transfer& t = *this;
    CURL* e = t.easy;
    if (r.method_ == "GET") {
        curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
    } else if (r.method_ == "HEAD") {
        curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
    } else {
        if (r.method_ == "POST")
            curl_easy_setopt(e, CURLOPT_POST, 1L);
        else
            curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, r.method_.c_str());
    }
    // POST gets its fields even with no body, so that libcurl sends an empty one rather than
    // asking its read callback for data. The explicit size lets the body hold zero bytes.
    if (t.hasBody || r.method_ == "POST") {
        curl_easy_setopt(e, CURLOPT_POSTFIELDS, t.body.data());
        curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(t.body.size()));
    }
    // The body goes out at once; waiting for "100 Continue" only adds a delay.
    t.headers = curl_slist_append(t.headers, "Expect:");
    if (!t.keepAlive) {
        t.headers = curl_slist_append(t.headers, "Connection: close");
        curl_easy_setopt(e, CURLOPT_FORBID_REUSE, 1L);
    }
    for (auto& [k, v] : t.headerList) {
        // libcurl reads "Name:" with nothing after it as an order to drop that header; "Name;" is
        // its form for sending one with an empty value.
        std::string line = v.empty() ? k + ";" : k + ": " + v;
        t.headers = curl_slist_append(t.headers, line.c_str());
    }
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, t.headers);
}

void HttpRequest::Send() {
    // A request runs once; a second Send does nothing, also after a failure.
    if (state_ != HttpState::Initial) return;
    if (!invalid_.empty()) return FailBeforeStart(invalid_);
    if (!OpenTarget()) return;
    transfer_->easy = curl_easy_init();
    if (!transfer_->easy) return FailBeforeStart("Cannot start the transfer (curl_easy_init failed)");
    transfer_->SetUp(*this);
    state_ = HttpState::Processing;
    // The table entry comes before the hand-over, so libcurl never holds a handle whose request
    // could vanish. No data moves until the next poll.
    M().running[transfer_->easy] = shared_from_this();
    curl_multi_add_handle(M().handle, transfer_->easy);
}

namespace {

// Closes the target file; a download that did not finish leaves no file behind.
void CloseFile(HttpRequest& r, FILE*& file, bool keep) {
    if (file) {
        // Closed before the removal, as some platforms refuse to delete an open file. Clearing the
        // reference keeps the Transfer destructor from closing it twice.
        std::fclose(file);
        file = nullptr;
    }
    if (!keep && !r.savePath().empty()) {
        std::error_code ec;
        std::filesystem::remove(r.savePath(), ec);
    }
}

} // namespace

void HttpRequest::Abort() {
    if (state_ != HttpState::Processing) return;
    // Erasing the table entry may drop the last other reference, so this one keeps the object
    // alive to the end of the method.
    auto self = shared_from_this();
    // Taken out of libcurl first, so no more data arrives for the file closed below, and a
    // completion already queued for this handle is discarded.
    curl_multi_remove_handle(M().handle, transfer_->easy);
    M().running.erase(transfer_->easy);
    state_ = HttpState::Aborted;
    error_ = "Request aborted";
    CloseFile(*this, transfer_->file, false);
    M().due.push_back(self);
}

namespace {

HttpState StateOf(CURLcode code, CURL* easy) {
    if (code == CURLE_OK) return HttpState::Finished;
    if (code == CURLE_OPERATION_TIMEDOUT) {
        // The connect time reads zero on a reused connection; the time to the
        // start of the transfer is set on every connection that got that far.
        curl_off_t started = 0;
        curl_easy_getinfo(easy, CURLINFO_PRETRANSFER_TIME_T, &started);
        // Zero means the timeout struck before a request could be sent, during name lookup or
        // connecting, for example.
        return started == 0 ? HttpState::ConnectionTimedOut : HttpState::TimedOut;
    }
    return HttpState::Error;
}

void RunCallback(const std::shared_ptr<HttpRequest>& request, HttpRequest::Callback& callback) {
    if (!callback) return;
    auto fn = std::move(callback);     // once; and the callback may drop the request
    CallLogged([&] { fn(*request); }); // the rest of the poll's completions still run
}

} // namespace

struct Completion {
    static void Done(const std::shared_ptr<HttpRequest>& r, CURLcode code, CURL* easy) {
        HttpRequest::Transfer& t = *r->transfer_;
        r->state_ = StateOf(code, easy);
        // libcurl's own message is the more detailed one, but it is not filled in for every
        // failure; the general text for the code stands in then.
        if (r->state_ != HttpState::Finished) r->error_ = t.errorText[0] ? t.errorText : curl_easy_strerror(code);
        // An HTTP error response still counts as Finished, yet its body is not kept as the
        // downloaded file. The file is closed before the callback, which can therefore read it
        // whole.
        bool ok = r->state_ == HttpState::Finished && !r->IsHttpError();
        CloseFile(*r, t.file, ok);
        RunCallback(r, r->onFinished_);
    }
    static void Due(const std::shared_ptr<HttpRequest>& r) { RunCallback(r, r->onFinished_); }
};

namespace Detail {

void PollHttp() {
    Multi& m = M();
    // Callbacks due from aborts made since the last poll; new ones wait a poll.
    auto due = std::move(m.due);
    m.due.clear();
    for (auto& r : due) Completion::Due(r);
    // Tested after the due callbacks, so a request sent from one of them already starts in this
    // poll.
    if (m.running.empty()) return;
    int active = 0;
    curl_multi_perform(m.handle, &active);
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(m.handle, &left)) {
        if (msg->msg != CURLMSG_DONE) continue;
        // Handle and result are copied first because removing the handle makes msg invalid.
        CURL* easy = msg->easy_handle;
        CURLcode code = msg->data.result;
        curl_multi_remove_handle(m.handle, easy);
        auto it = m.running.find(easy);
        if (it == m.running.end()) continue;
        // Moved out and erased before the callback runs, since that may send or abort requests and
        // so change the table.
        auto request = std::move(it->second);
        m.running.erase(it);
        Completion::Done(request, code, easy);
    }
}

void ShutdownHttp() {
    Multi& m = M();
    // The table is moved to a local one so that the walk is not disturbed by the erase in Abort.
    auto running = std::move(m.running);
    m.running.clear();
    for (auto& [easy, r] : running) {
        curl_multi_remove_handle(m.handle, easy);
        r->Abort(); // no longer in the table: only marks it and removes the file
    }
    // Drops the entries Abort has just queued along with older ones, so no callback runs for them
    // after shutdown.
    m.due.clear();
}

} // namespace Detail

} // namespace Engine::Web

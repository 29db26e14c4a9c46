/*
 * Posts one log file as a multipart form, streaming it from disk instead of loading it whole.
 * PostLogFile fills a Request with the head, file size and tail, then hands it to curl, which
 * calls ReadBody until the three parts are sent. The length is announced before the transfer, so
 * the bytes Body yields must add up to it.
 */
#include "logcapture/LogUpload.h"

#include "logcapture/LogFiles.h"

#include <curl/curl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>

namespace VFramework::LogCapture {
namespace {

constexpr size_t kBlock = 4096;

// Feeds curl the head, the file in blocks of 4096 bytes, then the tail.
struct Body {
    std::string head, tail;
    FILE* file = nullptr;
    uint64_t fileLeft = 0;
    size_t headAt = 0, tailAt = 0;

    size_t Read(char* out, size_t room) {
        if (headAt < head.size()) return Copy(head, headAt, out, room);
        if (fileLeft > 0) {
            // With room for 16384 bytes and 5000 left, calls return 4096, then 904, then the tail.
            // fileLeft also stops at the size measured at the start, so lines appended meanwhile
            // are not sent.
            size_t want = size_t(std::min<uint64_t>({uint64_t(room), uint64_t(kBlock), fileLeft}));
            size_t got = std::fread(out, 1, want, file);
            fileLeft -= got;
            // A file that shrank mid-way ends the body short; curl then fails the request.
            if (got == 0) fileLeft = 0;
            return got;
        }
        return Copy(tail, tailAt, out, room);
    }
    static size_t Copy(const std::string& s, size_t& at, char* out, size_t room) {
        // Once the text is used up this is 0, which tells curl that the body has ended.
        size_t n = std::min(room, s.size() - at);
        s.copy(out, n, at);
        at += n;
        return n;
    }
};

size_t ReadBody(char* out, size_t size, size_t count, void* body) {
    return static_cast<Body*>(body)->Read(out, size * count);
}

size_t ReadAnswer(char* data, size_t size, size_t count, void* text) {
    static_cast<std::string*>(text)->append(data, size * count);
    // Any other count would make curl abort the transfer.
    return size * count;
}

// One deleter serves three handle types; the pointer type picks the overload.
struct CurlDeleter {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
    void operator()(FILE* f) const { std::fclose(f); }
};

} // namespace

std::string UploadBoundary() {
    char text[32];
    std::snprintf(text, sizeof text, "%llx", (unsigned long long)LocalTicks());
    return text;
}

// Plain-text log bytes under a part that declares JSON: the log server's form, kept as is.
std::string MultipartHead(const std::string& boundary, const std::string& fileName) {
    return "--" + boundary + "\r\nContent-Disposition: form-data; name=\"file\";filename=\"" + fileName +
           "\"\r\nContent-Type:application/json\r\n\r\n";
}

// The leading line break belongs to the boundary, not to the file's bytes.
std::string MultipartTail(const std::string& boundary) { return "\r\n--" + boundary + "--\r\n"; }

namespace {

// What one request needs alive while curl runs it.
struct Request {
    Body body;
    std::unique_ptr<curl_slist, CurlDeleter> headers;
    std::string answer;
    char error[CURL_ERROR_SIZE] = "";
};

bool MakeHeaders(Request& r, const std::string& boundary) {
    std::string contentType = "Content-Type: multipart/form-data; boundary=" + boundary;
    curl_slist* list = curl_slist_append(nullptr, contentType.c_str());
    // No "Expect: 100-continue" round trip: the body follows the headers at once.
    curl_slist* more = list ? curl_slist_append(list, "Expect:") : nullptr;
    // A failed append returns null and leaves the old list alone, so that list must be freed here.
    if (!more && list) curl_slist_free_all(list);
    r.headers.reset(more);
    return more != nullptr;
}

// curl keeps pointers into r and its header list, so r must stay in place until the transfer ends.
void SetOptions(CURL* c, const std::string& url, Request& r, long timeoutMs) {
    const curl_off_t length = curl_off_t(r.body.head.size() + r.body.fileLeft + r.body.tail.size());
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_POST, 1L);
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, length);
    curl_easy_setopt(c, CURLOPT_READFUNCTION, &ReadBody);
    curl_easy_setopt(c, CURLOPT_READDATA, &r.body);
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, r.headers.get());
    // Without a write function curl would print the answer to standard output.
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &ReadAnswer);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &r.answer);
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, timeoutMs);
    // Keeps curl from using signals for timeouts, which matters when several threads run.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, r.error);
}

} // namespace

// Returns an empty string on success, otherwise a message saying what failed.
std::string PostLogFile(const std::string& url, const std::string& filePath, const std::string& boundary,
                        long timeoutMs) {
    std::unique_ptr<FILE, CurlDeleter> file(std::fopen(filePath.c_str(), "rb"));
    struct stat st {};
    // Measures the open file rather than the path, so the size matches the file being read even if
    // the path is replaced.
    if (!file || fstat(fileno(file.get()), &st) != 0) return "cannot read " + filePath;
    Request r;
    r.body.head = MultipartHead(boundary, std::filesystem::path(filePath).filename().string());
    r.body.tail = MultipartTail(boundary);
    r.body.file = file.get();
    r.body.fileLeft = uint64_t(st.st_size);
    // Declared after r and therefore destroyed first, while the headers and buffers it points to
    // still exist.
    std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    if (!curl || !MakeHeaders(r, boundary)) return "cannot start an HTTP request";
    SetOptions(curl.get(), url, r, timeoutMs);
    CURLcode rc = curl_easy_perform(curl.get());
    // curl may leave the error buffer empty; the general text for the code is used then.
    if (rc != CURLE_OK) return r.error[0] ? r.error : curl_easy_strerror(rc);
    long status = 0;
    curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status);
    // curl reports success for an HTTP error answer, so the status needs its own check; 404 gives
    // "(404)".
    if (status >= 400) return "The remote server returned an error: (" + std::to_string(status) + ").";
    return {};
}

} // namespace VFramework::LogCapture

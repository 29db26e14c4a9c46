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
    return size * count;
}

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

std::string MultipartHead(const std::string& boundary, const std::string& fileName) {
    return "--" + boundary + "\r\nContent-Disposition: form-data; name=\"file\";filename=\"" + fileName +
           "\"\r\nContent-Type:application/json\r\n\r\n";
}

std::string MultipartTail(const std::string& boundary) { return "\r\n--" + boundary + "--\r\n"; }

std::string PostLogFile(const std::string& url, const std::string& filePath, const std::string& boundary,
                        long timeoutMs) {
    std::unique_ptr<FILE, CurlDeleter> file(std::fopen(filePath.c_str(), "rb"));
    struct stat st {};
    if (!file || fstat(fileno(file.get()), &st) != 0) return "cannot read " + filePath;
    Body body;
    body.head = MultipartHead(boundary, std::filesystem::path(filePath).filename().string());
    body.tail = MultipartTail(boundary);
    body.file = file.get();
    body.fileLeft = uint64_t(st.st_size);
    const curl_off_t length = curl_off_t(body.head.size() + body.fileLeft + body.tail.size());

    std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    if (!curl) return "cannot start an HTTP request";
    std::string contentType = "Content-Type: multipart/form-data; boundary=" + boundary;
    curl_slist* raw = curl_slist_append(nullptr, contentType.c_str());
    std::unique_ptr<curl_slist, CurlDeleter> headers(raw ? curl_slist_append(raw, "Expect:") : nullptr);
    if (!headers) {
        if (raw) curl_slist_free_all(raw);
        return "out of memory";
    }
    std::string answer;
    char error[CURL_ERROR_SIZE] = "";
    CURL* c = curl.get();
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_POST, 1L);
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, length);
    curl_easy_setopt(c, CURLOPT_READFUNCTION, &ReadBody);
    curl_easy_setopt(c, CURLOPT_READDATA, &body);
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &ReadAnswer);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &answer);
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, timeoutMs);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
    CURLcode rc = curl_easy_perform(c);
    if (rc != CURLE_OK) return error[0] ? error : curl_easy_strerror(rc);
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    if (status >= 400) return "The remote server returned an error: (" + std::to_string(status) + ").";
    return {};
}

} // namespace VFramework::LogCapture

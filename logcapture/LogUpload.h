#pragma once
// The blocking log upload: one multipart form part named "file" carrying a
// log file, posted with libcurl's easy interface on the calling thread.
#include <cstdint>
#include <string>

namespace VFramework::LogCapture {

// The local time in 100-nanosecond ticks since 0001-01-01, lower-case hex.
std::string UploadBoundary();

// The bytes around the file: head names the part "file" with the file's
// name and declares "Content-Type:application/json"; tail closes the form.
std::string MultipartHead(const std::string& boundary, const std::string& fileName);
std::string MultipartTail(const std::string& boundary);

// Posts `filePath` to `url` (http or https only) and reads the answer.
// Returns "" on success, else the error's message (transport failure,
// time-out, an error status, a file that cannot be read).
std::string PostLogFile(const std::string& url, const std::string& filePath, const std::string& boundary,
                        long timeoutMs = 300000);

} // namespace VFramework::LogCapture

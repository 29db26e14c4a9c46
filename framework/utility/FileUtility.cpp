/*
 * Reads a whole file into a string and turns a failure into a logged error and an empty optional.
 * An empty name and a path that is not a regular file are turned away before the file is opened.
 * Errors from the system go through Fail, which adds the path and the reason to the log.
 */
#include "framework/utility/FileUtility.h"

#include "engine/base/Debug.h"
#include "engine/base/Format.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace VFramework::Utility {
namespace {

namespace fs = std::filesystem;

void Fail(std::string_view path, const std::string& why) {
    Engine::Debug::LogError(Engine::Format("SafeReadAllBytes failed! path = {0} with err = {1}", path, why));
}

} // namespace

std::optional<std::string> FileUtility::SafeReadAllBytes(std::string_view inFile) {
    if (inFile.empty()) {
        Engine::Debug::LogError("File string  IsNullOrEmpty");
        return std::nullopt;
    }
    std::string path(inFile);
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) {
        // A missing file may be reported through ec as well; it shares the message below with a
        // path that exists but is no regular file, such as a folder.
        if (ec && ec != std::errc::no_such_file_or_directory) {
            Fail(path, ec.message());
            return std::nullopt;
        }
        Engine::Debug::LogError("File " + path + " does not exits");
        return std::nullopt;
    }
    // "Normal attributes": make it readable and writable by its owner. Best
    // effort: a file we may read but not change is still read.
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::add, ec);
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        Fail(path, std::strerror(errno));
        return std::nullopt;
    }
    std::ostringstream bytes;
    // An empty file sets only the fail state of bytes, which is not tested, so it gives an empty
    // string and not nullopt.
    bytes << in.rdbuf();
    if (in.bad()) {
        Fail(path, "read error");
        return std::nullopt;
    }
    return std::move(bytes).str();
}

} // namespace VFramework::Utility

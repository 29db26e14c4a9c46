// Any bytes as a version record file: Load never throws; a bad file is deleted.
#include "assets/ManifestVersion.h"
#include "engine/base/Debug.h"

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Set up once per process; the process id in the name keeps parallel fuzzers from overwriting
    // each other's file.
    static const std::string path = [] {
        Engine::Debug::SetMainThread();
        Engine::Debug::SetConsoleOutput(false);
        return (std::filesystem::temp_directory_path() / ("parlor-fuzz-" + std::to_string(getpid()) + ".version"))
            .string();
    }();
    {
        // The inner block closes the stream, so the bytes are on file before Load reads them.
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
    }
    (void)VEngine::ManifestVersion::Load(path);
    // Load may have deleted the file already, so the result is ignored.
    std::error_code ec;
    std::filesystem::remove(path, ec);
    return 0;
}

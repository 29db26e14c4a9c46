// A bundle archive from outside: the record walk that finds its end, libzip's
// reader and the decoder of every entry kind.
#include "engine/content/detail/Archive.h"
#include "engine/content/detail/Decode.h"

#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = "/tmp/parlor-fuzz-bundle-" + std::to_string(getpid()) + ".zip";
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
    }
    uint64_t length = 0;
    Engine::Content::FindZipLength(path, 0, length);
    std::string error;
    auto archive = Engine::Content::Archive::Open(path, 0, 0, error);
    if (!archive) return 0;
    size_t n = std::min<size_t>(archive->names().size(), 16);
    for (size_t i = 0; i < n; ++i) Engine::Content::DecodeEntry(*archive, int(i));
    return 0;
}

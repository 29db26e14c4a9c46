// Audio entry bytes from a bundle: libsndfile's readers (WAV, OGG, FLAC, and
// whatever it recognises), the end-of-stream check of Ogg files and the
// block-wise read that must not allocate for frames the data does not hold.
#include "engine/content/detail/Decode.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string bytes(reinterpret_cast<const char*>(data), size);
    Engine::Content::AudioData audio;
    std::string error;
    if (!Engine::Content::DecodeAudio(bytes, audio, error)) {
        if (error.empty()) std::abort(); // a failure always says why
        return 0;
    }
    if (audio.channels <= 0 || audio.samples.size() % size_t(audio.channels) != 0) std::abort();
    return 0;
}

#pragma once
// Writes interleaved 32-bit float samples as a WAV file whose header is right
// after every write, so the file can be read while the game still runs.
//
// The format chunk is the 18-byte form (IEEE float, an empty extension):
// readers expect the extension size field on every format but PCM, and the
// extensible form of float trips some of them (sox 14.4 warns on it).
#include <cstdint>
#include <cstdio>
#include <string>

namespace Engine::Audio::detail {

class WavWriter {
public:
    WavWriter() = default;
    ~WavWriter() { Close(); }
    WavWriter(const WavWriter&) = delete;
    WavWriter& operator=(const WavWriter&) = delete;

    // False with `error` set when the file cannot be made.
    bool Open(const std::string& path, int sampleRate, int channels, std::string& error);
    // Appends `frames` frames; false with `error` set (and the file closed) when the disk refuses.
    bool Write(const float* samples, int64_t frames, std::string& error);
    void Close();
    bool IsOpen() const { return file_ != nullptr; }

    static constexpr int kHeaderBytes = 58; // RIFF, fmt (18), fact, data headers

private:
    bool PatchSizes();
    std::FILE* file_ = nullptr;
    int channels_ = 0;
    int64_t frames_ = 0;
};

} // namespace Engine::Audio::detail

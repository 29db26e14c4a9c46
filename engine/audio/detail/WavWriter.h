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
    // `maxFileBytes` is the format's limit; tests give a smaller one.
    explicit WavWriter(uint32_t maxFileBytes = UINT32_MAX) : maxFileBytes_(maxFileBytes) {}
    ~WavWriter() { Close(); }
    WavWriter(const WavWriter&) = delete;
    WavWriter& operator=(const WavWriter&) = delete;

    // False with `error` set when the file cannot be made.
    bool Open(const std::string& path, int sampleRate, int channels, std::string& error);
    // Appends `frames` frames; false with `error` set (and the file closed) when the disk refuses
    // or the file reaches the format's size limit (what fits is kept, the file stays valid).
    bool Write(const float* samples, int64_t frames, std::string& error);
    // The most frames this file can hold.
    int64_t MaxFrames() const;
    void Close();
    bool IsOpen() const { return file_ != nullptr; }

    static constexpr int kHeaderBytes = 58; // RIFF, fmt (18), fact, data headers

private:
    bool PatchSizes();
    std::FILE* file_ = nullptr;
    int channels_ = 0;
    int64_t frames_ = 0;
    uint32_t maxFileBytes_;
};

} // namespace Engine::Audio::detail

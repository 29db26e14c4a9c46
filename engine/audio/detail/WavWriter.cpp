/*
 * Streams float samples to disk and keeps the file readable between calls. Open writes a header
 * for zero frames, each Write appends samples at the end and then has PatchSizes rewrite the
 * header's size fields from the running frame count. Position matters: appending relies on the
 * file position being back at the end after every patch. A failed write or patch closes the file,
 * so a new Open is needed before more samples are taken.
 */
#include "engine/audio/detail/WavWriter.h"

#include <algorithm>

#include <bit>
#include <cerrno>
#include <cstring>
#include <vector>

namespace Engine::Audio::detail {

namespace {

constexpr uint16_t kIeeeFloat = 3;

// Emits the low 16 bits, low byte first, whatever the host's byte order: 0x1234 becomes 34 12.
void Put16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}
void Put32(std::vector<uint8_t>& out, uint32_t v) {
    Put16(out, v & 0xffff);
    Put16(out, v >> 16);
}
void PutTag(std::vector<uint8_t>& out, const char* tag) { out.insert(out.end(), tag, tag + 4); }

// The header of a file holding `frames` frames.
std::vector<uint8_t> Header(int sampleRate, int channels, int64_t frames) {
    const uint32_t block = uint32_t(channels) * 4, data = uint32_t(frames) * block;
    std::vector<uint8_t> h;
    PutTag(h, "RIFF");
    // The RIFF size leaves out its own tag and size field, hence the 8. Stereo with 100 frames:
    // block 8, data 800, RIFF size 50 + 800 = 850.
    Put32(h, WavWriter::kHeaderBytes - 8 + data);
    PutTag(h, "WAVE");
    PutTag(h, "fmt ");
    Put32(h, 18);
    Put16(h, kIeeeFloat);
    Put16(h, uint32_t(channels));
    Put32(h, uint32_t(sampleRate));
    Put32(h, uint32_t(sampleRate) * block);
    Put16(h, block);
    Put16(h, 32);
    Put16(h, 0); // the extension's size: none
    PutTag(h, "fact");
    Put32(h, 4);
    Put32(h, uint32_t(frames));
    PutTag(h, "data");
    Put32(h, data);
    return h;
}

std::string Reason() { return std::strerror(errno); }

} // namespace

bool WavWriter::Open(const std::string& path, int sampleRate, int channels, std::string& error) {
    Close();
    file_ = std::fopen(path.c_str(), "wb");
    if (!file_) {
        error = Reason();
        return false;
    }
    channels_ = channels;
    frames_ = 0;
    auto header = Header(sampleRate, channels, 0);
    if (std::fwrite(header.data(), 1, header.size(), file_) != header.size() || std::fflush(file_) != 0) {
        // Read errno before Close, since fclose may overwrite it.
        error = Reason();
        Close();
        return false;
    }
    return true;
}

bool WavWriter::Write(const float* samples, int64_t frames, std::string& error) {
    if (!file_) return false;
    // The samples go out as they are in memory: WAV is little-endian IEEE float.
    static_assert(sizeof(float) == 4 && std::endian::native == std::endian::little);
    // RIFF sizes are 32-bit: past the limit the header would wrap and the
    // file would read as short or broken, so it ends, valid, at the limit.
    const int64_t room = MaxFrames() - frames_;
    // Filling the room exactly is not full: that call succeeds, and the next one with any frames
    // ends the file.
    const bool full = frames > room;
    if (full) frames = std::max<int64_t>(room, 0);
    const size_t count = size_t(frames) * size_t(channels_);
    if (std::fwrite(samples, sizeof(float), count, file_) != count) {
        error = Reason();
        Close();
        return false;
    }
    frames_ += frames;
    if (!PatchSizes()) {
        error = Reason();
        Close();
        return false;
    }
    if (full) {
        error = "the WAV file is full (" + std::to_string(maxFileBytes_) + " bytes, its sizes are 32-bit) after " +
                std::to_string(frames_) + " frames";
        Close();
        return false;
    }
    return true;
}

// Rounds down to whole frames: a limit of 100 bytes in stereo leaves 42 after the header, and 42 /
// 8 gives 5 frames.
int64_t WavWriter::MaxFrames() const {
    return std::max<int64_t>(int64_t(maxFileBytes_) - kHeaderBytes, 0) / (int64_t(std::max(channels_, 1)) * 4);
}

// RIFF size at 4, fact's frame count at 46, data size at 54.
bool WavWriter::PatchSizes() {
    const uint32_t data = uint32_t(frames_) * uint32_t(channels_) * 4;
    auto at = [&](long offset, uint32_t v) {
        std::vector<uint8_t> b;
        Put32(b, v);
        return std::fseek(file_, offset, SEEK_SET) == 0 && std::fwrite(b.data(), 1, 4, file_) == 4;
    };
    bool ok = at(4, kHeaderBytes - 8 + data) && at(46, uint32_t(frames_)) && at(54, data);
    // The seek to the end comes first so that it runs even when a patch failed; the flush hands
    // the new sizes to the system, where other readers see them.
    return std::fseek(file_, 0, SEEK_END) == 0 && ok && std::fflush(file_) == 0;
}

void WavWriter::Close() {
    if (file_) std::fclose(file_);
    file_ = nullptr;
}

} // namespace Engine::Audio::detail

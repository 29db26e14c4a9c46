#pragma once
// Hearing the loopback mix: test tones as WAV or OGG bytes, and measures of a
// rendered WAV file, in C++ (level of one frequency in a window) and through
// sox (`sox f.wav -n stat`), as a player would judge it.
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace Parlor::Testing {

// A sine tone, `amplitude` peak, as float samples (mono).
inline std::vector<float> Tone(double hz, double seconds, int rate = 48000, float amplitude = 0.2f) {
    std::vector<float> s(size_t(seconds * rate));
    for (size_t i = 0; i < s.size(); ++i) s[i] = amplitude * float(std::sin(2 * M_PI * hz * double(i) / rate));
    return s;
}

// Encodes float samples with libsndfile into bytes (WAV 16-bit, or OGG Vorbis).
inline std::string Encode(const std::vector<float>& samples, int rate, int channels, int format) {
    struct Mem {
        std::string bytes;
        sf_count_t pos = 0;
    } mem;
    SF_VIRTUAL_IO io{};
    io.get_filelen = [](void* u) { return sf_count_t(static_cast<Mem*>(u)->bytes.size()); };
    io.seek = [](sf_count_t off, int whence, void* u) {
        auto* m = static_cast<Mem*>(u);
        m->pos = (whence == SEEK_SET ? 0 : whence == SEEK_CUR ? m->pos : sf_count_t(m->bytes.size())) + off;
        return m->pos;
    };
    io.read = [](void* p, sf_count_t n, void* u) {
        auto* m = static_cast<Mem*>(u);
        sf_count_t left = std::max<sf_count_t>(0, sf_count_t(m->bytes.size()) - m->pos);
        n = std::min(n, left);
        std::memcpy(p, m->bytes.data() + m->pos, size_t(n));
        m->pos += n;
        return n;
    };
    io.write = [](const void* p, sf_count_t n, void* u) {
        auto* m = static_cast<Mem*>(u);
        if (size_t(m->pos) + size_t(n) > m->bytes.size()) m->bytes.resize(size_t(m->pos + n));
        std::memcpy(m->bytes.data() + m->pos, p, size_t(n));
        m->pos += n;
        return n;
    };
    io.tell = [](void* u) { return static_cast<Mem*>(u)->pos; };
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    SNDFILE* sf = sf_open_virtual(&io, SFM_WRITE, &info, &mem);
    if (!sf) return {};
    // In blocks: the Vorbis encoder fails on very large single writes.
    const sf_count_t frames = sf_count_t(samples.size() / size_t(channels));
    for (sf_count_t at = 0; at < frames; at += 4096)
        sf_writef_float(sf, samples.data() + at * channels, std::min<sf_count_t>(4096, frames - at));
    sf_close(sf);
    return mem.bytes;
}
inline std::string Wav(const std::vector<float>& mono, int rate = 48000) {
    return Encode(mono, rate, 1, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
}
inline std::string Ogg(const std::vector<float>& mono, int rate = 48000) {
    return Encode(mono, rate, 1, SF_FORMAT_OGG | SF_FORMAT_VORBIS);
}

// A rendered mix read back: interleaved stereo.
struct Mix {
    int rate = 0;
    std::vector<float> samples;
    size_t frames() const { return samples.size() / 2; }
    double seconds() const { return rate ? double(frames()) / rate : 0; }

    static Mix Read(const std::filesystem::path& path) {
        Mix m;
        SF_INFO info{};
        SNDFILE* sf = sf_open(path.c_str(), SFM_READ, &info);
        if (!sf || info.channels != 2) {
            if (sf) sf_close(sf);
            return m;
        }
        m.rate = info.samplerate;
        m.samples.resize(size_t(info.frames) * 2);
        m.samples.resize(size_t(sf_readf_float(sf, m.samples.data(), info.frames)) * 2);
        sf_close(sf);
        return m;
    }
    // Amplitude of the `hz` component of the left channel in [from, to) seconds (Goertzel).
    double Level(double hz, double from, double to, int channel = 0) const {
        size_t a = size_t(from * rate), b = std::min(frames(), size_t(to * rate));
        if (b <= a) return 0;
        double w = 2 * M_PI * hz / rate, c = 2 * std::cos(w), s1 = 0, s2 = 0;
        for (size_t i = a; i < b; ++i) {
            double s0 = samples[i * 2 + size_t(channel)] + c * s1 - s2;
            s2 = s1;
            s1 = s0;
        }
        double power = s1 * s1 + s2 * s2 - c * s1 * s2;
        return 2 * std::sqrt(std::max(0.0, power)) / double(b - a);
    }
    // Largest absolute sample in [from, to) seconds, both channels.
    double Peak(double from, double to) const {
        size_t a = size_t(from * rate) * 2, b = std::min(samples.size(), size_t(to * rate) * 2);
        double peak = 0;
        for (size_t i = a; i < b; ++i) peak = std::max(peak, double(std::fabs(samples[i])));
        return peak;
    }
};

// `sox FILE -n [trim FROM LEN] remix 1 stat` (the left channel: stat's
// frequency guess counts interleaved samples) as name → value, the name's
// spaces collapsed ("RMS amplitude", "Rough frequency", "Maximum amplitude").
inline std::map<std::string, double> SoxStat(const std::filesystem::path& wav, double from = 0, double length = 0) {
    std::string cmd = "sox '" + wav.string() + "' -n";
    if (length > 0) cmd += " trim " + std::to_string(from) + " " + std::to_string(length);
    cmd += " remix 1 stat 2>&1";
    std::map<std::string, double> out;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return out;
    char line[256];
    while (fgets(line, sizeof line, p)) {
        std::string l(line);
        auto colon = l.find(':');
        if (colon == std::string::npos) continue;
        std::string key;
        for (char c : l.substr(0, colon))
            if (c != ' ' || (!key.empty() && key.back() != ' ')) key += c;
        while (!key.empty() && key.back() == ' ') key.pop_back();
        try {
            out[key] = std::stod(l.substr(colon + 1));
        } catch (...) {
        }
    }
    pclose(p);
    return out;
}

} // namespace Parlor::Testing

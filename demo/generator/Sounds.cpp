// The story's audio: music, ambient and sound effects synthesised here
// (fixed seeds, so every run gives the same bytes) and voice lines spoken by
// espeak-ng. Everything is 16-bit mono WAV at 22.05 kHz, which the audio
// loader decodes and which keeps the story small.
#include "demo/generator/Parts.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace Parlor::Demo {

namespace fs = std::filesystem;

namespace {

constexpr int kRate = 22050;
constexpr float kPi = 3.14159265358979f;

// A fixed-seed generator: the same noise on every run and every machine.
struct Noise {
    uint32_t state;
    float Next() {
        // Unsigned overflow wraps by definition, so the sequence is the same everywhere. The top
        // 24 bits fit a float exactly, which gives values from -1 up to just below 1.
        state = state * 1664525u + 1013904223u;
        return float(state >> 8) / float(1u << 24) * 2 - 1;
    }
};

std::string Wav(const std::vector<float>& samples) {
    std::ostringstream out;
    auto u32 = [&](uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    // Two bytes per sample: 12 s of music is 264600 samples, so 529200 bytes. The RIFF size adds
    // the 36 header bytes that follow its own field.
    auto bytes = uint32_t(samples.size() * 2);
    // The format fields in order: chunk length 16, PCM, one channel, sample rate, bytes per
    // second, bytes per frame, bits per sample. They go out in the machine's byte order, and WAV
    // is little-endian.
    out << "RIFF", u32(36 + bytes), out << "WAVEfmt ", u32(16), u16(1), u16(1), u32(kRate), u32(kRate * 2), u16(2),
        u16(16);
    out << "data", u32(bytes);
    // Mixed sounds can add up to more than 1, so they are clamped before scaling; 32000 stays
    // inside the 16-bit range.
    for (float s : samples) u16(uint16_t(int16_t(std::lround(std::clamp(s, -1.0f, 1.0f) * 32000.0f))));
    return out.str();
}

// Twelve semitones double the frequency: note 69 is 440 Hz, note 57 is 220 Hz.
float Midi(int note) { return 440.0f * std::pow(2.0f, float(note - 69) / 12.0f); }

// A plucked string (Karplus-Strong) added into `out` at `start` seconds.
void Pluck(std::vector<float>& out, float start, int note, float gain, Noise& noise) {
    // The delay line holds one wave period, cut to whole samples: note 69 gives 22050 / 440 = 50.
    // Its noise comes from the caller's generator, so adding or reordering plucks changes the ones
    // after them.
    auto period = size_t(float(kRate) / Midi(note));
    std::vector<float> line(period);
    for (float& v : line) v = noise.Next();
    auto at = size_t(start * kRate);
    for (size_t i = 0; i < size_t(kRate) * 2 && at + i < out.size(); ++i) {
        size_t k = i % period;
        float v = line[k];
        // Averaging neighbours dulls the wave on each pass, and 0.497 instead of 0.5 also drains
        // its energy, so the note fades like a string.
        line[k] = 0.497f * (v + line[(k + 1) % period]);
        out[at + i] += v * gain;
    }
}

// A soft sine tone with attack and release, added into `out`.
void Tone(std::vector<float>& out, float start, float length, float freq, float gain) {
    auto at = size_t(start * kRate), n = size_t(length * kRate);
    for (size_t i = 0; i < n && at + i < out.size(); ++i) {
        float t = float(i) / kRate;
        // The smallest of the three wins: 0.3 s of rise, a plateau at 1, then 0.6 s of fall. At t
        // = 0.15 the level is 0.5.
        float env = std::min({1.0f, t / 0.3f, (length - t) / 0.6f});
        out[at + i] +=
            gain * std::max(env, 0.0f) * (std::sin(2 * kPi * freq * t) + 0.3f * std::sin(2 * kPi * 2.003f * freq * t));
    }
}

// Four bars in A minor (Am F C E), arpeggiated over a pad; 12 s, loops.
std::string Music() {
    std::vector<float> out(size_t(12 * kRate));
    Noise noise{7};
    const int chords[4][3] = {{57, 60, 64}, {53, 57, 60}, {48, 52, 55}, {52, 56, 59}};
    for (int bar = 0; bar < 4; ++bar) {
        float t0 = float(bar) * 3;
        // The pad sounds an octave below the written chord and runs 0.2 s past the 3 s bar, so its
        // release overlaps the next chord.
        for (int n : chords[bar]) Tone(out, t0, 3.2f, Midi(n - 12), 0.05f);
        Tone(out, t0, 3.0f, Midi(chords[bar][0] - 24), 0.09f);
        const int order[8] = {0, 1, 2, 1, 0, 2, 1, 2};
        // Eight steps of 0.375 s fill the bar exactly.
        for (int step = 0; step < 8; ++step)
            Pluck(out, t0 + 0.375f * float(step), chords[bar][order[step]] + 12, 0.22f, noise);
    }
    return Wav(out);
}

// The hearth: low rumble with crackles; 8 s, loops.
std::string Ambient() {
    std::vector<float> out(size_t(8 * kRate));
    Noise noise{11};
    float brown = 0, low = 0;
    for (size_t i = 0; i < out.size(); ++i) {
        // Summing noise gives a slow random walk; the factor 0.998 pulls it back to zero so it
        // does not drift off. The next line smooths it further into a rumble.
        brown = std::clamp(brown + 0.02f * noise.Next(), -1.0f, 1.0f) * 0.998f;
        low += 0.05f * (brown - low);
        float t = float(i) / kRate;
        // The swell between 0.6 and 1 takes 8 s, the length of the buffer, so its level matches
        // where the loop joins.
        out[i] = low * 0.6f * (0.8f + 0.2f * std::sin(2 * kPi * t / 8));
    }
    for (int c = 0; c < 60; ++c) {
        // Next() is mapped to 0..1 and the start kept 2000 samples clear of the end, so the 600
        // samples of a crackle fit without a bounds check.
        auto at = size_t((noise.Next() * 0.5f + 0.5f) * float(out.size() - 2000));
        float gain = 0.1f + 0.12f * std::fabs(noise.Next());
        for (size_t i = 0; i < 600; ++i) out[at + i] += gain * noise.Next() * std::exp(-float(i) / 80.0f);
    }
    return Wav(out);
}

std::string Knock() {
    std::vector<float> out(size_t(1.2f * kRate));
    Noise noise{3};
    // The last knock ends at 0.56 + 0.2 = 0.76 s, inside the 1.2 s buffer; later or longer knocks
    // would need a larger one.
    for (float start : {0.0f, 0.28f, 0.56f}) {
        auto at = size_t(start * kRate);
        for (size_t i = 0; i < size_t(0.2f * kRate); ++i) {
            float t = float(i) / kRate, env = std::exp(-t * 28);
            // The noise dies away much faster than the 110 Hz tone, leaving a sharp hit followed
            // by a dull thud.
            out[at + i] += env * (0.7f * std::sin(2 * kPi * 110 * t) + 0.25f * noise.Next() * std::exp(-t * 80));
        }
    }
    return Wav(out);
}

std::string Click() {
    std::vector<float> out(size_t(0.08f * kRate));
    for (size_t i = 0; i < out.size(); ++i) {
        float t = float(i) / kRate;
        out[i] = 0.6f * std::exp(-t * 120) * std::sin(2 * kPi * 1800 * t);
    }
    return Wav(out);
}

// Two bell strikes, a fifth apart.
std::string Chime() {
    std::vector<float> out(size_t(1.6f * kRate));
    // Notes 76 and 83 are seven semitones apart. The first strike keeps ringing under the second,
    // as both run to the end of the buffer.
    for (auto [start, note] : {std::pair{0.0f, 76}, {0.18f, 83}}) {
        auto at = size_t(start * kRate);
        float f = Midi(note);
        for (size_t i = 0; at + i < out.size(); ++i) {
            float t = float(i) / kRate;
            // The partial at 2.76 times the pitch is not a harmonic, which gives the metallic
            // colour; it fades sooner than the main tone.
            out[at + i] += 0.3f * std::exp(-t * 3) *
                           (std::sin(2 * kPi * f * t) + 0.4f * std::sin(2 * kPi * 2.76f * f * t) * std::exp(-t * 6));
        }
    }
    return Wav(out);
}

bool OnPath(const std::string& tool) {
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "/usr/bin:/bin");
    for (std::string dir; std::getline(dirs, dir, ':');)
        if (!dir.empty() && access((fs::path(dir) / tool).c_str(), X_OK) == 0) return true;
    return false;
}

// Runs a tool without a shell (arguments are passed as they are).
void Run(const std::vector<std::string>& argv) {
    // Looking the tool up before the fork gives a message that names it, where a failed exec would
    // show only as exit code 127.
    if (!OnPath(argv[0]))
        throw std::runtime_error(argv[0] + " is not installed; it makes the demo's voices (run scripts/install-deps)");
    std::vector<char*> args;
    // The pointers refer to the strings in argv, which outlive the call; execvp needs the closing
    // null to find the end of the list.
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("cannot start " + argv[0]);
    if (pid == 0) {
        int devnull = open("/dev/null", O_WRONLY);
        // Only standard output is silenced, so the tool's error messages still reach the terminal.
        if (devnull >= 0) dup2(devnull, STDOUT_FILENO);
        execvp(args[0], args.data());
        // Reached only when execvp fails. _exit skips the exit handlers and stream flushing that
        // belong to the parent process.
        _exit(127);
    }
    int status = 0;
    // A signal can interrupt the wait before the child has ended, so it is taken up again.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error(argv[0] + " failed (exit " + std::to_string(WEXITSTATUS(status)) + ")");
}

std::string ReadAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The name serves for both the scratch file and the final asset, so it must be unique among the
// lines.
struct Line {
    const char* name;
    const char* voice;
    const char* text;
};
const Line kLines[] = {
    {"welcome_en", "en-gb", "Good evening, ladies and gentlemen. Dinner is served in the parlour."},
    {"welcome_zh", "cmn", "晚上好，各位。晚餐已经准备好了。"},
    {"accuse_en", "en-us", "Nobody leaves this room until we find the truth."},
    {"accuse_zh", "cmn", "真相只有一个。"},
    {"farewell_en", "en-gb+f3", "The evening is over. Thank you for playing."},
};

} // namespace

void AddSounds(Files& files, const fs::path& scratch) {
    files[kRes + "Audio/Music/Theme.wav"] = Music();
    files[kRes + "Audio/Ambient/Hearth.wav"] = Ambient();
    files[kRes + "Audio/Sound/knock.wav"] = Knock();
    files[kRes + "Audio/Sound/click.wav"] = Click();
    files[kRes + "Audio/Sound/vote.wav"] = Chime();
    // The scratch folder is needed only from here on, for the voices; Generate removes it whether
    // or not a tool fails.
    fs::create_directories(scratch);
    for (const Line& l : kLines) {
        fs::path wav = scratch / (std::string(l.name) + ".wav");
        // Run returns only after the tool has ended with code 0, so the file is read after it has
        // been written.
        Run({"espeak-ng", "-v", l.voice, "-s", "150", "-w", wav.string(), l.text});
        files[kRes + "Audio/Voice/" + l.name + ".wav"] = ReadAll(wav);
    }
}

} // namespace Parlor::Demo

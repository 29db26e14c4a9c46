// Writes the seed corpus of the audio decoding fuzz target: one short tone
// each as WAV, OGG Vorbis and FLAC, made with libsndfile.
#include <sndfile.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s OUTDIR\n", argv[0]);
        return 2;
    }
    fs::path dir = fs::path(argv[1]) / "audio_decode";
    fs::create_directories(dir);
    // 4800 samples at 48000 per second make 0.1 s, which holds 44 full waves of 440 Hz. The peak
    // of 0.3 stays well inside the float range of -1 to 1.
    std::vector<float> tone(4800);
    for (size_t i = 0; i < tone.size(); ++i) tone[i] = 0.3f * float(std::sin(2 * M_PI * 440 * double(i) / 48000));
    const std::pair<const char*, int> kinds[] = {{"tone.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16},
                                                 {"tone.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS},
                                                 {"tone.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16}};
    for (auto& [name, format] : kinds) {
        SF_INFO info{};
        info.samplerate = 48000;
        info.channels = 1;
        info.format = format;
        // The format field picks the encoder, not the extension in the name.
        SNDFILE* sf = sf_open((dir / name).c_str(), SFM_WRITE, &info);
        if (!sf) {
            // There is no handle after a failed open, so the null argument asks libsndfile for the
            // error of that open.
            std::fprintf(stderr, "%s: %s\n", name, sf_strerror(nullptr));
            return 1;
        }
        // The count is in frames; with one channel a frame is one sample, so the vector's size
        // fits.
        sf_writef_float(sf, tone.data(), sf_count_t(tone.size()));
        sf_close(sf);
    }
    return 0;
}

// The cost of one second of mix through the loopback device (four looping
// layers, one of them a streamed three-minute track, plus 16 overlapping
// one-shots) as a fraction of real time, beside an empty mix; and decoding a
// three-minute OGG through the content layer against libsndfile alone on the
// same bytes. Each *_Ratio benchmark times both sides in the same iterations.
#include "engine/audio/Audio.h"
#include "engine/audio/AudioSource.h"
#include "engine/content/detail/Decode.h"
#include "engine/core/GameObject.h"
#include "engine/core/Runtime.h"
#include "support/Listen.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>

namespace {

using Clock = std::chrono::steady_clock;
double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

// A stereo "track": two detuned tones, so the encoder has real work.
std::vector<float> Track(double seconds, int rate) {
    std::vector<float> s(size_t(seconds * rate) * 2);
    for (size_t i = 0; i < s.size() / 2; ++i) {
        double t = double(i) / rate;
        s[2 * i] = 0.2f * float(std::sin(2 * M_PI * 220 * t) + 0.3 * std::sin(2 * M_PI * 1337 * t));
        s[2 * i + 1] = 0.2f * float(std::sin(2 * M_PI * 330 * t) + 0.3 * std::sin(2 * M_PI * 2711 * t));
    }
    return s;
}

const std::string& ThreeMinuteOgg() {
    static const std::string ogg =
        Parlor::Testing::Encode(Track(180, 44100), 44100, 2, SF_FORMAT_OGG | SF_FORMAT_VORBIS);
    return ogg;
}

// libsndfile alone: open from memory and read every frame into one buffer.
size_t DecodeWithLibsndfile(const std::string& bytes) {
    struct Mem {
        const std::string* b;
        sf_count_t pos = 0;
    } mem{&bytes};
    SF_VIRTUAL_IO io{};
    io.get_filelen = [](void* u) { return sf_count_t(static_cast<Mem*>(u)->b->size()); };
    io.seek = [](sf_count_t off, int whence, void* u) {
        auto* m = static_cast<Mem*>(u);
        m->pos = (whence == SEEK_SET ? 0 : whence == SEEK_CUR ? m->pos : sf_count_t(m->b->size())) + off;
        return m->pos;
    };
    io.read = [](void* p, sf_count_t n, void* u) {
        auto* m = static_cast<Mem*>(u);
        n = std::min(n, sf_count_t(m->b->size()) - m->pos);
        std::memcpy(p, m->b->data() + m->pos, size_t(n));
        m->pos += n;
        return n;
    };
    io.write = [](const void*, sf_count_t, void*) { return sf_count_t(0); };
    io.tell = [](void* u) { return static_cast<Mem*>(u)->pos; };
    SF_INFO info{};
    SNDFILE* sf = sf_open_virtual(&io, SFM_READ, &info, &mem);
    std::vector<float> out(size_t(info.frames) * size_t(info.channels));
    sf_count_t got = sf_readf_float(sf, out.data(), info.frames);
    sf_close(sf);
    return size_t(got);
}

void BM_DecodeThreeMinuteOgg_Ratio(benchmark::State& state) {
    const std::string& ogg = ThreeMinuteOgg();
    double alone = 0, ours = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        benchmark::DoNotOptimize(DecodeWithLibsndfile(ogg));
        auto t1 = Clock::now();
        Engine::Content::AudioData audio;
        std::string error;
        benchmark::DoNotOptimize(Engine::Content::DecodeAudio(ogg, audio, error));
        auto t2 = Clock::now();
        if (audio.samples.size() != size_t(180 * 44100 * 2)) state.SkipWithError("the track did not decode whole");
        alone += Seconds(t0, t1);
        ours += Seconds(t1, t2);
    }
    state.counters["content_vs_libsndfile"] = ours / alone;
    state.counters["ogg_MB"] = double(ogg.size()) / 1e6;
}
BENCHMARK(BM_DecodeThreeMinuteOgg_Ratio)->Iterations(3)->Unit(benchmark::kMillisecond);

// An engine on a virtual clock with the loopback device, nothing written.
struct Engine_ {
    std::filesystem::path temp = std::filesystem::temp_directory_path() / "parlor-audio-bench";
    Engine_() {
        Engine::RuntimeConfig config;
        config.dataPath = temp.string();
        config.persistentPath = (temp / "p").string();
        config.cachePath = (temp / "c").string();
        config.fixedDelta = 0.02;
        config.loadFirstScene = false;
        Engine::Runtime::Start(config);
        Engine::Audio::Configure({});
        Engine::Audio::Install();
    }
    ~Engine_() {
        Engine::Runtime::Shutdown();
        std::filesystem::remove_all(temp);
    }
};

Engine::AudioClip* MakeClip(const char* name, std::vector<float> samples, int channels, int rate) {
    return Engine::ObjectTable::Adopt(std::make_unique<Engine::AudioClip>(name, channels, rate, std::move(samples)));
}

void BM_MixOneSecond_Ratio(benchmark::State& state) {
    Engine_ engine;
    std::vector<float> out(Engine::Audio::kMixRate * 2);
    auto render = [&] {
        auto t0 = Clock::now();
        Engine::Audio::RenderNow(Engine::Audio::kMixRate, out.data());
        return Seconds(t0, Clock::now());
    };
    double empty = 0, busy = 0;
    // Four layers: a streamed three-minute stereo track, then three 5 s loops.
    auto* music = MakeClip("music", Track(180, 44100), 2, 44100);
    std::vector<Engine::AudioSource*> layers;
    for (int i = 0; i < 4; ++i) {
        auto* s = Engine::GameObject::Create("layer")->AddComponent<Engine::AudioSource>();
        s->clip = i == 0 ? music : MakeClip("loop", Parlor::Testing::Tone(200 + 100 * i, 5, 48000), 1, 48000);
        s->loop = true;
        layers.push_back(s);
    }
    auto* shot = MakeClip("shot", Parlor::Testing::Tone(880, 1.5, 22050), 1, 22050);
    for (auto _ : state) {
        empty += render();
        for (auto* s : layers) s->Play();
        for (int i = 0; i < 16; ++i) layers[3]->PlayOneShot(shot, 0.1f);
        busy += render();
        if (std::none_of(out.begin(), out.end(), [](float v) { return v != 0; }))
            state.SkipWithError("the mix is silent");
        for (auto* s : layers) s->Stop();
    }
    state.counters["mix_second_vs_realtime"] = busy / double(state.iterations());
    state.counters["empty_second_vs_realtime"] = empty / double(state.iterations());
}
BENCHMARK(BM_MixOneSecond_Ratio)->Iterations(20)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();

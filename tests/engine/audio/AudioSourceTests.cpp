// Audio sources heard through the loopback mix on the virtual clock.
#include "engine/audio/Audio.h"
#include "engine/audio/AudioSource.h"
#include "engine/core/GameObject.h"
#include "support/EngineFixture.h"
#include "support/Listen.h"

using namespace Engine;
using Parlor::Testing::Mix;
using Parlor::Testing::SoxStat;
using Parlor::Testing::Tone;

namespace {

// Each test drives the engine with Step and then measures the wav file the loopback output wrote.
// One Step is a 0.02 s frame, or 960 sample frames at 48 kHz, so Step(50) adds one second to the
// mix and positions in the file can be worked out from the steps before them.
class AudioSourceTest : public Parlor::Testing::EngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        StartAudio(Audio::Output::Loopback);
    }
    void TearDown() override {
        // Takes down in the reverse order of SetUp, so audio is gone before the base fixture is
        // torn down.
        Audio::Shutdown();
        EngineFixture::TearDown();
    }
    // Settings have to be in place before Install. A test may call this again with another output,
    // but must call Audio::Shutdown first, as SetUp has already installed one.
    void StartAudio(Audio::Output output, std::string deviceName = {}) {
        Audio::Settings s;
        s.output = output;
        s.wavPath = wav().string();
        s.deviceName = std::move(deviceName);
        Audio::Configure(s);
        Audio::Install();
    }
    std::filesystem::path wav() const { return temp / "mix.wav"; }
    // Ownership passes to the object table, so the pointer returned is only borrowed. A test that
    // wants the clip gone uses DestroyImmediate, not delete.
    AudioClip* Clip(std::vector<float> mono, int rate = 48000, const char* name = "tone") {
        return ObjectTable::Adopt(std::make_unique<AudioClip>(name, 1, rate, std::move(mono)));
    }
    AudioSource* Source(const char* name = "speaker") { return GameObject::Create(name)->AddComponent<AudioSource>(); }
    // Reads the file anew at each call, so call it after the last Step whose sound is to be
    // measured.
    Mix Heard() { return Mix::Read(wav()); }
};

TEST_F(AudioSourceTest, AToneIsHeardAtItsFrequencyForAsLongAsTheClockRan) {
    AudioSource* s = Source();
    s->clip = Clip(Tone(440, 2.0));
    s->Play();
    Step(50); // 1 s
    EXPECT_TRUE(s->isPlaying());
    EXPECT_NEAR(s->time(), 1.0, 0.05);
    Step(75); // 2.5 s: the clip ended at 2 s
    EXPECT_FALSE(s->isPlaying());
    // 50 + 75 steps of 960 frames make 120000. The count is exact, which also shows that rendering
    // went on through the half second after the clip ended.
    EXPECT_EQ(Audio::RenderedFrames(), 125 * 960) << "48 kHz in step with 0.02 s frames";

    // SoxStat takes a start and a length, whereas Mix::Level and Mix::Peak take a start and an
    // end. The tail below is therefore 2.1 s to 2.4 s, inside the 2.5 s rendered.
    auto stat = SoxStat(wav(), 0.1, 1.5);
    EXPECT_NEAR(stat["Rough frequency"], 440, 10);
    EXPECT_GT(stat["RMS amplitude"], 0.05);
    auto tail = SoxStat(wav(), 2.1, 0.3);
    EXPECT_LT(tail["Maximum amplitude"], 1e-4) << "silence after the clip";
    Mix mix = Heard();
    EXPECT_EQ(mix.rate, 48000);
    EXPECT_NEAR(mix.Level(440, 0.5, 1.5), mix.Level(440, 0.5, 1.5, 1), 1e-3) << "a 2D source is centred";
}

TEST_F(AudioSourceTest, VolumeMuteAndListenerScaleTheLevel) {
    struct Case {
        const char* name;
        float volume;
        bool mute;
        float listener;
        double ratio;
    };
    // The ratio is the expected level relative to the first row, so that row must stay at full
    // volume. A volume of 1.5 is expected to sound no louder than 1, although the getter still
    // returns 1.5.
    const Case cases[] = {{"full", 1, false, 1, 1.0},
                          {"half volume", 0.5f, false, 1, 0.5},
                          {"above one", 1.5f, false, 1, 1.0},
                          {"muted", 1, true, 1, 0.0},
                          {"listener half", 1, false, 0.5f, 0.5}};
    AudioClip* clip = Clip(Tone(500, 10.0));
    std::vector<AudioSource*> sources;
    for (auto& c : cases) {
        (void)c;
        sources.push_back(Source());
    }
    // One source at a time, a second each, side by side in one mix.
    for (size_t i = 0; i < std::size(cases); ++i) {
        AudioSource* s = sources[i];
        s->clip = clip;
        s->SetVolume(cases[i].volume);
        s->SetMute(cases[i].mute);
        AudioListener::SetVolume(cases[i].listener);
        // Case i fills second i of the mix. The clip lasts 10 s, so without the Stop below it
        // would run on into the slots of the later cases.
        s->Play();
        Step(50);
        s->Stop();
    }
    EXPECT_FLOAT_EQ(sources[2]->volume(), 1.5f) << "stored as given";
    Mix mix = Heard();
    double full = mix.Level(500, 0.2, 0.9);
    // Fatal on purpose: full is the divisor for each ratio below.
    ASSERT_GT(full, 0.05);
    for (size_t i = 0; i < std::size(cases); ++i) {
        // The window keeps clear of the slot's edges. The muted case, i = 3, is measured from 3.2
        // s to 3.9 s.
        double level = mix.Level(500, double(i) + 0.2, double(i) + 0.9);
        EXPECT_NEAR(level / full, cases[i].ratio, 0.02) << cases[i].name;
    }
}

TEST_F(AudioSourceTest, OneShotsOverlapAndSumOverTheClip) {
    AudioSource* s = Source();
    AudioClip* music = Clip(Tone(300, 5.0), 48000, "music");
    AudioClip* click = Clip(Tone(900, 0.5), 48000, "click");
    s->clip = music;
    s->Play();
    s->PlayOneShot(click);
    Step(50);
    // Started in the same frame, the three copies run in phase and their amplitudes add up, hence
    // the factor of 3 below. The first click lasted 0.5 s and was over before these begin at 1 s.
    for (int i = 0; i < 3; ++i) s->PlayOneShot(click); // one frame
    EXPECT_EQ(s->oneShotCount(), 3);
    s->PlayOneShot(click, 0.0f); // heard as nothing, but it runs
    Step(50);
    EXPECT_EQ(s->oneShotCount(), 0) << "finished one-shots are dropped";
    Mix mix = Heard();
    double one = mix.Level(900, 0.05, 0.45);
    ASSERT_GT(one, 0.05);
    EXPECT_NEAR(mix.Level(900, 1.05, 1.45) / one, 3.0, 0.05);
    EXPECT_NEAR(mix.Level(300, 0.05, 0.45), mix.Level(300, 1.05, 1.45), 0.005) << "the clip went on under them";
    EXPECT_LT(mix.Level(900, 1.6, 1.95), 1e-3);
}

// Timeline of the mix: playing to 0.5 s, paused to 1.0, playing to 1.5, object inactive to 2.0,
// component disabled to 2.5. The windows measured at the end stay just inside these bounds.
TEST_F(AudioSourceTest, PauseStopAndDisableSilenceTheSource) {
    AudioSource* s = Source();
    s->clip = Clip(Tone(400, 10.0));
    s->loop = true;
    s->Play();
    Step(25);
    s->Pause();
    EXPECT_FALSE(s->isPlaying());
    Step(25);
    s->UnPause();
    EXPECT_TRUE(s->isPlaying());
    EXPECT_NEAR(s->time(), 0.5, 0.03) << "paused time does not count";
    Step(25);
    s->gameObject()->SetActive(false); // stops it
    EXPECT_FALSE(s->isPlaying());
    s->Play();
    EXPECT_TRUE(log.Contains("Can not play a disabled audio source"));
    Step(25);
    s->gameObject()->SetActive(true);
    // The object is active again by now, so this silence can only come from the component's own
    // enabled flag.
    s->SetEnabled(false);
    s->Play();
    Step(25);
    Mix mix = Heard();
    EXPECT_GT(mix.Level(400, 0.05, 0.45), 0.05);
    EXPECT_LT(mix.Peak(0.52, 0.98), 1e-4) << "paused";
    EXPECT_GT(mix.Level(400, 1.05, 1.45), 0.05);
    EXPECT_LT(mix.Peak(1.52, 2.5), 1e-4) << "inactive, then disabled";
}

// A 10 ms window holds three cycles of 300 Hz or six of 600 Hz, so the gap check at the end can't
// mistake a zero crossing for silence.
TEST_F(AudioSourceTest, LongClipsStreamAndLoopWithoutGaps) {
    // 12 s: 300 Hz for the first 6 s, 600 Hz after; streamed, looped once round.
    std::vector<float> a = Tone(300, 6.0), b = Tone(600, 6.0);
    a.insert(a.end(), b.begin(), b.end());
    AudioSource* s = Source();
    s->clip = Clip(std::move(a));
    s->loop = true;
    s->Play();
    Step(350);
    Audio::RenderNow(2 * 48000); // a long stall: two seconds in one go
    Step(350);                   // 14 s
    // 700 steps of 0.02 s are 14 s, and 14 - 12 leaves 2. The two seconds rendered in one go are
    // not expected to come on top of that.
    EXPECT_NEAR(s->time(), 2.0, 0.05) << "the position wraps with the loop";
    Mix mix = Heard();
    EXPECT_GT(mix.Level(300, 1, 5), 0.05);
    EXPECT_LT(mix.Level(600, 1, 5), 1e-3);
    EXPECT_GT(mix.Level(600, 7, 11), 0.05);
    EXPECT_GT(mix.Level(300, 12.2, 13.8), 0.05) << "round again";
    // No gap anywhere: every 10 ms window has sound.
    for (double t = 0.01; t < 13.9; t += 0.01) ASSERT_GT(mix.Peak(t, t + 0.01), 0.1) << "gap at " << t;
}

TEST_F(AudioSourceTest, AClipOrSourceDestroyedWhilePlayingFallsSilent) {
    AudioSource* s = Source();
    AudioClip* clip = Clip(Tone(440, 5.0));
    s->clip = clip;
    s->Play();
    AudioSource* other = Source("other");
    other->PlayOneShot(Clip(Tone(700, 5.0)));
    Step(25);
    // s->clip is not reassigned afterwards, so both the running voice and the later Play have to
    // cope with a clip that no longer exists.
    DestroyImmediate(clip);
    Destroy(other->gameObject());
    Step(25);
    EXPECT_FALSE(s->isPlaying());
    s->Play(); // its clip is gone: nothing
    Step(5);
    Mix mix = Heard();
    EXPECT_GT(mix.Level(440, 0.05, 0.45), 0.05);
    // Peak isn't tied to a frequency, so this one check covers the 440 Hz source and the 700 Hz
    // one-shot alike.
    EXPECT_LT(mix.Peak(0.55, 1.05), 1e-4);
}

TEST_F(AudioSourceTest, ASpatialSourceIsHeardFromTheMainCamera) {
    GameObject* cam = GameObject::Create("Main Camera");
    cam->transform()->SetPosition({0, 0, -5});
    AudioSource* s = Source();
    s->transform()->SetPosition({5, 0, -5}); // to the camera's right
    // At blend 1 the position decides the balance; the first test shows a source left at the
    // default is centred. Channel 0 is left and channel 1 is right.
    s->SetSpatialBlend(1);
    s->clip = Clip(Tone(440, 2.0));
    s->Play();
    Step(25);
    cam->transform()->SetEulerAngles({0, 180, 0}); // turned round: now on its left
    Step(25);
    Mix mix = Heard();
    EXPECT_GT(mix.Level(440, 0.05, 0.45, 1), 2 * mix.Level(440, 0.05, 0.45, 0)) << "right louder";
    EXPECT_GT(mix.Level(440, 0.55, 0.95, 0), 2 * mix.Level(440, 0.55, 0.95, 1)) << "left louder";
}

TEST_F(AudioSourceTest, WithoutADeviceTheLoopbackRunsSilentWithOneWarning) {
    Audio::Shutdown();
    // SetUp has already run a loopback on this path. A file left over from it would defeat the
    // last check, that nothing is written.
    std::filesystem::remove(wav());
    StartAudio(Audio::Output::Device, "no such output device");
    EXPECT_EQ(Audio::ActiveOutput(), Audio::Output::Loopback);
    EXPECT_EQ(log.CountOf(LogType::Warning), 1);
    EXPECT_TRUE(log.Contains("the mix runs silent"));
    AudioSource* s = Source();
    s->clip = Clip(Tone(440, 0.5));
    s->Play();
    // 10 steps are 0.2 s, inside the 0.5 s clip; the 20 that follow bring it to 0.6 s, past its
    // end.
    Step(10);
    EXPECT_TRUE(s->isPlaying());
    Step(20);
    EXPECT_FALSE(s->isPlaying()) << "the clip still ends on the clock";
    EXPECT_FALSE(std::filesystem::exists(wav())) << "nothing is written";
}

} // namespace

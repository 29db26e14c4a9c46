// The audio module heard through the loopback mix: clips packed into a story
// by our pack library, loaded through the resource module and played by layer.
#include "assets/modules/ResourceManager.h"
#include "assets/versions/VersionsSupport.h"
#include "audio/AudioManager.h"
#include "engine/audio/Audio.h"
#include "lua/Registration/Registration.h"
#include "support/Listen.h"

namespace AudioTest {
namespace {

using namespace VFramework::Audio;
using Parlor::Testing::Mix;
using Parlor::Testing::SoxStat;
using Parlor::Testing::Tone;
using VFramework::Resource::ResourceManager;

const std::string kA = "Assets/GameRes/Audio/a.wav";         // 440 Hz, 1 s
const std::string kB = "Assets/GameRes/Audio/b.wav";         // 660 Hz, 1 s
const std::string kAmb = "Assets/GameRes/Audio/amb.wav";     // 330 Hz, 1 s
const std::string kVoice = "Assets/GameRes/Audio/voice.wav"; // 550 Hz, 0.5 s
const std::string kClick = "Assets/GameRes/Audio/click.wav"; // 880 Hz, 0.3 s
const std::string kTheme = "Assets/GameRes/Audio/theme.ogg"; // 500 Hz, 2 s
const std::string kBad = "Assets/GameRes/Audio/bad.ogg";     // not an audio file at all
const std::string kCut = "Assets/GameRes/Audio/cut.ogg";     // the theme's first half

// Packs generated tones of different frequencies into a story, plays them through the audio module
// and records the mix to a file. Tests note the mix time of each action with Now() and then
// measure a frequency's level in windows between those times, so a layer is recognised by its
// tone. The margins at the window edges keep starts, stops and gain fades out of the measurement.
class AudioManagerTest : public VersionsTest::VersionsFixture {
protected:
    void SetUp() override {
        VersionsFixture::SetUp();
        Engine::Audio::Settings s;
        // The output path is configured before Install, so the mix goes to the file that Heard()
        // reads back.
        s.wavPath = wav().string();
        Engine::Audio::Configure(s);
        Engine::Audio::Install();
        Parlor::Pack::Source src;
        src.Add(kA, Parlor::Testing::Wav(Tone(440, 1)));
        src.Add(kB, Parlor::Testing::Wav(Tone(660, 1)));
        src.Add(kAmb, Parlor::Testing::Wav(Tone(330, 1)));
        src.Add(kVoice, Parlor::Testing::Wav(Tone(550, 0.5)));
        src.Add(kClick, Parlor::Testing::Wav(Tone(880, 0.3)));
        std::string theme = Parlor::Testing::Ogg(Tone(500, 2));
        src.Add(kTheme, theme);
        // A real OGG broken off halfway: its start is valid, unlike the next clip, which has only
        // the four-byte Ogg page marker followed by filler.
        src.Add(kCut, theme.substr(0, theme.size() / 2));
        src.Add(kBad, "OggS" + std::string(4000, '\x5a'));
        PackBuiltin(src, "Story", true);
        Configure("Story", true);
        ASSERT_TRUE(Initialize());
        // The audio module loads its clips through the resource module, so that one is created
        // first and, in TearDown, destroyed last.
        resources = std::make_unique<ResourceManager>();
        audio = std::make_unique<AudioManager>();
        audio->OnCreate(std::any());
    }
    void TearDown() override {
        // The null checks matter because a failed ASSERT in SetUp returns before the modules
        // exist, and TearDown still runs.
        if (audio) audio->ReleaseAll();
        audio.reset();
        if (resources) resources->UnloadUnusedAssets();
        resources.reset();
        Engine::Audio::Shutdown();
        VersionsFixture::TearDown();
    }
    std::filesystem::path wav() const { return temp / "mix.wav"; }
    // Seconds of mix rendered so far: clips arrive from worker threads, so
    // tests measure from the moments things happened.
    double Now() const { return double(Engine::Audio::RenderedFrames()) / Engine::Audio::kMixRate; }
    Engine::AudioSource* Layer(EAudioLayer l) { return audio->GetAudioSource(l); }
    // False for a location with no entry, and also for one that is still loading or has failed,
    // because such an entry has no clip.
    bool Arrived(const std::string& location) {
        auto it = audio->assets().find(location);
        return it != audio->assets().end() && it->second->Clip;
    }
    // Frames until the location's clip has arrived; the time it did.
    double Await(const std::string& location) {
        EXPECT_TRUE(FrameUntil([&] { return Arrived(location); }, 500)) << location;
        return Now();
    }
    Mix Heard() { return Mix::Read(wav()); }

    std::unique_ptr<ResourceManager> resources;
    std::unique_ptr<AudioManager> audio;
};

TEST_F(AudioManagerTest, CreationBuildsOnePersistentSourcePerLayer) {
    auto* root = Engine::GameObject::Find("[AudioManager]");
    ASSERT_NE(root, nullptr);
    EXPECT_TRUE(root->persistent());
    const char* names[] = {"Music", "Ambient", "Voice", "Sound"};
    for (int i = 0; i < 4; ++i) {
        Engine::AudioSource* s = Layer(EAudioLayer(i));
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->gameObject()->name(), names[i]);
        EXPECT_EQ(s->transform()->parent(), root->transform());
        EXPECT_EQ(s->volume(), 1.0f);
        EXPECT_EQ(s->pitch(), 1.0f);
    }
    // Only 0 to 3 are layers; a value cast from outside that range throws instead of picking a
    // source.
    EXPECT_THROW(audio->Stop(EAudioLayer(7)), std::invalid_argument);
}

TEST_F(AudioManagerTest, MusicLoopsAtItsFrequencyAndAVoicePlaysOnce) {
    audio->PlayMusic(kA, true);
    double t0 = Await(kA);
    audio->PlayVoice(kVoice);
    double tv = Await(kVoice);
    // A frame is 20 ms of mix, so 150 make 3 s and the usual 25 make 0.5 s. The windows below have
    // to end before the frames stepped so far do.
    Frame(150); // 3 s
    EXPECT_TRUE(Layer(EAudioLayer::Music)->isPlaying());
    EXPECT_FALSE(Layer(EAudioLayer::Voice)->isPlaying());
    EXPECT_FALSE(Layer(EAudioLayer::Voice)->loop);

    auto stat = SoxStat(wav(), t0 + 1.2, 1.5); // past the first round: looped
    EXPECT_NEAR(stat["Rough frequency"], 440, 10);
    EXPECT_GT(stat["RMS amplitude"], 0.05);
    Mix mix = Heard();
    // The voice lasts 0.5 s, so 0.05 to 0.45 lies inside it and 0.6 to 2.0 lies after its end.
    EXPECT_GT(mix.Level(550, tv + 0.05, tv + 0.45), 0.05);
    EXPECT_LT(mix.Level(550, tv + 0.6, tv + 2.0), 1e-3) << "the voice played once";
}

TEST_F(AudioManagerTest, MuteSilencesLayersAndMutedVoiceOrSoundStartsNoLoad) {
    audio->PlayMusic(kA, true);
    double t0 = Await(kA);
    Frame(25);
    audio->Mute(true);
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(audio->IsMute(EAudioLayer(i)));
    audio->PlayVoice(kVoice);
    audio->PlaySound(kClick);
    // Both counts are added, so a single entry under either location would fail the check.
    EXPECT_EQ(audio->assets().count(kVoice) + audio->assets().count(kClick), 0u) << "no load while muted";
    audio->PlayAmbient(kAmb, true); // not held back by the mute: loads, plays silent
    // No frame has been stepped since the mute, so this is also the mix time at which it took
    // hold.
    double tm = Now();
    Await(kAmb);
    Frame(25);
    audio->Mute(EAudioLayer::Music, false);
    double tu = Now();
    Frame(25);
    EXPECT_FALSE(audio->IsMute(EAudioLayer::Music));
    EXPECT_TRUE(audio->IsMute(EAudioLayer::Ambient));

    Mix mix = Heard();
    EXPECT_GT(mix.Level(440, t0 + 0.05, tm - 0.05), 0.05);
    // A gain change fades over one rendered block (no click), then silence.
    EXPECT_LT(mix.Peak(tm + 0.03, tu - 0.01), 1e-4) << "silence while muted";
    EXPECT_GT(mix.Level(440, tu + 0.05, tu + 0.45), 0.05);
    // Ambient was started during the mute and stays muted, so its 330 Hz must be absent even while
    // music is audible again.
    EXPECT_LT(mix.Level(330, tu + 0.05, tu + 0.45), 1e-3);
}

TEST_F(AudioManagerTest, VolumeClampsPerLayerButPassesTheAllLayerValueOn) {
    // The two overloads differ: for all layers 1.5 is stored as given, while for a single layer
    // 1.5 becomes 1.0 and -2.0 becomes 0.0.
    audio->Volume(1.5f);
    for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(audio->GetVolume(EAudioLayer(i)), 1.5f);
    audio->Volume(EAudioLayer::Music, 1.5f);
    EXPECT_FLOAT_EQ(audio->GetVolume(EAudioLayer::Music), 1.0f);
    audio->Volume(EAudioLayer::Ambient, -2.0f);
    EXPECT_FLOAT_EQ(audio->GetVolume(EAudioLayer::Ambient), 0.0f);

    audio->PlayMusic(kA, true);
    double t0 = Await(kA);
    Frame(25);
    audio->Volume(EAudioLayer::Music, 0.5f);
    double th = Now();
    Frame(25);
    Mix mix = Heard();
    double full = mix.Level(440, t0 + 0.05, th - 0.02);
    EXPECT_GT(full, 0.05);
    // Music was clamped to 1.0 above, so halving the volume must halve the level. Dividing by the
    // full level removes the clip's own loudness from the result.
    EXPECT_NEAR(mix.Level(440, th + 0.02, th + 0.45) / full, 0.5, 0.02);
}

TEST_F(AudioManagerTest, ThreeSoundsInOneFrameSum) {
    audio->PlaySound(kClick); // the first loads, then plays once
    double t1 = Await(kClick);
    // 0.5 s, longer than the 0.3 s click, so the first sound has ended before the three are
    // started.
    Frame(25);
    EXPECT_FALSE(Layer(EAudioLayer::Sound)->isPlaying());
    // The clip is loaded now, so each call starts a one-shot inside the call. All three begin in
    // the same frame and run in phase, which is why their levels add up to 3 times one click
    // instead of partly cancelling.
    for (int i = 0; i < 3; ++i) audio->PlaySound(kClick);
    double t3 = Now();
    EXPECT_EQ(Layer(EAudioLayer::Sound)->oneShotCount(), 3);
    Frame(25);
    Mix mix = Heard();
    double one = mix.Level(880, t1 + 0.02, t1 + 0.28);
    ASSERT_GT(one, 0.05);
    EXPECT_NEAR(mix.Level(880, t3 + 0.02, t3 + 0.28) / one, 3.0, 0.05);
}

TEST_F(AudioManagerTest, ASecondMusicReplacesTheFirstOnceItHasArrived) {
    audio->PlayMusic(kA, true);
    double ta = Await(kA);
    Frame(25);
    audio->PlayMusic(kB, true);
    // The switch happens on arrival, not on request: up to tb the source still plays the first
    // clip, and from then on only the second is heard.
    double tb = Await(kB);
    EXPECT_EQ(Layer(EAudioLayer::Music)->clip.Get()->name(), "b");
    Frame(25);
    Mix mix = Heard();
    EXPECT_GT(mix.Level(440, ta + 0.05, tb - 0.02), 0.05) << "the first played on until then";
    EXPECT_LT(mix.Level(440, tb + 0.02, tb + 0.45), 1e-3);
    EXPECT_GT(mix.Level(660, tb + 0.02, tb + 0.45), 0.05);
}

TEST_F(AudioManagerTest, StopOfALayerSilencesOnlyThatLayer) {
    audio->PlayMusic(kA, true);
    audio->PlayAmbient(kAmb, true);
    Await(kA);
    // Taken after both clips have arrived, so both layers sound from t0 on, whichever loaded
    // first.
    double t0 = Await(kAmb);
    Frame(25);
    audio->Stop(EAudioLayer::Ambient);
    double ts = Now();
    // Leaves 0.5 s in which only the ambient layer is stopped; that stretch shows its tone gone
    // and the music still there.
    Frame(25);
    audio->Stop();
    double te = Now();
    Frame(10);
    Mix mix = Heard();
    EXPECT_GT(mix.Level(330, t0 + 0.05, ts - 0.02), 0.05);
    EXPECT_LT(mix.Level(330, ts + 0.02, te - 0.02), 1e-3);
    EXPECT_GT(mix.Level(440, ts + 0.02, te - 0.02), 0.05) << "music plays on";
    EXPECT_LT(mix.Peak(te + 0.01, Now()), 1e-4);
}

TEST_F(AudioManagerTest, EntriesKeepTheLayerThatCreatedThem) {
    audio->PlayMusic(kA, false);
    Await(kA);
    // The clip is already loaded, so this plays within the call and needs no wait. The entry is
    // found by location and keeps Music as its layer.
    audio->PlayAmbient(kA, true);
    EXPECT_EQ(Layer(EAudioLayer::Ambient)->clip.Get()->name(), "a");
    EXPECT_EQ(audio->assets().at(kA)->AudioLayer, EAudioLayer::Music);
    // Releases by the layer stored in the entry, not by who plays the clip: Ambient owns nothing
    // here, so the entry stays until Music is released.
    audio->Release(EAudioLayer::Ambient);
    EXPECT_EQ(audio->assets().count(kA), 1u);
    audio->Release(EAudioLayer::Music);
    EXPECT_EQ(audio->assets().count(kA), 0u);
    EXPECT_TRUE(Layer(EAudioLayer::Ambient)->isPlaying()) << "release does not stop a source";
}

TEST_F(AudioManagerTest, APlayWhileTheClipLoadsIsDropped) {
    audio->Preload(kA, EAudioLayer::Music);
    // The entry exists but has no clip yet. The request is dropped rather than queued, so the
    // clip's arrival starts nothing and the caller has to ask again.
    audio->PlayMusic(kA, true); // still loading
    Await(kA);
    Frame(10);
    EXPECT_FALSE(Layer(EAudioLayer::Music)->isPlaying());
    audio->PlayMusic(kA, true);
    EXPECT_TRUE(Layer(EAudioLayer::Music)->isPlaying());

    audio->PlaySound(kClick);
    // Removing the entry also cancels the play that was waiting for it. The 0.6 s that follow
    // would be enough for the click to load and be heard.
    audio->Release(EAudioLayer::Sound); // while it loads: its callback goes
    Frame(30);
    EXPECT_FALSE(Layer(EAudioLayer::Sound)->isPlaying());
    // Searches the whole mix from 0, since the click must not have sounded at any moment.
    EXPECT_LT(Heard().Level(880, 0, Now()), 1e-3);
}

TEST_F(AudioManagerTest, ReleaseAllStopsEverythingAndAReplayLoadsAnew) {
    audio->PlayMusic(kA, true);
    audio->PlayAmbient(kAmb, true);
    Await(kA);
    Await(kAmb);
    // Keeps the module's cached asset at hand, to read its status after the release and to compare
    // it with the one loaded later.
    auto first = resources->cache.at(kA);
    Frame(10);
    audio->ReleaseAll();
    double tr = Now();
    EXPECT_TRUE(audio->assets().empty());
    // Checks the clip, not just isPlaying: the sources let go of their clips as well, unlike
    // Release of a layer, which leaves its source playing.
    for (int i = 0; i < 4; ++i) EXPECT_FALSE(Layer(EAudioLayer(i))->clip);
    Frame(10); // the sweep unloads the released clip
    EXPECT_EQ(first->status, VEngine::LoadableStatus::Unloaded);
    // Taken before the replay is asked for, so the silent window cannot include the new music.
    double silentUntil = Now();
    audio->PlayMusic(kA, true);
    double t2 = Await(kA);
    EXPECT_NE(resources->cache.at(kA), first) << "loaded anew";
    Frame(25);
    Mix mix = Heard();
    EXPECT_LT(mix.Peak(tr + 0.01, silentUntil), 1e-4);
    EXPECT_GT(mix.Level(440, t2 + 0.05, t2 + 0.45), 0.05);
}

TEST_F(AudioManagerTest, BrokenOrMissingClipsFailToLoadAndNothingPlays) {
    audio->PlayMusic(kTheme, true); // a sound OGG, for comparison
    double t0 = Await(kTheme);
    Frame(25);
    audio->Stop();
    for (const std::string& location : {kBad, kCut}) {
        audio->PlayMusic(location, true);
        // The failure is reported from a later frame, so the log is polled for the error and the
        // location.
        ASSERT_TRUE(FrameUntil([&] { return log.Contains("with error") && log.Contains(location); }, 500)) << location;
        audio->PlayMusic(location, true); // found without a clip: nothing
        // The entry remains without a clip, so a second play finds it and does nothing. The cut
        // file fails as a whole; its intact first half is not played.
        EXPECT_FALSE(Arrived(location));
    }
    // An unknown location is logged within the call, so no frame is needed before the check.
    audio->PlayMusic("Assets/GameRes/Audio/none.wav", true);
    EXPECT_TRUE(log.Contains("FileNotFoundException Assets/GameRes/Audio/none.wav"));
    double tf = Now();
    Frame(25);
    EXPECT_FALSE(Layer(EAudioLayer::Music)->isPlaying());
    Mix mix = Heard();
    EXPECT_GT(mix.Level(500, t0 + 0.05, t0 + 0.45), 0.05);
    EXPECT_LT(mix.Peak(tf, Now()), 1e-4);
}

TEST_F(AudioManagerTest, ASoundOnTheCallersSource) {
    auto* go = Engine::GameObject::Create("door");
    auto* mine = go->AddComponent<Engine::AudioSource>();
    // The click loads first and then plays on the given source, not on the Sound layer's.
    audio->PlaySound(mine, kClick);
    double t0 = Await(kClick);
    // 0.4 s, so the 0.3 s click has ended before the source is switched off.
    Frame(20);
    go->SetActive(false);
    // The clip is loaded by now, so a play that wrongly went through would sound at once and show
    // up in the silent stretch checked at the end.
    audio->PlaySound(mine, kClick); // not active: nothing
    audio->PlaySound(nullptr, kClick);
    go->SetActive(true);
    // A source destroyed before its clip arrives is left alone.
    auto* gone = Engine::GameObject::Create("gone")->AddComponent<Engine::AudioSource>();
    audio->PlaySound(gone, kVoice);
    // Destroyed at once, while the clip is still loading, so the arrival callback finds its source
    // gone. The clip itself still arrives, which is what the next wait relies on.
    Engine::DestroyImmediate(gone->gameObject());
    Await(kVoice);
    Frame(20);
    Mix mix = Heard();
    EXPECT_GT(mix.Level(880, t0 + 0.02, t0 + 0.28), 0.05);
    // Starts 0.05 s after the click's end and runs to the present, so it covers the inactive, the
    // null and the destroyed source together.
    EXPECT_LT(mix.Peak(t0 + 0.35, Now()), 1e-4);
    EXPECT_FALSE(Layer(EAudioLayer::Sound)->isPlaying()) << "the layer's own source stayed out of it";
}

TEST_F(AudioManagerTest, ScriptsReachTheModuleAndItsLayers) {
    Engine::Lua::LuaEnv env;
    // Registration has to come before the script, which looks up its types by their VFramework
    // names.
    VFramework::Lua::Registration::RegisterAll(env);
    // The script runs in one go with no frame stepped, so its clips are still loading when they
    // are released. Volumes are compared with ==, which works because 0.25 is exact in a float. An
    // out-of-range layer raises a Lua error that pcall can catch, both from FromNumber and from a
    // method given a plain number.
    env.DoString(R"lua(
        local AM, L = VFramework.Audio.AudioManager.Instance, VFramework.Audio.EAudioLayer
        assert(L.Music == 0 and L.Ambient == 1 and L.Voice == 2 and L.Sound == 3)
        AM:Volume(L.FromNumber(0), 0.25)
        assert(AM:GetVolume(L.Music) == 0.25)
        AM:Mute(L.Voice, true)
        assert(AM:IsMute(L.Voice) and not AM:IsMute(L.Music))
        local src = AM:GetAudioSource(L.Music)
        assert(src.volume == 0.25 and src.isPlaying == false and src.gameObject.name == "Music")
        AM:PlayMusic("Assets/GameRes/Audio/a.wav", true)
        AM:Stop(); AM:Stop(L.Music); AM:Mute(false); AM:Volume(1)
        AM:PlaySound("Assets/GameRes/Audio/click.wav")
        AM:PlaySound(src, "Assets/GameRes/Audio/click.wav")
        AM:Preload("Assets/GameRes/Audio/b.wav", L.Ambient)
        AM:Release(L.Ambient); AM:ReleaseAll()
        local ok, err = pcall(function() return L.FromNumber(9) end)
        assert(not ok)
        ok, err = pcall(function() AM:Stop(7) end)
        assert(not ok and err:find("7 is not an audio layer"), err)
        assert(Engine.AudioListener.volume == 1)
    )lua",
                 "=test");
    // Looked up through the fixture's own module: the script's ReleaseAll must have emptied the
    // same table.
    EXPECT_EQ(audio->assets().size(), 0u);
}

} // namespace
} // namespace AudioTest

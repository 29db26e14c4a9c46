// Audio: the engine's clip, source and listener under `Engine`, and the
// audio module with its layers.
#include "audio/AudioManager.h"
#include "engine/audio/AudioSource.h"
#include "lua/Registration/Registration.h"

namespace VFramework::Lua::Registration {

using namespace Engine::Lua;

namespace {

using Audio::AudioManager;
using Audio::EAudioLayer;
using Engine::AudioClip;
using Engine::AudioListener;
using Engine::AudioSource;

// Makes audio playback usable from Lua by filling class tables in a given environment.
// RegisterAudio is the entry: it sets up the engine's clip, source and listener first, then the
// layer enum and the audio manager. The small free functions are adapters that take the object as
// their first parameter and forward to it; they cover public fields and overloaded members, which
// have no single getter, setter or address to register. Nothing is played or stored here; an
// adapter runs when a script uses its entry.
AudioClip* ClipOf(AudioSource* s) { return s->clip.Get(); }
// The source keeps its clip in an Engine::Ref, so the raw pointer is wrapped before it is stored;
// ClipOf unwraps it again with Get().
void SetClip(AudioSource* s, AudioClip* clip) { s->clip = Engine::Ref<AudioClip>(clip); }
bool LoopOf(AudioSource* s) { return s->loop; }
void SetLoop(AudioSource* s, bool loop) { s->loop = loop; }
// A function pointer carries no default arguments, so the form without a scale needs its own
// function, which leaves the scale to the engine.
void OneShot1(AudioSource* s, AudioClip* clip) { s->PlayOneShot(clip); }
void OneShot2(AudioSource* s, AudioClip* clip, float scale) { s->PlayOneShot(clip, scale); }

void RegisterEngineAudio(LuaEnv& env) {
    Class<AudioClip>(env, "Engine.AudioClip")
        .Base<Engine::Object>()
        .Property("length", &AudioClip::length)
        .Property("samples", &AudioClip::samples)
        .Property("channels", &AudioClip::channels)
        .Property("frequency", &AudioClip::frequency);
    Class<AudioSource>(env, "Engine.AudioSource")
        .Base<Engine::Behaviour>()
        .Property("clip", &ClipOf, &SetClip)
        .Property("loop", &LoopOf, &SetLoop)
        .Property("volume", &AudioSource::volume, &AudioSource::SetVolume)
        .Property("pitch", &AudioSource::pitch, &AudioSource::SetPitch)
        .Property("mute", &AudioSource::mute, &AudioSource::SetMute)
        .Property("spatialBlend", &AudioSource::spatialBlend, &AudioSource::SetSpatialBlend)
        .Property("isPlaying", &AudioSource::isPlaying)
        .Property("time", &AudioSource::time)
        .Method("Play", &AudioSource::Play)
        .Method("Stop", &AudioSource::Stop)
        .Method("Pause", &AudioSource::Pause)
        .Method("UnPause", &AudioSource::UnPause)
        .RawMethod("PlayOneShot", &ByCount<&OneShot1, &OneShot2>);
    Class<AudioListener>(env, "Engine.AudioListener")
        .Base<Engine::Behaviour>()
        .StaticProperty("volume", &AudioListener::volume, &AudioListener::SetVolume);
}

// Scripts pass no creation parameter; the manager receives an empty std::any.
void OnCreate(AudioManager* m) { m->OnCreate(std::any()); }
void PlaySound1(AudioManager* m, std::string location) { m->PlaySound(location); }
// The source goes before the location, so the first argument changes meaning with the count:
// PlaySound(location), but PlaySound(source, location).
void PlaySound2(AudioManager* m, AudioSource* source, std::string location) { m->PlaySound(source, location); }
void Stop0(AudioManager* m) { m->Stop(); }
void Stop1(AudioManager* m, EAudioLayer layer) { m->Stop(layer); }
void Mute1(AudioManager* m, bool isMute) { m->Mute(isMute); }
// The layer comes first here as well: Mute(true) reaches Mute1, Mute(layer, true) reaches this
// one.
void Mute2(AudioManager* m, EAudioLayer layer, bool isMute) { m->Mute(layer, isMute); }
void Volume1(AudioManager* m, float volume) { m->Volume(volume); }
void Volume2(AudioManager* m, EAudioLayer layer, float volume) { m->Volume(layer, volume); }

} // namespace

void RegisterAudio(LuaEnv& env) {
    RegisterEngineAudio(env);
    Enum<EAudioLayer>(env, "VFramework.Audio.EAudioLayer",
                      {{"Music", EAudioLayer::Music},
                       {"Ambient", EAudioLayer::Ambient},
                       {"Voice", EAudioLayer::Voice},
                       {"Sound", EAudioLayer::Sound}});
    // PlaySound, Stop, Mute and Volume go through ByCount because the manager overloads them, and
    // the bare address of an overloaded member is ambiguous to Method.
    Class<AudioManager>(env, "VFramework.Audio.AudioManager")
        .Singleton(+[] { return AudioManager::Instance(); })
        .RawMethod("OnCreate", &Free<&OnCreate>::Call)
        .Method("OnGUI", &AudioManager::OnGUI)
        .Method("OnUpdate", &AudioManager::OnUpdate)
        .Method("OnDispose", &AudioManager::OnDispose)
        .Method("GetAudioSource", &AudioManager::GetAudioSource)
        .Method("Preload", &AudioManager::Preload)
        .Method("ReleaseAll", &AudioManager::ReleaseAll)
        .Method("Release", &AudioManager::Release)
        .Method("PlayMusic", &AudioManager::PlayMusic)
        .Method("PlayAmbient", &AudioManager::PlayAmbient)
        .Method("PlayVoice", &AudioManager::PlayVoice)
        .RawMethod("PlaySound", &ByCount<&PlaySound1, &PlaySound2>)
        .RawMethod("Stop", &ByCount<&Stop0, &Stop1>)
        .RawMethod("Mute", &ByCount<&Mute1, &Mute2>)
        .Method("IsMute", &AudioManager::IsMute)
        .RawMethod("Volume", &ByCount<&Volume1, &Volume2>)
        .Method("GetVolume", &AudioManager::GetVolume);
}

} // namespace VFramework::Lua::Registration

#pragma once
// The engine's audio output, over OpenAL Soft.
//
//   Device    the default output device (a windowed player)
//   Loopback  OpenAL Soft's loopback device: the mix is rendered inside the
//             frame loop (step 8) at 48 kHz stereo float, as many frames as
//             the engine clock moved, so a virtual clock gives the same mix on
//             every run; with `wavPath` set the mix is written there
//   None      no output at all (sources keep their settings, nothing plays)
//
// When the device cannot be opened the loopback device runs silent and one
// warning is logged. Configure before Engine::Runtime::Start; Install() from
// an "after application start" hook; the output closes at shutdown.
#include <cstdint>
#include <string>

namespace Engine::Audio {

enum class Output { Device, Loopback, None };

struct Settings {
    Output output = Output::Loopback;
    std::string wavPath;    // Loopback: write the mix here (32-bit float WAV)
    std::string deviceName; // Device: empty for the default one
};

constexpr int kMixRate = 48000;
constexpr int kMixChannels = 2;

// Taken at the next Install.
void Configure(const Settings& settings);
const Settings& CurrentSettings();

// Opens the output and hooks the mixer into the frame loop. Calling it again
// reopens the output.
void Install();
// Closes the output; sources stay but fall silent (engine shutdown).
void Shutdown();

// What opened: Device, Loopback (mixing, maybe silent) or None.
Output ActiveOutput();
// Loopback: frames rendered since Install (the mix's length).
int64_t RenderedFrames();
// Loopback: renders `frames` more frames now, outside the clock (benchmarks).
void RenderNow(int64_t frames, float* out = nullptr);

} // namespace Engine::Audio

#pragma once
// The four layers the audio module plays on, each with a source of its own.
#include <cstdint>
#include <stdexcept>
#include <string>

namespace VFramework::Audio {

enum class EAudioLayer : int32_t { Music = 0, Ambient = 1, Voice = 2, Sound = 3 };

// "Music", "Ambient", "Voice", "Sound"; any other value as its number ("7").
std::string NameOf(EAudioLayer layer);
bool IsLayer(EAudioLayer layer);

// Raised for a layer the module has no way to play; what() is the layer's name.
class NotImplementedException : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

} // namespace VFramework::Audio

#pragma once
#include "engine/render/Shader.h"

#include <string>

namespace VFramework::Tools::detail {

// The built-in shader an effect field names ("Hidden/Bloom", …), made once
// and registered under its own name plus " (built-in)" so a story shader of
// the plain name takes precedence; null for other names.
Engine::Render::Shader* BuiltinEffectShader(const std::string& name);

} // namespace VFramework::Tools::detail

// `.shader.json` text from outside: parsed into passes, states and defaults
// (no GL context here: only the reader runs).
#include "engine/render/Shader.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string error;
    Engine::Render::Shader* s = Engine::Render::Shader::FromJson(std::string(reinterpret_cast<const char*>(data), size),
                                                                 "fuzz.shader.json", error);
    if (s) Engine::DestroyImmediate(s);
    return 0;
}

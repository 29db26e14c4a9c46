#pragma once
#include <cstdint>

namespace VEngine {

// Kind of game scripts a story ships; 16 bits in manifest files.
enum class ScriptType : int32_t { LuaScript = 0, TypeScript = 1 };

} // namespace VEngine

#pragma once
// Engine types as the scripts name them: a type name ("TextAsset") or a
// registered class table (Engine.TextAsset).
#include "engine/content/AssetKinds.h"
#include "engine/lua/Lua.h"

namespace VFramework::Lua::Registration {

// Throws std::invalid_argument naming `call` when the value names no asset type.
Engine::AssetType AssetTypeFrom(const Engine::Lua::LuaValue& type, const char* call);

} // namespace VFramework::Lua::Registration

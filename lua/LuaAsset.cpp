/*
 * Finds a script by its dotted name, loads its JSON record from the resources and returns the
 * plain bytes. Require walks the search folders, Load parses a record, and GetDecodeBytes
 * deciphers it with the shared key, which is looked up at each use.
 */
#include "lua/LuaAsset.h"

#include "engine/base/Base64.h"
#include "engine/base/Debug.h"
#include "engine/core/BuildSettings.h"
#include "engine/core/Resources.h"
#include "lua/XXTEA.h"

#include <algorithm>
#include <nlohmann/json.hpp>

namespace VFramework::Lua {
namespace {
std::optional<std::string>& KeyOverride() {
    // The optional tells "never set" from "set", so the build setting is used only until
    // SetScriptKey is called.
    static std::optional<std::string> key;
    return key;
}
} // namespace

const std::vector<std::string> LuaAsset::LuaSearchingPaths = {"lua/", "lua/utility/"};

std::string LuaAsset::ScriptKey() {
    return KeyOverride() ? *KeyOverride() : Engine::BuildSettings::GetString("ScriptKey");
}

void LuaAsset::SetScriptKey(std::string key) { KeyOverride() = std::move(key); }

std::optional<LuaAsset> LuaAsset::Load(std::string_view name) {
    if (!Engine::Resources::Exists(name)) return std::nullopt;
    nlohmann::json j;
    if (!Engine::Resources::LoadJson(name, j)) return std::nullopt;
    try {
        LuaAsset asset;
        // A record without "encode" counts as enciphered; a field of the wrong type throws and is
        // logged below.
        asset.encode = j.value("encode", true);
        asset.data = Engine::Base64Decode(j.value("data", std::string()));
        return asset;
    } catch (const std::exception& e) {
        Engine::Debug::LogError("LuaAsset " + std::string(name) + " is malformed: " + e.what());
        return std::nullopt;
    }
}

std::optional<std::string> LuaAsset::GetDecodeBytes() const {
    if (encode) return XXTEA::Decrypt(data, ScriptKey());
    return data;
}

std::optional<std::string> LuaAsset::Require(std::string luapath, std::string search, int retry) {
    while (!luapath.empty()) {
        if (luapath.size() >= 4 && luapath.compare(luapath.size() - 4, 4, ".lua") == 0)
            luapath.resize(luapath.size() - 4);
        std::string name = luapath;
        std::replace(name.begin(), name.end(), '.', '/');
        // A record that cannot be loaded or deciphered does not end the search. "a.b.lua" tries
        // "a/b.lua", then "lua/a/b.lua", then "lua/utility/a/b.lua".
        if (auto asset = Load(search + name + ".lua"))
            if (auto bytes = asset->GetDecodeBytes()) return bytes;
        if (retry >= int(LuaSearchingPaths.size())) return std::nullopt;
        search = LuaSearchingPaths[size_t(retry)];
        ++retry;
    }
    return std::nullopt;
}

} // namespace VFramework::Lua

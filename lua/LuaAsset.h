#pragma once
// A stored script record in the built-in resources: the script's bytes,
// optionally enciphered with XXTEA under the build setting "ScriptKey".
// On disk a record named "lua/foo.lua" is resources/lua/foo.lua.json:
//   {"encode": true, "data": "<Base64 of the bytes>"}
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace VFramework::Lua {

class LuaAsset {
public:
    bool encode = true;
    std::string data;

    // The shared text key: the build setting "ScriptKey" unless set here.
    static std::string ScriptKey();
    static void SetScriptKey(std::string key);
    static const std::vector<std::string> LuaSearchingPaths; // "lua/", "lua/utility/"

    // A record from the built-in resources; none when missing or malformed (logged).
    static std::optional<LuaAsset> Load(std::string_view name);

    // The script bytes, deciphered when `encode` is set; none when the key is wrong.
    std::optional<std::string> GetDecodeBytes() const;
    static std::optional<std::string> Require(std::string luapath) { return Require(std::move(luapath), "", 0); }
    static std::optional<std::string> Require(std::string luapath, std::string search, int retry);
};

} // namespace VFramework::Lua

#pragma once
// Built-in resources: files under the packaged data folder's "resources/",
// loaded by name without extension ("PlayerSettings" finds
// resources/PlayerSettings.json). Textures join when the renderer does.
#include "engine/core/Object.h"

#include <initializer_list>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>

namespace Engine {

// Text content kept byte for byte.
class TextAsset : public Object {
public:
    TextAsset(std::string name, std::string bytes) : Object(std::move(name)), bytes_(std::move(bytes)) {}
    const std::string& text() const { return bytes_; }
    const std::string& bytes() const { return bytes_; }

private:
    std::string bytes_;
};

class Resources {
public:
    // A text asset (.txt, .json, .bytes, .lua.txt), or null when none has the
    // name. Loaded assets are cached until UnloadAll.
    static TextAsset* LoadText(std::string_view name);
    // A JSON record parsed from "name.json"; false (and a logged error) when
    // missing or malformed.
    static bool LoadJson(std::string_view name, nlohmann::json& out);
    static bool Exists(std::string_view name);
    // The file of `name` with the first of `extensions` that exists
    // (".png"), or "" when none does or the name leaves resources/. Lets the
    // layers above load kinds this one cannot decode.
    static std::string FindFile(std::string_view name, std::initializer_list<std::string_view> extensions);
    static void UnloadAll();
};

} // namespace Engine

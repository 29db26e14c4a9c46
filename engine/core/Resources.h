#pragma once
// Built-in resources: files under the packaged data folder's "resources/",
// loaded by name without extension ("PlayerSettings" finds
// resources/PlayerSettings.json). Textures join when the renderer does.
#include "engine/core/Object.h"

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
    static void UnloadAll();
};

} // namespace Engine

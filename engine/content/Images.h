#pragma once
// Pictures that do not come out of a bundle: bytes fetched from elsewhere,
// and textures among the built-in resources.
#include "engine/content/AssetKinds.h"

#include <string>
#include <string_view>

namespace Engine::Images {

// Decodes PNG or JPEG bytes into a new texture owned by the object table (it
// lives until destroyed). Null, with the reason in `error`, for bytes that are
// no picture.
Texture2D* Decode(std::string name, std::string_view bytes, std::string* error = nullptr);

// The built-in texture `name` (resources/<name>.png, .jpg or .jpeg), decoded
// on first use and cached until UnloadBuiltin; null when there is none or it
// cannot be decoded (logged).
Texture2D* LoadBuiltin(std::string_view name);
void UnloadBuiltin();

} // namespace Engine::Images

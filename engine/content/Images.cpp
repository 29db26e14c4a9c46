/*
 * Turns encoded picture bytes into Texture2D objects owned by the object table, and keeps those
 * loaded by name in a cache of weak handles. A cache miss goes through file lookup, reading and
 * Decode; failures are not cached, so the next request tries again.
 */
#include "engine/content/Images.h"

#include "engine/base/Debug.h"
#include "engine/content/detail/Decode.h"
#include "engine/core/Resources.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace Engine::Images {
namespace {

std::map<std::string, Ref<Texture2D>, std::less<>>& Cache() {
    static std::map<std::string, Ref<Texture2D>, std::less<>> cache;
    return cache;
}

bool ReadAll(const std::string& path, std::string& out) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    out = bytes.str();
    // An empty file still passes: inserting nothing sets failbit on `bytes`, not on `in`.
    return in.good() || in.eof();
}

} // namespace

Texture2D* Decode(std::string name, std::string_view bytes, std::string* error) {
    Content::ImageData image;
    // Preset for the size check, which short-circuits before DecodeImage could supply a reason.
    std::string why = "the picture is too large";
    if (bytes.size() > size_t(INT32_MAX) || !Content::DecodeImage(std::string(bytes), image, why)) {
        if (error) *error = why;
        return nullptr;
    }
    return ObjectTable::Adopt(
        std::make_unique<Texture2D>(std::move(name), image.width, image.height, std::move(image.pixels)));
}

Texture2D* LoadBuiltin(std::string_view name) {
    auto& cache = Cache();
    if (auto it = cache.find(name); it != cache.end()) {
        if (Texture2D* hit = it->second.Get()) return hit;
        // The texture was destroyed elsewhere; left in place, the dead entry would make the
        // emplace below do nothing.
        cache.erase(it);
    }
    std::string path = Resources::FindFile(name, {".png", ".jpg", ".jpeg"});
    if (path.empty()) return nullptr;
    std::string bytes, error;
    if (!ReadAll(path, bytes)) {
        Debug::LogError("Resources: cannot read " + path);
        return nullptr;
    }
    // "Icons/star" names the texture "star", while the cache key keeps the whole path.
    Texture2D* texture = Decode(std::filesystem::path(name).filename().string(), bytes, &error);
    if (!texture) {
        Debug::LogError("Resources: " + path + ": " + error);
        return nullptr;
    }
    cache.emplace(std::string(name), Ref<Texture2D>(texture));
    return texture;
}

void UnloadBuiltin() {
    for (auto& [name, ref] : Cache())
        if (Texture2D* t = ref.Get()) DestroyImmediate(t);
    Cache().clear();
}

} // namespace Engine::Images

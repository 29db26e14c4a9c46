/*
 * Finds files under the data folder's resources/ by name and loads text ones through a cache.
 * Every lookup goes through FindIn, which checks the name and then tries extensions in order.
 * LoadJson parses what LoadText returns, so the text is cached but the parsed document is not.
 */
#include "engine/core/Resources.h"

#include "engine/base/Debug.h"
#include "engine/core/Application.h"

#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>

namespace Engine {
namespace {

namespace fs = std::filesystem;

// The cache holds references, not the assets, so an entry can outlive its asset. std::less<> lets
// find take a string_view without building a string.
std::map<std::string, Ref<TextAsset>, std::less<>>& Cache() {
    static std::map<std::string, Ref<TextAsset>, std::less<>> cache;
    return cache;
}

// Names are relative and stay inside resources/.
bool SafeName(std::string_view name) {
    if (name.empty() || name.front() == '/' || name.find('\\') != std::string_view::npos) return false;
    fs::path p(name);
    // Compares whole path parts: "a/../b" is refused while "a..b" passes.
    for (auto& part : p)
        if (part == "..") return false;
    return true;
}

bool FindIn(std::string_view name, std::initializer_list<std::string_view> extensions, fs::path& out) {
    if (!SafeName(name)) return false;
    fs::path base = fs::path(Application::dataPath()) / "resources";
    std::error_code ec;
    for (std::string_view ext : extensions) {
        // The extension is appended, not substituted, so "a.b" with ".json" looks for "a.b.json".
        fs::path candidate = base / (std::string(name) + std::string(ext));
        if (fs::is_regular_file(candidate, ec)) {
            out = candidate;
            return true;
        }
    }
    return false;
}

bool FindText(std::string_view name, fs::path& out) {
    return FindIn(name, {".txt", ".json", ".bytes", ".lua.txt"}, out);
}

} // namespace

TextAsset* Resources::LoadText(std::string_view name) {
    auto& cache = Cache();
    if (auto it = cache.find(name); it != cache.end()) {
        if (TextAsset* hit = it->second.Get()) return hit;
        // The asset was destroyed since it was cached; drop the dead entry and read the file
        // again.
        cache.erase(it);
    }
    fs::path path;
    if (!FindText(name, path)) return nullptr;
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    if (!in.good() && !in.eof()) {
        Debug::LogError("Resources: cannot read " + path.string());
        return nullptr;
    }
    // The asset is named by the last path part, so "ui/Menu" becomes "Menu", while the cache keeps
    // the full name as its key.
    fs::path stem = fs::path(name).filename();
    auto* asset = ObjectTable::Adopt(std::make_unique<TextAsset>(stem.string(), bytes.str()));
    cache.emplace(std::string(name), Ref<TextAsset>(asset));
    return asset;
}

bool Resources::LoadJson(std::string_view name, nlohmann::json& out) {
    TextAsset* text = LoadText(name);
    if (!text) return false;
    try {
        // A parse error throws before the assignment, so out keeps its old value on failure.
        out = nlohmann::json::parse(text->text());
        return true;
    } catch (const std::exception& e) {
        Debug::LogError("Resources: " + std::string(name) + " is not valid JSON: " + e.what());
        return false;
    }
}

bool Resources::Exists(std::string_view name) {
    fs::path path;
    return FindText(name, path);
}

std::string Resources::FindFile(std::string_view name, std::initializer_list<std::string_view> extensions) {
    fs::path path;
    return FindIn(name, extensions, path) ? path.string() : std::string();
}

void Resources::UnloadAll() {
    for (auto& [name, ref] : Cache())
        if (TextAsset* t = ref.Get()) DestroyImmediate(t);
    Cache().clear();
}

} // namespace Engine

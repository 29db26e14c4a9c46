#include "apps/parlor/DevStory.h"

#include <lua5.4/lua.hpp>

#include <cstdlib>
#include <cstring>

namespace Parlor::App {

namespace fs = std::filesystem;

namespace {

constexpr const char* kEntryModule = "MainModules.LuaSrc.LuaMain";
constexpr const char* kEntryFile = "MainModules/LuaSrc/LuaMain.lua.txt";

bool IsScript(const std::string& path) { return path.ends_with(".lua.txt"); }

// Links every entry of `from` into `to`; `keepOut` names entries left out.
void LinkEntries(const fs::path& from, const fs::path& to, const std::set<std::string>& keepOut, std::error_code& ec) {
    for (auto it = fs::directory_iterator(from, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (keepOut.count(name)) continue;
        fs::create_symlink(it->path(), to / name, ec);
        if (ec) return;
    }
}

} // namespace

std::string ScriptName(const std::string& storyRelative) {
    return storyRelative.rfind(Parlor::Pack::kGameRes, 0) == 0
               ? storyRelative.substr(std::strlen(Parlor::Pack::kGameRes))
               : storyRelative;
}

std::string WithScriptFiles(std::string message) {
    const std::string from = std::string(kEntryModule) + ":";
    for (size_t at = message.find(from); at != std::string::npos; at = message.find(from, at))
        message.replace(at, from.size() - 1, kEntryFile);
    return message;
}

std::string CompileError(const std::string& name, const std::string& source) {
    lua_State* L = luaL_newstate();
    if (!L) return name + ": no memory to compile it";
    const std::string chunk = "@" + name;
    std::string error;
    if (luaL_loadbufferx(L, source.data(), source.size(), chunk.c_str(), "t") != LUA_OK)
        error = lua_tostring(L, -1) ? lua_tostring(L, -1) : name + ": does not compile";
    lua_close(L);
    return error;
}

DevStory::DevStory(fs::path storyDir, fs::path packagedData, std::string name)
    : story_(std::move(storyDir)), packaged_(std::move(packagedData)), name_(std::move(name)) {}

DevStory::~DevStory() {
    std::error_code ec;
    if (!overlay_.empty()) fs::remove_all(overlay_, ec);
}

std::string DevStory::Prepare() {
    std::string pattern = (fs::temp_directory_path() / "parlor-dev-XXXXXX").string();
    if (!mkdtemp(pattern.data())) return "cannot make a temporary data folder: " + std::string(std::strerror(errno));
    overlay_ = pattern;
    std::error_code ec;
    // bundles/ and resources/ get files of their own; the rest is the packaged data's.
    LinkEntries(packaged_, overlay_, {"bundles", "resources"}, ec);
    for (const char* folder : {"bundles", "resources"}) {
        if (ec) break;
        fs::create_directory(overlay_ / folder, ec);
        if (!ec && fs::is_directory(packaged_ / folder))
            LinkEntries(packaged_ / folder, overlay_ / folder, {name_ + ".json", name_ + ".bundle"}, ec);
    }
    return ec ? "cannot lay a data folder over " + packaged_.string() + ": " + ec.message() : std::string();
}

DevStory::Packed DevStory::Pack(const std::set<std::string>& changed) {
    Packed out;
    try {
        Parlor::Pack::Source source = Parlor::Pack::Source::FromFolder(story_);
        for (const auto& [path, bytes] : source.files()) {
            // Asset paths are paths relative to the story folder.
            if (!IsScript(path) || (!changed.empty() && !changed.count(path))) continue;
            out.error = CompileError(ScriptName(path), bytes);
            if (!out.error.empty()) return out;
        }
        Write(source);
        out.rebuilt = cache_.rebuilt();
        current_ = std::move(source);
    } catch (const std::exception& e) {
        out.error = e.what();
    }
    return out;
}

void DevStory::Write(const Parlor::Pack::Source& source) {
    auto options = Parlor::Pack::Options::Packaged(name_, overlay_);
    options.text = true;      // one file per bundle: an edit rewrites only its bundle
    options.compress = false; // these files never travel; storing is the faster build
    options.offline = true;   // the story comes from here only: no download folder to update from
    const Parlor::Pack::Result result = Parlor::Pack::Build(source, options, &cache_);
    currentFiles_.clear();
    for (const auto& b : result.bundles) currentFiles_.insert(b.info->nameWithAppendHash);
}

bool DevStory::Restore(std::string* error) {
    if (!good_) return false;
    try {
        Write(*good_);
        current_ = good_;
        return true;
    } catch (const std::exception& e) {
        if (error) *error = e.what();
        return false;
    }
}

void DevStory::Keep() {
    good_ = current_;
    goodFiles_ = currentFiles_;
    RemoveStaleBundles();
}

// Bundle files that neither the running build nor the last good one names.
void DevStory::RemoveStaleBundles() {
    std::error_code ec;
    const fs::path bundles = overlay_ / "bundles";
    for (auto it = fs::directory_iterator(bundles, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (it->is_symlink() || !it->is_regular_file() || name == name_ + ".json") continue;
        if (goodFiles_.count(name) || currentFiles_.count(name)) continue;
        std::error_code ignored;
        fs::remove(it->path(), ignored);
    }
}

} // namespace Parlor::App

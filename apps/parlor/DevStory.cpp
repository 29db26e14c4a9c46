/*
 * Keeps an in-memory copy of a story folder, builds it into a temporary data folder made mostly of
 * links, and can go back to the last build that started. Prepare comes first, since the builds are
 * written into the folder it makes. Pack then brings the copy up to date, compiles the changed
 * scripts and writes the build; the caller answers a successful start with Keep and a failed one
 * with Restore. Asset edits go through Set, which logs the bytes of the last good build in undo_,
 * and that log drives the compile check, the list of changes and the way back.
 */
#include "apps/parlor/DevStory.h"

#include <lua5.4/lua.hpp>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace Parlor::App {

namespace fs = std::filesystem;
namespace Pack = Parlor::Pack;

namespace {

constexpr const char* kEntryModule = "MainModules.LuaSrc.LuaMain";
constexpr const char* kEntryFile = "MainModules/LuaSrc/LuaMain.lua.txt";

bool IsScript(const std::string& path) { return path.ends_with(".lua.txt"); }

// Links every entry of `from` into `to`; `keepOut` names entries left out.
void LinkEntries(const fs::path& from, const fs::path& to, const std::set<std::string>& keepOut, std::error_code& ec) {
    for (auto it = fs::directory_iterator(from, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // Left unlinked, these names can hold files of the story's own; a write through a link
        // would land in the packaged file.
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
    // The colon is part of the search but not of the replacement, so
    // "MainModules.LuaSrc.LuaMain:3: x" becomes "MainModules/LuaSrc/LuaMain.lua.txt:3: x". The new
    // text has slashes where the search has dots, so the loop cannot match its own output.
    const std::string from = std::string(kEntryModule) + ":";
    for (size_t at = message.find(from); at != std::string::npos; at = message.find(from, at))
        message.replace(at, from.size() - 1, kEntryFile);
    return message;
}

// Loads the chunk into a throwaway state without running it, so no Lua libraries are opened.
std::string CompileError(const std::string& name, const std::string& source) {
    lua_State* L = luaL_newstate();
    if (!L) return name + ": no memory to compile it";
    const std::string chunk = "@" + name;
    std::string error;
    // The "@" in the chunk name makes Lua report it as a file name, and "t" accepts source text
    // but no precompiled chunk.
    if (luaL_loadbufferx(L, source.data(), source.size(), chunk.c_str(), "t") != LUA_OK)
        error = lua_tostring(L, -1) ? lua_tostring(L, -1) : name + ": does not compile";
    // The message belongs to the Lua state, so it has been copied into error before the state
    // closes.
    lua_close(L);
    return error;
}

DevStory::DevStory(fs::path storyDir, fs::path packagedData, std::string name)
    : story_(std::move(storyDir)), packaged_(std::move(packagedData)), name_(std::move(name)) {}

// remove_all deletes the links themselves and not what they point to, so the packaged data stays.
// The path is empty when Prepare made no folder.
DevStory::~DevStory() {
    std::error_code ec;
    if (!overlay_.empty()) fs::remove_all(overlay_, ec);
}

std::string DevStory::Prepare() {
    std::string pattern = (fs::temp_directory_path() / "parlor-dev-XXXXXX").string();
    if (!mkdtemp(pattern.data())) return "cannot make a temporary data folder: " + std::string(std::strerror(errno));
    // mkdtemp has written the real name over the X's. It is stored before any linking, so the
    // destructor also clears a half-filled folder.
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
        // A change above the assets' folder (it was moved or made anew) reads it all again.
        bool rescan = !loaded_;
        for (const auto& p : changed) rescan = rescan || (p != "bundles.json" && !p.starts_with(Pack::kGameRes));
        if (rescan)
            Rescan();
        else
            for (const auto& p : changed) Sync(p);
        // Set after the read, so a first scan that throws is done in full again by the next Pack.
        loaded_ = true;
        // Every script changed since the last good build, so one left broken is not forgotten.
        const auto& files = working_.files();
        // In the first build working_ started empty, so each file read has an undo entry and all
        // scripts are compiled. Deleted scripts are skipped.
        for (const auto& [path, good] : undo_) {
            auto it = files.find(path);
            if (!IsScript(path) || it == files.end()) continue;
            out.error = CompileError(ScriptName(path), it->second);
            if (!out.error.empty()) return out;
        }
        Write();
        out.rebuilt = cache_.rebuilt();
        out.changed = ChangedSinceGood();
    } catch (const std::exception& e) {
        // A refused path or a failed build becomes an error text, so the caller's loop can go on.
        out.error = e.what();
    }
    return out;
}

namespace {

// None means the file could not be opened, which Set then treats as a file that is gone.
std::optional<std::string> ReadFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return std::move(bytes).str();
}

// Hidden files and folders are no content (as the pack library reads a folder).
bool Hidden(const fs::path& relative) {
    for (const auto& part : relative)
        if (part.string().starts_with(".")) return true;
    return false;
}

} // namespace

void DevStory::Rescan() {
    const Pack::Source fresh = Pack::Source::FromFolder(story_);
    // The union of old and new paths, so files that vanished are visited too. The names are copied
    // first because Set changes the map being read.
    std::set<std::string> paths;
    for (const auto& [path, bytes] : working_.files()) paths.insert(path);
    for (const auto& [path, bytes] : fresh.files()) paths.insert(path);
    for (const auto& path : paths) {
        auto it = fresh.files().find(path);
        Set(path, it == fresh.files().end() ? Bytes() : Bytes(it->second));
    }
    SetBundlesJson(fresh.bundlesJson());
}

// One changed path: a file, a folder that appeared or was replaced, or
// something that is gone.
void DevStory::Sync(const std::string& path) {
    if (path == "bundles.json") return SetBundlesJson(ReadFile(story_ / path));
    const fs::path file = story_ / path;
    std::error_code ec;
    // Anything else is a folder or is gone. For a missing path the iterator below ends at once,
    // present stays empty and all that was held there is dropped.
    if (fs::is_regular_file(file, ec)) return Set(path, ReadFile(file));
    std::set<std::string> present;
    for (auto it = fs::recursive_directory_iterator(file, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        const fs::path relative = fs::relative(it->path(), story_, ec);
        if (ec || !it->is_regular_file() || Hidden(relative)) continue;
        present.insert(relative.generic_string());
        Set(relative.generic_string(), ReadFile(it->path()));
    }
    // What was at or below the path and is not there now.
    std::vector<std::string> gone;
    // The added "/" keeps siblings apart: for a deleted Assets/GameRes/A, Assets/GameRes/A/b.png
    // goes but Assets/GameRes/AB/c.png stays.
    for (const auto& [asset, bytes] : working_.files())
        if ((asset == path || asset.starts_with(path + "/")) && !present.count(asset)) gone.push_back(asset);
    // Removed in a second pass, since Set erases from the map the loop above walks.
    for (const auto& asset : gone) Set(asset, std::nullopt);
}

std::set<std::string> DevStory::ChangedSinceGood() const {
    std::set<std::string> changed;
    for (const auto& [path, good] : undo_) {
        auto it = working_.files().find(path);
        // An undo entry alone is not a change: a file edited and then put back has the good bytes
        // again. A missing file counts if the good build had it, a new one because none differs
        // from any bytes.
        if (it == working_.files().end() ? good.has_value() : good != it->second) changed.insert(path);
    }
    if (undoBundlesJson_ && *undoBundlesJson_ != working_.bundlesJson()) changed.insert("bundles.json");
    return changed;
}

bool DevStory::Holds(const std::string& path) const {
    return path == "bundles.json" ? working_.bundlesJson().has_value() : working_.files().count(path) > 0;
}

void DevStory::Set(const std::string& assetPath, Bytes bytes) {
    auto it = working_.files().find(assetPath);
    Bytes now = it == working_.files().end() ? Bytes() : Bytes(it->second);
    if (now == bytes) return;
    if (bytes)
        working_.Add(assetPath, std::move(*bytes)); // throws for a path the pack refuses, before the undo entry
    else
        working_.Remove(assetPath);
    // try_emplace keeps the first entry: after v1 (good), v2 and v3 it still holds v1, which
    // Restore needs.
    undo_.try_emplace(assetPath, std::move(now)); // the last good build's bytes
}

void DevStory::SetBundlesJson(Bytes text) {
    if (working_.bundlesJson() == text) return;
    // Two levels of optional: the outer one empty means no change since the last good build, the
    // inner one empty means that build had no bundles.json.
    if (!undoBundlesJson_) undoBundlesJson_ = working_.bundlesJson();
    working_.SetBundlesJson(std::move(text));
}

void DevStory::Write() {
    auto options = Pack::Options::Packaged(name_, overlay_);
    options.text = true;      // one file per bundle: an edit rewrites only its bundle
    options.compress = false; // these files never travel; storing is the faster build
    options.offline = true;   // the story comes from here only: no download folder to update from
    const Pack::Result result = Pack::Build(working_, options, &cache_);
    // Reached only when Build did not throw, so after a failed build the set still names the files
    // of the build before.
    currentFiles_.clear();
    for (const auto& b : result.bundles) currentFiles_.insert(b.info->nameWithAppendHash);
}

bool DevStory::Restore(std::string* error) {
    if (!hasGood_) return false;
    for (auto& [path, bytes] : undo_)
        if (bytes)
            working_.Add(path, std::move(*bytes));
        else
            working_.Remove(path);
    // working_ equals the last good build again, so nothing is left to undo, even if the write
    // below fails.
    undo_.clear();
    if (undoBundlesJson_) working_.SetBundlesJson(std::move(*undoBundlesJson_));
    undoBundlesJson_.reset();
    try {
        Write();
        return true;
    } catch (const std::exception& e) {
        if (error) *error = e.what();
        return false;
    }
}

// Drops the undo log, which makes working_ the new baseline. goodFiles_ must be replaced before
// the cleanup, or the files of the previous good build would be spared.
void DevStory::Keep() {
    hasGood_ = true;
    undo_.clear();
    undoBundlesJson_.reset();
    goodFiles_ = currentFiles_;
    RemoveStaleBundles();
}

// Bundle files that neither the running build nor the last good one names.
void DevStory::RemoveStaleBundles() {
    std::error_code ec;
    const fs::path bundles = overlay_ / "bundles";
    for (auto it = fs::directory_iterator(bundles, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // is_regular_file follows links, so the links to packaged bundles need their own test. The
        // story's manifest is in neither set and is kept by name.
        if (it->is_symlink() || !it->is_regular_file() || name == name_ + ".json") continue;
        if (goodFiles_.count(name) || currentFiles_.count(name)) continue;
        std::error_code ignored;
        // A separate error code, so one file that cannot be removed does not end the loop.
        fs::remove(it->path(), ignored);
    }
}

} // namespace Parlor::App

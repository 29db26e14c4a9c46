#pragma once
// The story folder of `parlor dev`, packed into a temporary data folder laid
// over the packaged one: its scenes, UI, built-in resources and other
// bundles are links to the packaged files, its bundles/ gets the story's
// text manifest and bundle files and its resources/ the story's player
// settings. Each Pack after an edit archives only the bundles whose assets
// changed; the files of the last good build stay until the next one starts,
// so a failed start can go back to them.
#include "pack/Pack.h"

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace Parlor::App {

class DevStory {
public:
    DevStory(std::filesystem::path storyDir, std::filesystem::path packagedData, std::string name);
    ~DevStory(); // removes the temporary data folder
    DevStory(const DevStory&) = delete;
    DevStory& operator=(const DevStory&) = delete;

    // Makes the temporary data folder; "" or why it could not.
    std::string Prepare();
    const std::filesystem::path& dataFolder() const { return overlay_; }

    struct Packed {
        std::string error;                // "" when packed; else "file:line: message" or the pack's reason
        std::vector<std::string> rebuilt; // bundles archived anew
        // Story files whose bytes differ from the last good build's (or are
        // gone): what a restart changes, whatever passing files the save made.
        std::set<std::string> changed;
    };
    // Reads what changed (paths relative to the story folder; the whole
    // folder the first time), compiles the scripts changed since the last good
    // build and writes the build. Nothing is written when one does not compile.
    Packed Pack(const std::set<std::string>& changed);
    // Writes the last good build again (its bundle files are still there).
    bool Restore(std::string* error);
    // The current build started: it is the last good one, older files go.
    void Keep();
    bool HasGoodBuild() const { return hasGood_; }
    // True for a story file (relative to the story folder) of the current build.
    bool Holds(const std::string& path) const;

private:
    using Bytes = std::optional<std::string>; // none: no such file
    void Rescan();
    void Sync(const std::string& path);
    void Set(const std::string& assetPath, Bytes bytes);
    void SetBundlesJson(Bytes text);
    void Write();
    void RemoveStaleBundles();
    std::set<std::string> ChangedSinceGood() const;

    std::filesystem::path story_, packaged_, overlay_;
    std::string name_;
    Parlor::Pack::BuildCache cache_;
    // The story as last read, kept up to date file by file; for each file
    // changed since the last good build, its bytes in that build.
    Parlor::Pack::Source working_;
    bool loaded_ = false, hasGood_ = false;
    std::map<std::string, Bytes> undo_;
    std::optional<Bytes> undoBundlesJson_;
    std::set<std::string> goodFiles_, currentFiles_; // bundle file names of each build
};

// The asset path "Assets/GameRes/A/b.lua.txt" as the scripts' messages name
// it ("A/b.lua.txt"); other paths as they are.
std::string ScriptName(const std::string& storyRelative);
// A Lua error message with the entry chunk's module name
// ("MainModules.LuaSrc.LuaMain:3:") written as its file.
std::string WithScriptFiles(std::string message);
// "" when `source` compiles as Lua, else "name:line: message".
std::string CompileError(const std::string& name, const std::string& source);

} // namespace Parlor::App

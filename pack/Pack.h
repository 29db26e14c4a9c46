#pragma once
// The content build library: story sources in, bundles and manifests out.
//
//   Pack::Source src;
//   src.Add("Assets/GameRes/Lua/main.lua.txt", "return {}");
//   Pack::Options o = Pack::Options::Packaged("Story", dataDir); // or Download("Story", folder)
//   o.binary = true;
//   Pack::Result r = Pack::Build(src, o);
//
// Grouping: one bundle per first-level folder under "Assets/GameRes/", named
// after the folder in lower case ("Assets/GameRes/Roles/a.glb" -> "roles");
// files directly in "Assets/GameRes/" go to "gameres". An optional
// bundles.json in the source root claims assets first:
//   {"bundles": [{"name": "ui", "assets": ["Assets/GameRes/UI/", "Assets/GameRes/Fonts/a.ttf"]}]}
// where an entry ending in "/" claims every asset below that folder and any
// other entry one exact path; the first bundle that claims an asset gets it.
// Listed bundles come first, in file order, then the default ones by name.
//
// References: glTF files (.gltf, .glb) name their buffers and images by
// relative "uri" (data: URIs excepted); in glTF and material (.mat.json)
// files any JSON string starting with "Assets/" names an asset path. A bundle
// depends on every other bundle holding an asset it references, directly or
// through other bundles (the list is closed, because the loader reads one
// level). A missing uri target is an error; an "Assets/" string naming no
// asset of the source is reported and skipped (it may be built into the app).
//
// Each bundle is a ZIP archive of its assets (entry names are the asset paths,
// sorted, fixed timestamps; already-compressed kinds stored, others deflated)
// named "<bundle name>_<content hash>". The same source gives the same bytes.
#include "assets/Manifest.h"
#include "assets/ScriptType.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace Parlor::Pack {

// Bad input or a failed write; the message says what and where.
struct PackError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

constexpr const char* kGameRes = "Assets/GameRes/";

class Source {
public:
    // Adds or replaces an asset; the path must start with "Assets/GameRes/".
    Source& Add(const std::string& assetPath, std::string bytes);
    // Forgets an asset; false when there was none.
    bool Remove(const std::string& assetPath);
    // The optional grouping file's text (see above); none to forget it.
    Source& SetBundlesJson(std::optional<std::string> json);
    // Reads SRC/Assets/GameRes/** (hidden files skipped) and SRC/bundles.json.
    static Source FromFolder(const std::filesystem::path& root);

    const std::map<std::string, std::string>& files() const { return files_; }
    const std::optional<std::string>& bundlesJson() const { return bundlesJson_; }
    // A digest of an asset's bytes, taken when it was added (0 for none): a
    // build cache compares digests, so a source kept and edited in place is
    // hashed again only where it changed.
    size_t digest(const std::string& assetPath) const;

private:
    std::map<std::string, std::string> files_;
    std::map<std::string, size_t> digests_;
    std::optional<std::string> bundlesJson_;
};

struct Options {
    std::string name;              // the story (manifest) name
    std::filesystem::path dataDir; // packaged data folder: bundles/ and resources/PlayerSettings.json
    std::filesystem::path outDir;  // or a download folder; exactly one of the two
    bool text = false;             // write "<name>.json" and the bundle files
    bool binary = false;           // write the story container "<name>.bundle"; neither means text
    int32_t version = 1;
    std::string appVersion;
    std::string originalName; // empty: the story name
    VEngine::ScriptType scriptType = VEngine::ScriptType::LuaScript;
    bool offline = false;                                  // the packaged settings' offlineMode (with dataDir)
    bool compress = true;                                  // deflate what is not already compressed
    std::function<void(const std::string& line)> progress; // one line per step of long work
    // Also write every ".lua.txt" asset as an enciphered script record
    // (XXTEA under `scriptKey`, the build setting "ScriptKey" the scripts'
    // side deciphers with) into dataDir/resources, where the scripts'
    // LuaAsset.Require finds it by module name. The bundles keep the plain
    // .lua.txt assets, which the runtime's loader reads as stored. Needs a
    // key and dataDir.
    bool encipherScripts = false;
    std::string scriptKey;

    // Built-in content for the packaged data folder `data`, or downloadable content into `out`.
    static Options Packaged(std::string name, std::filesystem::path data);
    static Options Download(std::string name, std::filesystem::path out);
};

struct BuiltBundle {
    VEngine::ManifestBundlePtr info;
    std::shared_ptr<const std::string> archive; // the ZIP archive, shared with the cache that kept it
    const std::string& bytes() const { return *archive; }
};

struct Result {
    VEngine::Manifest manifest;                       // as written; offsets set when a container was written
    std::vector<BuiltBundle> bundles;                 // in manifest order
    std::vector<std::filesystem::path> written;       // every file written, in order
    std::filesystem::path textManifest;               // empty unless text was written
    std::filesystem::path container;                  // empty unless binary was written
    std::map<std::string, std::string> scriptRecords; // record name ("A/B.lua") -> its JSON text
};

// What one build lends the next build of the same story: each bundle's
// archive and each asset's references, kept by content, so a rebuild after
// an edit archives only the bundles whose assets changed and writes only
// their files (the others keep their bytes, hash and file name).
class BuildCache {
public:
    BuildCache();
    ~BuildCache();
    BuildCache(const BuildCache&) = delete;
    BuildCache& operator=(const BuildCache&) = delete;
    // The bundles the last build with this cache archived anew, in manifest order.
    const std::vector<std::string>& rebuilt() const { return rebuilt_; }

    struct Kept;
    std::unique_ptr<Kept> kept; // what the builds keep; pack internals only

private:
    friend Result Plan(const Source&, const Options&, BuildCache*);
    std::vector<std::string> rebuilt_;
};

// Groups, archives and indexes the source without writing anything; with a
// cache, reuses what it kept and keeps what it made.
Result Plan(const Source& source, const Options& options, BuildCache* cache = nullptr);
// Plan, then write the files the options ask for. Throws PackError. With a
// cache, a bundle file already in place (same name, same size) is not written again.
Result Build(const Source& source, const Options& options, BuildCache* cache = nullptr);

// True for a name usable as one file name: not empty, no path separator, not "." or "..".
bool IsPlainFileName(const std::string& name);

} // namespace Parlor::Pack

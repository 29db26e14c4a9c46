/*
 * Turns a set of story assets into ZIP bundles, a manifest describing them and, on request, the
 * files on disk. Plan is the in-memory half: GroupAssets assigns assets to bundles, Dependencies
 * links the bundles, ArchiveOf packs them, and the results are indexed in a Manifest. Build checks
 * the target options, calls Plan, then writes bundles and manifests, the player settings and the
 * script records. A group's position in the list serves as its bundle id throughout, so the order
 * from GroupAssets must not change afterwards. An optional BuildCache carries archives and
 * references between calls, compared by digest. Bad input and failed writes surface as PackError.
 */
#include "pack/Pack.h"

#include "assets/CRC32.h"
#include "assets/PlayerSettings.h"
#include "assets/Utility.h"
#include "engine/base/Base64.h"
#include "engine/base/Format.h"
#include "lua/XXTEA.h"
#include "pack/Archive.h"
#include "pack/ManifestWriter.h"
#include "pack/References.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>

namespace fs = std::filesystem;

namespace Parlor::Pack {

// Entries are keyed by a digest of what they were made from; a digest that
// differs means the entry is made again. The digests live only in memory.
struct BuildCache::Kept {
    // One bundle's last archive. The key covers the compress flag plus the path and digest of each
    // entry, so a renamed asset or a changed flag also causes a new archive.
    struct Archive {
        size_t key = 0;
        std::shared_ptr<const std::string> bytes; // shared with the results that hold it
        uint32_t crc = 0;
        std::string hash; // ContentHash of the bytes
    };
    // An asset's last scan result. The key is the Source digest, and a fresh entry has key 0,
    // which ReferencesOf treats as not yet scanned.
    struct Refs {
        size_t key = 0;
        References refs;
    };
    std::map<std::string, Archive> archives; // bundle name -> its last archive
    std::map<std::string, Refs> references;  // asset path -> its last references
};

// Defined here rather than in the header because unique_ptr needs the full Kept type to create and
// destroy it, and the header only declares that type.
BuildCache::BuildCache() : kept(std::make_unique<Kept>()) {}
BuildCache::~BuildCache() = default;

namespace {

// Folds a value into a running digest. The shifted seed makes the order count: mixing a then b
// gives a different chain from b then a, so callers must feed values in a stable order. Unsigned
// overflow simply wraps.
size_t Mix(size_t seed, size_t value) { return seed ^ (value + 0x9e3779b97f4a7c15ull + (seed << 6) + (seed >> 2)); }
// Combines the content hash with the length. std::hash may give different values in another run of
// the program, so these digests must not be stored on disk.
size_t Digest(const std::string& bytes) { return Mix(std::hash<std::string>()(bytes), bytes.size()); }

} // namespace

// Refuses both kinds of slash and the colon on all platforms, so a name accepted on one system is
// accepted on another. "a:b" and "ui/a" fail, while "ui.v2" passes.
bool IsPlainFileName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find_first_of("/\\:") == std::string::npos &&
           name.find('\0') == std::string::npos;
}

// Fills only dataDir and leaves outDir empty, as Build demands exactly one of the two.
Options Options::Packaged(std::string name, fs::path data) {
    Options o;
    o.name = std::move(name);
    o.dataDir = std::move(data);
    return o;
}

Options Options::Download(std::string name, fs::path out) {
    Options o;
    o.name = std::move(name);
    o.outDir = std::move(out);
    return o;
}

// --- source -------------------------------------------------------------------

Source& Source::Add(const std::string& assetPath, std::string bytes) {
    // rfind with position 0 tests only the start of the path. The length test rejects the bare
    // prefix, which names no file; later code strips the prefix by length without checking again.
    if (assetPath.rfind(kGameRes, 0) != 0 || assetPath.size() == std::strlen(kGameRes))
        throw PackError("asset path must name a file under " + std::string(kGameRes) + ": " + assetPath);
    // The prefix's own closing slash takes part in the match, so "Assets/GameRes//a" is caught by
    // "//".
    for (const char* bad : {"//", "/./", "/../", "\\"})
        if (assetPath.find(bad) != std::string::npos) throw PackError("asset path is not plain: " + assetPath);
    if (assetPath.back() == '/') throw PackError("asset path names a folder: " + assetPath);
    // The digest must be taken before the bytes are moved away on the next line. Both maps are
    // updated together, so an asset that is replaced gets a new digest and the cache notices.
    digests_[assetPath] = Digest(bytes);
    files_[assetPath] = std::move(bytes);
    return *this;
}

// Drops the digest as well, so digest() returns 0 for the path again.
bool Source::Remove(const std::string& assetPath) {
    digests_.erase(assetPath);
    return files_.erase(assetPath) > 0;
}

size_t Source::digest(const std::string& assetPath) const {
    auto it = digests_.find(assetPath);
    return it == digests_.end() ? 0 : it->second;
}

Source& Source::SetBundlesJson(std::optional<std::string> json) {
    bundlesJson_ = std::move(json);
    return *this;
}

namespace {

// Binary mode keeps line endings untouched, so sizes and digests match the file on disk. An empty
// file yields an empty string, not an error.
std::string ReadWhole(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw PackError("cannot read " + path.string());
    std::ostringstream s;
    s << in.rdbuf();
    return std::move(s).str();
}

} // namespace

Source Source::FromFolder(const fs::path& root) {
    const fs::path gameRes = root / "Assets" / "GameRes";
    std::error_code ec;
    if (!fs::is_directory(gameRes, ec)) throw PackError(root.string() + " has no Assets/GameRes folder");
    Source source;
    // A listing error also ends this loop, so leaving it does not mean the folder was read in
    // full. The check of ec below tells the two apart and must stay directly after the loop.
    for (auto it = fs::recursive_directory_iterator(gameRes, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        const std::string leaf = it->path().filename().string();
        if (!leaf.empty() && leaf[0] == '.') {
            // Skipping the entry alone is not enough: files inside a hidden folder can have
            // ordinary names and would still be visited.
            if (it->is_directory()) it.disable_recursion_pending();
            continue;
        }
        if (!it->is_regular_file()) continue;
        // generic_string() gives forward slashes on Windows too; Add would refuse backslashes.
        source.Add(kGameRes + fs::relative(it->path(), gameRes).generic_string(), ReadWhole(it->path()));
    }
    if (ec) throw PackError("cannot list " + gameRes.string() + ": " + ec.message());
    // The grouping file is optional. If it is absent, the source has no claims and each asset
    // falls to its default bundle.
    if (fs::is_regular_file(root / "bundles.json", ec)) source.SetBundlesJson(ReadWhole(root / "bundles.json"));
    return source;
}

// --- grouping -----------------------------------------------------------------

namespace {

// A bundle to be: its index in the vector from GroupAssets becomes its id and is what dependency
// sets hold.
struct Group {
    std::string name;
    std::vector<std::string> assets; // sorted
};

struct Claim {
    std::string bundle;
    std::string pattern; // folder prefix ending in "/", or an exact path
};

// Returns the claims in file order, which decides who wins an asset, and fills `order` with each
// bundle name once, at its first appearance. A name listed twice therefore adds claims to one
// bundle.
std::vector<Claim> ReadBundlesJson(const std::string& text, std::vector<std::string>& order) {
    // With exceptions turned off, bad JSON comes back as a discarded value, so the caller sees a
    // PackError and not a library exception.
    auto j = nlohmann::json::parse(text, nullptr, false);
    if (j.is_discarded() || !j.is_object() || !j.contains("bundles") || !j["bundles"].is_array())
        throw PackError("bundles.json must be an object with a \"bundles\" array");
    std::vector<Claim> claims;
    for (const auto& b : j["bundles"]) {
        if (!b.is_object() || !b.contains("name") || !b["name"].is_string())
            throw PackError("bundles.json: every bundle needs a \"name\" string");
        const std::string name = b["name"];
        if (!IsPlainFileName(name)) throw PackError("bundles.json: bundle name is not a plain file name: " + name);
        if (std::find(order.begin(), order.end(), name) == order.end()) order.push_back(name);
        // A bundle without "assets" claims nothing but still holds its place in `order`. Listing
        // just {"name": "roles"} moves the default bundle "roles" ahead of the unlisted ones.
        if (!b.contains("assets")) continue;
        if (!b["assets"].is_array()) throw PackError("bundles.json: \"assets\" of " + name + " must be an array");
        for (const auto& a : b["assets"]) {
            if (!a.is_string()) throw PackError("bundles.json: \"assets\" of " + name + " must hold strings");
            claims.push_back({name, a.get<std::string>()});
        }
    }
    return claims;
}

// Relies on the path starting with kGameRes, which Source::Add enforces. Lower-casing merges
// folders that differ only in case: "UI/a.png" and "ui/b.png" both land in "ui".
std::string DefaultBundle(const std::string& assetPath) {
    const std::string rest = assetPath.substr(std::strlen(kGameRes));
    const size_t slash = rest.find('/');
    std::string name = slash == std::string::npos ? "gameres" : rest.substr(0, slash);
    // tolower is undefined for negative values, so bytes of non-ASCII names must pass through
    // unsigned char.
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return name;
}

std::vector<Group> GroupAssets(const Source& source) {
    std::vector<std::string> listed;
    std::vector<Claim> claims;
    if (source.bundlesJson()) claims = ReadBundlesJson(*source.bundlesJson(), listed);
    std::map<std::string, std::vector<std::string>> byName;
    for (const auto& [path, bytes] : source.files()) {
        std::string bundle;
        // The first matching claim wins, even over a more exact later one. If "ui" claims
        // "Assets/GameRes/UI/" and a later "icons" claims "Assets/GameRes/UI/a.png", a.png goes to
        // "ui".
        for (const auto& c : claims) {
            // The empty test protects back(). An empty pattern is then compared as an exact path
            // and matches no asset.
            const bool folder = !c.pattern.empty() && c.pattern.back() == '/';
            if (folder ? path.rfind(c.pattern, 0) == 0 : path == c.pattern) {
                bundle = c.bundle;
                break;
            }
        }
        if (bundle.empty()) bundle = DefaultBundle(path);
        byName[bundle].push_back(path); // files() is sorted, so each list is too
    }
    std::vector<Group> groups;
    for (const auto& name : listed) {
        auto it = byName.find(name);
        if (it == byName.end()) continue; // a listed bundle that claims nothing is left out
        groups.push_back({name, std::move(it->second)});
        // Erasing what was placed leaves only the unlisted bundles for the loop below, which takes
        // them in name order. A group is never empty, since byName gains a name only together with
        // an asset.
        byName.erase(it);
    }
    for (auto& [name, assets] : byName) groups.push_back({name, std::move(assets)});
    return groups;
}

// Direct bundle-to-bundle edges from references, then closed over paths.
const References& ReferencesOf(const Source& source, const std::string& assetPath, BuildCache::Kept* kept,
                               References& scratch) {
    const std::string& bytes = source.files().at(assetPath);
    // The result is stored in the caller's scratch object, so the returned reference lives as long
    // as that object. With a cache it points into the map instead, where later insertions do not
    // move it.
    if (!kept) return scratch = FindReferences(assetPath, bytes);
    const size_t key = source.digest(assetPath);
    auto& entry = kept->references[assetPath];
    // A key of 0 forces a new scan, because it cannot be told apart from a fresh entry.
    if (entry.key != key || key == 0) entry = {key, FindReferences(assetPath, bytes)};
    return entry.refs;
}

// Returns, for each group, the indices of all groups it reaches, never its own. Throws when a
// required target is not in the source; a named one is only noted.
std::vector<std::set<int32_t>> Dependencies(const Source& source, const std::vector<Group>& groups,
                                            const std::function<void(const std::string&)>& note,
                                            BuildCache::Kept* kept) {
    std::map<std::string, int32_t> owner;
    for (size_t g = 0; g < groups.size(); ++g)
        for (const auto& a : groups[g].assets) owner[a] = int32_t(g);
    std::vector<std::set<int32_t>> direct(groups.size());
    for (size_t g = 0; g < groups.size(); ++g)
        for (const auto& a : groups[g].assets) {
            References scratch;
            const References& refs = ReferencesOf(source, a, kept, scratch);
            // Runs for cached references too. An unchanged asset whose target was removed since
            // the last build is therefore still reported or refused.
            auto link = [&](const std::string& target, bool required) {
                auto it = owner.find(target);
                if (it == owner.end()) {
                    if (required) throw PackError(a + " references " + target + ", which is not in the source");
                    if (note) note("pack: note: " + a + " names " + target + ", which is not in the source");
                    return;
                }
                // A reference inside the same bundle needs no edge.
                if (it->second != int32_t(g)) direct[g].insert(it->second);
            };
            for (const auto& r : refs.required) link(r, true);
            for (const auto& r : refs.named) link(r, false);
        }
    std::vector<std::set<int32_t>> closed(groups.size());
    for (size_t g = 0; g < groups.size(); ++g) {
        // Walks the edges with a worklist. A group already in the set is not expanded again, so
        // cycles end. With 0->1, 1->2 and 2->0, group 0 takes 1, then 2, then skips itself, giving
        // {1, 2}.
        std::vector<int32_t> todo(direct[g].begin(), direct[g].end());
        while (!todo.empty()) {
            const int32_t next = todo.back();
            todo.pop_back();
            if (next == int32_t(g) || !closed[g].insert(next).second) continue;
            todo.insert(todo.end(), direct[size_t(next)].begin(), direct[size_t(next)].end());
        }
    }
    return closed;
}

} // namespace

namespace {
constexpr std::string_view kScriptSuffix = ".lua.txt";

bool IsScript(const std::string& assetPath) { return assetPath.ends_with(kScriptSuffix); }

// One enciphered script record per .lua.txt asset, named so that the scripts'
// LuaAsset.Require of the module name finds it: "Assets/GameRes/A/B.lua.txt"
// is the record "A/B.lua" (module "A.B").
std::map<std::string, std::string> ScriptRecords(const Source& source, const std::string& key) {
    std::map<std::string, std::string> records;
    for (const auto& [path, bytes] : source.files()) {
        if (!IsScript(path)) continue;
        // Cuts the 15-character prefix and the 8-character suffix: "Assets/GameRes/A/B.lua.txt"
        // has 26 characters, which leaves the 3 of "A/B".
        const std::string module =
            path.substr(std::strlen(kGameRes), path.size() - std::strlen(kGameRes) - kScriptSuffix.size());
        // The enciphered bytes are arbitrary, and dump() throws on strings that are not valid
        // UTF-8; Base64 turns them into plain ASCII.
        nlohmann::json record = {{"encode", true},
                                 {"data", Engine::Base64Encode(VFramework::Lua::XXTEA::Encrypt(bytes, key))}};
        records[module + ".lua"] = record.dump();
    }
    return records;
}
} // namespace

namespace {
// The archive of one bundle's entries with its CRC-32 and content hash: the
// kept one when made from the same assets, else a new one (noted in `rebuilt`).
BuildCache::Kept::Archive ArchiveOf(const Source& source, const std::string& bundle,
                                    const std::map<std::string, const std::string*>& entries, bool compress,
                                    BuildCache::Kept* kept, std::vector<std::string>* rebuilt) {
    auto make = [&](size_t key) {
        auto bytes = std::make_shared<const std::string>(BuildArchive(entries, compress));
        return BuildCache::Kept::Archive{key, bytes, VEngine::CRC32::Of(bytes->data(), bytes->size()),
                                         ContentHash(*bytes)};
    };
    // Without a cache the key is never compared, so 0 will do. Returning here also matters because
    // `rebuilt` is null in that case.
    if (!kept) return make(0);
    size_t key = Mix(0, compress);
    // The map iterates in path order, so the same set of assets gives the same key however it was
    // added.
    for (const auto& [path, bytes] : entries) key = Mix(Mix(key, std::hash<std::string>()(path)), source.digest(path));
    auto& entry = kept->archives[bundle];
    // The null test covers a fresh entry, whose key of 0 says nothing about whether an archive
    // exists.
    if (entry.key != key || !entry.bytes) {
        entry = make(key);
        rebuilt->push_back(bundle);
    }
    // Returned as a copy that shares the bytes. A Result from an earlier build keeps its archive
    // even after the cache replaces the entry.
    return entry;
}
} // namespace

Result Plan(const Source& source, const Options& options, BuildCache* cache) {
    if (!IsPlainFileName(options.name)) throw PackError("story name is not a plain file name: '" + options.name + "'");
    if (source.files().empty()) throw PackError("the source holds no assets under " + std::string(kGameRes));
    const std::vector<Group> groups = GroupAssets(source);
    BuildCache::Kept* kept = cache ? cache->kept.get() : nullptr;
    // Cleared first, so rebuilt() never mixes in names from an earlier build, even if this one
    // throws further down.
    if (cache) cache->rebuilt_.clear();
    // Resolved before archiving, so a missing target fails the build before the costly compression
    // starts.
    const auto deps = Dependencies(source, groups, options.progress, kept);

    Result result;
    VEngine::Manifest& m = result.manifest;
    m.name = options.name;
    m.version = options.version;
    m.appVersion = options.appVersion;
    m.originalName = options.originalName.empty() ? options.name : options.originalName;
    m.scriptType = int16_t(options.scriptType);
    if (options.encipherScripts && options.scriptKey.empty())
        throw PackError("enciphering scripts needs a script key (--script-key, or ScriptKey in the build settings)");
    if (options.encipherScripts) result.scriptRecords = ScriptRecords(source, options.scriptKey);
    for (size_t g = 0; g < groups.size(); ++g) {
        // The runtime's loader reads .lua.txt assets as stored, so they stay plain.
        std::map<std::string, const std::string*> entries;
        // Only pointers into the source are collected, to avoid copying the contents; the source
        // must stay unchanged until the archive is built.
        for (const auto& a : groups[g].assets) entries[a] = &source.files().at(a);
        BuildCache::Kept::Archive archive =
            ArchiveOf(source, groups[g].name, entries, options.compress, kept, cache ? &cache->rebuilt_ : nullptr);
        BuiltBundle built;
        built.archive = std::move(archive.bytes);
        auto info = std::make_shared<VEngine::ManifestBundle>();
        // The id equals the group index, which is why the indices in deps[g] can be stored as
        // dependencies unchanged.
        info->id = int32_t(g);
        info->name = groups[g].name;
        info->assets.emplace(groups[g].assets.begin(), groups[g].assets.end());
        info->size = int64_t(built.bytes().size());
        info->crc = archive.crc;
        info->nameWithAppendHash = groups[g].name + "_" + archive.hash;
        info->dependencies.assign(deps[g].begin(), deps[g].end());
        built.info = info;
        // The manifest and the built bundle share this one info object. WriteBinary depends on it:
        // an offset set through the bundle shows up in the manifest.
        m.bundles->push_back(info);
        if (options.progress)
            options.progress(Engine::Format("pack: [{0}/{1}] {2}: {3} assets, {4}", g + 1, groups.size(),
                                            info->nameWithAppendHash, groups[g].assets.size(),
                                            VEngine::Utility::FormatBytes(info->size)));
        result.bundles.push_back(std::move(built));
    }
    for (const auto& b : *m.bundles) { // the lookup table, in reading order like a reader builds it
        // Bundle names and asset paths share one table. They cannot collide, because asset paths
        // contain slashes and bundle names do not.
        m.nameWithBundles->insert_or_assign(b->name, b);
        for (const auto& a : *b->assets) m.nameWithBundles->insert_or_assign(a, b);
    }
    return result;
}

// --- writing ------------------------------------------------------------------

namespace {

// Writes beside the target, then renames, so a failed write never leaves a torn file.
void WriteFile(const fs::path& path, const std::vector<const std::string*>& parts, Result& result) {
    // The target folder is created when needed, and only a completed rename is recorded in
    // `written`. Parts are written one after another, so a container need not be assembled in
    // memory first.
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    if (ec) throw PackError("cannot create " + path.parent_path().string() + ": " + ec.message());
    const fs::path tmp = path.string() + ".tmp";
    {
        // The inner scope closes the stream before the rename, since Windows does not normally
        // rename a file that is open.
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        for (const std::string* p : parts) out.write(p->data(), std::streamsize(p->size()));
        // One check covers it all: a failed open or write leaves the stream in an error state, and
        // flush then reports false.
        if (!out.flush()) {
            out.close();
            fs::remove(tmp, ec);
            throw PackError("cannot write " + path.string());
        }
    }
    fs::rename(tmp, path, ec);
    if (ec) throw PackError("cannot write " + path.string() + ": " + ec.message());
    result.written.push_back(path);
}

// A bundle file is named after its content, so one of that name and size is already it.
bool AlreadyWritten(const fs::path& path, const std::string& bytes) {
    std::error_code ec;
    // file_size reports failure through ec, so ec is tested last. A file that vanishes between the
    // two calls counts as not written.
    return fs::is_regular_file(path, ec) && fs::file_size(path, ec) == bytes.size() && !ec;
}

// Writes the bundles before the manifest that names them, so a failure midway leaves no new
// manifest pointing at absent files. Skipped bundles are not added to `written`.
void WriteText(const fs::path& dir, const Options& options, Result& result, bool skipWritten) {
    for (const auto& b : result.bundles) {
        const fs::path path = dir / b.info->nameWithAppendHash;
        if (!skipWritten || !AlreadyWritten(path, b.bytes())) WriteFile(path, {&b.bytes()}, result);
    }
    const std::string text = WriteTextManifest(result.manifest);
    result.textManifest = dir / (options.name + VEngine::Manifest::ManifestExtension);
    WriteFile(result.textManifest, {&text}, result);
}

// Lays the bundles end to end and gives each its start offset. Bundles of 100 and 250 bytes get
// offsets 0 and 100, and the footer holds 350, where the manifest block begins. Offsets must be
// set before the block is made from the manifest.
void WriteBinary(const fs::path& dir, const Options& options, Result& result) {
    uint64_t offset = 0;
    std::vector<const std::string*> parts;
    for (auto& b : result.bundles) {
        b.info->offset = offset;
        offset += b.bytes().size();
        parts.push_back(&b.bytes());
    }
    std::string tail = WriteManifestBlock(result.manifest);
    // Copies the integer's 8 bytes as they lie in memory, so the footer has the byte order of the
    // machine that builds.
    tail.append(reinterpret_cast<const char*>(&offset), 8); // footer: the block starts after the bundles
    parts.push_back(&tail);
    result.container = dir / (options.name + VEngine::Manifest::BuildInBinayExtension);
    WriteFile(result.container, parts, result);
}

void UpdatePlayerSettings(const fs::path& dataDir, const Options& options, bool binary, Result& result) {
    const fs::path path = dataDir / "resources" / (std::string(VEngine::PlayerSettings::ResourceName) + ".json");
    VEngine::PlayerSettings settings;
    std::error_code ec;
    // Existing settings are loaded first so that other stories stay listed. If they cannot be
    // parsed, the build stops instead of overwriting them.
    if (fs::exists(path, ec)) {
        std::string error;
        if (!settings.ReadJsonText(ReadWhole(path), &error))
            throw PackError(path.string() + " cannot be read (" + error + "); fix or remove it");
    }
    // Building the same story again must not list it twice.
    if (std::find(settings.manifests.begin(), settings.manifests.end(), options.name) == settings.manifests.end())
        settings.manifests.push_back(options.name);
    // These two flags belong to the whole data folder, not to one story, so the latest build
    // decides them for all the manifests listed.
    settings.offlineMode = options.offline;
    settings.binaryMode = binary;
    const std::string text = settings.ToJsonText();
    WriteFile(path, {&text}, result);
}

} // namespace

Result Build(const Source& source, const Options& options, BuildCache* cache) {
    // Equal emptiness means both folders were given or neither was. This check and the next come
    // before Plan, so wrong options fail before any archiving.
    if (options.dataDir.empty() == options.outDir.empty())
        throw PackError("give exactly one of a packaged data folder (--data) and a download folder (-o)");
    if (options.encipherScripts && options.dataDir.empty())
        throw PackError("enciphered scripts are script records of the packaged data folder's resources: "
                        "--encipher-scripts needs --data DATA");
    Result result = Plan(source, options, cache);
    const bool binary = options.binary;
    // Text is also the fallback when neither format is asked for; with binary alone, only the
    // container is written.
    const bool text = options.text || !options.binary;
    const fs::path dir = options.dataDir.empty() ? options.outDir : options.dataDir / VEngine::Utility::buildPath;
    if (text) WriteText(dir, options, result, cache != nullptr);
    if (binary) WriteBinary(dir, options, result); // after the text manifest, which carries no offsets
    // Done after the content is written, so a failed write does not leave settings naming a story
    // that is not there.
    if (!options.dataDir.empty()) UpdatePlayerSettings(options.dataDir, options, binary, result);
    // The map is empty unless enciphering was requested, and the check above then guarantees
    // dataDir. A record "A/B.lua" becomes resources/A/B.lua.json, with the subfolder made by
    // WriteFile.
    for (const auto& [name, text] : result.scriptRecords)
        WriteFile(options.dataDir / "resources" / (name + ".json"), {&text}, result);
    if (options.progress)
        options.progress(Engine::Format("pack: wrote {0} files for {1} ({2} bundles)", result.written.size(),
                                        options.name, result.bundles.size()));
    return result;
}

} // namespace Parlor::Pack

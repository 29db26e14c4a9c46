// Building stories: grouping, references, archives, both manifest forms,
// the packaged settings record, determinism and bad input.
#include "PackSupport.h"
#include "assets/CRC32.h"
#include "assets/Manifest.h"
#include "assets/PlayerSettings.h"
#include "assets/Utility.h"

#include <gtest/gtest.h>

#include <functional>

namespace fs = std::filesystem;
using namespace Parlor::Pack;
using namespace PackTest;

namespace {

// Keeps manifest order, so comparing the result with a literal list checks the order of the
// bundles as well as their names.
std::vector<std::string> Names(const VEngine::Manifest& m) {
    std::vector<std::string> names;
    for (auto& b : *m.bundles) names.push_back(b->name);
    return names;
}

// Dereferences the lookup unchecked, so a test may ask only for a bundle that the manifest holds.
const VEngine::ManifestBundle& ByName(const VEngine::Manifest& m, const std::string& name) {
    return *m.GetBundle(name);
}

} // namespace

// Holds each manifest entry against three things: the file on disk (name, size, CRC), the bundle's
// place in it, and the archive's content, asset by asset against the source.
TEST(Pack, TextRoundTripIntoADownloadFolder) {
    TempDir dir;
    const Source src = SampleStory();
    Options o = Options::Download("Story", dir.path());
    o.version = 4;
    o.appVersion = "1.0.2";
    const Result r = Build(src, o);

    VEngine::Manifest m;
    m.ReadText(ReadFile((dir.path() / "Story.json").string()));
    EXPECT_EQ(m.version, 4);
    EXPECT_EQ(m.appVersion, "1.0.2");
    EXPECT_EQ(m.originalName, "Story");
    EXPECT_EQ(Names(m), (std::vector<std::string>{"common", "gameres", "lua", "roles", "textures"}));
    // Dependencies are positions in the manifest's bundle list, not names. In the order just
    // checked 0 is common and 4 is textures, so a change in bundle order changes these numbers
    // too.
    EXPECT_EQ(ByName(m, "roles").dependencies, (std::vector<int32_t>{0, 4})); // textures through common
    EXPECT_EQ(ByName(m, "common").dependencies, (std::vector<int32_t>{4}));
    EXPECT_TRUE(ByName(m, "lua").dependencies.empty());
    // The same lookup takes an asset path as well as a bundle name.
    EXPECT_EQ(m.GetBundle("Assets/GameRes/Roles/hero.bin")->name, "roles");
    for (const auto& b : *m.bundles) {
        const std::string file = (dir.path() / b->nameWithAppendHash).string();
        ASSERT_TRUE(fs::exists(file)) << file;
        // Searching backwards from position 0 can match only at the very start, which makes this a
        // prefix test.
        EXPECT_EQ(b->nameWithAppendHash.rfind(b->name + "_", 0), 0u);
        EXPECT_EQ(int64_t(fs::file_size(file)), b->size);
        EXPECT_EQ(VEngine::Utility::ComputeCRC32(file), b->crc);
        // In a download folder each bundle is a file of its own, so its data starts at byte 0;
        // only in a container do the offsets run on.
        EXPECT_EQ(b->offset, 0u);
        const auto entries = ReadArchive(ReadFile(file));
        // Equal counts and a lookup of each listed asset together rule out extra entries. A
        // missing entry makes at() throw, which fails the test.
        ASSERT_EQ(entries.size(), b->assets->size());
        for (const std::string_view a : *b->assets)
            EXPECT_EQ(entries.at(std::string(a)), src.files().at(std::string(a))) << a;
    }
    // Five bundle files and the text manifest.
    EXPECT_EQ(r.written.size(), 6u);
    EXPECT_FALSE(fs::exists(dir.path() / "resources")); // settings only go into a packaged data folder
}

// Bundles and manifest share one file here. Offsets count from the start of that file and the
// first is 0, so the manifest data cannot stand in front of the bundles.
TEST(Pack, BinaryContainerIntoAPackagedDataFolder) {
    TempDir dir;
    const Source src = SampleStory();
    Options o = Options::Packaged("Story", dir.path());
    o.binary = true;
    o.scriptType = VEngine::ScriptType::TypeScript;
    o.offline = true;
    Build(src, o);
    const std::string container = (dir.path() / "bundles" / "Story.bundle").string();
    const std::string bytes = ReadFile(container);
    VEngine::Manifest m;
    m.ReadBinaryFile(container);
    EXPECT_EQ(m.scriptType, 1);
    ASSERT_EQ(m.bundles->size(), 5u);
    // The sum of the sizes so far. Bundles of 300, 200 and 50 bytes would need offsets 0, 300 and
    // 500, so a gap, an overlap or another order shows at the first bundle it moves.
    uint64_t expectedOffset = 0;
    for (const auto& b : *m.bundles) {
        EXPECT_EQ(b->offset, expectedOffset); // bundles back to back, in manifest order
        expectedOffset += uint64_t(b->size);
        // Cut out by the manifest's own numbers, so the CRC and archive checks below also prove
        // that offset and size mark exactly one bundle.
        const std::string slice = bytes.substr(size_t(b->offset), size_t(b->size));
        EXPECT_EQ(VEngine::CRC32::Of(slice.data(), slice.size()), b->crc);
        EXPECT_EQ(ReadArchive(slice).size(), b->assets->size()) << b->name;
    }
    EXPECT_FALSE(fs::exists(dir.path() / "bundles" / "Story.json"));

    VEngine::PlayerSettings settings;
    ASSERT_TRUE(settings.ReadJsonText(ReadFile((dir.path() / "resources" / "PlayerSettings.json").string())));
    EXPECT_EQ(settings.manifests, std::vector<std::string>{"Story"});
    EXPECT_TRUE(settings.binaryMode);
    EXPECT_TRUE(settings.offlineMode);
}

// The record starts with another story, offline mode on and one asset entry. Two builds of one
// story must add its name once, take the mode flags from the latest build and leave the asset
// entry in place.
TEST(Pack, BothFormsAgreeAndSettingsAccumulate) {
    TempDir dir;
    const fs::path settingsPath = dir.path() / "resources" / "PlayerSettings.json";
    fs::create_directories(settingsPath.parent_path());
    WriteFile(settingsPath.string(), R"({"manifests": ["Other"], "offlineMode": true,
                                         "assets": [{"name": "x_1", "offset": 5}]})");
    Options both = Options::Packaged("Story", dir.path());
    both.text = both.binary = true;
    Build(SampleStory(), both);
    // Run for its effect on the record: the first build set binary, this one does not, and the
    // flag must follow. The container of the first build is still there to be read afterwards.
    Build(SampleStory(), Options::Packaged("Story", dir.path()));
    VEngine::Manifest text, binary;
    text.ReadText(ReadFile((dir.path() / "bundles" / "Story.json").string()));
    binary.ReadBinaryFile((dir.path() / "bundles" / "Story.bundle").string());
    ASSERT_EQ(text.bundles->size(), binary.bundles->size());
    // Compared by position, so the two forms must list the bundles in the same order, not just
    // hold the same ones.
    for (size_t i = 0; i < text.bundles->size(); ++i) {
        EXPECT_EQ((*text.bundles)[i]->nameWithAppendHash, (*binary.bundles)[i]->nameWithAppendHash);
        EXPECT_EQ((*text.bundles)[i]->crc, (*binary.bundles)[i]->crc);
        EXPECT_EQ((*text.bundles)[i]->assets, (*binary.bundles)[i]->assets);
    }
    VEngine::PlayerSettings settings;
    ASSERT_TRUE(settings.ReadJsonText(ReadFile(settingsPath.string())));
    // "Other" keeps its place in front, and "Story" appears once although it was built twice.
    EXPECT_EQ(settings.manifests, (std::vector<std::string>{"Other", "Story"}));
    // True in the old record but not set by either build: the flag is replaced, not inherited.
    EXPECT_FALSE(settings.offlineMode);
    EXPECT_FALSE(settings.binaryMode);
    ASSERT_EQ(settings.assets.size(), 1u);
}

// Builds one story from memory and from a folder on disk, so neither the way the assets were
// gathered nor the target folder may leak into the bytes.
TEST(Pack, SameSourceGivesIdenticalBytes) {
    TempDir a, b, src;
    const Source sample = SampleStory();
    for (const auto& [path, bytes] : sample.files()) {
        // Asset paths contain folders, which must exist before a file can be written into them.
        fs::create_directories((src.path() / path).parent_path());
        WriteFile((src.path() / path).string(), bytes);
    }
    const Source fromFolder = Source::FromFolder(src.path());
    // Checked before building: with equal paths and bytes on both sides, a later difference can
    // only come from the build itself.
    EXPECT_EQ(fromFolder.files(), SampleStory().files());
    Options toA = Options::Download("S", a.path()), toB = Options::Download("S", b.path());
    toA.text = toA.binary = toB.text = toB.binary = true;
    Build(SampleStory(), toA);
    Build(fromFolder, toB);
    size_t files = 0;
    for (const auto& entry : fs::directory_iterator(a.path())) {
        ++files;
        EXPECT_EQ(ReadFile(entry.path().string()), ReadFile((b.path() / entry.path().filename()).string()))
            << entry.path().filename();
    }
    // Five bundles and one file for each manifest form. The count also stops the loop above from
    // passing on an empty folder.
    EXPECT_EQ(files, 7u);
    // A changed asset changes its bundle's hashed name and nothing else.
    Source changed = SampleStory();
    // Adding a path that the source already holds replaces its bytes.
    changed.Add("Assets/GameRes/Lua/game.lua.txt", "changed");
    // Planning works without a target folder, while Build refuses the same options with "exactly
    // one".
    const Result r1 = Plan(SampleStory(), Options::Download("S", {}));
    const Result r2 = Plan(changed, Options::Download("S", {}));
    // Both sides are booleans that must agree: for lua the hashed names differ (false) and the
    // name is lua (false); for roles both sides are true. One check thus covers the bundle that
    // must change and those that must not.
    for (size_t i = 0; i < r1.bundles.size(); ++i)
        EXPECT_EQ(r1.bundles[i].info->nameWithAppendHash == r2.bundles[i].info->nameWithAppendHash,
                  r1.bundles[i].info->name != "lua");
}

// An entry ending in a slash claims a folder, another entry a single file, and the first claim
// wins. Textures is listed under "art" and "scripts" and goes to "art".
TEST(Pack, BundlesJsonClaimsFirst) {
    Source s = SampleStory();
    s.SetBundlesJson(R"({"bundles": [
        {"name": "art", "assets": ["Assets/GameRes/Textures/", "Assets/GameRes/Common/skin.mat.json"]},
        {"name": "scripts", "assets": ["Assets/GameRes/Lua/", "Assets/GameRes/main.lua.txt", "Assets/GameRes/Textures/"]},
        {"name": "unused", "assets": ["Assets/GameRes/Nothing/"]}]})");
    // Claimed bundles come first, in the order of the JSON, then what is left under the usual
    // grouping. "unused" matches no asset and gets no bundle; common and gameres vanish because
    // their assets were all claimed.
    const Result r = Plan(s, Options::Download("S", {}));
    EXPECT_EQ(Names(r.manifest), (std::vector<std::string>{"art", "scripts", "roles"}));
    EXPECT_EQ(r.manifest.GetBundle("Assets/GameRes/Textures/skin.png")->name, "art");
    EXPECT_EQ(r.manifest.GetBundle("Assets/GameRes/main.lua.txt")->name, "scripts");
    // The material and the texture now lie in the same bundle, so the two dependencies that roles
    // has in the plain sample shrink to the single index 0, "art".
    EXPECT_EQ(r.manifest.GetBundle("roles")->dependencies, std::vector<int32_t>{0});
}

// Each case must fail with a PackError whose text names the trouble, and must fail before anything
// reaches the disk.
TEST(Pack, BadInputIsAClearError) {
    TempDir dir;
    // A good story with one file added, so that this file is the only possible cause of the error.
    auto with = [](const char* path, std::string bytes) {
        Source s = SampleStory();
        s.Add(path, std::move(bytes));
        return s;
    };
    auto to = [&](const char* name) { return Options::Download(name, dir.path()); };
    // Starts with a packaged folder and gets a download folder on top; Build accepts one or the
    // other, never both.
    Options twoTargets = Options::Packaged("S", dir.path());
    twoTargets.outDir = dir.path();
    Source badJson = SampleStory();
    // A bundle name becomes part of a file name, and this one would lead out of the target folder.
    badJson.SetBundlesJson(R"({"bundles": [{"name": "../up", "assets": []}]})");
    struct Case {
        const char* what;
        Source source;
        Options options;
        // Only a fragment of the expected text, enough to show that the error points at the right
        // input without fixing the whole wording.
        const char* message;
    };
    const std::vector<Case> cases = {
        {"empty name", SampleStory(), to(""), "story name"},
        {"name with a separator", SampleStory(), to("a/b"), "story name"},
        {"no assets", Source(), to("S"), "no assets"},
        {"missing uri", with("Assets/GameRes/Roles/x.gltf", R"({"buffers": [{"uri": "gone.bin"}]})"), to("S"),
         "gone.bin"},
        {"bad gltf", with("Assets/GameRes/Roles/x.gltf", "{"), to("S"), "x.gltf"},
        {"bad glb", with("Assets/GameRes/Roles/x.glb", "glTF"), to("S"), "x.glb"},
        {"bad bundles.json", badJson, to("S"), "plain file name"},
        {"no target", SampleStory(), Options::Download("S", {}), "exactly one"},
        {"two targets", SampleStory(), twoTargets, "exactly one"},
    };
    // An exception of another type is not caught here and fails the test, so the type of the error
    // is checked along with its text.
    for (const auto& c : cases) {
        try {
            Build(c.source, c.options);
            ADD_FAILURE() << c.what << ": no error";
        } catch (const PackError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << c.what << ": " << e.what();
        }
    }
    // All the cases with a target share this folder, so a single file written before a failure
    // would show.
    EXPECT_TRUE(fs::is_empty(dir.path()));
    // Add refuses the path itself, before any build: outside the asset root, a folder without a
    // file name, a ".." step, and an empty step between two slashes.
    for (const char* path : {"Assets/Other/a.txt", "Assets/GameRes/", "Assets/GameRes/a/../b.txt", "Assets/GameRes//a"})
        EXPECT_THROW(Source().Add(path, ""), PackError) << path;
    // A folder that does not exist is an error, not an empty source.
    EXPECT_THROW(Source::FromFolder(dir.path() / "none"), PackError);
}

// The record can hold the names of other stories, so replacing one that cannot be parsed would
// lose them. The build throws and leaves the bytes as they were.
TEST(Pack, MalformedSettingsRecordIsNotOverwritten) {
    TempDir dir;
    const fs::path settings = dir.path() / "resources" / "PlayerSettings.json";
    fs::create_directories(settings.parent_path());
    WriteFile(settings.string(), "{broken");
    EXPECT_THROW(Build(SampleStory(), Options::Packaged("S", dir.path())), PackError);
    EXPECT_EQ(ReadFile(settings.string()), "{broken");
}

TEST(Pack, GlbReferencesAreFound) {
    // Relative to the folder of the model: from Assets/GameRes/Props it leads to
    // Assets/GameRes/Textures/skin.png.
    const std::string json = R"({"images": [{"uri": "../Textures/skin.png"}]})";
    std::string glb = "glTF";
    // Appends the value in the byte order of the machine, which matches GLB's little-endian fields
    // on a little-endian one.
    auto u32 = [&](uint32_t v) { glb.append(reinterpret_cast<const char*>(&v), 4); };
    u32(2);
    // The length of the whole file: 12 bytes of file header, 8 of chunk header, then the text. The
    // 45 bytes of JSON above give 65.
    u32(uint32_t(20 + json.size()));
    u32(uint32_t(json.size()));
    // The chunk type: stored low byte first, these four bytes spell "JSON".
    u32(0x4E4F534Au);
    glb += json;
    Source s = SampleStory();
    s.Add("Assets/GameRes/Props/box.glb", glb);
    const Result r = Plan(s, Options::Download("S", {}));
    // The bundle is named after the folder Props, in lower case.
    const auto& props = *r.manifest.GetBundle("props");
    ASSERT_EQ(props.dependencies.size(), 1u);
    EXPECT_EQ((*r.manifest.bundles)[size_t(props.dependencies[0])]->name, "textures");
}

// The cache must save work without showing in the result, so the warm build is compared with a
// cold one in a separate folder.
TEST(Pack, ACacheRebuildsOnlyWhatChangedAndAgreesWithAColdBuild) {
    TempDir cached, cold;
    BuildCache cache;
    auto options = [](const fs::path& dir) {
        Options o = Options::Download("S", dir);
        o.text = true;
        return o;
    };
    const Result first = Build(SampleStory(), options(cached.path()), &cache);
    EXPECT_EQ(cache.rebuilt(), Names(first.manifest)) << "the first build archives every bundle";

    // A material edit changes the common bundle only, and a new folder brings a new bundle.
    Source edited = SampleStory();
    edited.Add("Assets/GameRes/Common/skin.mat.json", R"({"shader": "Standard", "floats": {"_AlphaScale": 0.5}})");
    edited.Add("Assets/GameRes/Data/extra.json", "{}");
    // The new material names no texture. That changes the dependencies of roles, yet roles is not
    // archived again, because none of its own assets changed.
    const Result again = Build(edited, options(cached.path()), &cache);
    // The list covers the latest build only; the bundles of the first build are gone from it.
    EXPECT_EQ(cache.rebuilt(), (std::vector<std::string>{"common", "data"}));
    std::vector<std::string> written;
    for (const auto& f : again.written) written.push_back(f.filename().string());
    // A bundle's file name carries its hash, so a file already there under that name can stay. The
    // manifest has a fixed name and is written each time.
    EXPECT_EQ(written, (std::vector<std::string>{ByName(again.manifest, "common").nameWithAppendHash,
                                                 ByName(again.manifest, "data").nameWithAppendHash, "S.json"}))
        << "bundle files already in place are not written again";

    // What the cache lent is what a build from nothing makes, dependencies included.
    const Result fresh = Build(edited, options(cold.path()));
    EXPECT_EQ(ReadFile(again.textManifest.string()), ReadFile(fresh.textManifest.string()));
    // Only common is left; with the sample's own material there were two.
    EXPECT_TRUE(ByName(again.manifest, "roles").dependencies.size() == 1) << "roles no longer reaches textures";
    for (size_t i = 0; i < fresh.bundles.size(); ++i) EXPECT_EQ(again.bundles[i].bytes(), fresh.bundles[i].bytes());
}

// One source kept and edited in place, as the dev loop keeps it: each edit
// (the same size with other bytes included) rebuilds the bundles it touched,
// and every build matches a cold one of the same source.
TEST(Pack, ASourceEditedInPlaceRebuildsWhatItsEditsTouched) {
    TempDir cached;
    BuildCache cache;
    Source s = SampleStory();
    auto options = [](const fs::path& dir) {
        Options o = Options::Download("S", dir);
        o.text = true;
        return o;
    };
    Build(s, options(cached.path()), &cache);
    // The edits add up: each case starts from the source that the one before it left, so their
    // order matters.
    struct Case {
        const char* what;
        std::function<void(Source&)> edit;
        std::vector<std::string> rebuilt;
    };
    // The first case defeats a check by size alone. In the second nothing is archived, though
    // dependencies change, and the lost texture does not stop the build. The third brings the
    // texture back with other bytes, so it must not be served from the older entry.
    const std::vector<Case> cases = {
        {"same size, other bytes",
         [](Source& x) { x.Add("Assets/GameRes/Lua/game.lua.txt", std::string(5000, 'y')); },
         {"lua"}},
        {"a referenced asset removed", [](Source& x) { x.Remove("Assets/GameRes/Textures/skin.png"); }, {}},
        {"back with other bytes",
         [](Source& x) { x.Add("Assets/GameRes/Textures/skin.png", std::string(3000, '\x01')); },
         {"textures"}},
        {"a material edit",
         [](Source& x) { x.Add("Assets/GameRes/Common/skin.mat.json", R"({"shader": "S"})"); },
         {"common"}},
    };
    for (const Case& c : cases) {
        c.edit(s);
        const Result again = Build(s, options(cached.path()), &cache);
        EXPECT_EQ(cache.rebuilt(), c.rebuilt) << c.what;
        // A new folder for each case, so the cold build finds no bundle file from an earlier one.
        TempDir cold;
        const Result fresh = Build(s, options(cold.path()));
        EXPECT_EQ(ReadFile(again.textManifest.string()), ReadFile(fresh.textManifest.string())) << c.what;
        ASSERT_EQ(again.bundles.size(), fresh.bundles.size()) << c.what;
        for (size_t i = 0; i < fresh.bundles.size(); ++i)
            EXPECT_EQ(again.bundles[i].bytes(), fresh.bundles[i].bytes()) << c.what << ": bundle " << i;
    }
}

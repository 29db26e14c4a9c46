// The text manifest, Load with its environment, and the lookups shared by both forms.
#include "AssetsTestSupport.h"
#include "assets/Manifest.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace VEngine;

namespace {

// One sample for most tests here. Bundles a and b share x.txt, c has neither assets nor
// dependencies, a carries an offset and the largest 32-bit crc, and the header has an unknown key.
// Ids run from 1 while dependencies count from 0, so [2, 0] in b means c and then a.
const char* kText = R"({
  "version": 5, "appVersion": "2.0", "originalName": "Orig", "scriptType": 1, "unknown": [1, 2],
  "bundles": [
    {"id": 1, "name": "a", "assets": ["Assets/GameRes/A/x.txt"], "size": 10, "crc": 4294967295,
     "nameWithAppendHash": "a_h", "dependencies": [], "offset": 99},
    {"id": 2, "name": "b", "assets": ["Assets/GameRes/B/y.txt", "Assets/GameRes/A/x.txt"], "size": 20,
     "crc": 1, "nameWithAppendHash": "b_h", "dependencies": [2, 0]},
    {"id": 3, "name": "c"}
  ]})";

// Restores the shared read environment after each test.
class ManifestLoad : public ::testing::Test {
protected:
    // The environment is static and the tests put lambdas into it that capture their locals by
    // reference. Left in place, they would be called with dead references by a later test.
    void TearDown() override { Manifest::environment() = {}; }
    AssetsTest::TempDir dir;
    AssetsTest::LogCapture log;
};

} // namespace

TEST(ManifestText, ReadsFieldsAndNeverSetsOffsets) {
    Manifest m;
    std::vector<std::string> reported;
    m.onReadAsset = [&](const std::string& p) { reported.push_back(p); };
    m.ReadText(kText);
    EXPECT_EQ(m.version, 5);
    EXPECT_EQ(m.appVersion, "2.0");
    EXPECT_EQ(m.originalName, "Orig");
    EXPECT_EQ(m.scriptType, 1);
    ASSERT_EQ(m.bundles->size(), 3u);
    // Bundle a has "offset": 99 in the text, and it must still read as 0.
    for (auto& b : *m.bundles) EXPECT_EQ(b->offset, 0u);
    EXPECT_EQ((*m.bundles)[0]->crc, 0xFFFFFFFFu);
    EXPECT_FALSE((*m.bundles)[2]->assets.has_value());
    EXPECT_EQ(m.GetBundle("Assets/GameRes/A/x.txt")->name, "b"); // the later bundle wins
    // x.txt is listed by two bundles and reported for each: x, y, x gives three calls, although
    // the table holds x.txt under a single key.
    EXPECT_EQ(reported.size(), 3u);
    auto deps = m.GetDependencies((*m.bundles)[1]);
    ASSERT_EQ(deps.size(), 2u);
    // Dependencies come back in the order listed, not sorted: index 2 gives c first, then index 0
    // gives a.
    EXPECT_EQ(deps[0]->name, "c");
    EXPECT_EQ(deps[1]->name, "a");
    // A null bundle is accepted and has no dependencies, so the result of a failed GetBundle can
    // be passed straight in.
    EXPECT_TRUE(m.GetDependencies(nullptr).empty());
    EXPECT_EQ(m.GetBundle("nothing"), nullptr);
}

TEST(ManifestText, AbsentKeysKeepTheirValues) {
    Manifest m;
    m.ReadText(R"({"version": 2})");
    EXPECT_EQ(m.version, 2);
    EXPECT_TRUE(m.bundles->empty());
    EXPECT_TRUE(m.nameWithBundles->empty());
    m.ReadText(kText);
    // With no "bundles" key, the list and the lookup table from the previous read both stay, along
    // with version 5. A text read therefore merges into the manifest, and code that wants a clean
    // state needs a new one.
    m.ReadText(R"({"appVersion": "3.0"})");
    EXPECT_EQ(m.version, 5);
    EXPECT_EQ(m.appVersion, "3.0");
    EXPECT_EQ(m.bundles->size(), 3u);
    EXPECT_TRUE(m.Contains("Assets/GameRes/B/y.txt"));
}

TEST(ManifestText, BadInputFailsAndKeepsTheManifest) {
    // Covers broken JSON, a wrong root, wrong types and values out of range. 1e3 is refused
    // because it is a floating-point literal, even though it equals 1000; 70000 is above the
    // 16-bit limit of 32767; a crc of -1 does not fit an unsigned field.
    const char* bad[] = {
        "",
        "{",
        "[]",
        R"({"version": "5"})",
        R"({"version": 1e3})",
        R"({"scriptType": 70000})",
        R"({"bundles": {}})",
        R"({"bundles": [1]})",
        R"({"bundles": [{"assets": [1]}]})",
        R"({"bundles": [{"crc": -1}]})",
        R"({"bundles": [{"dependencies": ["0"]}]})",
    };
    for (const char* text : bad) {
        Manifest m;
        // A good text is loaded first so that a partial update by the bad one would be visible:
        // version and bundle count must still be 5 and 3 after the exception.
        m.ReadText(kText);
        EXPECT_THROW(m.ReadText(text), ManifestReadError) << text;
        EXPECT_EQ(m.version, 5) << text;
        EXPECT_EQ(m.bundles->size(), 3u) << text;
    }
}

TEST(ManifestText, DependencyOutsideTheListThrows) {
    Manifest m;
    // The read accepts any index, because a dependency may name a bundle further down the list.
    // Bounds are checked only on lookup: 1 resolves to b, and -1 throws.
    m.ReadText(R"({"bundles": [{"name": "a", "dependencies": [1]}, {"name": "b", "dependencies": [-1]}]})");
    EXPECT_EQ(m.GetDependencies((*m.bundles)[0])[0]->name, "b");
    EXPECT_THROW(m.GetDependencies((*m.bundles)[1]), std::out_of_range);
    // With a single bundle the valid range is just 0, so the same index 1 is now one past the end.
    m.ReadText(R"({"bundles": [{"name": "a", "dependencies": [1]}]})");
    EXPECT_THROW(m.GetDependencies((*m.bundles)[0]), std::out_of_range);
}

TEST(ManifestText, OverrideSharesListAndTable) {
    Manifest a, b;
    a.originalName = "A-orig";
    a.appVersion = "a";
    a.scriptType = 1;
    b.ReadText(kText);
    // Takes over the version and shares the list and table of b, while the original name and app
    // version of a stay its own.
    a.Override(b);
    EXPECT_EQ(a.version, 5);
    EXPECT_EQ(a.originalName, "A-orig");
    EXPECT_EQ(a.appVersion, "a");
    EXPECT_EQ(a.scriptType, 1);
    EXPECT_TRUE(a.Contains("Assets/GameRes/B/y.txt"));
    // Changes made through b after the override must show in a: three bundles plus this one gives
    // four. A copied list would leave a at three.
    b.bundles->push_back(std::make_shared<ManifestBundle>());
    EXPECT_EQ(a.bundles->size(), 4u);
    b.AddAsset("Assets/GameRes/new.txt");
    EXPECT_TRUE(a.Contains("Assets/GameRes/new.txt"));
}

TEST(ManifestText, AddAssetMapsToThePlaceholder) {
    Manifest m;
    std::string reported;
    m.onReadAsset = [&](const std::string& p) { reported = p; };
    m.AddAsset("Assets/GameRes/extra.txt");
    // The path is known but has no real bundle, so it maps to the shared Empty object. Callers can
    // tell it from an unknown path, which gives null, and the bundle list does not grow.
    EXPECT_EQ(m.GetBundle("Assets/GameRes/extra.txt"), ManifestBundle::Empty);
    EXPECT_EQ(reported, "Assets/GameRes/extra.txt");
    EXPECT_TRUE(m.bundles->empty());
}

TEST(ManifestText, VersionFileAppendsWithoutSeparator) {
    EXPECT_EQ(Manifest::GetVersionFile("Story"), "Story.version");
    EXPECT_EQ(Manifest::GetVersionFile("dir/Story.json"), "dir/Story.json.version");
    EXPECT_EQ(Manifest::GetVersionFile(""), ".version");
}

TEST_F(ManifestLoad, TextFormFromPathAndFromThePackage) {
    const std::string path = dir.File("Down.json");
    AssetsTest::WriteFile(path, kText);
    std::vector<std::string> opened;
    // Stands in for files inside the package. It records each path asked for and returns null for
    // a missing one, which Load has to turn into a ManifestReadError.
    Manifest::environment().openPackaged = [&](const std::string& p) -> std::unique_ptr<std::istream> {
        opened.push_back(p);
        if (p != "bundles/Built.json") return nullptr;
        return std::make_unique<std::istringstream>(R"({"version": 9})");
    };
    Manifest down;
    down.Load(path, "Down", false);
    EXPECT_EQ(down.version, 5);
    EXPECT_EQ(log.Count(Engine::LogType::Log,
                        "Manifest Load path:" + path + " name:Down buildIn:False Versions.BinaryMode:False"),
              1);
    Manifest built;
    // For a built-in manifest the path is ignored and the name decides: Built becomes
    // bundles/Built.json.
    built.Load("/ignored/path", "Built", true);
    EXPECT_EQ(built.version, 9);
    // One entry also shows that the earlier load of Down, which was not built in, went to the file
    // and never asked the package.
    EXPECT_EQ(opened, std::vector<std::string>{"bundles/Built.json"});
    EXPECT_THROW(built.Load("", "Other", true), ManifestReadError);
    EXPECT_THROW(down.Load(dir.File("none.json"), "none", false), ManifestReadError);
}

TEST_F(ManifestLoad, BinaryFormAppendsTheContainerExtension) {
    AssetsTest::Bytes block;
    block.I32(12).Str("").Str("O").I16(0).I32(0);
    AssetsTest::WriteFile(dir.File("Down.bundle"), AssetsTest::Container(block.data));
    std::vector<std::string> lines;
    auto& env = Manifest::environment();
    env.binaryMode = [] { return true; };
    // Setting logInfo diverts the load line from the engine log into this list.
    env.logInfo = [&](const std::string& l) { lines.push_back(l); };
    env.openPackaged = [&](const std::string& p) -> std::unique_ptr<std::istream> {
        if (p != "bundles/Built.bundle") return nullptr;
        // The three payload bytes move the block away from the start, so the packaged stream has
        // to be read by its footer.
        return std::make_unique<std::istringstream>(AssetsTest::Container(block.data, "xyz"));
    };
    Manifest m;
    // Binary mode adds ".bundle" to the path, whereas the text form opens the path as given.
    m.Load(dir.File("Down"), "Down", false);
    EXPECT_EQ(m.version, 12);
    EXPECT_EQ(m.originalName, "O");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("buildIn:False Versions.BinaryMode:True"), std::string::npos);
    Manifest built;
    built.Load("", "Built", true);
    EXPECT_EQ(built.version, 12);
    // The extension is added even when the path already has it, so callers must pass the path
    // without one.
    EXPECT_THROW(built.LoadBinary(dir.File("Down.bundle"), "x", false), ManifestReadError); // ".bundle.bundle"
}

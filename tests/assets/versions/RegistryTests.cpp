// The registry: paths and URLs, lookups, aliases, the built-in table, the
// path cache and registration.
#include "VersionsSupport.h"

#include "engine/core/Application.h"

#include <gtest/gtest.h>

namespace VersionsTest {
namespace {

class RegistryTest : public VersionsFixture {};

// The hook is set before ReadText so that it is in place while the asset paths are read. The
// version is set after it, because the text may carry its own: kTwoBundles says 1, yet the
// manifest made with 3 must report 3.
std::shared_ptr<Manifest> MakeManifest(const std::string& name, int version, const std::string& json) {
    auto m = std::make_shared<Manifest>();
    m->name = name;
    m->onReadAsset = [](const std::string& p) { Versions::OnReadAsset(p); };
    m->ReadText(json);
    m->version = version;
    return m;
}

// Dependencies are given by id: roles lists 1, which is the bundle common.
const char* kTwoBundles = R"({"version": 1, "originalName": "Story", "bundles": [
    {"id": 0, "name": "roles", "assets": ["Assets/GameRes/Roles/a.glb"], "size": 10, "crc": 1,
     "nameWithAppendHash": "roles_h1", "dependencies": [1]},
    {"id": 1, "name": "common", "assets": ["Assets/GameRes/Common/m.mat.json"], "size": 5, "crc": 2,
     "nameWithAppendHash": "common_h1", "dependencies": []}]})";

TEST_F(RegistryTest, WithNothingRegisteredNothingIsKnown) {
    EXPECT_FALSE(Versions::Contains("Assets/GameRes/Roles/a.glb"));
    EXPECT_EQ(Versions::ManifestsVersion(), "");
    // Both outputs start filled, so the test shows that a failed lookup clears them and does not
    // leave an earlier result behind.
    ManifestBundlePtr b = ManifestBundle::Empty;
    ManifestBundleList deps{ManifestBundle::Empty};
    EXPECT_FALSE(Versions::GetDependencies("x", b, deps));
    EXPECT_EQ(b, nullptr);
    EXPECT_TRUE(deps.empty());
    EXPECT_EQ(Versions::GetBundle("roles"), nullptr);
}

TEST_F(RegistryTest, InitializeOnLoadFillsDefaultsAndKeepsWhatIsSet) {
    // Set before the call to stand for a host that picks its own folder. The call must keep it and
    // create it on disk, while the empty player path gets its default.
    Versions::DownloadDataPath = (temp / "host-folder").string();
    Versions::InitializeOnLoad();
    EXPECT_EQ(Versions::PlayerDataPath, Engine::Application::dataPath() + "/bundles");
    EXPECT_EQ(Versions::DownloadDataPath, (temp / "host-folder").string());
    EXPECT_TRUE(fs::is_directory(Versions::DownloadDataPath));
    EXPECT_EQ(Versions::PlatformName, "Unsupported");
    EXPECT_EQ(Versions::LocalProtocol, "");
    EXPECT_TRUE(Versions::FuncCreateAsset && Versions::FuncCreateScene && Versions::FuncCreateManifest);
    EXPECT_EQ(log.Count("DownloadDataPath:" + (temp / "host-folder").string() +
                        " Application.persistentDataPath:" + Engine::Application::persistentDataPath()),
              1);

    // An empty path counts as not set, so the second call fills in the default under the
    // persistent data path.
    Versions::DownloadDataPath.clear();
    Versions::InitializeOnLoad();
    EXPECT_EQ(Versions::DownloadDataPath, Engine::Application::persistentDataPath() + "/bundles");
}

TEST_F(RegistryTest, LocalProtocolByPlatform) {
    struct Case {
        Engine::RuntimePlatform platform;
        const char* protocol;
    } cases[] = {{Engine::RuntimePlatform::OSXPlayer, "file://"},
                 {Engine::RuntimePlatform::IPhonePlayer, "file://"},
                 {Engine::RuntimePlatform::WindowsPlayer, "file:///"},
                 {Engine::RuntimePlatform::WindowsEditor, "file:///"},
                 {Engine::RuntimePlatform::Android, ""},
                 {Engine::RuntimePlatform::LinuxPlayer, ""}};
    for (auto& c : cases) {
        Engine::Application::SetPlatform(c.platform);
        Versions::PlayerDataPath = "/pkg";
        Versions::InitializeOnLoad();
        EXPECT_EQ(Versions::LocalProtocol, c.protocol) << Engine::PlatformName(c.platform);
        EXPECT_EQ(Versions::GetPlayerDataURL("a.json"), std::string(c.protocol) + "/pkg/a.json");
    }
    // On Android a player data URL is the path itself.
    EXPECT_EQ(Versions::GetPlayerDataURL("a"), Versions::GetPlayerDataPath("a"));
}

TEST_F(RegistryTest, DownloadUrlPrefersANonEmptyCustomUrl) {
    Versions::DownloadDataPath = "/dl";
    Versions::LocalProtocol = "file://";
    EXPECT_EQ(Versions::GetDownloadURL("s.json"), "file:///dl/s.json");
    // Answers only for x. For y it returns an empty string, which must lead back to the local
    // protocol and download folder.
    Versions::CustomDownloadURL = [](const std::string& f) { return f == "x" ? "http://h/x" : ""; };
    EXPECT_EQ(Versions::GetDownloadURL("x"), "http://h/x");
    EXPECT_EQ(Versions::GetDownloadURL("y"), "file:///dl/y") << "an empty custom URL falls back";
    EXPECT_EQ(Versions::GetDownloadDataPath("y"), "/dl/y");
    std::string tmp = Versions::GetTemporaryPath("sub/dir/f.bin");
    EXPECT_EQ(tmp, Engine::Application::temporaryCachePath() + "/sub/dir/f.bin");
    // Only the folders above the file are created, so a caller can open the file for writing
    // straight away.
    EXPECT_TRUE(fs::is_directory(fs::path(tmp).parent_path()));
}

// Both manifests hold a.glb and a bundle called roles, so the one registered first answers with
// roles_h1. Only the second has b.glb, so that lookup goes on to roles_h9. GetBundle takes a
// bundle name as well as an asset path.
TEST_F(RegistryTest, LookupsTakeTheFirstRegisteredManifest) {
    Versions::Override(MakeManifest("Story", 3, kTwoBundles));
    Versions::Override(MakeManifest("Other", 12, R"({"bundles": [{"name": "roles", "nameWithAppendHash": "roles_h9",
        "assets": ["Assets/GameRes/Roles/a.glb", "Assets/GameRes/Roles/b.glb"]}]})"));
    EXPECT_EQ(Versions::ManifestsVersion(), "3.12");
    EXPECT_TRUE(Versions::Contains("Assets/GameRes/Roles/b.glb"));
    ManifestBundlePtr b;
    ManifestBundleList deps;
    ASSERT_TRUE(Versions::GetDependencies("Assets/GameRes/Roles/a.glb", b, deps));
    EXPECT_EQ(b->nameWithAppendHash, "roles_h1");
    ASSERT_EQ(deps.size(), 1u);
    EXPECT_EQ(deps[0]->name, "common");
    EXPECT_EQ(Versions::GetBundle("roles")->nameWithAppendHash, "roles_h1");
    EXPECT_EQ(Versions::GetBundle("Assets/GameRes/Roles/b.glb")->nameWithAppendHash, "roles_h9");

    // Same name again: overridden in place, the list keeps its length.
    Versions::Override(MakeManifest("Story", 4, R"({"bundles": []})"));
    EXPECT_EQ(Versions::Manifests.size(), 2u);
    // Story keeps the first place, so the result is 4.12 and not 12.4. It has no bundles any more,
    // so the lookup of roles now falls through to Other.
    EXPECT_EQ(Versions::ManifestsVersion(), "4.12");
    EXPECT_EQ(Versions::GetBundle("roles")->nameWithAppendHash, "roles_h9");

    Versions::Release();
    EXPECT_FALSE(Versions::Contains("Assets/GameRes/Roles/b.glb"));
    EXPECT_TRUE(Versions::NameWithManifests.empty());
}

TEST_F(RegistryTest, AliasesKeepTheFirstPathAndReportClashes) {
    Versions::customLoadPath = [](const std::string& p) {
        // Keeps what lies between the last slash and the first dot:
        // Assets/GameRes/Lua/main.lua.txt becomes main. Without a slash, npos + 1 wraps to 0 and
        // the whole name is taken.
        std::string s = p.substr(p.find_last_of('/') + 1);
        return s.substr(0, s.find('.'));
    };
    Versions::OnReadAsset("Assets/GameRes/Lua/main.lua.txt");
    Versions::OnReadAsset("Assets/GameRes/Lua/main.lua.txt");
    EXPECT_EQ(log.Count("already exist"), 0) << "the same path twice is silent";
    // Shortens to main as well, so it clashes with a different path. The first path stays and the
    // log names it.
    Versions::OnReadAsset("Assets/GameRes/Other/main.txt");
    EXPECT_EQ(log.Count("main already exist Assets/GameRes/Lua/main.lua.txt"), 1);
    std::string path = "main";
    // The argument is rewritten in place when it is a known alias and left as it is otherwise, so
    // full paths can be passed too.
    Versions::GetActualPath(path);
    EXPECT_EQ(path, "Assets/GameRes/Lua/main.lua.txt");
    std::string unknown = "nothing";
    Versions::GetActualPath(unknown);
    EXPECT_EQ(unknown, "nothing");

    Versions::customLoadPath = [](const std::string&) { return std::string(); };
    Versions::OnReadAsset("Assets/GameRes/x.txt");
    EXPECT_EQ(Versions::NameWithPaths.size(), 1u) << "an empty short path adds nothing";
}

TEST_F(RegistryTest, BundlePathsByModeWithTheBuiltinTableAndTheCache) {
    Versions::PlayerDataPath = "/pkg";
    Versions::DownloadDataPath = "/dl";
    Versions::StoryName = "Orig";
    Versions::CurStory = "Cur";
    // Being in this table is what marks a bundle as packaged. roles_h1 is looked for under the
    // player path; common_h1 is not in the table and goes to the download folder.
    Versions::builtinAssets["roles_h1"] = AssetLocation{"roles_h1", 4096};
    ManifestBundle builtin, downloaded;
    builtin.nameWithAppendHash = "roles_h1";
    downloaded.nameWithAppendHash = "common_h1";
    downloaded.offset = 77;

    Versions::BinaryMode = true;
    // In binary mode the path is that of a container: StoryName names the packaged one and
    // CurStory the downloaded one. The call also writes the table's offset, 4096, into the bundle,
    // so it has to come before the offset is used.
    EXPECT_EQ(Versions::GetBundlePathOrURL(builtin), "/pkg/Orig.bundle");
    EXPECT_EQ(builtin.offset, 4096u);
    EXPECT_EQ(Versions::GetBundlePathOrURL(downloaded), "/dl/Cur.bundle");
    EXPECT_EQ(downloaded.offset, 77u) << "the manifest's own offset stays";

    // Cached by file name: later changes of the settings do not move it.
    Versions::BinaryMode = false;
    Versions::StoryName = "Changed";
    EXPECT_EQ(Versions::GetBundlePathOrURL(builtin), "/pkg/Orig.bundle");

    // With the cache emptied the paths are worked out anew, now in text mode, where each bundle is
    // a file under its own hashed name.
    Versions::BundleWithPathOrUrLs.clear();
    EXPECT_EQ(Versions::GetBundlePathOrURL(builtin), "/pkg/roles_h1");
    EXPECT_EQ(Versions::GetBundlePathOrURL(downloaded), "/dl/common_h1");
    // A separate file is read from its start, so the offset is 0 here although the manifest gave
    // 77.
    EXPECT_EQ(Versions::GetOffset(downloaded), 0u);
}

TEST_F(RegistryTest, NamesThatWouldLeaveTheirFolderResolveToNothing) {
    Versions::PlayerDataPath = "/pkg";
    Versions::DownloadDataPath = "/dl";
    // A usable name is a single, non-empty part without either kind of slash. The others give an
    // empty path and must not enter the cache, where they would answer later lookups.
    for (const char* bad : {"../escape", "/etc/passwd", "..", "a/b", "a\\b", ""}) {
        ManifestBundle b;
        b.nameWithAppendHash = bad;
        EXPECT_EQ(Versions::GetBundlePathOrURL(b), "") << bad;
        EXPECT_EQ(Versions::BundleWithPathOrUrLs.count(bad), 0u);
    }
    Versions::BinaryMode = true;
    // In binary mode the story name becomes part of the file name, so it has to pass the same
    // check even when the bundle's own name is fine.
    Versions::CurStory = "../up";
    ManifestBundle b;
    b.nameWithAppendHash = "fine_h1";
    EXPECT_EQ(Versions::GetBundlePathOrURL(b), "");
}

TEST_F(RegistryTest, FactoriesRefuseEmptyNames) {
    // Runs a call and returns the parameter name from its ArgumentException. Both returns of the
    // lambda must have the same type, so the fallback is made a std::string.
    auto param = [](auto&& fn) {
        try {
            fn();
        } catch (const ArgumentException& e) {
            return e.paramName;
        }
        return std::string("no error");
    };
    EXPECT_EQ(param([] { Versions::CreateAsset("", {}); }), "path");
    EXPECT_EQ(param([] { Versions::CreateScene("", false, true); }), "path");
    EXPECT_EQ(param([] { Versions::CreateManifest("", true); }), "name");
    // The two scene entry points report different names, assetPath and path, for the same kind of
    // mistake.
    EXPECT_EQ(param([] { Scene::LoadAsync(""); }), "assetPath");
    EXPECT_EQ(param([] { Scene::Load(""); }), "path");

    // A custom factory is what CreateAsset uses.
    Versions::FuncCreateAsset = [](const std::string& p, const Engine::AssetType&) {
        auto a = std::make_shared<Asset>();
        a->pathOrURL = "custom:" + p;
        return a;
    };
    EXPECT_EQ(Versions::CreateAsset("x", {})->pathOrURL, "custom:x");
}

} // namespace
} // namespace VersionsTest

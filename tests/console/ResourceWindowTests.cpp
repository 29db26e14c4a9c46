// The resources window over a real story's loads: the figures it shows,
// the search field, and failed loads in red.
#include "ConsoleDriver.h"
#include "assets/versions/VersionsSupport.h"
#include "console/ConsoleGUI.h"
#include "console/ResourceWindow.h"

#include <fstream>

using namespace VFramework::Console;
using Engine::Input;
using Engine::Gui::GUI;
using VEngine::Asset;
using VEngine::Scene;

namespace {

constexpr const char* kMain = "Assets/GameRes/Lua/main.lua.txt";
constexpr const char* kGame = "Assets/GameRes/Lua/game.lua.txt";
constexpr const char* kBroken = "Assets/GameRes/Scenes/Broken.gltf";

class ResourceWindowTest : public ConsoleTesting::ConsoleDriver<VersionsTest::VersionsFixture> {
protected:
    void SetUp() override {
        VersionsFixture::SetUp();
        auto story = VersionsTest::SampleStory();
        // The smallest scene needed: one named node without a mesh. Only the failure test loads
        // it.
        story.Add(kBroken, R"({"asset": {"version": "2.0"}, "scene": 0, "scenes": [{"nodes": [0]}],
                               "nodes": [{"name": "BrokenRoot"}]})");
        // The result is kept because SpoilBundleOf later walks the list of written files.
        packed = PackBuiltin(story, "Story", false);
        Configure("Story", false);
        ASSERT_TRUE(Initialize());
        // Only the framework's own module is given, so there is no game window and the resources
        // sit at index 2, not 3 as beside a probe window.
        StartConsole(Engine::Render::DeviceMode::Null, 1280, 720, DeveloperConsole::FrameworkModule);
        GUI::RecordTexts(true);
        OpenConsole();
        Press("资源系统");
        ASSERT_EQ(DeveloperConsole::_showIndex, 2);
    }
    // Overwrites the bundle file that holds `path`, so loading from it fails.
    void SpoilBundleOf(const std::string& path) {
        for (const auto& file : packed.written) {
            std::ifstream in(file, std::ios::binary);
            std::string bytes((std::istreambuf_iterator<char>(in)), {});
            // Searches the raw bytes for the file name alone, such as Broken.gltf. JSON files are
            // passed over, since they may name the asset without holding it.
            if (file.extension() == ".json" || bytes.find(path.substr(path.rfind('/') + 1)) == std::string::npos)
                continue;
            // The temporary stream closes at the end of this statement, so the new content is in
            // the file before any load that follows.
            std::ofstream(file, std::ios::binary | std::ios::trunc) << "not a bundle";
            return;
        }
        ADD_FAILURE() << "no bundle holds " << path;
    }
    Parlor::Pack::Result packed;
    ResourceWindow& Window() { return *static_cast<ResourceWindow*>(DeveloperConsole::_wrappers[2].Instance.get()); }
    // The plain texts of the last pass's rich labels.
    std::vector<std::string> Lines() { return GUI::DrawnTexts(); }
    // Compares whole lines, so a count of 1 cannot be mistaken for 10.
    bool Shows(const std::string& line) {
        auto lines = Lines();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
};

TEST_F(ResourceWindowTest, ShowsTheCacheWithReferenceCountsAndTheManifestVersion) {
    auto main = Asset::Load<Engine::TextAsset>(kMain);
    // A second load of the same path shares the cache entry, so one line with a count of 2 is
    // expected, not two lines.
    auto again = Asset::Load<Engine::TextAsset>(kMain);
    auto game = Asset::Load<Engine::TextAsset>(kGame);
    auto hall = Scene::Load("Assets/GameRes/Scenes/Hall.gltf");
    ASSERT_TRUE(StepUntilDone(hall));
    Frame(2);
    // Taken from the cache itself, so the test does not depend on how many assets the loads bring
    // in.
    const std::string total = "资源对象缓存总数：" + std::to_string(Asset::Cache.size());
    EXPECT_TRUE(Shows(total)) << total;
    EXPECT_TRUE(Shows("资源ManifestExtension：" + VEngine::Versions::ManifestsVersion()));
    EXPECT_TRUE(Shows(std::string("Asset： ") + kMain + " 引用：2"));
    EXPECT_TRUE(Shows(std::string("Asset： ") + kGame + " 引用：1"));
    EXPECT_TRUE(Shows("Asset： Assets/GameRes/Scenes/Hall.gltf 引用：" + std::to_string(hall->reference.count)))
        << "cached scenes are listed too";
    // front() on an empty vector is undefined, so the test has to stop here if the list is empty.
    ASSERT_FALSE(Window()._cacheAssets.empty());
    EXPECT_EQ(Window()._cacheAssets.front(), hall) << "scenes first, then assets";

    // One of two references goes back, so the asset stays cached and its line changes from 2 to 1.
    again->Release();
    Frame(2);
    EXPECT_TRUE(Shows(std::string("Asset： ") + kMain + " 引用：1")) << "the list is rebuilt every pass";
}

TEST_F(ResourceWindowTest, TheSearchFieldFiltersTheListButNotTheTotal) {
    auto main = Asset::Load<Engine::TextAsset>(kMain);
    auto game = Asset::Load<Engine::TextAsset>(kGame);
    Frame(2);
    Press("##field");
    // The filter respects case: main's path contains GameRes but no lower-case game, so only
    // game.lua.txt matches.
    Input::InjectText("game");
    Frame(2);
    EXPECT_EQ(Window()._filterKey, "game");
    EXPECT_TRUE(Shows(std::string("Asset： ") + kGame + " 引用：1"));
    EXPECT_FALSE(Shows(std::string("Asset： ") + kMain + " 引用：1"));
    EXPECT_TRUE(Shows("资源对象缓存总数：" + std::to_string(Asset::Cache.size()))) << "the total is unfiltered";
    ASSERT_EQ(Window()._cacheAssets.size(), 1u);

    // The keys are held over one frame so that the field sees the shortcut, and let go before
    // typing so that the text is not taken as another one.
    Input::InjectKey("left ctrl", true); // select all, then type over it
    Input::InjectKey("a", true);
    Frame();
    Input::InjectKey("a", false);
    Input::InjectKey("left ctrl", false);
    Input::InjectText("GAME");
    Frame(2);
    // Proves that the old text was replaced, not extended; only then does the empty list show that
    // GAME matches neither GameRes nor game.
    ASSERT_EQ(Window()._filterKey, "GAME");
    EXPECT_TRUE(Window()._cacheAssets.empty());
}

// A failed load leaves the caches in the tick it fails (its reference goes
// back and the sweep follows), so the window sees one only when the sweep
// has not reached it yet: the failed scene is put back into the list here.
TEST_F(ResourceWindowTest, AFailedLoadIsDrawnRedAndTheOthersWhite) {
    // Loaded before the bundle is spoiled, as the healthy line to compare with.
    auto main = Asset::Load<Engine::TextAsset>(kMain);
    // Has to come before the load, which must find the damaged file.
    SpoilBundleOf(kBroken);
    auto broken = Scene::LoadAdditiveAsync(kBroken);
    ASSERT_TRUE(StepUntilDone(broken));
    EXPECT_TRUE(log.Contains(std::string("Unable to load BundledScene ") + kBroken)) << "it did fail";
    broken->status = VEngine::LoadableStatus::FailedToLoad; // as it was before the sweep
    Scene::CacheScene.push_back(broken);
    Frame();
    // Texts and colours are parallel lists, so the index of the line gives its colour. The blank
    // after the path stops a longer path from matching, and 0 for an unlisted path equals neither
    // expected colour.
    auto colorOf = [&](const std::string& path) {
        const auto& texts = GUI::DrawnTexts();
        for (size_t i = 0; i < texts.size(); ++i)
            if (texts[i].rfind("Asset： " + path + " ", 0) == 0) return GUI::DrawnTextColors()[i];
        ADD_FAILURE() << path << " is not listed";
        return 0u;
    };
    // Red is the lowest byte and alpha the highest: ff alpha, 00 blue, 00 green, ff red.
    EXPECT_EQ(colorOf(kBroken), 0xff0000ffu);
    EXPECT_EQ(colorOf(kMain), 0xffffffffu);
    // The cache is static and the failed scene was put in by hand, so it is taken out before the
    // tear-down.
    Scene::CacheScene.clear();
}

} // namespace

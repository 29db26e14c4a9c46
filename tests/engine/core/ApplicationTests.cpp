// Application folders and platform, built-in resources.
#include "engine/core/Application.h"
#include "engine/core/Resources.h"
#include "support/EngineFixture.h"

#include <fstream>
#include <nlohmann/json.hpp>

using namespace Engine;
using Parlor::Testing::EngineFixture;

namespace {
using App = EngineFixture;
}

// Checks the application's folders and platform against the fixture's configuration, loads
// resources from files written into the data folder, and ends a run before its first frame.
TEST_F(App, FoldersComeFromTheConfigAndExist) {
    EXPECT_EQ(Application::dataPath(), (temp / "data").string());
    EXPECT_TRUE(std::filesystem::is_directory(Application::persistentDataPath()));
    EXPECT_TRUE(std::filesystem::is_directory(Application::temporaryCachePath()));
}

TEST_F(App, APlatformSettingOverridesDetection) {
    EXPECT_EQ(Application::platform(), RuntimePlatform::LinuxPlayer);
    EXPECT_FALSE(Application::isEditor());
    Runtime::Shutdown();
    // The setting is read while the runtime starts, so it is changed between Shutdown() and
    // Restart().
    platform = "iOS";
    Restart();
    EXPECT_EQ(Application::platform(), RuntimePlatform::IPhonePlayer);
    EXPECT_TRUE(Application::isMobilePlatform());
    EXPECT_STREQ(PlatformName(Application::platform()), "IPhonePlayer");
    Runtime::Shutdown();
    platform = "Nonsense";
    Restart();
    EXPECT_TRUE(log.Contains("Unknown platform 'Nonsense'"));
}

TEST_F(App, BuiltInResourcesLoadByNameAndKeepBytes) {
    std::string bytes = "line1\r\nline2\0tail";
    // 0xff never occurs in valid UTF-8, so a loader that treated the content as text could not
    // return it unchanged.
    bytes.push_back('\xff');
    std::ofstream(data() / "resources" / "blob.bytes", std::ios::binary) << bytes;
    std::ofstream(data() / "resources" / "PlayerSettings.json") << R"({"offlineMode": true})";
    TextAsset* blob = Resources::LoadText("blob");
    ASSERT_NE(blob, nullptr);
    EXPECT_EQ(blob->bytes(), bytes);
    // Compares pointers: the second load returns the same object, not an equal copy.
    EXPECT_EQ(Resources::LoadText("blob"), blob) << "cached";
    nlohmann::json j;
    ASSERT_TRUE(Resources::LoadJson("PlayerSettings", j));
    EXPECT_TRUE(j["offlineMode"].get<bool>());
    EXPECT_EQ(Resources::LoadText("missing"), nullptr);
    EXPECT_EQ(Resources::LoadText("../escape"), nullptr);
    // This file exists, so the failure comes from parsing, and that case is logged.
    std::ofstream(data() / "resources" / "broken.json") << "{";
    EXPECT_FALSE(Resources::LoadJson("broken", j));
    EXPECT_TRUE(log.Contains("not valid JSON"));
}

TEST_F(App, QuitEndsRun) {
    // Quit() before Run() still counts: none of the 100 allowed frames happens.
    Application::Quit();
    Runtime::Run(100);
    EXPECT_EQ(Time::frameCount(), 0);
}

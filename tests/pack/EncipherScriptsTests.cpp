// Enciphered scripts: pack enciphers every .lua.txt asset, and the cipher of
// the scripts' side gives the source back under the same key.
#include "PackSupport.h"
#include "lua/XXTEA.h"
#include "pack/Commands.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;
using namespace Parlor::Pack;
using namespace PackTest;
using VFramework::Lua::XXTEA;

namespace {

// Every entry of every bundle of a build, by asset path.
std::map<std::string, std::string> Entries(const Result& r) {
    std::map<std::string, std::string> all;
    for (const auto& b : r.bundles)
        for (auto& [name, bytes] : ReadArchive(b.bytes)) all[name] = bytes;
    return all;
}

} // namespace

TEST(EncipherScripts, ScriptsRoundTripAndOtherAssetsStayPlain) {
    TempDir out;
    Source src = SampleStory();
    Options o = Options::Download("Story", out.path());
    o.encipherScripts = true;
    o.scriptKey = "story-key-12";
    const auto entries = Entries(Build(src, o));

    int scripts = 0;
    for (const auto& [path, plain] : src.files()) {
        ASSERT_TRUE(entries.count(path)) << path;
        const std::string& stored = entries.at(path);
        if (path.ends_with(".lua.txt")) {
            ++scripts;
            EXPECT_NE(stored, plain) << path;
            EXPECT_EQ(XXTEA::Decrypt(stored, "story-key-12"), plain) << path;
            EXPECT_NE(XXTEA::Decrypt(stored, "another key!"), plain) << "a wrong key gives no source";
        } else {
            EXPECT_EQ(stored, plain) << path;
        }
    }
    EXPECT_EQ(scripts, 2);

    // Without the option the scripts are stored as they are.
    EXPECT_EQ(Entries(Plan(src, Options::Download("Story", out.path()))).at("Assets/GameRes/main.lua.txt"),
              src.files().at("Assets/GameRes/main.lua.txt"));
    o.scriptKey.clear();
    EXPECT_THROW(Plan(src, o), PackError) << "no key, no enciphering";
}

TEST(EncipherScripts, CommandTakesTheKeyFromTheOptionOrThePackagedBuildSettings) {
    TempDir src, out, data;
    const Source sample = SampleStory();
    for (const auto& [path, bytes] : sample.files()) {
        fs::create_directories((src.path() / path).parent_path());
        WriteFile((src.path() / path).string(), bytes);
    }
    auto storedMain = [](const fs::path& bundles) {
        for (const auto& e : fs::directory_iterator(bundles))
            if (e.path().filename().string().starts_with("gameres_"))
                return ReadArchive(ReadFile(e.path().string())).at("Assets/GameRes/main.lua.txt");
        return std::string();
    };
    const std::string plain = sample.files().at("Assets/GameRes/main.lua.txt");

    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    ASSERT_EQ(RunPackCommand({src.path().string(), "--name", "Story", "-o", out.path().string(), "--encipher-scripts",
                              "--script-key", "cmdline-key1"}),
              0);
    EXPECT_EQ(XXTEA::Decrypt(storedMain(out.path()), "cmdline-key1"), plain);

    // --data: the packaged build setting is the key.
    fs::create_directories(data.path() / "resources");
    WriteFile((data.path() / "resources" / "BuildSettings.json").string(), R"({"ScriptKey": "packaged-key"})");
    ASSERT_EQ(
        RunPackCommand({src.path().string(), "--name", "Story", "--data", data.path().string(), "--encipher-scripts"}),
        0);
    EXPECT_EQ(XXTEA::Decrypt(storedMain(data.path() / "bundles"), "packaged-key"), plain);

    // No key anywhere: a usage error, nothing written.
    TempDir empty;
    EXPECT_EQ(
        RunPackCommand({src.path().string(), "--name", "Story", "-o", empty.path().string(), "--encipher-scripts"}), 2);
    EXPECT_TRUE(fs::is_empty(empty.path()));
    testing::internal::GetCapturedStdout();
    EXPECT_NE(testing::internal::GetCapturedStderr().find("--encipher-scripts needs --script-key"), std::string::npos);
}

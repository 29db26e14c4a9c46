// Enciphered scripts: pack enciphers every .lua.txt asset, and the cipher of
// the scripts' side gives the source back under the same key.
#include "PackSupport.h"
#include "engine/base/Base64.h"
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
        for (auto& [name, bytes] : ReadArchive(b.bytes())) all[name] = bytes;
    return all;
}

} // namespace

// Builds the sample story into a packaged data folder, then checks each source file twice: its
// bundle entry must equal the plain bytes, and a script must also have a record that deciphers
// back to them. Enciphering therefore touches the records only, never the bundle contents.
TEST(EncipherScripts, ScriptsBecomeRecordsAndTheBundlesStayReadable) {
    TempDir data;
    Source src = SampleStory();
    Options o = Options::Packaged("Story", data.path());
    o.encipherScripts = true;
    o.scriptKey = "story-key-12";
    const Result r = Build(src, o);
    const auto entries = Entries(r);

    int scripts = 0;
    for (const auto& [path, plain] : src.files()) {
        // The assertion stops the test before at() on the next line would throw for a missing
        // path.
        ASSERT_TRUE(entries.count(path)) << path;
        EXPECT_EQ(entries.at(path), plain) << "the runtime's loader reads bundles as stored: " << path;
        if (!path.ends_with(".lua.txt")) continue;
        ++scripts;
        // Assets/GameRes/X.lua.txt -> resources/X.lua.json, as LuaAsset.Require names it.
        const std::string module = path.substr(15, path.size() - 15 - 8);
        // "Assets/GameRes/" is 15 characters and ".lua.txt" is 8, so
        // Assets/GameRes/Lua/game.lua.txt gives the module "Lua/game" and the record
        // resources/Lua/game.lua.json. Subfolders are kept, which stops equal file names in
        // different folders from colliding.
        const fs::path record = data.path() / "resources" / (module + ".lua.json");
        ASSERT_TRUE(fs::exists(record)) << record;
        const auto j = nlohmann::json::parse(ReadFile(record.string()));
        EXPECT_EQ(j["encode"], true);
        // The enciphered bytes are arbitrary binary, which a JSON string cannot hold, so the
        // record carries them as Base64.
        const std::string stored = Engine::Base64Decode(j["data"].get<std::string>());
        EXPECT_NE(stored, plain);
        EXPECT_EQ(XXTEA::Decrypt(stored, "story-key-12"), plain) << path;
        // The wrong key has the same 12 characters in length as the right one, so the content of
        // the key decides, not its size.
        EXPECT_NE(XXTEA::Decrypt(stored, "another key!"), plain) << "a wrong key gives no source";
    }
    // main.lua.txt and Lua/game.lua.txt are the two scripts of the sample. The count keeps the
    // loop from passing when no path took the script branch.
    EXPECT_EQ(scripts, 2);
    EXPECT_EQ(r.scriptRecords.size(), 2u);

    // Without the option no records; no key or no data folder: refused, nothing written.
    EXPECT_TRUE(Plan(src, Options::Packaged("Story", data.path())).scriptRecords.empty());
    TempDir out;
    // A download folder has no place for the records, so even a valid key is refused. The folder
    // must still be empty afterwards: the refusal has to come before the first bundle is written.
    Options download = Options::Download("Story", out.path());
    download.encipherScripts = true;
    download.scriptKey = "story-key-12";
    EXPECT_THROW(Build(src, download), PackError);
    EXPECT_TRUE(fs::is_empty(out.path()));
    // The option is still on from above and only the key is now empty. Plan itself refuses,
    // without waiting for Build.
    o.scriptKey.clear();
    EXPECT_THROW(Plan(src, o), PackError) << "no key, no enciphering";
}

// Runs the command line against a source folder on disk and tells the key's origin from which key
// deciphers main.lua.txt: the option's "cmdline-key1" or the build settings' "packaged-key".
TEST(EncipherScripts, CommandTakesTheKeyFromTheOptionOrThePackagedBuildSettings) {
    TempDir src, out, data;
    const Source sample = SampleStory();
    for (const auto& [path, bytes] : sample.files()) {
        // Parent folders must exist before a file can be written into them, and the sample nests
        // its assets several levels deep.
        fs::create_directories((src.path() / path).parent_path());
        WriteFile((src.path() / path).string(), bytes);
    }
    // The enciphered bytes of main.lua.txt's record in a packaged data folder.
    auto storedMain = [](const fs::path& dataDir) {
        const auto j = nlohmann::json::parse(ReadFile((dataDir / "resources" / "main.lua.json").string()));
        return Engine::Base64Decode(j["data"].get<std::string>());
    };
    const std::string plain = sample.files().at("Assets/GameRes/main.lua.txt");

    // One capture spans all the runs below, so the error text is searched at the end in the output
    // of the whole test.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_EQ(RunPackCommand({src.path().string(), "--name", "Story", "-o", out.path().string(), "--encipher-scripts",
                              "--script-key", "cmdline-key1"}),
              2)
        << "records belong to a packaged data folder";
    EXPECT_TRUE(fs::is_empty(out.path()));
    // The same folder, left empty by the refused run, now serves as the data folder. It has no
    // BuildSettings.json, so the key can only come from the option.
    ASSERT_EQ(RunPackCommand({src.path().string(), "--name", "Story", "--data", out.path().string(),
                              "--encipher-scripts", "--script-key", "cmdline-key1"}),
              0);
    EXPECT_EQ(XXTEA::Decrypt(storedMain(out.path()), "cmdline-key1"), plain);

    // --data: the packaged build setting is the key.
    fs::create_directories(data.path() / "resources");
    // The settings must be in place before the command runs, because this run gets no
    // --script-key.
    WriteFile((data.path() / "resources" / "BuildSettings.json").string(), R"({"ScriptKey": "packaged-key"})");
    ASSERT_EQ(
        RunPackCommand({src.path().string(), "--name", "Story", "--data", data.path().string(), "--encipher-scripts"}),
        0);
    EXPECT_EQ(XXTEA::Decrypt(storedMain(data.path()), "packaged-key"), plain);

    // No key anywhere: a usage error, nothing written.
    TempDir empty;
    EXPECT_EQ(
        RunPackCommand({src.path().string(), "--name", "Story", "--data", empty.path().string(), "--encipher-scripts"}),
        2);
    EXPECT_TRUE(fs::is_empty(empty.path()));
    // Ends the stdout capture begun above; its text is not needed.
    testing::internal::GetCapturedStdout();
    EXPECT_NE(testing::internal::GetCapturedStderr().find("--encipher-scripts needs --script-key"), std::string::npos);
}

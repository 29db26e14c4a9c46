// PlayerSettings, ManifestVersion and AssetGroup records.
#include "AssetsTestSupport.h"
#include "assets/AssetGroup.h"
#include "assets/ManifestVersion.h"
#include "assets/PlayerSettings.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace VEngine;

TEST(PlayerSettings, FreshRecordAndRoundTrip) {
    PlayerSettings fresh;
    EXPECT_TRUE(fresh.assets.empty());
    EXPECT_TRUE(fresh.manifests.empty());
    // Both flags must start as false, since a key absent from the text leaves the field at this
    // value.
    EXPECT_FALSE(fresh.offlineMode || fresh.binaryMode);

    PlayerSettings s;
    s.assets.push_back({"roles_ab", 1234});
    s.manifests = {"StoryA", "StoryB"};
    s.binaryMode = true;
    PlayerSettings back;
    // Reads into a second record, so a field lost by either the writer or the reader shows up as a
    // default here.
    ASSERT_TRUE(back.ReadJsonText(s.ToJsonText()));
    EXPECT_EQ(back.assets, s.assets);
    EXPECT_EQ(back.manifests, s.manifests);
    EXPECT_TRUE(back.binaryMode);
    EXPECT_FALSE(back.offlineMode);
}

TEST(PlayerSettings, AbsentAndNullKeysKeepDefaults) {
    PlayerSettings s;
    // A null value counts as an absent key and not as a wrong type, and an unknown key is ignored;
    // neither stops offlineMode from being read.
    ASSERT_TRUE(s.ReadJsonText(R"({"manifests": null, "offlineMode": true, "other": 1})"));
    EXPECT_TRUE(s.manifests.empty());
    EXPECT_TRUE(s.offlineMode);
}

TEST(PlayerSettings, BadInputReportsAnErrorNamingTheKey) {
    // Pairs each text with a fragment of the expected message. For a wrong type the fragment names
    // both the key and the type found, which is what someone editing the file needs.
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"", "not valid JSON"},
        {"[1]", "must be a JSON object"},
        {R"({"manifests": "a"})", "\"manifests\" has the wrong type (string)"},
        {R"({"binaryMode": 3})", "\"binaryMode\" has the wrong type (number)"},
        {R"({"offlineMode": "yes"})", "\"offlineMode\" has the wrong type (string)"},
        {R"({"assets": [1]})", "\"assets\""},
        {R"({"assets": [{"offset": -4}]})", ""},
    };
    for (const auto& [text, want] : cases) {
        PlayerSettings s;
        std::string error;
        EXPECT_FALSE(s.ReadJsonText(text, &error)) << text;
        EXPECT_FALSE(error.empty()) << text;
        EXPECT_NE(error.find(want), std::string::npos) << text << ": " << error;
    }
}

TEST(ManifestVersion, LoadsFreshFilledOrDeletes) {
    AssetsTest::TempDir dir;
    AssetsTest::LogCapture log;
    // A missing file is an ordinary case and gives a zeroed record. The error count checked
    // further down covers this load too, so it must not log an error.
    const ManifestVersion missing = ManifestVersion::Load(dir.File("none.version"));
    EXPECT_EQ(missing.version, 0);
    EXPECT_EQ(missing.crc, 0u);

    // The values sit at the edges of their types: the largest 32-bit crc and a size of 2^40, which
    // would be lost if it passed through a 32-bit integer.
    ManifestVersion v{0xFFFFFFFFu, 1LL << 40, 17, "1.0.3"};
    AssetsTest::WriteFile(dir.File("ok.version"), v.ToJson());
    const ManifestVersion read = ManifestVersion::Load(dir.File("ok.version"));
    EXPECT_EQ(read.crc, v.crc);
    EXPECT_EQ(read.size, v.size);
    EXPECT_EQ(read.version, 17);
    EXPECT_EQ(read.appVersion, "1.0.3");
    EXPECT_EQ(log.Count(Engine::LogType::Error), 0) << "no error for a good record";

    // Filled in declaration order up to the bad key, then the file goes.
    AssetsTest::WriteFile(dir.File("bad.version"), R"({"crc": 5, "size": "big", "version": 3})");
    // crc is stored, the string in size stops the read, and version is never reached, so it stays
    // 0 although the text says 3. A result from a bad file can therefore be half filled.
    const ManifestVersion partial = ManifestVersion::Load(dir.File("bad.version"));
    EXPECT_EQ(partial.crc, 5u);
    EXPECT_EQ(partial.version, 0);
    EXPECT_FALSE(std::filesystem::exists(dir.File("bad.version")));
    // Text that is not JSON, a floating-point crc, a negative one, a version of 2^32 that is too
    // large for its field, and a root that is not an object. Each must leave crc at 0 and remove
    // the file.
    for (const char* junk : {"not json", R"({"crc": 3.4e21})", R"({"crc": -1})", R"({"version": 4294967296})", "[]"}) {
        AssetsTest::WriteFile(dir.File("junk.version"), junk);
        EXPECT_EQ(ManifestVersion::Load(dir.File("junk.version")).crc, 0u) << junk;
        EXPECT_FALSE(std::filesystem::exists(dir.File("junk.version"))) << junk;
    }
    // One error from the half-filled record and five from the junk texts make six.
    EXPECT_EQ(log.Count(Engine::LogType::Error, "ManifestVersion.Load"), 6);
}

TEST(AssetGroup, Json) {
    AssetGroup g{"line one\nline two", {"Assets/GameRes/a.txt"}};
    nlohmann::json j = g;
    AssetGroup back = j.get<AssetGroup>();
    EXPECT_EQ(back.notes, g.notes);
    EXPECT_EQ(back.assets, g.assets);
    // An object without keys converts to a default group instead of throwing.
    EXPECT_TRUE(nlohmann::json::object().get<AssetGroup>().assets.empty());
}

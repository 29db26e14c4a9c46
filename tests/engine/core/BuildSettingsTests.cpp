// Build settings: packaged values, kinds, and run-time overrides.
#include "engine/core/BuildSettings.h"
#include "support/EngineFixture.h"

#include <fstream>

using namespace Engine;
using Parlor::Testing::EngineFixture;

namespace {
using BuildSettingsTest = EngineFixture;
}

// Writes a settings record into the resources folder and reads it through BuildSettings, with
// fallbacks and run-time overrides. Reset() follows each write, so the values read afterwards come
// from the new file.
TEST_F(BuildSettingsTest, PackagedValuesOverridesAndFallbacks) {
    std::ofstream(data() / "resources" / "BuildSettings.json")
        << R"({"enableLog": true, "bridgeClass": "com.example.Bridge", "port": 8080, "broken": "maybe"})";
    BuildSettings::Reset();
    EXPECT_TRUE(BuildSettings::GetBool("enableLog"));
    EXPECT_EQ(BuildSettings::GetString("bridgeClass"), "com.example.Bridge");
    EXPECT_EQ(BuildSettings::GetInt("port"), 8080);
    // The fallback is true so that a "maybe" read as false would show.
    EXPECT_TRUE(BuildSettings::GetBool("broken", true)) << "an unreadable bool keeps the fallback";
    EXPECT_EQ(BuildSettings::GetString("missing", "dflt"), "dflt");
    BuildSettings::Set("enableLog", "false");
    // Override and fallback disagree, so false can only come from the override.
    EXPECT_FALSE(BuildSettings::GetBool("enableLog", true));
    // Drops the override; the packaged true shows again.
    BuildSettings::Reset();
    EXPECT_TRUE(BuildSettings::GetBool("enableLog"));
}

TEST_F(BuildSettingsTest, AMalformedRecordReadsAsEmpty) {
    std::ofstream(data() / "resources" / "BuildSettings.json") << "[1, 2";
    BuildSettings::Reset();
    EXPECT_FALSE(BuildSettings::Has("anything"));
    EXPECT_TRUE(log.Contains("not valid JSON"));
}

/*
 * Checks byte-size formatting, CRC-32 checksums and platform names, each with fixed inputs against
 * known results. The checksum test takes its expected value from zlib.
 */
#include "AssetsTestSupport.h"
#include "assets/Utility.h"

#include <gtest/gtest.h>
#include <zlib.h>

using VEngine::Utility;

TEST(Utility, FormatBytes) {
    // Units step by 1024 and values are rounded to two decimals without trailing zeros: 5000000000
    // / 2^30 is 4.6566, shown as 4.66 GB. The unit is picked before rounding, so one byte under 1
    // GB reads 1024 MB. Negative sizes give 0 B.
    const std::pair<int64_t, const char*> cases[] = {
        {0, "0 B"},
        {1, "1 B"},
        {1023, "1023 B"},
        {1024, "1 KB"},
        {1536, "1.5 KB"},
        {1048576, "1 MB"},
        {(1 << 30) - 1, "1024 MB"},
        {1 << 30, "1 GB"},
        {5000000000, "4.66 GB"},
        {-1, "0 B"},
        {INT64_MIN, "0 B"},
    };
    for (auto& [bytes, text] : cases) EXPECT_EQ(Utility::FormatBytes(bytes), text) << bytes;
}

TEST(Utility, ComputeCRC32OfFilesAndStreams) {
    AssetsTest::TempDir dir;
    // A missing file gives 0, the same as the empty file below, so 0 alone does not tell them
    // apart.
    EXPECT_EQ(Utility::ComputeCRC32(dir.File("missing")), 0u);
    const std::string bytes(100000, '\x5a');
    AssetsTest::WriteFile(dir.File("f"), bytes);
    const uint32_t expected = crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), uInt(bytes.size()));
    EXPECT_EQ(Utility::ComputeCRC32(dir.File("f")), expected);
    std::istringstream stream(bytes);
    EXPECT_EQ(Utility::ComputeCRC32(stream), expected);
    AssetsTest::WriteFile(dir.File("empty"), "");
    EXPECT_EQ(Utility::ComputeCRC32(dir.File("empty")), 0u);
}

TEST(Utility, PlatformNames) {
    using P = Engine::RuntimePlatform;
    EXPECT_EQ(Utility::GetPlatformName(P::Android), "Android");
    EXPECT_EQ(Utility::GetPlatformName(P::WindowsPlayer), "Windows");
    EXPECT_EQ(Utility::GetPlatformName(P::IPhonePlayer), "iOS");
    // The Windows editor does not count as Windows here; only the player does.
    for (P other : {P::WindowsEditor, P::OSXEditor, P::OSXPlayer, P::LinuxPlayer, P::LinuxEditor})
        EXPECT_EQ(Utility::GetPlatformName(other), Utility::unsupportedPlatform);
}

// The packaged-file reader: relative paths inside the packaged data folder only.
#include "engine/content/PackagedFiles.h"
#include "support/EngineFixture.h"

#include <fstream>
#include <vector>

using namespace Engine;
using Parlor::Testing::EngineFixture;

namespace {
// Writes files into the fixture's data folder and reads them back through PackagedFiles as text,
// bytes and a stream, then tries paths that lead elsewhere.
class Packaged : public EngineFixture {};
} // namespace

TEST_F(Packaged, ReadsFilesOfTheDataFolder) {
    std::filesystem::create_directories(data() / "bundles");
    // The stream is a temporary, closed at the end of the statement, so the bytes are on disk
    // before the first check.
    std::ofstream(data() / "bundles" / "Story.json", std::ios::binary) << "\xEF\xBB\xBF{\"a\": 1}";
    EXPECT_TRUE(PackagedFiles::Exists("bundles/Story.json"));
    EXPECT_FALSE(PackagedFiles::Exists("bundles/Other.json"));
    EXPECT_FALSE(PackagedFiles::Exists("bundles")) << "a folder is not a file";
    EXPECT_EQ(PackagedFiles::ReadAllText("bundles/Story.json"), "{\"a\": 1}") << "the byte order mark is dropped";
    // Three bytes of mark plus eight of text: only the text reader drops the mark, and the stream
    // below starts with it too.
    EXPECT_EQ(PackagedFiles::ReadAllBytes("bundles/Story.json")->size(), 11u);
    std::ifstream in = PackagedFiles::OpenRead("bundles/Story.json");
    ASSERT_TRUE(in.is_open());
    EXPECT_EQ(in.get(), 0xEF);
    EXPECT_FALSE(PackagedFiles::ReadAllText("bundles/Other.json"));
    EXPECT_FALSE(PackagedFiles::OpenRead("bundles/Other.json").is_open());
}

TEST_F(Packaged, RefusesPathsThatLeaveTheFolder) {
    std::ofstream(temp / "outside.txt") << "secret";
    // outside.txt really exists, so its refusal comes from the path and not from a missing file.
    // Backslashes count as separators here, although Linux allows them in names.
    for (const std::string& bad :
         std::vector<std::string>{"", "../outside.txt", "bundles/../../outside.txt", "/etc/passwd",
                                  (temp / "outside.txt").string(), "..", "a\\..\\..\\outside.txt"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(PackagedFiles::IsSafe(bad));
        EXPECT_FALSE(PackagedFiles::Exists(bad));
        EXPECT_FALSE(PackagedFiles::ReadAllText(bad));
        EXPECT_EQ(PackagedFiles::FullPath(bad), "");
    }
    EXPECT_TRUE(PackagedFiles::IsSafe("bundles/a..b.json")) << "dots inside a name are fine";
}

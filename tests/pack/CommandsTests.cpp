// The pack and inspect commands end to end on real folders.
#include "PackSupport.h"
#include "pack/Commands.h"
#include "pack/ManifestWriter.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;
using namespace Parlor::Pack;
using namespace PackTest;

namespace {

// Puts the in-memory sample on disk, since the commands take folders. The parent folder has to
// exist before each file is written.
void WriteSource(const fs::path& root) {
    const Parlor::Pack::Source sample = SampleStory();
    for (const auto& [path, bytes] : sample.files()) {
        fs::create_directories((root / path).parent_path());
        WriteFile((root / path).string(), bytes);
    }
}

void Corrupt(const fs::path& file, size_t at) {
    std::string bytes = ReadFile(file.string());
    // XOR with 0x55 changes the byte whatever it was, 0x00 to 0x55 for example, and keeps the file
    // size, so a size check alone cannot notice.
    bytes[at] = char(bytes[at] ^ 0x55);
    WriteFile(file.string(), bytes);
}

} // namespace

TEST(Commands, UsageAndHelp) {
    testing::internal::CaptureStdout();
    EXPECT_EQ(RunPackCommand({"--help"}), 0);
    EXPECT_EQ(RunInspectCommand({"--help"}), 0);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("usage: parlor inspect"), std::string::npos);
    // In order: nothing at all, a source alone, no output, both -o and --data, an option without
    // its value, a bad version, a bad script type, an unknown option, a second source.
    const std::vector<std::vector<std::string>> badPack = {
        {},
        {"src"},
        {"src", "--name", "S"},
        {"src", "--name", "S", "-o", "a", "--data", "b"},
        {"src", "--name"},
        {"src", "--name", "S", "-o", "a", "--version", "x1"},
        {"src", "--name", "S", "-o", "a", "--script-type", "py"},
        {"src", "--name", "S", "-o", "a", "--frobnicate"},
        {"src", "other", "--name", "S", "-o", "a"},
    };
    for (const auto& args : badPack) {
        testing::internal::CaptureStderr();
        // 2 means the arguments were not accepted; 1 is kept for a run that started and failed.
        EXPECT_EQ(RunPackCommand(args), 2) << testing::PrintToString(args);
        EXPECT_NE(testing::internal::GetCapturedStderr().find("usage: parlor pack"), std::string::npos);
    }
    testing::internal::CaptureStderr();
    EXPECT_EQ(RunInspectCommand({}), 2);
    EXPECT_EQ(RunInspectCommand({"a.json", "--fast"}), 2);
    testing::internal::GetCapturedStderr();
}

TEST(Commands, PackThenInspectVerifiesBothForms) {
    TempDir src, out;
    WriteSource(src.path());
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    ASSERT_EQ(RunPackCommand({src.path().string(), "--name", "Story", "-o", out.path().string(), "--text", "--binary",
                              "--version", "3", "--original", "Base", "--script-type", "ts"}),
              0);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("pack: [5/5]"), std::string::npos);
    testing::internal::GetCapturedStdout();

    // Both forms must describe the same package, so one set of expectations serves for the text
    // manifest and for the container.
    for (const char* file : {"Story.json", "Story.bundle"}) {
        testing::internal::CaptureStdout();
        EXPECT_EQ(RunInspectCommand({(out.path() / file).string(), "--verify"}), 0) << file;
        const std::string text = testing::internal::GetCapturedStdout();
        EXPECT_NE(text.find("originalName: Base"), std::string::npos);
        EXPECT_NE(text.find("scriptType: 1 (TypeScript)"), std::string::npos);
        EXPECT_NE(text.find("      Assets/GameRes/Roles/hero.gltf"), std::string::npos);
        EXPECT_NE(text.find("dependencies: 0 (common) 4 (textures)"), std::string::npos);
        EXPECT_NE(text.find("verify: all 5 bundles ok"), std::string::npos) << text;
    }

    // A flipped byte in a bundle fails the check for that bundle only.
    fs::path roles;
    // The file name goes on after "roles_" with a part not known here, so it is found by its
    // start; rfind with position 0 tests just that.
    for (const auto& e : fs::directory_iterator(out.path()))
        if (e.path().filename().string().rfind("roles_", 0) == 0) roles = e.path();
    Corrupt(roles, 40);
    // The container holds its own copy of the bundle data, so it needs a flip of its own. Byte 10
    // falls into one bundle, which keeps the count at 1 of 5.
    Corrupt(out.path() / "Story.bundle", 10);
    for (const char* file : {"Story.json", "Story.bundle"}) {
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        EXPECT_EQ(RunInspectCommand({(out.path() / file).string(), "--verify"}), 1);
        testing::internal::GetCapturedStdout();
        EXPECT_NE(testing::internal::GetCapturedStderr().find("1 of 5 bundles failed"), std::string::npos) << file;
    }
}

TEST(Commands, InspectRejectsUnreadableInputAndForeignNames) {
    TempDir dir;
    WriteFile(dir.File("bad.bundle"), "short");
    WriteFile(dir.File("evil.json"), R"({"bundles": [{"name": "x", "nameWithAppendHash": "../x_1", "size": 1}]})");
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_EQ(RunInspectCommand({dir.File("bad.bundle")}), 1);
    EXPECT_EQ(RunInspectCommand({dir.File("missing.json")}), 1);
    // Listing succeeds although no bundle file exists. With --verify the name has to become a
    // path, and "../x_1" is refused for its folder part.
    EXPECT_EQ(RunInspectCommand({dir.File("evil.json")}), 0);
    EXPECT_EQ(RunInspectCommand({dir.File("evil.json"), "--verify"}), 1);
    testing::internal::GetCapturedStdout();
    // Holds the output of all four calls, so each message is searched for in the whole text.
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("too short"), std::string::npos);
    EXPECT_NE(err.find("not a plain file name"), std::string::npos);
}

TEST(Commands, PackReportsBadSource) {
    TempDir dir;
    testing::internal::CaptureStderr();
    // The arguments are in order, so a missing folder gives 1, not the 2 of a usage error.
    EXPECT_EQ(RunPackCommand({dir.File("nowhere"), "--name", "S", "-o", dir.File("out")}), 1);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("has no Assets/GameRes folder"), std::string::npos);
}

TEST(Commands, VerifyRefusesWhatTheLoaderRefuses) {
    TempDir out;
    Options o = Options::Download("Story", out.path());
    o.text = o.binary = true;
    Result r = Build(SampleStory(), o);
    // A dependency index outside the bundle list, in both forms.
    auto& roles = *(*r.manifest.bundles)[1];
    roles.dependencies.push_back(int32_t(r.manifest.bundles->size()));
    WriteFile((out.path() / "Story.json").string(), WriteTextManifest(r.manifest));
    std::string data;
    for (auto& b : r.bundles) data += b.bytes();
    WriteFile((out.path() / "Story.bundle").string(), WriteContainer(data, r.manifest));
    for (const char* file : {"Story.json", "Story.bundle"}) {
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        EXPECT_EQ(RunInspectCommand({(out.path() / file).string(), "--verify"}), 1) << file;
        testing::internal::GetCapturedStdout();
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find("verify: " + roles.name + " FAILED: dependency 5 is outside the bundle list (0..4)"),
                  std::string::npos)
            << file << ": " << err;
        EXPECT_NE(err.find("1 of 5 bundles failed"), std::string::npos) << err;
    }
}

// The manifest loadable and the three version operations.
#include "VersionsSupport.h"

#include "assets/PlayerSettings.h"

#include <gtest/gtest.h>

#include <fstream>

namespace VersionsTest {
namespace {

// Runs initialise, update and clear against real files. A typical case packs a sample story into
// the data or download folder, picks story and mode with Configure, starts an operation and steps
// frames until isDone. Initialise registers the packaged manifest by itself, while an update
// registers its manifest only when Override is called, with Dispose after it. Settings, factory,
// path functions and the manifest list are static members of Versions, so a test that loops over
// both forms has to reset them between rounds.
class OperationsTest : public VersionsFixture {
protected:
    // Parent folders are made first because ofstream doesn't create them, and binary mode keeps
    // the bytes as given on every platform.
    void WriteText(const fs::path& p, const std::string& text) {
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << text;
    }
};

TEST_F(OperationsTest, InitialisationRegistersTheBuiltinManifestInBothForms) {
    for (bool binary : {false, true}) {
        // The second round must not see the manifest the text round registered, or the size check
        // below would prove nothing.
        ResetVersionSystem();
        auto r = PackBuiltin(SampleStory(), "Story", binary);
        Configure("Story", binary);
        auto op = Versions::InitializeAsync();
        // A started load is still pending when the call returns; only stepped frames bring it to
        // an end.
        EXPECT_EQ(op->status, OperationStatus::Processing);
        ASSERT_TRUE(FrameUntil([&] { return op->isDone(); }, 10));
        EXPECT_EQ(op->status, OperationStatus::Success) << op->error;
        ASSERT_EQ(Versions::Manifests.size(), 1u);
        EXPECT_EQ(Versions::ManifestsVersion(), "1");
        EXPECT_TRUE(Versions::Contains("Assets/GameRes/Lua/main.lua.txt"));
        // The built-in table holds every bundle with its container offset.
        ASSERT_EQ(Versions::builtinAssets.size(), r.manifest.bundles->size());
        // Binary bundles sit inside one container, so each has its own offset there; text mode has
        // a file per bundle, each read from 0.
        for (auto& b : *r.manifest.bundles)
            EXPECT_EQ(Versions::builtinAssets.at(b->nameWithAppendHash).offset, binary ? b->offset : 0u);
        // The count drops to zero on completion, but the loadable is swept only in the next step.
        // Lookups go through the registered manifest, so they still work after the sweep.
        EXPECT_EQ(op->manifestAsset->reference.count, 0) << "the operation gave its manifest loadable back";
        Step();
        EXPECT_EQ(op->manifestAsset->status, LoadableStatus::Unloaded) << "swept";
        EXPECT_TRUE(Versions::Contains("Assets/GameRes/Lua/main.lua.txt")) << "the manifest stays registered";
    }
}

TEST_F(OperationsTest, InitialisationNeedsThePackagedFileOfTheMode) {
    PackBuiltin(SampleStory(), "Story", false);
    // The pack is in text form but binary mode is asked for, so the check looks for Story.bundle
    // and fails inside the call, before a frame has run.
    Configure("Story", true);
    auto op = Versions::InitializeAsync();
    EXPECT_EQ(op->status, OperationStatus::Failed);
    EXPECT_EQ(op->error, Versions::GetPlayerDataPath("Story") + ".bundle is not found");
    Step();
    EXPECT_EQ(log.Count("Unable to complete InitializeVersions with error: " + op->error), 1);

    ResetVersionSystem();
    // Story.json from the first half would satisfy the text mode check, so the old pack has to go
    // before the opposite mismatch is set up.
    fs::remove_all(data() / "bundles");
    fs::remove(data() / "resources" / "PlayerSettings.json");
    PackBuiltin(SampleStory(), "Story", true);
    Configure("Story", false);
    auto text = Versions::InitializeAsync();
    EXPECT_EQ(text->error, Versions::GetPlayerDataPath("Story") + ".json is not found");
}

TEST_F(OperationsTest, SimulationModePassesTheFileCheckAndTheReadErrorEndsTheLoad) {
    // The settings name Story but no manifest file is written. Simulation mode lets the operation
    // start anyway, so the failure has to come from the load itself, some frames later.
    WriteText(data() / "resources" / "PlayerSettings.json", R"({"manifests": ["Story"]})");
    Configure("Story", false);
    Versions::SimulationMode = true;
    auto op = Versions::InitializeAsync();
    EXPECT_EQ(op->status, OperationStatus::Processing);
    ASSERT_TRUE(FrameUntil([&] { return op->isDone(); }, 10)) << "a missing manifest must still end the load";
    EXPECT_EQ(op->status, OperationStatus::Failed);
    EXPECT_FALSE(op->error.empty());
    EXPECT_EQ(op->manifestAsset->reference.count, 0) << "given back at failure";
    EXPECT_EQ(op->manifestAsset->error, op->error);
}

TEST_F(OperationsTest, AMalformedManifestFailsWithTheReadersText) {
    WriteText(data() / "resources" / "PlayerSettings.json", R"({"manifests": ["Story"]})");
    // The file exists, so the existence check passes and the error can only come from parsing.
    WriteText(data() / "bundles" / "Story.json", "{ not json");
    Configure("Story", false);
    auto op = Versions::InitializeAsync();
    ASSERT_TRUE(FrameUntil([&] { return op->isDone(); }, 10));
    EXPECT_EQ(op->status, OperationStatus::Failed);
    EXPECT_EQ(log.Count("Unable to load ManifestAsset"), 1);
    EXPECT_TRUE(Versions::Manifests.empty());
}

TEST_F(OperationsTest, NoManifestOfTheStoryInTheSettingsFailsNamingIt) {
    PackBuiltin(SampleStory(), "Other", false);
    // Written by hand so the file check passes; what fails is finding Story in settings that were
    // packed for Other. That happens before a manifest loadable is made, hence the null
    // manifestAsset.
    WriteText(data() / "bundles" / "Story.json", R"({"bundles": []})");
    Configure("Story", false);
    auto op = Versions::InitializeAsync();
    EXPECT_EQ(op->status, OperationStatus::Failed);
    EXPECT_NE(op->error.find("Story"), std::string::npos) << op->error;
    EXPECT_EQ(op->manifestAsset, nullptr);
}

// Scripts may replace the manifest factory; a bad one must end the operations, not hang or crash them.
TEST_F(OperationsTest, AManifestFactoryThatThrowsOrGivesNothingFailsTheOperations) {
    // Each row pairs a factory with the text its failure must contain: the first throws, the
    // second returns a null pointer.
    const std::pair<Versions::ManifestFactory, const char*> cases[] = {
        {[](const std::string&, bool) -> std::shared_ptr<ManifestAsset> { throw std::runtime_error("factory failed"); },
         "factory failed"},
        {[](const std::string&, bool) { return std::shared_ptr<ManifestAsset>(); }, "gave no loadable for Story"},
    };
    // Both packs are present so that neither operation can fail on a missing file and the factory
    // is the sole cause.
    PackBuiltin(SampleStory(), "Story", false);
    PackDownload(SampleStory(), "Story", false);
    for (auto& [factory, text] : cases) {
        Configure("Story", false);
        Versions::FuncCreateManifest = factory;
        std::shared_ptr<InitializeVersions> init;
        ASSERT_NO_THROW(init = Versions::InitializeAsync());
        std::shared_ptr<UpdateVersions> update;
        ASSERT_NO_THROW(update = Versions::UpdateAsync());
        // Base pointers let one loop check both operation types; init and update keep the objects
        // alive meanwhile.
        for (Operation* op : {static_cast<Operation*>(init.get()), static_cast<Operation*>(update.get())}) {
            EXPECT_EQ(op->status, OperationStatus::Failed) << text;
            EXPECT_NE(op->error.find(text), std::string::npos) << op->error;
        }
        // Callers may run Override and Dispose without looking at the status, so on a failed
        // update they must neither crash nor register anything.
        update->Override();
        update->Dispose();
        EXPECT_TRUE(Versions::Manifests.empty());
        Step();
        EXPECT_TRUE(Operation::Processing().empty()) << "both were completed";
    }
}

TEST_F(OperationsTest, OriginalNameBecomesTheStoryNameAndPicksThePackagedContainer) {
    PackBuiltin(SampleStory(), "Story", true, "Base");
    // Once the manifest is read the story name is Base, and bundles are then opened from
    // Base.bundle. Without this copy the asset load below would have no container to read.
    fs::copy_file(data() / "bundles" / "Story.bundle", data() / "bundles" / "Base.bundle");
    Configure("Story", true);
    ASSERT_TRUE(Initialize());
    EXPECT_EQ(Versions::StoryName, "Base");
    auto a = Asset::Load<Engine::TextAsset>("Assets/GameRes/Lua/main.lua.txt");
    EXPECT_TRUE(a->error.empty()) << a->error;
    EXPECT_EQ(Versions::BundleWithPathOrUrLs.at(Versions::GetBundle("lua")->nameWithAppendHash),
              Versions::GetPlayerDataPath("Base.bundle"));
}

TEST_F(OperationsTest, TwoInitialisationsOverrideTheSameManifestInPlace) {
    // BuiltinSample has already initialised once, so the explicit call is the second; a manifest
    // that was appended instead of overridden would make the size 2.
    BuiltinSample();
    ASSERT_TRUE(Initialize());
    EXPECT_EQ(Versions::Manifests.size(), 1u);
}

TEST_F(OperationsTest, UpdateRegistersTheDownloadedManifestAfterTheBuiltinOne) {
    for (bool binary : {false, true}) {
        ResetVersionSystem();
        // Files of the text round must not remain beside those of the binary round.
        fs::remove_all(data() / "bundles");
        fs::remove_all(download());
        BuiltinSample(binary);
        Parlor::Pack::Source extra;
        extra.Add("Assets/GameRes/Extra/new.txt", "downloaded");
        // This path is also in the built-in sample, with other content, which shows which manifest
        // is asked first.
        extra.Add("Assets/GameRes/Lua/main.lua.txt", "shadowed");
        // Downloaded content names the packaged story whose bundles it shares.
        PackDownload(extra, "Dl", binary, 7, "Story");
        // Update reads the story named by CurStory, here Dl, while the built-in manifest stays
        // registered as Story.
        Versions::CurStory = "Dl";
        auto op = Versions::UpdateAsync();
        ASSERT_TRUE(FrameUntil([&] { return op->isDone(); }, 10));
        ASSERT_EQ(op->status, OperationStatus::Success) << op->error;
        EXPECT_EQ(op->version(), "7");
        EXPECT_EQ(Versions::Manifests.size(), 1u) << "registered only by Override";
        op->Override();
        op->Dispose();
        // Versions are joined in registration order: built-in 1, then downloaded 7, gives 1.7.
        EXPECT_EQ(Versions::ManifestsVersion(), "1.7");
        EXPECT_EQ(Versions::StoryName, "Story") << "the last manifest read names the packaged story";
        auto extraAsset = Asset::Load<Engine::TextAsset>("Assets/GameRes/Extra/new.txt");
        ASSERT_NE(extraAsset->Get<Engine::TextAsset>(), nullptr) << extraAsset->error;
        EXPECT_EQ(extraAsset->Get<Engine::TextAsset>()->text(), "downloaded");
        auto shadowed = Asset::Load<Engine::TextAsset>("Assets/GameRes/Lua/main.lua.txt");
        ASSERT_NE(shadowed->Get<Engine::TextAsset>(), nullptr) << shadowed->error;
        EXPECT_NE(shadowed->Get<Engine::TextAsset>()->text(), "shadowed") << "the built-in manifest answers first";
    }
}

TEST_F(OperationsTest, ADownloadedManifestOfTheSameNameTakesOverTheBuiltinOne) {
    BuiltinSample();
    Parlor::Pack::Source newer = SampleStory();
    newer.Add("Assets/GameRes/Lua/main.lua.txt", "return 'newer'");
    // The download has the name of the built-in manifest, so Override replaces that entry: one
    // manifest remains and the version reads 5, not 1.5.
    PackDownload(newer, "Story", false, 5);
    auto op = Versions::UpdateAsync();
    ASSERT_TRUE(FrameUntil([&] { return op->isDone(); }, 10));
    op->Override();
    op->Dispose();
    EXPECT_EQ(Versions::Manifests.size(), 1u);
    EXPECT_EQ(Versions::ManifestsVersion(), "5");
    auto a = Asset::Load<Engine::TextAsset>("Assets/GameRes/Lua/main.lua.txt");
    ASSERT_NE(a->Get<Engine::TextAsset>(), nullptr) << a->error;
    EXPECT_EQ(a->Get<Engine::TextAsset>()->text(), "return 'newer'") << "the new lua bundle is downloaded";
}

// Scripts may set both functions; one that throws must not break a manifest read.
TEST_F(OperationsTest, ThrowingPathFunctionsAreLoggedAndTheManifestsStillLoad) {
    // Maps a path to its last part, so Assets/GameRes/Scenes/Side.gltf gets the alias Side.gltf.
    // It throws for one path only, to show that the paths read after it still get their aliases.
    Versions::customLoadPath = [](const std::string& p) -> std::string {
        if (p.find("game.lua") != std::string::npos) throw std::runtime_error("alias function failed");
        return p.substr(p.find_last_of('/') + 1);
    };
    Versions::CustomDownloadURL = [](const std::string&) -> std::string { throw std::runtime_error("url failed"); };
    BuiltinSample();
    EXPECT_TRUE(Versions::Contains("Assets/GameRes/Lua/game.lua.txt")) << "every path after the throw is read";
    EXPECT_TRUE(Versions::Contains("Assets/GameRes/Scenes/Side.gltf"));
    std::string alias = "Side.gltf";
    // The argument is rewritten in place, from alias to full path.
    Versions::GetActualPath(alias);
    EXPECT_EQ(alias, "Assets/GameRes/Scenes/Side.gltf");
    EXPECT_EQ(log.Count("alias function failed"), 1);

    PackDownload(SampleStory(), "Dl", false);
    Versions::CurStory = "Dl";
    std::shared_ptr<UpdateVersions> op;
    ASSERT_NO_THROW(op = Versions::UpdateAsync());
    ASSERT_TRUE(FrameUntil([&] { return op->isDone(); }, 10));
    EXPECT_EQ(op->status, OperationStatus::Success) << op->error;
    EXPECT_EQ(op->manifestAsset->pathOrURL, Versions::LocalProtocol + Versions::GetDownloadDataPath("Dl"))
        << "the local URL serves";
    EXPECT_GE(log.Count("url failed"), 1);
}

TEST_F(OperationsTest, UpdateIsOfflineOrNeedsTheDownloadedFile) {
    Configure("Story", false);
    Versions::InitializeOnLoad();
    Versions::OfflineMode = true;
    auto offline = Versions::UpdateAsync();
    // Offline, an update succeeds within the call although nothing was downloaded, and Override
    // then has nothing to register.
    EXPECT_EQ(offline->status, OperationStatus::Success);
    offline->Override();
    offline->Dispose();
    EXPECT_TRUE(Versions::Manifests.empty());

    Versions::OfflineMode = false;
    auto missing = Versions::UpdateAsync();
    EXPECT_EQ(missing->error, Versions::GetDownloadDataPath("Story") + ".json is not found");
    missing->Override(); // a failed update registers nothing
    missing->Dispose();
    EXPECT_TRUE(Versions::Manifests.empty());
    Versions::BinaryMode = true;
    EXPECT_EQ(Versions::UpdateAsync()->error, Versions::GetDownloadDataPath("Story") + ".bundle is not found");
    // A name that would lead out of the download folder gets its own error instead of the not
    // found one.
    Versions::CurStory = "../Story";
    EXPECT_NE(Versions::UpdateAsync()->error.find("Invalid file name '../Story'"), std::string::npos);
}

TEST_F(OperationsTest, ClearKeepsWhatTheManifestsUseAndDeletesTheRest) {
    BuiltinSample();
    // No update runs here, so only the built-in manifest is registered. The downloaded bundles
    // survive because it names the same files, both packs being made from one sample.
    auto r = PackDownload(SampleStory(), "Story", false);
    const fs::path dl = download();
    WriteText(dl / "Story.version", "{}");
    WriteText(dl / "stale_0123", "old");
    WriteText(dl / "sub" / "inner.txt", "kept: not searched");
    // A clear that followed this link would reach the packaged files, which the check on
    // Story.json under data would reveal.
    fs::create_directory_symlink(data(), dl / "link-to-data");
    auto op = Versions::ClearAsync();
    // Counted are stale_0123 and Story.json. The version file, the subfolder, the link and the
    // bundles in use are left out.
    EXPECT_EQ(op->count, 2) << "the stale file and the downloaded text manifest itself";
    ASSERT_TRUE(FrameUntil([&] { return op->isDone(); }, 10));
    EXPECT_EQ(op->status, OperationStatus::Success);
    EXPECT_FLOAT_EQ(op->progress, 1.0f);
    EXPECT_FALSE(fs::exists(dl / "stale_0123"));
    EXPECT_FALSE(fs::exists(dl / "Story.json"));
    EXPECT_TRUE(fs::exists(dl / "Story.version"));
    EXPECT_TRUE(fs::exists(dl / "sub" / "inner.txt"));
    EXPECT_TRUE(fs::exists(data() / "bundles" / "Story.json")) << "nothing behind a link is touched";
    for (auto& b : *r.manifest.bundles) EXPECT_TRUE(fs::exists(dl / b->nameWithAppendHash)) << b->name;
}

TEST_F(OperationsTest, ClearWithNothingToDeleteFinishesAtOnce) {
    Configure("Story", false);
    Versions::InitializeOnLoad();
    auto op = Versions::ClearAsync();
    // With a count of zero, progress must still end at 1 and not at the result of a division by
    // zero.
    EXPECT_EQ(op->count, 0);
    Step();
    EXPECT_EQ(op->status, OperationStatus::Success);
    EXPECT_FLOAT_EQ(op->progress, 1.0f);
}

TEST_F(OperationsTest, ClearOfManyFilesSpreadsOverFramesWithinTheBudget) {
    Configure("Story", false);
    Versions::InitializeOnLoad();
    const int files = 4000;
    // Names run from 100000 to 103999. No manifest is registered, so nothing protects them and the
    // count equals the number of files.
    for (int i = 0; i < files; ++i) std::ofstream(download() / std::to_string(100000 + i)) << "x";
    auto op = Versions::ClearAsync();
    ASSERT_EQ(op->count, files);
    // Real time must pass while files are deleted: thousands of deletes outlast 10 ms.
    Engine::Time::UseRealClock();
    int frames = 0;
    float last = 0;
    // The frame cap ends the loop if the operation never finishes; the status check after it then
    // fails instead of the test hanging.
    while (!op->isDone() && frames < 10000) {
        Step();
        ++frames;
        EXPECT_GE(op->progress, last);
        last = op->progress;
    }
    EXPECT_EQ(op->status, OperationStatus::Success);
    EXPECT_GT(frames, 1) << "the budget stopped the deletes at least once";
    EXPECT_TRUE(fs::is_empty(download()));
}

} // namespace
} // namespace VersionsTest

// Raw bundle files copied into the download folder, and instantiation of templates.
#include "VersionsSupport.h"

#include "assets/Utility.h"
#include "engine/core/GameObject.h"

#include <gtest/gtest.h>

#include <fstream>

namespace VersionsTest {
namespace {

class RawAssetTest : public VersionsFixture {
protected:
    // The empty braces are the end iterator, so the whole file is read. A file that cannot be
    // opened gives an empty string.
    std::string Read(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
};

TEST_F(RawAssetTest, ABuiltinBundleFileIsCopiedAndAnIntactCopyIsKept) {
    BuiltinSample();
    auto info = Versions::GetBundle("lua");
    const fs::path source = data() / "bundles" / info->nameWithAppendHash;
    const fs::path target = download() / info->nameWithAppendHash;
    int calls = 0;
    auto raw = RawAsset::LoadAsync("lua");
    raw->completed.Add([&](RawAsset&) { ++calls; });
    // The call only prepares the work; whether a copy exists and is intact is decided in a later
    // step.
    EXPECT_EQ(raw->status, LoadableStatus::CheckVersion);
    // The copy keeps the bundle's hashed file name, which is also how later tests find it in the
    // download folder.
    EXPECT_EQ(raw->savePath, target.string());
    ASSERT_TRUE(StepUntilDone(raw));
    EXPECT_EQ(raw->status, LoadableStatus::SuccessToLoad) << raw->error;
    EXPECT_NE(raw->request, nullptr) << "copied through a web request";
    Frame();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(Read(target), Read(source));

    // A second request for an intact copy needs no request: done in the first frame.
    raw->Release();
    Frame();
    // The entry has to leave the cache first. Otherwise the next LoadAsync could return the same
    // object, with its old request still set, and the null check below would prove nothing.
    EXPECT_EQ(RawAsset::Cache.count("lua"), 0u) << "swept";
    auto again = RawAsset::LoadAsync("lua");
    Step();
    EXPECT_EQ(again->status, LoadableStatus::SuccessToLoad);
    EXPECT_EQ(again->request, nullptr);
}

TEST_F(RawAssetTest, ACopyWithTheRightSizeButAnotherCrcIsFetchedAgain) {
    BuiltinSample();
    auto info = Versions::GetBundle("lua");
    const fs::path target = download() / info->nameWithAppendHash;
    std::string damaged = Read(data() / "bundles" / info->nameWithAppendHash);
    // XOR with a non-zero value always changes the byte and never the length. The size check
    // therefore passes and only the CRC can tell that the copy is damaged.
    damaged[damaged.size() / 2] ^= 0x5A;
    std::ofstream(target, std::ios::binary) << damaged;
    ASSERT_EQ(int64_t(fs::file_size(target)), info->size);
    auto raw = RawAsset::LoadAsync("lua");
    ASSERT_TRUE(StepUntilDone(raw));
    EXPECT_EQ(raw->status, LoadableStatus::SuccessToLoad) << raw->error;
    EXPECT_NE(raw->request, nullptr);
    EXPECT_EQ(Utility::ComputeCRC32(target.string()), info->crc);
}

TEST_F(RawAssetTest, UnknownNamesAndFailedCopiesFail) {
    BuiltinSample();
    auto unknown = RawAsset::LoadAsync("nope");
    // An unknown name fails within the call, with no frame in between.
    EXPECT_EQ(unknown->error, "File not found.");

    auto info = Versions::GetBundle("textures");
    // The manifest still lists the bundle, so the load gets as far as copying and fails there
    // because the source is gone.
    fs::remove(data() / "bundles" / info->nameWithAppendHash);
    auto raw = RawAsset::LoadAsync("textures");
    ASSERT_TRUE(StepUntilDone(raw));
    EXPECT_EQ(raw->reference.count, 0) << "failed: its reference was given back";
    EXPECT_FALSE(raw->error.empty());
    EXPECT_EQ(log.Count("Unable to load RawAsset " + raw->pathOrURL + " with error: " + raw->error), 1);
    Frame();
    // A failed copy must leave nothing under the final name, where a later load would look for it.
    EXPECT_FALSE(fs::exists(download() / info->nameWithAppendHash));
}

TEST_F(RawAssetTest, AFileNameThatLeavesTheDownloadFolderIsRefused) {
    BuiltinSample();
    auto info = Versions::GetBundle("lua");
    // GetBundle hands out the registry's own record, so this change is what LoadAsync sees. The
    // name is refused before a request starts, and the frames below confirm that nothing is
    // written beside the download folder.
    info->nameWithAppendHash = "../escaped";
    auto raw = RawAsset::LoadAsync("lua");
    EXPECT_EQ(raw->status, LoadableStatus::FailedToLoad);
    EXPECT_NE(raw->error.find("Invalid file name '../escaped'"), std::string::npos) << raw->error;
    Frame(3);
    EXPECT_FALSE(fs::exists(download().parent_path() / "escaped"));
}

class InstantiateTest : public VersionsFixture {};

const std::string kHero = "Assets/GameRes/Roles/hero.gltf";

TEST_F(InstantiateTest, InstantiatesTheTemplateAndTheSweepReleasesItOnceTheObjectIsGone) {
    BuiltinSample();
    auto op = InstantiateObject::InstantiateAsync(kHero);
    EXPECT_EQ(InstantiateObject::AllObjects.size(), 1u);
    ASSERT_TRUE(StepUntilDone(op));
    EXPECT_EQ(op->status, OperationStatus::Success) << op->error;
    ASSERT_TRUE(op->result);
    EXPECT_FALSE(op->result->isTemplate());
    auto asset = op->asset;
    // The operation holds the one reference to the template. The local copy of the pointer lets
    // the test read the count after the sweep has cleared op->asset.
    EXPECT_EQ(asset->reference.count, 1);

    // The object is destroyed behind the operation's back. The sweep notices that result is gone,
    // releases the template and takes the operation off AllObjects.
    Engine::Destroy(op->result.Get()); // someone else removes the object
    Frame(2);
    EXPECT_TRUE(InstantiateObject::AllObjects.empty());
    EXPECT_EQ(op->asset, nullptr);
    EXPECT_EQ(asset->reference.count, 0);
}

TEST_F(InstantiateTest, DestroyBeforeDoneCancelsAndTheSweepReleasesLater) {
    BuiltinSample();
    auto op = InstantiateObject::InstantiateAsync(kHero);
    auto asset = op->asset;
    // Cancelling sets the failure at once but leaves the reference at 1. The next frame logs the
    // error and its sweep does the release, so code that checks the count right after Destroy
    // still sees the template in use.
    op->Destroy();
    EXPECT_EQ(op->status, OperationStatus::Failed);
    EXPECT_EQ(op->error, "User Cancelled");
    EXPECT_EQ(asset->reference.count, 1) << "not released yet";
    Frame();
    EXPECT_EQ(log.Count("Unable to complete InstantiateObject with error: User Cancelled"), 1);
    EXPECT_EQ(asset->reference.count, 0) << "released by the sweep";
    EXPECT_TRUE(InstantiateObject::AllObjects.empty());
}

TEST_F(InstantiateTest, DestroyAfterSuccessRemovesTheObject) {
    BuiltinSample();
    auto op = InstantiateObject::InstantiateAsync(kHero);
    ASSERT_TRUE(StepUntilDone(op));
    // A separate reference that turns false once the object is destroyed, whatever happens to
    // op->result. Destroying through a finished operation also clears its asset at once, with no
    // frame needed for a sweep.
    Engine::Ref<Engine::GameObject> made = op->result;
    op->Destroy();
    EXPECT_FALSE(made);
    EXPECT_EQ(op->asset, nullptr);
}

TEST_F(InstantiateTest, AFailedTemplateFailsTheOperation) {
    BuiltinSample();
    // The two errors mark different stages. Here the manifest knows the path but its bundle file
    // is missing, so opening the bundle fails. A path that no manifest lists ends with asset ==
    // null.
    fs::remove(data() / "bundles" / Versions::GetBundle("roles")->nameWithAppendHash);
    auto op = InstantiateObject::InstantiateAsync(kHero);
    ASSERT_TRUE(StepUntilDone(op));
    EXPECT_EQ(op->error, "assetBundle == null");
    auto unknown = InstantiateObject::InstantiateAsync("Assets/GameRes/none.gltf");
    Step();
    EXPECT_EQ(unknown->error, "asset == null");
}

} // namespace
} // namespace VersionsTest

// Asset bundles: opening in place at an offset, asynchronous and synchronous
// loads finished on the main thread, unloading with and without objects, and
// bad archives.
#include "ContentFixture.h"
#include "engine/core/GameObject.h"
#include "engine/core/Task.h"

#include <zlib.h>

using namespace Engine;
using namespace Parlor::Testing;
using namespace std::string_literals;

namespace {

// These tests open archives whose bytes were built in memory, then embedded, cut short or altered
// before being written under temp. They follow two paths to a result. A request advances only when
// Await steps frames, so isDone is read before and after stepping, while LoadFromFile, LoadAsset
// and WaitForCompletion deliver inside the call. Failures show up as a null object together with a
// telling fragment of the request's error text.
class Bundles : public ContentFixture {};

// The s suffix keeps the embedded NUL and the tail behind it, where a plain C string would end at
// the NUL. With the CRLF, the value exposes both newline conversion and early termination.
const std::string kLua = "local t = {}\r\nreturn t\0tail"s;

} // namespace

TEST_F(Bundles, OpensArchivesInPlaceInsideALargerFile) {
    // The first entry is deflated by default and the second is stored. Data.bytes needs the
    // explicit length 4 because its first byte is NUL.
    std::string a = MakeZip(temp / "a.zip", {{"Assets/GameRes/Lua/Main.lua.txt", kLua},
                                             {"Assets/GameRes/Lua/Data.bytes", std::string("\0\1\2\xff", 4), false}});
    std::string b = MakeZip(temp / "b.zip", {{"Assets/GameRes/Text/Hello.txt", "hello"}});
    // Offsets inside each archive count from its own start, so here they are shifted by 100 for a
    // and by 100 + a.size() for b. Each archive is also followed by foreign bytes, so its end
    // cannot be taken from the end of the file.
    std::string container =
        std::string(100, 'x') + a + b + std::string(40, 'y'); // and a trailer, as a story container has
    WriteFile(temp / "story.bundle", container);
    std::string path = (temp / "story.bundle").string();

    // The arguments after the path are the expected CRC, then the byte offset. A CRC of 0 is
    // accepted here although no checksum was computed.
    AssetBundle* first = AssetBundle::LoadFromFile(path, 0, 100);
    AssetBundle* second = AssetBundle::LoadFromFile(path, 0, 100 + a.size());
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // The comparison depends on order: Main.lua.txt comes before Data.bytes as they were added,
    // where a sorted list would swap them.
    EXPECT_EQ(first->GetAllAssetNames(),
              (std::vector<std::string>{"Assets/GameRes/Lua/Main.lua.txt", "Assets/GameRes/Lua/Data.bytes"}));
    EXPECT_TRUE(first->Contains("assets/gameres/lua/MAIN.LUA.TXT")) << "lookups ignore case";
    EXPECT_FALSE(first->Contains("Assets/GameRes/Text/Hello.txt"));
    EXPECT_TRUE(second->Contains("Assets/GameRes/Text/Hello.txt"));

    auto* lua = first->LoadAsset<TextAsset>("assets/gameres/lua/main.lua.txt");
    ASSERT_NE(lua, nullptr);
    EXPECT_EQ(lua->bytes(), kLua) << "bytes are kept exactly";
    // Only the last extension is dropped, so Main.lua.txt becomes Main.lua.
    EXPECT_EQ(lua->name(), "Main.lua");
    EXPECT_EQ(first->LoadAsset<TextAsset>("Assets/GameRes/Lua/Data.bytes")->bytes(), std::string("\0\1\2\xff", 4));
    EXPECT_EQ(second->LoadAsset<TextAsset>("Assets/GameRes/Text/Hello.txt")->text(), "hello");
    EXPECT_EQ(ReadFile(temp / "story.bundle"), container) << "the container is read, never rewritten";
    // Two bundles opened from one path at different offsets count as two.
    EXPECT_EQ(AssetBundle::GetAllLoadedAssetBundles().size(), 2u);
}

TEST_F(Bundles, AsynchronousLoadsFinishOnTheMainThreadInAFrame) {
    std::string path = Bundle("a.zip", {{"Assets/GameRes/a.txt", "A"}});
    auto open = AssetBundle::LoadFromFileAsync(path);
    // No frame is stepped during the sleep. Without it, isDone could be false merely because the
    // worker was still busy, and the check below would prove nothing.
    std::this_thread::sleep_for(std::chrono::milliseconds(20)); // the worker is long done
    EXPECT_FALSE(open->isDone) << "a request finishes in the frame, not on the worker";
    ASSERT_TRUE(Await([&] { return open->isDone; }));
    EXPECT_FLOAT_EQ(open->progress, 1.0f);
    ASSERT_TRUE(open->assetBundle);

    auto req = open->assetBundle->LoadAssetAsync<TextAsset>("Assets/GameRes/a.txt");
    // This second request uses other casing and the untyped overload while the first is still
    // pending, so both must end up sharing one object.
    auto again = open->assetBundle->LoadAssetAsync("Assets/GameRes/A.TXT");
    EXPECT_FALSE(req->isDone);
    ASSERT_TRUE(Await([&] { return req->isDone && again->isDone; }));
    ASSERT_NE(req->Get<TextAsset>(), nullptr);
    EXPECT_EQ(req->Get<TextAsset>()->text(), "A");
    EXPECT_EQ(again->asset.Get(), req->asset.Get()) << "one object per entry";
    EXPECT_EQ(open->assetBundle->LoadAsset("Assets/GameRes/a.txt"), req->asset.Get());

    // The bundle has handed this object out before, so the next load must notice that it is gone
    // and decode the entry again rather than return a dead pointer.
    DestroyImmediate(req->asset.Get());
    auto* fresh = open->assetBundle->LoadAsset<TextAsset>("Assets/GameRes/a.txt");
    ASSERT_NE(fresh, nullptr) << "a destroyed asset loads anew";
    EXPECT_EQ(fresh->text(), "A");
}

// No frame is stepped before either result is read, so WaitForCompletion alone must carry both the
// opening and the asset load to their end.
TEST_F(Bundles, WaitingOnAnAsynchronousRequestCompletesItNow) {
    std::string path = Bundle("a.zip", {{"Assets/GameRes/a.txt", "A"}});
    auto open = AssetBundle::LoadFromFileAsync(path);
    AssetBundle* bundle = open->WaitForCompletion();
    ASSERT_NE(bundle, nullptr);
    EXPECT_TRUE(open->isDone);
    auto req = bundle->LoadAssetAsync<TextAsset>("Assets/GameRes/a.txt");
    ASSERT_NE(req->WaitForCompletion(), nullptr);
    EXPECT_TRUE(req->isDone);
    Step(3); // the finished jobs are not finished twice
    EXPECT_EQ(req->Get<TextAsset>()->text(), "A");
}

TEST_F(Bundles, SteppedTasksAwaitRequests) {
    std::string path = Bundle("a.zip", {{"Assets/GameRes/a.txt", "A"}});
    struct Loader : Behaviour {};
    auto* owner = GameObject::Create("loader")->AddComponent<Loader>();
    std::string got;
    // The lambda captures nothing and takes its inputs as parameters, because parameters are kept
    // in the coroutine frame across each co_await while captures stay in the lambda object. The
    // pointer got must stay valid until the task ends.
    auto task = [](std::string path, std::string* got) -> Task {
        auto open = AssetBundle::LoadFromFileAsync(path);
        co_await open;
        auto req = open->assetBundle->LoadAssetAsync<TextAsset>("Assets/GameRes/a.txt");
        co_await req;
        *got = req->Get<TextAsset>()->text();
    };
    TaskHandle h = owner->StartCoroutine(task(path, &got));
    // The end of the task and its outcome are checked separately, so a task that ended in another
    // state prints its error.
    ASSERT_TRUE(Await([&] { return h.IsDone(); }));
    EXPECT_EQ(h.status(), TaskStatus::Done) << h.error();
    EXPECT_EQ(got, "A");
}

TEST_F(Bundles, UnloadWithObjectsDestroysThemWithoutKeepsThem) {
    std::string path = Bundle("a.zip", {{"Assets/GameRes/a.txt", "A"}, {"Assets/GameRes/b.txt", "B"}});
    for (bool withObjects : {true, false}) {
        SCOPED_TRACE(withObjects);
        // A Ref reads as null once its object is destroyed, which lets the test look at the bundle
        // and the asset after Unload without touching freed memory.
        Ref<AssetBundle> bundle(AssetBundle::LoadFromFile(path));
        ASSERT_TRUE(bundle);
        Ref<TextAsset> a(bundle->LoadAsset<TextAsset>("Assets/GameRes/a.txt"));
        // No frame runs between this request and Unload, so the request is still unfinished when
        // its bundle goes.
        auto pending = bundle->LoadAssetAsync("Assets/GameRes/b.txt");
        bundle->Unload(withObjects);
        EXPECT_FALSE(bundle) << "the bundle itself is gone";
        EXPECT_TRUE(AssetBundle::GetAllLoadedAssetBundles().empty());
        // Unload(true) must leave a null and Unload(false) must leave it alive, hence the
        // negation.
        EXPECT_EQ(bool(a), !withObjects);
        // The orphaned request still has to finish, or whoever awaits it would wait forever.
        ASSERT_TRUE(Await([&] { return pending->isDone; }));
        EXPECT_FALSE(pending->asset) << "a load still running when its bundle goes finishes empty";
        EXPECT_NE(pending->error.find("unloaded"), std::string::npos) << pending->error;
        // In the false round the asset outlives its bundle, so the test destroys it. In the true
        // round a is already null.
        if (a) DestroyImmediate(a.Get());
    }
}

TEST_F(Bundles, MissingEntriesAndWrongTypesGiveNullWithAReason) {
    AssetBundle* bundle = AssetBundle::LoadFromFile(Bundle("a.zip", {{"Assets/GameRes/a.txt", "A"}}));
    ASSERT_NE(bundle, nullptr);
    auto missing = bundle->LoadAssetAsync("Assets/GameRes/none.txt");
    // An unknown name is settled inside the call, so the request is done before any frame is
    // stepped.
    EXPECT_TRUE(missing->isDone);
    EXPECT_FALSE(missing->asset);
    EXPECT_NE(missing->error.find("Assets/GameRes/none.txt"), std::string::npos);
    EXPECT_EQ(bundle->LoadAsset<Texture2D>("Assets/GameRes/a.txt"), nullptr) << "a text is not a texture";
    // The entry exists but has another type, and this request reports that through
    // WaitForCompletion rather than at once like the missing name.
    auto wrong = bundle->LoadAssetAsync<AudioClip>("Assets/GameRes/a.txt");
    EXPECT_EQ(wrong->WaitForCompletion(), nullptr);
    EXPECT_NE(wrong->error.find("is not of type AudioClip"), std::string::npos) << wrong->error;
    EXPECT_NE(bundle->LoadAsset<TextAsset>("Assets/GameRes/a.txt"), nullptr) << "the right type still loads";
}

TEST_F(Bundles, BadFilesFailWithAClearError) {
    // MakeZip deletes its scratch file, so only the returned bytes remain and z.zip is never
    // opened as a bundle.
    std::string zip = MakeZip(temp / "z.zip", {{"Assets/GameRes/a.txt", "A"}});
    WriteFile(temp / "garbage.bin", std::string(300, '\x5a'));
    // A ZIP end record without a comment takes 22 bytes, so losing 10 leaves it incomplete.
    std::string truncated = zip.substr(0, zip.size() - 10);
    WriteFile(temp / "truncated.zip", truncated);
    WriteFile(temp / "good.zip", zip);
    // The checksum covers the whole archive file, not a single entry. zlib's crc32 starts from 0.
    uint32_t crc = uint32_t(crc32(0, reinterpret_cast<const Bytef*>(zip.data()), uInt(zip.size())));
    // Each row gives the file, the offset, the expected CRC and a fragment of the error. Offset 7
    // falls inside good.zip, 1u << 20 is 1048576 and lies beyond its end, and crc ^ 1u differs
    // from the true checksum in one bit.
    struct Case {
        std::string file;
        uint64_t offset;
        uint32_t crc;
        std::string error;
    } cases[] = {
        {"missing.zip", 0, 0, "Unable to open archive file"},  {"garbage.bin", 0, 0, "Failed to read the archive"},
        {"truncated.zip", 0, 0, "Failed to read the archive"}, {"good.zip", 7, 0, "Failed to read the archive"},
        {"good.zip", 1u << 20, 0, "past the end of the file"}, {"good.zip", 0, crc ^ 1u, "CRC Mismatch"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.file + " @" + std::to_string(c.offset));
        auto req = AssetBundle::LoadFromFileAsync((temp / c.file).string(), c.crc, c.offset);
        ASSERT_TRUE(Await([&] { return req->isDone; }));
        EXPECT_FALSE(req->assetBundle);
        // The same fragment must appear in the request's error and in the log, so a caller who
        // ignores the request still leaves a trace.
        EXPECT_NE(req->error.find(c.error), std::string::npos) << req->error;
        EXPECT_TRUE(log.Contains(c.error));
    }
    EXPECT_NE(AssetBundle::LoadFromFile((temp / "good.zip").string(), crc), nullptr) << "the right CRC passes";
}

TEST_F(Bundles, EntryClaimingMoreBytesThanItHoldsFails) {
    std::string zip = MakeZip(temp / "z.zip", {{"A/a.txt", "hello", false}, {"A/b.txt", "fine", false}});
    // Claim 2 GiB for the first entry, in its central directory record.
    size_t central = zip.find("PK\1\2");
    ASSERT_NE(central, std::string::npos);
    // The uncompressed size sits 24 bytes into a central directory record, low byte first. FF FF
    // FF 7F therefore reads as 0x7FFFFFFF, one byte short of 2 GiB. The first PK\1\2 belongs to
    // A/a.txt because it was added first.
    for (int i = 0; i < 4; ++i) zip[central + 24 + size_t(i)] = i == 3 ? '\x7f' : '\xff';
    WriteFile(temp / "claims.zip", zip);
    AssetBundle* bundle = AssetBundle::LoadFromFile((temp / "claims.zip").string());
    // The archive still opens, since the false size matters only when that entry is read.
    ASSERT_NE(bundle, nullptr);
    auto req = bundle->LoadAssetAsync("A/a.txt");
    EXPECT_EQ(req->WaitForCompletion(), nullptr);
    EXPECT_NE(req->error.find("claims"), std::string::npos) << req->error;
    EXPECT_EQ(bundle->LoadAsset<TextAsset>("A/b.txt")->text(), "fine");
}

TEST_F(Bundles, DamagedEntryFailsItsLoadOnly) {
    std::string png = MakePng(1, 1, {0xff0000ff});
    // The archive itself is sound and the contents are not: one undecodable entry each for
    // pictures, glTF, sounds and materials. The good picture comes last, to be loaded after the
    // four failures.
    AssetBundle* bundle = AssetBundle::LoadFromFile(Bundle("a.zip", {{"Assets/GameRes/bad.png", "not a picture"},
                                                                     {"Assets/GameRes/bad.gltf", "{ nope"},
                                                                     {"Assets/GameRes/bad.wav", "RIFF...."},
                                                                     {"Assets/GameRes/bad.mat.json", "[1, 2"},
                                                                     {"Assets/GameRes/good.png", png}}));
    ASSERT_NE(bundle, nullptr);
    for (const char* name : {"Assets/GameRes/bad.png", "Assets/GameRes/bad.gltf", "Assets/GameRes/bad.wav",
                             "Assets/GameRes/bad.mat.json"}) {
        SCOPED_TRACE(name);
        auto req = bundle->LoadAssetAsync(name);
        ASSERT_TRUE(Await([&] { return req->isDone; }));
        EXPECT_FALSE(req->asset);
        EXPECT_NE(req->error.find(name), std::string::npos) << req->error;
    }
    EXPECT_NE(bundle->LoadAsset<Texture2D>("Assets/GameRes/good.png"), nullptr);
}

TEST_F(Bundles, DamagedBytesInsideASoundArchiveFailThatEntryOnly) {
    std::string text(2000, 'q');
    std::string zip =
        MakeZip(temp / "z.zip",
                {{"A/stored.txt", "stored bytes", false}, {"A/deflated.txt", text}, {"A/fine.txt", "fine", false}});
    // The undamaged bytes stay in zip, because the same path is rewritten with them further down.
    std::string damaged = zip;
    // The fourth letter changes from r (0x72) to R (0x52). A stored entry has no packed stream to
    // break and its length is unchanged, so only its checksum can reveal this.
    damaged[damaged.find("stored bytes") + 3] ^= 0x20;
    // The first occurrence of the name is in the local header, directly ahead of the packed data.
    // The copy in the central directory comes later in the file.
    size_t deflatedData = zip.find("A/deflated.txt") + std::string("A/deflated.txt").size();
    damaged[deflatedData + 2] ^= 0x55; // inside the packed stream (no extra field precedes it)
    WriteFile(temp / "damaged.zip", damaged);
    AssetBundle* bundle = AssetBundle::LoadFromFile((temp / "damaged.zip").string());
    ASSERT_NE(bundle, nullptr);
    for (const char* name : {"A/stored.txt", "A/deflated.txt"}) {
        SCOPED_TRACE(name);
        auto req = bundle->LoadAssetAsync(name);
        ASSERT_TRUE(Await([&] { return req->isDone; }));
        EXPECT_FALSE(req->asset);
        EXPECT_FALSE(req->error.empty());
    }
    EXPECT_EQ(bundle->LoadAsset<TextAsset>("A/fine.txt")->text(), "fine");
    // The bundle is unloaded before its file is overwritten, so no open bundle still refers to the
    // old contents.
    bundle->Unload(true);

    // The same path rewritten with other content opens as the new file.
    WriteFile(temp / "damaged.zip", zip);
    AssetBundle* again = AssetBundle::LoadFromFile((temp / "damaged.zip").string());
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->LoadAsset<TextAsset>("A/stored.txt")->text(), "stored bytes");
    EXPECT_EQ(again->LoadAsset<TextAsset>("A/deflated.txt")->text(), text);
}

TEST_F(Bundles, AnArchiveOpenedAgainIsReadAnewWhenItsListingChanged) {
    // Same size, same place, written back to back (often within one tick of
    // the file clock): only the listing tells them apart.
    const std::string first = MakeZip(temp / "z.zip", {{"A/one.txt", "11", false}, {"A/two.txt", "22", false}});
    // All names have nine characters and all contents two stored bytes, so the sizes agree while
    // A/two.txt moves from the second place to the first. With a stale listing, A/two.txt would be
    // looked up where A/six.txt now lies.
    const std::string second = MakeZip(temp / "z.zip", {{"A/two.txt", "33", false}, {"A/six.txt", "66", false}});
    // The case depends on this: with different sizes, the file length alone would reveal the
    // change.
    ASSERT_EQ(first.size(), second.size());
    const std::string path = (temp / "same.zip").string();
    WriteFile(path, first);
    for (int round = 0; round < 3; ++round) { // later rounds open from the remembered index, in Pump
        auto req = AssetBundle::LoadFromFileAsync(path);
        ASSERT_TRUE(Await([&] { return req->isDone; }));
        ASSERT_TRUE(req->assetBundle) << req->error;
        EXPECT_EQ(req->assetBundle->LoadAsset<TextAsset>("A/two.txt")->text(), "22");
        // Unloading in each round makes the next one open the archive again instead of meeting a
        // bundle that is still loaded.
        req->assetBundle->Unload(true);
    }
    WriteFile(path, second);
    AssetBundle* bundle = AssetBundle::LoadFromFile(path);
    ASSERT_NE(bundle, nullptr);
    EXPECT_FALSE(bundle->Contains("A/one.txt"));
    EXPECT_EQ(bundle->LoadAsset<TextAsset>("A/two.txt")->text(), "33");
    EXPECT_EQ(bundle->LoadAsset<TextAsset>("A/six.txt")->text(), "66");
}

TEST_F(Bundles, LoadsAskedForTogetherEachGetTheirOwnBytes) {
    std::string big(100000, 'b'); // larger than an on-the-spot read: goes to a worker
    // Entry i holds 50 + i copies of its own digit, so e4 is 54 times '4' and a mixed-up result
    // differs in both length and content. Even entries are deflated and odd ones stored.
    std::vector<Entry> entries;
    for (int i = 0; i < 6; ++i)
        entries.push_back({"A/e" + std::to_string(i) + ".txt", std::string(size_t(50 + i), char('0' + i)), i % 2 == 0});
    entries.push_back({"A/big.bytes", big});
    std::string zip = MakeZip(temp / "z.zip", entries);
    // A stored entry appears verbatim in the archive, so its run of 53 digits can be searched for.
    // One '3' (0x33) becomes '2' (0x32), which leaves the length intact and breaks the checksum.
    zip[zip.find(std::string(53, '3')) + 7] ^= 1; // e3 is stored: damage it
    WriteFile(temp / "many.zip", zip);
    AssetBundle* bundle = AssetBundle::LoadFromFile((temp / "many.zip").string());
    ASSERT_NE(bundle, nullptr);
    std::vector<std::shared_ptr<AssetBundleRequest>> reqs;
    // All seven requests are made before any frame runs, so they are pending together.
    for (auto& e : entries) reqs.push_back(bundle->LoadAssetAsync<TextAsset>(e.name));
    // Index 4 comes after the damaged e3, so waiting on it also shows that a failure earlier in
    // the batch does not stop it.
    ASSERT_NE(reqs[4]->WaitForCompletion(), nullptr) << "waiting on one of a batch reads it at once";
    ASSERT_TRUE(Await([&] { return std::all_of(reqs.begin(), reqs.end(), [](auto& r) { return r->isDone; }); }));
    // Requests and entries share their index, so each result is compared with the bytes that were
    // packed under its name.
    for (size_t i = 0; i < entries.size(); ++i) {
        SCOPED_TRACE(entries[i].name);
        if (i == 3) {
            EXPECT_FALSE(reqs[i]->asset);
            EXPECT_NE(reqs[i]->error.find("CRC"), std::string::npos) << reqs[i]->error;
            continue;
        }
        ASSERT_NE(reqs[i]->Get<TextAsset>(), nullptr) << reqs[i]->error;
        EXPECT_EQ(reqs[i]->Get<TextAsset>()->bytes(), entries[i].bytes);
    }
}

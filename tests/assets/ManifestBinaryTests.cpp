// The binary manifest reader: the block layout, lookups built while reading,
// and hostile counts, lengths and footers that must fail before allocating.
#include "AssetsTestSupport.h"
#include "assets/Manifest.h"

#include <gtest/gtest.h>

#include <limits>
#include <sstream>

using namespace VEngine;
using AssetsTest::Bytes;
using AssetsTest::Container;

namespace {

// Writes the block's leading fields in the order the reader takes them. n is only the announced
// bundle count and is not checked against what follows, so a test can announce more bundles than
// it writes, or a negative number.
Bytes Header(int32_t version, std::string_view app, std::string_view original, int16_t script, int32_t n) {
    Bytes b;
    b.I32(version).Str(app).Str(original).I16(script).I32(n);
    return b;
}

// Appends one bundle record. Both lists are written as a count followed by the items, so these
// counts match their content; the hostile cases write the fields by hand instead. The values in
// deps are positions in the bundle list, not ids.
void Bundle(Bytes& b, int32_t id, std::string_view name, std::vector<std::string> assets, int64_t size, uint32_t crc,
            uint64_t offset, std::string_view file, std::vector<int32_t> deps) {
    b.I32(id).Str(name).I32(int32_t(assets.size()));
    for (auto& a : assets) b.Str(a);
    b.I64(size).U32(crc).U64(offset).Str(file).I32(int32_t(deps.size()));
    for (auto d : deps) b.I32(d);
}

// The shared good sample. The payload's 300 bytes match the two bundles laid end to end: common
// takes 100 bytes from offset 0, roles takes 200 from offset 100. The dependency 0 of roles points
// at common, whose id is 10.
std::string TwoBundles() {
    Bytes b = Header(7, "1.2.0", "Story", 1, 2);
    Bundle(b, 10, "common", {}, 100, 0xDEADBEEF, 0, "common_aa", {});
    Bundle(b, 11, "roles", {"Assets/GameRes/Roles/a.glb", "Assets/GameRes/Roles/b.glb"}, 200, 7, 100, "roles_bb", {0});
    return Container(b.data, std::string(300, 'z'));
}

} // namespace

TEST(ManifestBinary, ReadsHeaderBundlesAndLookups) {
    Manifest m;
    std::vector<std::string> reported;
    // The callback must be set before the read, as paths are reported while reading.
    m.onReadAsset = [&](const std::string& p) { reported.push_back(p); };
    // The string behind this view is gone once the statement ends, so the checks below see only
    // what the manifest kept for itself.
    m.ReadBinary(std::string_view(TwoBundles()));

    EXPECT_EQ(m.version, 7);
    EXPECT_EQ(m.appVersion, "1.2.0");
    EXPECT_EQ(m.originalName, "Story");
    EXPECT_EQ(m.scriptType, 1);
    ASSERT_EQ(m.bundles->size(), 2u);
    const auto& common = (*m.bundles)[0];
    const auto& roles = (*m.bundles)[1];
    // Asset count 0: no list at all, the name alone is a key; dependency count 0: present and empty.
    EXPECT_FALSE(common->assets.has_value());
    EXPECT_TRUE(common->dependencies.empty());
    EXPECT_EQ(common->crc, 0xDEADBEEFu);
    EXPECT_EQ(roles->id, 11);
    EXPECT_EQ(roles->size, 200);
    EXPECT_EQ(roles->offset, 100u);
    EXPECT_EQ(roles->nameWithAppendHash, "roles_bb");
    EXPECT_EQ(roles->dependencies, std::vector<int32_t>{0});
    // Two bundle names plus the two asset paths of roles make four keys in one table.
    EXPECT_EQ(m.nameWithBundles->size(), 4u);
    EXPECT_EQ(m.GetBundle("common"), common);
    EXPECT_EQ(m.GetBundle("Assets/GameRes/Roles/b.glb"), roles);
    EXPECT_TRUE(m.Contains("roles"));
    EXPECT_FALSE(m.Contains("Assets/GameRes/Roles/c.glb"));
    // Only asset paths are reported, in block order; the names common and roles are keys but do
    // not reach the callback.
    EXPECT_EQ(reported, (std::vector<std::string>{"Assets/GameRes/Roles/a.glb", "Assets/GameRes/Roles/b.glb"}));
    ASSERT_EQ(m.GetDependencies(roles).size(), 1u);
    EXPECT_EQ(m.GetDependencies(roles)[0], common);
}

TEST(ManifestBinary, FileStreamAndMemoryReadersAgree) {
    AssetsTest::TempDir dir;
    const std::string path = dir.File("Story.bundle");
    AssetsTest::WriteFile(path, TwoBundles());
    Manifest fromFile, fromStream, fromMemory;
    fromFile.ReadBinaryFile(path);
    std::istringstream stream(TwoBundles());
    fromStream.ReadBinary(stream);
    fromMemory.ReadBinary(std::string_view(TwoBundles()));
    // The in-memory result is the reference. List size, the asset list of roles and the table size
    // are compared, so a reader that took the payload for part of the block would show up here.
    for (const Manifest* m : {&fromFile, &fromStream}) {
        ASSERT_EQ(m->bundles->size(), fromMemory.bundles->size());
        EXPECT_EQ((*m->bundles)[1]->assets, (*fromMemory.bundles)[1]->assets);
        EXPECT_EQ(m->nameWithBundles->size(), fromMemory.nameWithBundles->size());
    }
    // A file that can't be opened raises the same error type as a malformed block, so callers need
    // one handler for both.
    EXPECT_THROW(fromFile.ReadBinaryFile(dir.File("missing.bundle")), ManifestReadError);
}

TEST(ManifestBinary, MinimalBlockLoadsWithoutBundles) {
    const std::string block = Header(3, "", "", 0, 0).data;
    // Pins the smallest block: 4 bytes of version, 1 length byte for each of the two empty
    // strings, 2 of script type and 4 of bundle count give 12.
    ASSERT_EQ(block.size(), 12u);
    Manifest m;
    m.ReadBinary(std::string_view(Container(block)));
    EXPECT_EQ(m.version, 3);
    EXPECT_TRUE(m.bundles->empty());
    EXPECT_TRUE(m.nameWithBundles->empty());
    // Negative counts mean none as well.
    m.ReadBinary(std::string_view(Container(Header(4, "", "", 0, -5).data)));
    EXPECT_EQ(m.version, 4);
    EXPECT_TRUE(m.bundles->empty());
}

TEST(ManifestBinary, EveryTruncationOfTheBlockFails) {
    Bytes b = Header(1, "app", "orig", 0, 1);
    Bundle(b, 1, "x", {"Assets/GameRes/x.txt"}, 5, 6, 0, "x_1", {0});
    // Walks the cut from an empty block up to one byte short of the full one, so it falls inside
    // integers, inside strings and between fields. A new manifest per cut keeps one failure from
    // affecting the next.
    for (size_t cut = 0; cut < b.data.size(); ++cut) {
        Manifest m;
        EXPECT_THROW(m.ReadBinary(std::string_view(Container(b.data.substr(0, cut)))), ManifestReadError)
            << "block cut at " << cut;
    }
    // The uncut block must load, which shows that the failures above came from the cuts and not
    // from a mistake in the sample.
    Manifest whole;
    whole.ReadBinary(std::string_view(Container(b.data)));
    EXPECT_EQ(whole.bundles->size(), 1u);
}

// Each case must throw ManifestReadError without sizing anything by the bad
// value (ASan would report a huge allocation or an overflow).
TEST(ManifestBinary, HostileCountsLengthsAndFootersFail) {
    const int32_t huge = std::numeric_limits<int32_t>::max();
    struct Case {
        const char* what;
        std::string container;
    };
    // Builds a block whose header announces one bundle and lets the case write that bundle's
    // fields. The fields before the bad count are well formed, so the reader gets as far as the
    // count under test.
    auto bundleWith = [](auto&& tweak) {
        Bytes b = Header(1, "", "", 0, 1);
        tweak(b);
        return Container(b.data);
    };
    Bytes hugeString;
    // The version is followed by a string length of 2147483647 with three bytes behind it. The
    // length has to be compared with the bytes left before a string of that size is made.
    hugeString.I32(1).VarUInt(uint32_t(huge)).Raw("abc");
    Bytes sixByteLength;
    // Each 0xFF byte has its top bit set, meaning that another length byte follows. A 32-bit
    // length needs at most five such bytes, so a reader still asking for a sixth must stop.
    sixByteLength.I32(1).Raw("\xFF\xFF\xFF\xFF\xFF\x01");
    Bytes pastEnd;
    pastEnd.Raw("abcdefghij").U64(3);
    const std::vector<Case> cases = {
        {"bundle count", Container(Header(1, "", "", 0, huge).data)},
        {"asset count", bundleWith([&](Bytes& b) { b.I32(1).Str("n").I32(huge).Str("a"); })},
        {"dependency count",
         bundleWith([&](Bytes& b) { b.I32(1).Str("n").I32(0).I64(0).U32(0).U64(0).Str("f").I32(huge).I32(0); })},
        {"string length", Container(hugeString.data)},
        {"length over five bytes", Container(sixByteLength.data)},
        {"footer past the end", pastEnd.data},
        {"footer inside itself", Bytes().Raw("abc").U64(4).data},
        {"shorter than a footer", "1234567"},
        {"empty file", ""},
    };
    // Runs each input through the memory reader and the stream reader, since a stream's end is
    // found in a different way and both must give the same error.
    for (const auto& c : cases) {
        Manifest m;
        EXPECT_THROW(m.ReadBinary(std::string_view(c.container)), ManifestReadError) << c.what;
        std::istringstream stream(c.container);
        EXPECT_THROW(m.ReadBinary(stream), ManifestReadError) << c.what << " (stream)";
    }
}

TEST(ManifestBinary, FailedReadLeavesTheManifestAsItWas) {
    Manifest m;
    m.ReadBinary(std::string_view(TwoBundles()));
    // Keeps the list pointer itself, so the later comparison also catches a failed read that swaps
    // in another list with equal content.
    auto list = m.bundles;
    int reported = 0;
    m.onReadAsset = [&](const std::string&) { ++reported; };
    std::string bad = TwoBundles();
    // Nine bytes are the eight of the footer and the last byte of the block. With a new footer of
    // 300, the payload's length, the block is found again but ends inside the last dependency
    // index.
    bad.resize(bad.size() - 9); // drops the footer's neighbour bytes
    bad += Bytes().U64(300).data;
    EXPECT_THROW(m.ReadBinary(std::string_view(bad)), ManifestReadError);
    EXPECT_EQ(m.bundles, list);
    EXPECT_EQ(m.bundles->size(), 2u);
    EXPECT_EQ(m.nameWithBundles->size(), 4u);
    EXPECT_EQ(m.version, 7);
    // Both asset paths lie before the cut and can be parsed, yet none is reported: callbacks have
    // to wait until the whole block has been read.
    EXPECT_EQ(reported, 0);
}

TEST(ManifestBinary, LaterAssignmentToAKeyWins) {
    Bytes b = Header(1, "", "", 0, 3);
    // Bundles a and b both list shared.txt. The entry is first set to a and then overwritten by b,
    // so list order decides which bundle serves the path.
    Bundle(b, 0, "a", {"Assets/GameRes/shared.txt"}, 0, 0, 0, "a_1", {});
    Bundle(b, 1, "b", {"Assets/GameRes/shared.txt", "c"}, 0, 0, 0, "b_1", {});
    Bundle(b, 2, "c", {}, 0, 0, 0, "c_1", {});
    Manifest m;
    m.ReadBinary(std::string_view(Container(b.data)));
    EXPECT_EQ(m.GetBundle("Assets/GameRes/shared.txt")->name, "b");
    // "c" was first an asset of b, then the name of bundle c: the bundle came last.
    EXPECT_EQ(m.GetBundle("c")->name, "c");
}

TEST(ManifestBinary, BinaryRereadRefillsTheSharedList) {
    Manifest a, b;
    b.ReadBinary(std::string_view(Container(Header(1, "", "", 0, 0).data)));
    // From here a and b hold the same list and table. The reread of b must fill those objects in
    // place; if it made new ones, a would stay at zero bundles.
    a.Override(b);
    b.ReadBinary(std::string_view(TwoBundles()));
    EXPECT_EQ(a.bundles->size(), 2u);
    EXPECT_TRUE(a.Contains("roles"));
}

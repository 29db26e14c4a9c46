// The lookup table and path lists behind manifests: keys and paths are views,
// so what matters is that every view outlives whatever it was made from
// (the asan run reads freed bytes otherwise) and that growth keeps every key.
#include "AssetsTestSupport.h"
#include "assets/Manifest.h"

#include <gtest/gtest.h>

#include <string>

using namespace VEngine;

namespace {

ManifestBundlePtr Named(const std::string& name) {
    auto b = std::make_shared<ManifestBundle>();
    b->name = name;
    return b;
}

} // namespace

TEST(ManifestBundleMap, GrowsKeepsEveryKeyAndALaterAssignmentWins) {
    ManifestBundleMap table;
    auto first = Named("first"), second = Named("second");
    for (int i = 0; i < 5000; ++i) table.insert_or_assign("Assets/GameRes/k" + std::to_string(i), first);
    for (int i = 0; i < 5000; i += 2) table.insert_or_assign("Assets/GameRes/k" + std::to_string(i), second);
    EXPECT_EQ(table.size(), 5000u);
    for (int i = 0; i < 5000; ++i) {
        auto it = table.find("Assets/GameRes/k" + std::to_string(i));
        ASSERT_NE(it, table.end()) << i;
        EXPECT_EQ(it->second, i % 2 ? first : second) << i;
    }
    // Keys are stored in the table's own bytes: the caller's strings above are gone.
    for (const auto& [key, bundle] : table) EXPECT_EQ(key.rfind("Assets/GameRes/k", 0), 0u);
    for (const char* absent : {"", "Assets/GameRes/k", "Assets/GameRes/k5000", "assets/gameres/k1"})
        EXPECT_FALSE(table.contains(absent)) << absent;

    table.clear();
    EXPECT_TRUE(table.empty());
    EXPECT_FALSE(table.contains("Assets/GameRes/k1"));
    table.insert_or_assign("again", first);
    EXPECT_EQ(table.find("again")->second, first);
}

TEST(ManifestBundleMap, PathListsShareTheirStoreAndHoldBigAndEmptyPaths) {
    const std::string big(40000, 'p'); // larger than a store chunk's share
    PathList list;
    for (int i = 0; i < 3000; ++i) list.push_back("Assets/GameRes/p" + std::to_string(i));
    list.push_back(big);
    list.push_back("");
    PathList copy = list;
    for (int i = 3000; i < 6000; ++i) list.push_back("Assets/GameRes/p" + std::to_string(i)); // same store grows
    ASSERT_EQ(copy.size(), 3002u);
    EXPECT_EQ(copy[2999], "Assets/GameRes/p2999");
    EXPECT_EQ(copy[3000], big);
    EXPECT_EQ(copy[3001], "");
    EXPECT_EQ(list[6001], "Assets/GameRes/p5999");
    EXPECT_FALSE(copy == list);
    EXPECT_EQ(PathList({"a", "b"}), PathList({"a", "b"}));
    // A big path first, small ones after it: each keeps its own bytes.
    PathList bigFirst;
    bigFirst.push_back(big);
    bigFirst.push_back("Assets/GameRes/after.txt");
    EXPECT_EQ(bigFirst[0], big);
    EXPECT_EQ(bigFirst[1], "Assets/GameRes/after.txt");
}

TEST(ManifestBundleMap, BundlesAndTablesOutliveTheManifestThatReadThem) {
    AssetsTest::Bytes b;
    b.I32(1).Str("").Str("S").I16(0).I32(1);
    b.I32(0).Str("roles").I32(2).Str("Assets/GameRes/a.glb").Str("Assets/GameRes/b.glb");
    b.I64(1).U32(2).U64(3).Str("roles_1").I32(0);
    ManifestBundlePtr bundle;
    std::shared_ptr<ManifestBundleMap> table;
    {
        Manifest m;
        m.ReadBinary(std::string_view(AssetsTest::Container(b.data, "zz")));
        bundle = (*m.bundles)[0];
        table = m.nameWithBundles;
        Manifest other;
        other.Override(m);
        other.AddAsset("Assets/GameRes/added.txt");
    }
    ASSERT_TRUE(bundle->assets.has_value());
    EXPECT_EQ(*bundle->assets, PathList({"Assets/GameRes/a.glb", "Assets/GameRes/b.glb"}));
    EXPECT_EQ(table->size(), 4u);
    EXPECT_EQ(table->find("Assets/GameRes/b.glb")->second, bundle);
    EXPECT_EQ(table->find("Assets/GameRes/added.txt")->second, ManifestBundle::Empty);
    EXPECT_EQ(table->find("roles")->second, bundle);
}

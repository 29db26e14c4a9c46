// The story folder's watcher: one batch per burst of edits, folders made
// after the start watched too, editor leftovers and hidden folders left out.
#include "apps/parlor/TreeWatcher.h"
#include "support/EngineFixture.h"

#include <gtest/gtest.h>

#include <fstream>

namespace fs = std::filesystem;
using Parlor::App::TreeWatcher;

namespace {

// Polls until a batch comes; the watcher's own debounce is the only wait.
std::optional<TreeWatcher::Batch> NextBatch(TreeWatcher& w) {
    const auto deadline = TreeWatcher::Clock::now() + std::chrono::seconds(10);
    while (TreeWatcher::Clock::now() < deadline)
        if (auto b = w.Poll()) return b;
    return std::nullopt;
}

void Write(const fs::path& file, const std::string& text) { std::ofstream(file) << text; }

} // namespace

TEST(TreeWatcher, ABurstOfEditsIsOneBatchWithNewFoldersAndWithoutLeftovers) {
    Parlor::Testing::TempDir root;
    fs::create_directories(root / "Assets/GameRes/Lua");
    fs::create_directories(root / ".git");
    Write(root / "Assets/GameRes/Lua/a.lua.txt", "1");
    TreeWatcher watcher(root.path(), std::chrono::milliseconds(30));
    ASSERT_EQ(watcher.error(), "");
    EXPECT_FALSE(watcher.Poll()) << "nothing changed yet";

    // An editor's save: swap file, write test, backup, the file itself; then
    // a new nested folder whose file lands before its watch can exist.
    Write(root / "Assets/GameRes/Lua/.a.lua.txt.swp", "x");
    Write(root / "Assets/GameRes/Lua/4913", "");
    Write(root / "Assets/GameRes/Lua/a.lua.txt~", "1");
    Write(root / "Assets/GameRes/Lua/a.lua.txt", "2");
    fs::create_directories(root / "Assets/GameRes/Data/Deep");
    Write(root / "Assets/GameRes/Data/Deep/extra.json", "{}");
    Write(root / ".git/index", "ignored");
    auto batch = NextBatch(watcher);
    ASSERT_TRUE(batch);
    EXPECT_TRUE(batch->paths.count("Assets/GameRes/Lua/a.lua.txt"));
    EXPECT_TRUE(batch->paths.count("Assets/GameRes/Data/Deep/extra.json"));
    for (const auto& p : batch->paths) {
        EXPECT_EQ(p.find(".git"), std::string::npos) << p;
        EXPECT_FALSE(p.ends_with("~") || p.ends_with(".swp") || p.ends_with("4913")) << p;
    }
    EXPECT_FALSE(watcher.Poll()) << "the burst was one batch";

    // The new folder is watched from now on, and removals count as changes.
    Write(root / "Assets/GameRes/Data/Deep/extra.json", "{\"n\": 1}");
    batch = NextBatch(watcher);
    ASSERT_TRUE(batch);
    EXPECT_EQ(batch->paths, (std::set<std::string>{"Assets/GameRes/Data/Deep/extra.json"}));
    fs::remove_all(root / "Assets/GameRes/Data");
    batch = NextBatch(watcher);
    ASSERT_TRUE(batch);
    EXPECT_TRUE(batch->paths.count("Assets/GameRes/Data"));
}

TEST(TreeWatcher, AMissingFolderIsAnError) {
    TreeWatcher watcher("/nonexistent/story", std::chrono::milliseconds(30));
    EXPECT_NE(watcher.error().find("cannot watch /nonexistent/story"), std::string::npos) << watcher.error();
    EXPECT_FALSE(watcher.Poll());
}

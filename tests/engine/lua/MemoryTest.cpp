// Fault injection: an environment whose allocator fails past a limit. Every
// failure must surface as a LuaError (no crash, no leak under ASan).
#include "engine/lua/Lua.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace Engine::Lua;
using ::testing::HasSubstr;

namespace {

// Its members cover the ways values cross between C++ and Lua: a plain string, a function, a list
// of handlers, a returned vector and a shared object.
struct Item {
    std::string label;
    std::function<std::string(std::string)> transform;
    HandlerList<void(std::string)> changed;
    std::string Apply(const std::string& s) const { return transform ? transform(s) : s; }
    std::vector<std::string> Split(const std::string& s) const { return {s, s + s}; }
    static std::shared_ptr<Item> Make(std::string label) {
        return std::make_shared<Item>(Item{std::move(label), {}, {}});
    }
};

// Registers a class and drives every kind of crossing; any step may fail.
void Exercise(LuaEnv& env) {
    RegisterEngineBasics(env);
    Class<Item>(env, "Test.Item")
        .Static("Make", &Item::Make)
        .Field("label", &Item::label)
        .Field("transform", &Item::transform)
        .Field("changed", &Item::changed)
        .Method("Apply", &Item::Apply)
        .Method("Split", &Item::Split);
    // Serves any module name with a chunk that returns that name, so require('mod7') gives 'mod7'
    // and each pass of the script loads a new module.
    env.AddLoader([](std::string& name) -> std::optional<std::vector<uint8_t>> {
        std::string text = "return '" + name + "'";
        return std::vector<uint8_t>(text.begin(), text.end());
    });
    // In pass 7, Apply gets 70 x's and appends 'mod7'; the handler stores those 74 characters as
    // the label, and Split returns them once and doubled.
    auto r = env.DoString("local items = {} "
                          "for i = 1, 50 do "
                          "  local it = Test.Item.Make('item' .. i) "
                          "  it.transform = function(s) return s .. require('mod' .. i) end "
                          "  it.changed = it.changed + function(s) it.label = s end "
                          "  it.changed(it:Apply(string.rep('x', i * 10))) "
                          "  items[i] = it:Split(it.label) "
                          "end return #items",
                          "stress");
    // One more large allocation, this time started from C++ instead of from a running script.
    LuaTable t = env.NewTable();
    t.Set("k", std::string(1000, 'y'));
    EXPECT_EQ(r[0].AsInteger(), 50);
}

} // namespace

// 512 bytes can't hold a Lua state, so the constructor itself has to throw.
TEST(LuaMemory, TooLittleMemoryToStartIsAnError) { EXPECT_THROW(LuaEnv(LuaEnv::Options{512}), LuaError); }

TEST(LuaMemory, AScriptOverTheLimitFailsCleanlyAndTheEnvGoesOn) {
    LuaEnv env(LuaEnv::Options{1 << 20});
    try {
        // Ten million strings of over 100 bytes need about 1 GB, against a limit of 1 MiB.
        env.DoString("local t = {} for i = 1, 1e7 do t[i] = string.rep('z', 100) .. i end", "hog");
        FAIL();
    } catch (const LuaError& e) {
        EXPECT_THAT(e.what(), HasSubstr("not enough memory"));
    }
    // Frees the abandoned table, so the next script has room again under the same limit.
    env.FullGc();
    EXPECT_EQ(env.DoString("return 1 + 1")[0].AsInteger(), 2);
}

TEST(LuaMemory, EveryLimitEitherWorksOrFailsWithLuaError) {
    // Walk the limit up through the whole run so each allocation point fails once.
    size_t needed = 0;
    {
        LuaEnv env;
        Exercise(env);
        // This is the memory in use at the end, and the peak during the run may be higher. The
        // walk below therefore goes up to three times as far, to reach limits that succeed.
        needed = env.MemoryUsed();
    }
    int failures = 0, successes = 0;
    for (size_t limit = 8 * 1024; limit < needed * 3; limit += 1536) {
        try {
            LuaEnv env(LuaEnv::Options{limit});
            Exercise(env);
            ++successes;
        } catch (const LuaError&) {
            // Only LuaError counts as a failure; any other exception leaves the loop and fails the
            // test.
            ++failures;
        }
    }
    // Both counts must be above zero, or the walk never crossed from too little memory to enough.
    EXPECT_GT(failures, 0);
    EXPECT_GT(successes, 0);
}

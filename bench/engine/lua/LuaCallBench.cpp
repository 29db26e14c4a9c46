// A bound C++ method called from Lua against a hand-written lua_CFunction
// doing the same work, in the same run. The Ratio benchmark interleaves the
// two loops and reports bound/raw (goal: at most 1.25).
#include "engine/lua/Lua.h"

#include <benchmark/benchmark.h>

#include <chrono>

using namespace Engine::Lua;

namespace {

// Both the raw and the bound side call this type, so the C++ work is the same. Add keeps a running
// total: one loop call with n = 10000 passes (i, 1) and adds 50,005,000 + 10,000 = 50,015,000 to
// it.
struct Counter {
    int64_t total = 0;
    int64_t Add(int64_t a, int64_t b) { return total += a + b; }
    static int64_t Mix(int64_t a, int64_t b) { return a * 31 + b; }
};

// The baseline: what a careful hand binding does.
int RawAdd(lua_State* L) {
    // The userdata block holds a pointer to a Counter, not the Counter itself, hence the double
    // pointer and the extra dereference. luaL_checkudata raises a Lua error unless the metatable
    // is the one registered as "RawCounter".
    auto* c = *static_cast<Counter**>(luaL_checkudata(L, 1, "RawCounter"));
    lua_Integer a = luaL_checkinteger(L, 2);
    lua_Integer b = luaL_checkinteger(L, 3);
    lua_pushinteger(L, c->Add(a, b));
    return 1;
}
// A lower bound: no check that self is what it claims (unsafe; for reference only).
int RawAddUnchecked(lua_State* L) {
    auto* c = *static_cast<Counter**>(lua_touserdata(L, 1));
    lua_pushinteger(L, c->Add(luaL_checkinteger(L, 2), luaL_checkinteger(L, 3)));
    return 1;
}
int RawMix(lua_State* L) {
    lua_pushinteger(L, Counter::Mix(luaL_checkinteger(L, 1), luaL_checkinteger(L, 2)));
    return 1;
}

struct Fixture {
    // Members are destroyed in reverse order, so the LuaFunction handles below go before the
    // environment they came from. Keep env first.
    LuaEnv env;
    Counter raw, bound;
    LuaFunction rawLoop, boundLoop, rawStatic, boundStatic, uncheckedLoop;

    // The globals must be in place before DoString runs, because the chunk reads them while
    // building its return values.
    Fixture() {
        lua_State* L = env.L();
        *static_cast<Counter**>(lua_newuserdatauv(L, sizeof(Counter*), 0)) = &raw;
        // The name given here is the key RawAdd checks against, so the two strings must stay the
        // same.
        luaL_newmetatable(L, "RawCounter");
        lua_newtable(L);
        lua_pushcfunction(L, RawAdd);
        lua_setfield(L, -2, "Add");
        // The method table on top becomes __index of the metatable below it, which is how c:Add
        // finds the function.
        lua_setfield(L, -2, "__index");
        lua_setmetatable(L, -2);
        lua_setglobal(L, "rawCounter");
        *static_cast<Counter**>(lua_newuserdatauv(L, sizeof(Counter*), 0)) = &raw;
        // A plain unnamed metatable is enough here, since RawAddUnchecked never looks one up by
        // name.
        lua_newtable(L);
        lua_newtable(L);
        lua_pushcfunction(L, RawAddUnchecked);
        lua_setfield(L, -2, "Add");
        lua_setfield(L, -2, "__index");
        lua_setmetatable(L, -2);
        lua_setglobal(L, "uncheckedCounter");
        lua_newtable(L);
        lua_pushcfunction(L, RawMix);
        lua_setfield(L, -2, "Mix");
        lua_setglobal(L, "RawStatics");

        Class<Counter>(env, "Bench.Counter").Method("Add", &Counter::Add).Static("Mix", &Counter::Mix);
        env.Global().Set("boundCounter", &bound);
        // Each returned closure runs its n calls inside Lua, so entering Lua is paid once per
        // batch. The method loops look up c.Add on every pass, while the static loops fetch Mix
        // once into a local and time the bare call.
        auto loops = env.DoString(
            "local function method(c) return function(n) for i = 1, n do c:Add(i, 1) end end end "
            "local function static(t) return function(n) local m = t.Mix for i = 1, n do m(i, 1) end end end "
            "return method(rawCounter), method(boundCounter), static(RawStatics), static(Bench.Counter), "
            "method(uncheckedCounter)",
            "bench");
        // The indices follow the order of the chunk's return list; change both together.
        rawLoop = loops[0].AsFunction();
        boundLoop = loops[1].AsFunction();
        rawStatic = loops[2].AsFunction();
        boundStatic = loops[3].AsFunction();
        uncheckedLoop = loops[4].AsFunction();
    }
};

constexpr int kCalls = 10000;

// The member pointer picks the closure to time. The fixture is built before the timed loop, so its
// setup is not measured.
void Loop(benchmark::State& state, LuaFunction Fixture::*which) {
    Fixture f;
    for (auto _ : state) (f.*which).Call(kCalls);
    state.SetItemsProcessed(state.iterations() * kCalls);
}

void BM_RawMethod(benchmark::State& s) { Loop(s, &Fixture::rawLoop); }
void BM_BoundMethod(benchmark::State& s) { Loop(s, &Fixture::boundLoop); }
void BM_RawStatic(benchmark::State& s) { Loop(s, &Fixture::rawStatic); }
void BM_BoundStatic(benchmark::State& s) { Loop(s, &Fixture::boundStatic); }

// bound/raw, timed alternately so both see the same machine state.
void Ratio(benchmark::State& state, LuaFunction Fixture::*raw, LuaFunction Fixture::*bound) {
    Fixture f;
    using Clock = std::chrono::steady_clock;
    Clock::duration rawTime{}, boundTime{};
    for (auto _ : state) {
        auto t0 = Clock::now();
        (f.*raw).Call(kCalls);
        auto t1 = Clock::now();
        (f.*bound).Call(kCalls);
        auto t2 = Clock::now();
        rawTime += t1 - t0;
        boundTime += t2 - t1;
    }
    // Above 1 means the bound call is slower: 4 ms raw against 5 ms bound gives 1.25.
    state.counters["ratio"] = double(boundTime.count()) / double(rawTime.count());
    state.counters["raw_ns"] = double(std::chrono::duration_cast<std::chrono::nanoseconds>(rawTime).count()) /
                               double(state.iterations() * kCalls);
    state.counters["bound_ns"] = double(std::chrono::duration_cast<std::chrono::nanoseconds>(boundTime).count()) /
                                 double(state.iterations() * kCalls);
}
void BM_RatioMethod(benchmark::State& s) { Ratio(s, &Fixture::rawLoop, &Fixture::boundLoop); }
void BM_RatioStatic(benchmark::State& s) { Ratio(s, &Fixture::rawStatic, &Fixture::boundStatic); }
void BM_RatioMethodUnchecked(benchmark::State& s) { Ratio(s, &Fixture::uncheckedLoop, &Fixture::boundLoop); }

} // namespace

BENCHMARK(BM_RawMethod);
BENCHMARK(BM_BoundMethod);
BENCHMARK(BM_RawStatic);
BENCHMARK(BM_BoundStatic);
BENCHMARK(BM_RatioMethod);
BENCHMARK(BM_RatioStatic);
BENCHMARK(BM_RatioMethodUnchecked);
BENCHMARK_MAIN();

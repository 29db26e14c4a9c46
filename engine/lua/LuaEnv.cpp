/*
 * Owns a Lua state from creation to close and runs scripts in it. The constructor creates the
 * state with a counting allocator, links it to the shared EnvState through its extra space, then
 * installs the standard libraries and the module search. After that, require asks the preload
 * table first and the added loaders second, while DoBytes and DoString compile and run text
 * directly. Disposal clears the shared state pointer, and from then on L() throws while the
 * collector calls do nothing.
 */
#include "engine/lua/LuaEnv.h"

#include "engine/base/Debug.h"

#include <cstdlib>
#include <cstring>

namespace Engine::Lua {
namespace {

// Counts what the state holds and fails allocations past the limit, which
// Lua reports as "not enough memory".
void* Allocate(void* ud, void* ptr, size_t oldSize, size_t newSize) {
    auto* env = static_cast<EnvState*>(ud);
    // For a new block Lua passes a kind tag in oldSize, not a size, so it must not enter the
    // count.
    size_t old = ptr ? oldSize : 0;
    if (newSize == 0) {
        env->memoryUsed -= old;
        std::free(ptr);
        return nullptr;
    }
    // A limit of 0 means none, and shrinking is never refused. With limit 1000 and 900 in use,
    // growing a block from 100 to 250 would give 1050, so it fails and the old block stays valid.
    if (env->memoryLimit && newSize > old && env->memoryUsed - old + newSize > env->memoryLimit) return nullptr;
    void* p = std::realloc(ptr, newSize);
    if (p) env->memoryUsed = env->memoryUsed - old + newSize;
    return p;
}

// Lua warnings (errors in finalizers among them) go to the engine log.
void Warn(void* ud, const char* message, int toContinue) {
    auto* pending = static_cast<std::string*>(ud);
    // A message can arrive in pieces, so '@' marks a control message only in the first one.
    if (!pending->empty() || message[0] != '@') *pending += message; // '@...' are control messages
    if (!toContinue && !pending->empty()) {
        Debug::LogWarning("Lua warning: " + *pending);
        pending->clear();
    }
}

// The searcher behind our script loaders (package.searchers[2]).
int SearchLoaders(lua_State* L) {
    return Guard(L, "require", 0, [](lua_State* L) {
        EnvState* env = detail::StateOf(L);
        std::string requested = Stack<std::string>::Get(L, 1);
        // By index: a loader may add loaders.
        for (size_t i = 0; i < env->loaders.size(); ++i) {
            // Copied, because a loader that adds another may reallocate the vector while it runs.
            auto loader = env->loaders[i];
            // Each loader starts from the requested name; whatever this copy holds after the call
            // becomes the chunk name and the second result.
            std::string name = requested;
            std::optional<std::vector<uint8_t>> bytes;
            try {
                bytes = loader(name);
            } catch (const std::exception& e) {
                throw LuaError("script loader failed for module '" + requested + "': " + e.what());
            }
            if (!bytes) continue;
            std::string chunkName = "@" + name;
            int status = LUA_OK;
            Protect(
                L,
                [&](lua_State* L) {
                    // Mode "t" accepts source text only; a precompiled chunk is a load error.
                    status = luaL_loadbufferx(L, reinterpret_cast<const char*>(bytes->data()), bytes->size(),
                                              chunkName.c_str(), "t");
                    if (status != LUA_OK) return 1; // the message
                    lua_pushlstring(L, name.data(), name.size());
                    return 2;
                },
                2);
            if (status != LUA_OK) {
                // Protect was asked for two results, so the lone message is padded with nil and
                // sits at -2, not -1.
                std::string message = lua_tostring(L, -2) ? lua_tostring(L, -2) : "?";
                lua_pop(L, 2);
                throw LuaError("error loading module '" + requested + "' from '" + name + "':\n\t" + message);
            }
            // The compiled chunk and its name, which require passes to the chunk as its second
            // argument.
            return 2;
        }
        std::string none = "\n\tno script loader has '" + requested + "'";
        Protect(
            L,
            [&](lua_State* L) {
                lua_pushlstring(L, none.data(), none.size());
                return 1;
            },
            1);
        return 1;
    });
}

int Setup(lua_State* L) {
    luaL_openlibs(L);
    // Scripts come from our loaders only: keep the preload searcher (native
    // modules), put ours second and drop the path searchers, which would run
    // files and native libraries found on disk.
    lua_getglobal(L, "package");
    lua_getfield(L, -1, "searchers");
    lua_createtable(L, 2, 0);
    lua_rawgeti(L, -2, 1);
    lua_rawseti(L, -2, 1);
    lua_pushcfunction(L, SearchLoaders);
    lua_rawseti(L, -2, 2);
    // require looks up this field on every call, so the new list takes effect at once.
    lua_setfield(L, -3, "searchers");
    lua_pop(L, 2);
    // Object address -> its userdata, weak so objects can be collected.
    lua_newtable(L);
    lua_createtable(L, 0, 1);
    lua_pushliteral(L, "v");
    lua_setfield(L, -2, "__mode");
    lua_setmetatable(L, -2);
    detail::StateOf(L)->cacheRef = luaL_ref(L, LUA_REGISTRYINDEX);
    return 0;
}

} // namespace

LuaEnv::LuaEnv() : LuaEnv(Options{}) {}

LuaEnv::LuaEnv(Options options) : state_(std::make_shared<EnvState>()) {
    state_->self = state_;
    // Set before lua_newstate, whose own allocations already go through Allocate.
    state_->memoryLimit = options.memoryLimit;
    lua_State* L = lua_newstate(&Allocate, state_.get());
    if (!L) throw LuaError("cannot make a Lua environment: not enough memory");
    *static_cast<EnvState**>(lua_getextraspace(L)) = state_.get();
    state_->L = L;
    warnings_ = std::make_unique<std::string>();
    // The string has to outlive lua_close, since finalizers that fail during the close still warn
    // through it.
    lua_setwarnf(L, &Warn, warnings_.get());
    try {
        Protect(L, [](lua_State* L) { return Setup(L); });
    } catch (...) {
        // No destructor runs for an object whose constructor throws, so the state is closed here.
        Dispose();
        throw;
    }
}

LuaEnv::~LuaEnv() {
    // Dispose throws in this case, and an exception leaving a destructor would end the program, so
    // the check comes first.
    if (state_->L && InLuaCall(state_->L)) {
        // Closing under a running Lua frame would pull the stack from under it.
        Debug::LogError("LuaEnv destroyed while Lua code was running; the Lua state is left open");
        return;
    }
    Dispose();
}

bool LuaEnv::InLuaCall(lua_State* L) {
    lua_Debug ar;
    // Level 0 is the running function, C functions included; there is none when the host is
    // outside every call.
    return lua_getstack(L, 0, &ar) != 0;
}

void LuaEnv::Dispose() {
    lua_State* L = state_->L;
    if (!L) return;
    if (InLuaCall(L)) throw LuaError("LuaEnv.Dispose called while Lua code is running; dispose after the call returns");
    // Null first: references released by finalizers during close see the
    // environment as gone and leave the closing registry alone.
    state_->L = nullptr;
    lua_close(L);
}

lua_State* LuaEnv::L() const {
    if (!state_->L) throw LuaError("the LuaEnv was disposed");
    return state_->L;
}

void LuaEnv::AddLoader(Loader loader) { state_->loaders.push_back(std::move(loader)); }

// Puts open in the preload table, where require finds it before asking any script loader. It runs
// on the first require of name, not here.
void LuaEnv::AddBuildin(const std::string& name, lua_CFunction open) {
    Protect(L(), [&](lua_State* L) {
        luaL_getsubtable(L, LUA_REGISTRYINDEX, LUA_PRELOAD_TABLE);
        lua_pushcfunction(L, open);
        lua_setfield(L, -2, name.c_str());
        lua_pop(L, 1);
        return 0;
    });
}

LuaResults LuaEnv::DoBytes(std::span<const uint8_t> bytes, std::string_view chunkName, const LuaTable* env) {
    lua_State* L = this->L();
    std::string name(chunkName);
    int base = lua_gettop(L);
    Protect(
        L,
        [&](lua_State* L) {
            // The message is raised as a Lua error so that it leaves through Protect as a LuaError
            // with a traceback.
            if (luaL_loadbufferx(L, reinterpret_cast<const char*>(bytes.data()), bytes.size(), name.c_str(), "t"))
                return lua_error(L);
            if (env) {
                env->Push(L);
                // The first upvalue of a main chunk is its _ENV, so this swaps the globals the
                // script sees. On failure the value is not popped, hence the lua_pop.
                if (!lua_setupvalue(L, -2, 1)) lua_pop(L, 1);
            }
            lua_call(L, 0, LUA_MULTRET);
            // The body started with an empty frame and lua_call removed the chunk, so the top is
            // the number of results.
            return lua_gettop(L);
        },
        LUA_MULTRET);
    LuaResults out;
    try {
        // With base 2 and three results, this reads slots 3 to 5. The stack returns to base
        // whether or not a conversion throws.
        for (int i = base + 1; i <= lua_gettop(L); ++i) out.push_back(LuaValue::FromStack(L, i));
    } catch (...) {
        lua_settop(L, base);
        throw;
    }
    lua_settop(L, base);
    return out;
}

LuaResults LuaEnv::DoString(std::string_view text, std::string_view chunkName, const LuaTable* env) {
    return DoBytes(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()), chunkName, env);
}

LuaTable LuaEnv::Global() const {
    lua_State* L = this->L();
    lua_rawgeti(L, LUA_REGISTRYINDEX, LUA_RIDX_GLOBALS);
    struct Pop {
        lua_State* L;
        ~Pop() { lua_pop(L, 1); }
    } pop{L};
    // The result is built before pop's destructor runs, so -1 is still the table, and the slot is
    // freed even if this throws.
    return LuaTable(L, -1);
}

LuaTable LuaEnv::NewTable() const {
    lua_State* L = this->L();
    // Creating a table allocates and can raise, unlike the plain registry read in Global.
    Protect(
        L,
        [](lua_State* L) {
            lua_newtable(L);
            return 1;
        },
        1);
    struct Pop {
        lua_State* L;
        ~Pop() { lua_pop(L, 1); }
    } pop{L};
    return LuaTable(L, -1);
}

void LuaEnv::Tick() {
    // A step of size 0 does one basic step of collection, spreading the work over many calls.
    if (state_->L) lua_gc(state_->L, LUA_GCSTEP, 0);
}

void LuaEnv::FullGc() {
    if (state_->L) lua_gc(state_->L, LUA_GCCOLLECT);
}

} // namespace Engine::Lua

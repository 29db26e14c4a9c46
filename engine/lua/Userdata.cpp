/*
 * Carries C++ objects in and out of Lua as userdata that start with a Box. On the way out, NewBox
 * makes the userdata, and a registry table keyed by object address lets PushCached hand back the
 * one StoreCached put there. On the way in, BoxObject checks the box and has Upcast turn its
 * pointer into one for the wanted class. The cache reference and the class maps are shared through
 * the environment's EnvState.
 */
#include "engine/lua/Userdata.h"

#include <cxxabi.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace Engine::Lua::detail {

int NewClassId() {
    static std::atomic<int> next{0};
    return next++;
}

// Searches by runtime type, where the template overload goes by static type id; null means the
// class is not registered in this environment.
const ClassInfo* FindClass(lua_State* L, const std::type_info& type) {
    EnvState* env = StateOf(L);
    auto it = env->classesByType.find(std::type_index(type));
    return it == env->classesByType.end() ? nullptr : it->second;
}

void* Upcast(const Box* box, const ClassInfo* want) {
    // Depth-first over the bases; hierarchies are shallow.
    struct Walk {
        static void* From(const ClassInfo* cls, void* ptr, const ClassInfo* want) {
            if (cls == want) return ptr;
            // Each base's own upcast adjusts the pointer, since a base subobject may sit at
            // another address than the whole object.
            for (auto& base : cls->bases)
                if (void* p = From(base.info, base.upcast(ptr), want)) return p;
            return nullptr;
        }
    };
    return Walk::From(box->cls, box->ptr, want);
}

void* BoxObject(lua_State* L, int index, const ClassInfo* want, const char* expected) {
    const Box* box = ToBox(L, index);
    if (!box) {
        std::string got = lua_isnoneornil(L, index) ? "nil" : luaL_typename(L, index);
        throw ArgError(index, std::string(expected) + " expected, got " + got);
    }
    if (box->alive && !box->alive(box))
        throw ArgError(index, "the " + box->cls->name + " was destroyed (check IsNull before using it)");
    if (!box->ptr) throw ArgError(index, "the " + box->cls->name + " was released");
    void* p = box->cls == want ? box->ptr : (want ? Upcast(box, want) : nullptr);
    if (!p) throw ArgError(index, std::string(expected) + " expected, got " + box->cls->name);
    return p;
}

bool PushCached(lua_State* L, const void* ptr, const ClassInfo* cls, BoxKind kind, uint32_t slot, uint32_t generation) {
    EnvState* env = StateOf(L);
    lua_rawgeti(L, LUA_REGISTRYINDEX, env->cacheRef);
    if (lua_rawgetp(L, -1, ptr) == LUA_TUSERDATA) {
        const Box* box = ToBox(L, -1);
        // A new object can reuse a dead one's address, so an address hit alone does not prove
        // identity.
        if (box && box->cls == cls && box->kind == kind && box->slot == slot && box->generation == generation) {
            lua_remove(L, -2);
            return true;
        }
    }
    lua_pop(L, 2);
    return false;
}

void StoreCached(lua_State* L, const void* ptr) {
    EnvState* env = StateOf(L);
    lua_rawgeti(L, LUA_REGISTRYINDEX, env->cacheRef);
    lua_pushvalue(L, -2);
    lua_rawsetp(L, -2, ptr);
    lua_pop(L, 1);
}

Box* NewBox(lua_State* L, size_t size, const ClassInfo* cls) {
    void* mem = lua_newuserdatauv(L, size, 0);
    // The header is built before the metatable goes on, so a finalizer finds null members rather
    // than raw memory.
    auto* box = new (mem) Box();
    box->cls = cls;
    lua_rawgeti(L, LUA_REGISTRYINDEX, cls->metatableRef);
    lua_setmetatable(L, -2);
    return box;
}

void RaiseUnregistered(lua_State* L, const char* typeName) {
    // Plain C here: the raise below must not skip a destructor.
    int status = 0;
    char* readable = abi::__cxa_demangle(typeName, nullptr, nullptr, &status);
    lua_pushfstring(L, "cannot pass a %s to Lua: register its class first", readable ? readable : typeName);
    std::free(readable);
    lua_error(L);
    std::abort(); // lua_error does not return
}

} // namespace Engine::Lua::detail

/*
 * Builds and runs the Lua side of registered C++ classes. DeclareClass comes first and makes a
 * class's method, getter and setter tables, its instance metatable and its global class table, all
 * held by registry references. The Add and Set functions then fill those tables, and the
 * metamethods consult them when a script touches an object or the class table. Closures and tables
 * hold raw pointers to the ClassInfo, MethodInfo and PropertyInfo entries in EnvState, so those
 * entries must stay at fixed addresses while Lua can reach them.
 */
#include "engine/lua/ClassBuilder.h"

#include <cstring>
#include <string_view>

namespace Engine::Lua::detail {
namespace {

// Finds or makes the nested global table "A.B.C", leaving it on the stack.
// Lua errors leave this frame by long jump: it holds no C++ object.
void PushPath(lua_State* L, std::string_view fullName) {
    // Access is raw all along the path, so a class table that also serves as a parent does not run
    // its static metamethods here.
    lua_rawgeti(L, LUA_REGISTRYINDEX, LUA_RIDX_GLOBALS);
    size_t start = 0;
    while (true) {
        size_t dot = fullName.find('.', start);
        std::string_view part = fullName.substr(start, dot == std::string_view::npos ? dot : dot - start);
        lua_pushlstring(L, part.data(), part.size());
        int type = lua_rawget(L, -2);
        if (type == LUA_TNIL) {
            lua_pop(L, 1);
            lua_newtable(L);
            lua_pushlstring(L, part.data(), part.size());
            lua_pushvalue(L, -2);
            lua_rawset(L, -4);
        } else if (type != LUA_TTABLE) {
            // The views are not null-terminated, so Lua strings are made from them for the
            // message.
            lua_pushlstring(L, fullName.data(), fullName.size());
            lua_pushlstring(L, part.data(), part.size());
            luaL_error(L, "cannot register %s: '%s' is already a %s", lua_tostring(L, -2), lua_tostring(L, -1),
                       lua_typename(L, type));
        }
        // Drops the parent, so one table is on the stack after each step: for "A.B.C" first A,
        // then B, then C.
        lua_remove(L, -2);
        if (dot == std::string::npos) return;
        start = dot + 1;
    }
}

const ClassInfo* ClassOf(lua_State* L, int upvalue) {
    return static_cast<const ClassInfo*>(lua_touserdata(L, lua_upvalueindex(upvalue)));
}

// obj.key: methods first (the common case), then properties.
int Index(lua_State* L) {
    auto* box = static_cast<const Box*>(lua_touserdata(L, 1));
    // A box without an alive function skips this test.
    if (box->alive && !box->alive(box))
        return luaL_error(L, "attempt to index a destroyed %s (field '%s'); check IsNull first", box->cls->name.c_str(),
                          lua_isstring(L, 2) ? lua_tostring(L, 2) : "?");
    // The lookup consumes the key it is given, so a copy is pushed and the original stays at index
    // 2 for the second lookup.
    lua_pushvalue(L, 2);
    if (lua_rawget(L, lua_upvalueindex(1)) != LUA_TNIL) return 1;
    lua_pop(L, 1);
    lua_pushvalue(L, 2);
    if (lua_rawget(L, lua_upvalueindex(2)) == LUA_TLIGHTUSERDATA) {
        auto* p = static_cast<const PropertyInfo*>(lua_touserdata(L, -1));
        // The descriptor lives in C++ storage, so p stays valid after the pop.
        lua_pop(L, 1);
        return p->get(L, *p);
    }
    return 1; // nil
}

// Upvalues are the setters, the getters and the class, in that order. A setter wins; a getter
// without a setter means read-only, and neither means an unknown member. The new value is at index
// 3.
int NewIndex(lua_State* L) {
    auto* box = static_cast<const Box*>(lua_touserdata(L, 1));
    const char* key = lua_isstring(L, 2) ? lua_tostring(L, 2) : "?";
    if (box->alive && !box->alive(box))
        return luaL_error(L, "attempt to set '%s' of a destroyed %s; check IsNull first", key, box->cls->name.c_str());
    lua_pushvalue(L, 2);
    if (lua_rawget(L, lua_upvalueindex(1)) == LUA_TLIGHTUSERDATA) {
        auto* p = static_cast<const PropertyInfo*>(lua_touserdata(L, -1));
        lua_pop(L, 1);
        return p->set(L, *p, 3);
    }
    lua_pushvalue(L, 2);
    bool readable = lua_rawget(L, lua_upvalueindex(2)) != LUA_TNIL;
    const ClassInfo* cls = ClassOf(L, 3);
    if (readable) return luaL_error(L, "%s.%s is read-only", cls->name.c_str(), key);
    return luaL_error(L, "%s has no member '%s' to set", cls->name.c_str(), key);
}

// Class table: static properties (Instance among them).
int StaticIndex(lua_State* L) {
    // Lua calls this only for keys missing from the class table itself, so static functions and
    // enum values are found without it.
    lua_pushvalue(L, 2);
    if (lua_rawget(L, lua_upvalueindex(1)) == LUA_TLIGHTUSERDATA) {
        auto* p = static_cast<const PropertyInfo*>(lua_touserdata(L, -1));
        lua_pop(L, 1);
        return p->get(L, *p);
    }
    return 1;
}

int StaticNewIndex(lua_State* L) {
    lua_pushvalue(L, 2);
    if (lua_rawget(L, lua_upvalueindex(1)) == LUA_TLIGHTUSERDATA) {
        auto* p = static_cast<const PropertyInfo*>(lua_touserdata(L, -1));
        lua_pop(L, 1);
        return p->set(L, *p, 3);
    }
    lua_pushvalue(L, 2);
    if (lua_rawget(L, lua_upvalueindex(2)) != LUA_TNIL)
        return luaL_error(L, "%s.%s is read-only", ClassOf(L, 3)->name.c_str(),
                          lua_isstring(L, 2) ? lua_tostring(L, 2) : "?");
    // Removes the lookup results, leaving table, key and value as the raw set expects them. A
    // normal set would call this function again.
    lua_settop(L, 3);
    lua_rawset(L, 1); // scripts may keep their own fields on a class table
    return 0;
}

// Clearing destroy makes a repeated call harmless to the object: its destructor function runs
// once.
int Gc(lua_State* L) {
    auto* box = static_cast<Box*>(lua_touserdata(L, 1));
    if (box->destroy) {
        box->destroy(box);
        box->destroy = nullptr;
    }
    box->ptr = nullptr;
    return 0;
}

// Lua finds a userdata equal to itself before asking here. Otherwise a left operand of Value kind
// is never equal, and handles with the same slot but different generations differ.
int Eq(lua_State* L) {
    const Box* a = ToBox(L, 1);
    const Box* b = ToBox(L, 2);
    lua_pushboolean(L, a && b && a->kind != BoxKind::Value && a->ptr == b->ptr && a->slot == b->slot &&
                           a->generation == b->generation);
    return 1;
}

int ToString(lua_State* L) {
    const Box* box = ToBox(L, 1);
    if (box->alive && !box->alive(box))
        lua_pushfstring(L, "%s (destroyed)", box->cls->name.c_str());
    else
        lua_pushfstring(L, "%s: %p", box->cls->name.c_str(), box->ptr);
    return 1;
}

// Pops the top value into the registry and returns its key; PushRef brings it back.
int Ref(lua_State* L) { return luaL_ref(L, LUA_REGISTRYINDEX); }

void PushRef(lua_State* L, int ref) { lua_rawgeti(L, LUA_REGISTRYINDEX, ref); }

} // namespace

// For instance methods the arity counts self, so it compares directly with the stack size:
// obj:Play(3) has n = 2 and first tries overloads of arity 2. In the second pass missing trailing
// arguments are seen as none by match. A call with more arguments than the longest overload takes
// raises the error.
int DispatchThunk(lua_State* L) {
    auto* m = static_cast<const MethodInfo*>(lua_touserdata(L, lua_upvalueindex(1)));
    int n = lua_gettop(L);
    for (auto& o : m->overloads)
        if (o.arity == n && o.match(L, m->isStatic ? 1 : 2)) return o.invoke(L, o);
    // No exact count: the first overload whose types fit the arguments given.
    for (auto& o : m->overloads)
        if (o.arity > n && o.match(L, m->isStatic ? 1 : 2)) return o.invoke(L, o);
    // The message is built on the Lua stack: luaL_error jumps past C++ destructors.
    const int first = m->isStatic ? 1 : 2;
    luaL_Buffer got;
    luaL_buffinit(L, &got);
    for (int i = first; i <= n; ++i) {
        if (i > first) luaL_addstring(&got, ", ");
        luaL_addstring(&got, luaL_typename(L, i));
    }
    luaL_pushresult(&got);
    return luaL_error(L, "%s: no overload takes (%s)", m->name.c_str(), lua_tostring(L, -1));
}

// __index is the methods table itself while a class has no properties (a
// plain table lookup, as fast as Lua gets); classes with properties, and
// engine objects (so that touching a destroyed one fails on the spot), get
// the Index function.
void RefreshIndex(lua_State* L, const ClassInfo* cls) {
    // Must run after the getters table gains entries, or instances would keep the plain methods
    // table and miss the new properties.
    bool function = cls->indexFunction;
    if (!function) {
        PushRef(L, cls->gettersRef);
        lua_pushnil(L);
        function = lua_next(L, -2) != 0;
        // lua_next leaves key and value above the getters table on success, so three slots go; on
        // an empty table it leaves nothing, so one goes.
        lua_settop(L, function ? -4 : -2);
    }
    PushRef(L, cls->metatableRef);
    if (function) {
        PushRef(L, cls->methodsRef);
        PushRef(L, cls->gettersRef);
        lua_pushcclosure(L, Index, 2);
    } else {
        PushRef(L, cls->methodsRef);
    }
    lua_setfield(L, -2, "__index");
    lua_pop(L, 1);
}

ClassInfo* DeclareClass(LuaEnv& env, int id, const std::type_info& type, const std::string& fullName,
                        bool indexFunction) {
    lua_State* L = env.L();
    EnvState* state = env.state().get();
    // Registering an id again under the same name returns the existing class, and indexFunction is
    // then ignored; another name throws.
    if (size_t(id) < state->classesById.size() && state->classesById[size_t(id)]) {
        ClassInfo* known = state->classesById[size_t(id)];
        if (known->name != fullName)
            throw LuaError("cannot register " + fullName + ": the class is already registered as " + known->name);
        return known; // adding members to a class registered before
    }
    ClassInfo* cls = &state->classes.emplace_back();
    cls->name = fullName;
    cls->indexFunction = indexFunction;
    Protect(L, [&](lua_State* L) {
        lua_newtable(L);
        cls->methodsRef = Ref(L);
        lua_newtable(L);
        cls->gettersRef = Ref(L);
        lua_newtable(L);
        cls->settersRef = Ref(L);
        lua_newtable(L);
        cls->staticGettersRef = Ref(L);
        lua_newtable(L);
        cls->staticSettersRef = Ref(L);

        lua_newtable(L); // the instance metatable
        lua_pushstring(L, fullName.c_str());
        lua_setfield(L, -2, "__name");
        PushRef(L, cls->methodsRef); // until a property needs the function; see RefreshIndex
        lua_setfield(L, -2, "__index");
        PushRef(L, cls->settersRef);
        PushRef(L, cls->gettersRef);
        // The order of these upvalues is what NewIndex reads by number: 1, 2, 3.
        lua_pushlightuserdata(L, cls);
        lua_pushcclosure(L, NewIndex, 3);
        lua_setfield(L, -2, "__newindex");
        lua_pushcfunction(L, Gc);
        lua_setfield(L, -2, "__gc");
        lua_pushcfunction(L, Eq);
        lua_setfield(L, -2, "__eq");
        lua_pushcfunction(L, ToString);
        lua_setfield(L, -2, "__tostring");
        cls->metatableRef = Ref(L);

        // If the path already exists, for instance because "A.B.C" was registered before "A.B",
        // the table keeps its fields and gets a new metatable.
        PushPath(L, fullName); // the class table and its metatable for statics
        lua_newtable(L);
        PushRef(L, cls->staticGettersRef);
        lua_pushcclosure(L, StaticIndex, 1);
        lua_setfield(L, -2, "__index");
        PushRef(L, cls->staticSettersRef);
        PushRef(L, cls->staticGettersRef);
        lua_pushlightuserdata(L, cls);
        lua_pushcclosure(L, StaticNewIndex, 3);
        lua_setfield(L, -2, "__newindex");
        lua_setmetatable(L, -2);
        cls->tableRef = Ref(L);
        // Getters are still empty here, so this matters for classes whose indexFunction flag asks
        // for the Index function from the start.
        RefreshIndex(L, cls);
        return 0;
    });
    // Ids may arrive in any order: id 5 with a size of 3 grows the vector to 6 and leaves null
    // gaps, which the check at the top treats as unregistered.
    if (state->classesById.size() <= size_t(id)) state->classesById.resize(size_t(id) + 1, nullptr);
    state->classesById[size_t(id)] = cls;
    state->classesByType[std::type_index(type)] = cls;
    return cls;
}

// Works on a snapshot: members added to the base later do not reach the class. The base's table
// already holds what it copied from its own bases, so one level is enough. Statics are not copied.
// With several bases, the first to supply a name wins.
void AddBase(LuaEnv& env, ClassInfo* cls, const ClassInfo* base, void* (*upcast)(void*)) {
    cls->bases.push_back({base, upcast});
    // Copy the base's members that the class does not define itself.
    Protect(env.L(), [&](lua_State* L) {
        for (auto [from, to] :
             {std::pair{base->methodsRef, cls->methodsRef}, std::pair{base->gettersRef, cls->gettersRef},
              std::pair{base->settersRef, cls->settersRef}}) {
            PushRef(L, from);
            PushRef(L, to);
            lua_pushnil(L);
            while (lua_next(L, -3)) {
                lua_pushvalue(L, -2);
                // The stack is base table, class table, key, value, and the pushed key copy, so -4
                // is the class table. Both branches leave just the key, which lua_next needs to
                // continue.
                if (lua_rawget(L, -4) == LUA_TNIL) {
                    lua_pop(L, 1);
                    lua_pushvalue(L, -2);
                    lua_insert(L, -2);
                    lua_rawset(L, -4);
                } else {
                    lua_pop(L, 2);
                }
            }
            lua_pop(L, 2);
        }
        RefreshIndex(L, cls);
        return 0;
    });
}

void AddMethod(LuaEnv& env, ClassInfo* cls, const char* name, bool isStatic, const Overload& overload,
               lua_CFunction single) {
    EnvState* state = env.state().get();
    // The name includes the class, so a derived method starts its own set and replaces a copied
    // base method, overloads and all, instead of joining it.
    std::string full = cls->name + "." + name;
    // An existing overload set of this class under the name, if any.
    MethodInfo* set = nullptr;
    for (auto& m : state->methods)
        if (m.name == full && m.isStatic == isStatic) set = &m;
    if (!set) {
        set = &state->methods.emplace_back();
        set->name = full;
        set->isStatic = isStatic;
    }
    set->overloads.push_back(overload);
    // Overloads borrow the set's string, which InvokeOverload passes to Guard.
    for (auto& o : set->overloads) o.name = set->name.c_str();
    Protect(env.L(), [&](lua_State* L) {
        PushRef(L, isStatic ? cls->tableRef : cls->methodsRef);
        // A lone overload is called through its typed thunk. Adding a second replaces the field
        // with a closure over the whole set, which DispatchThunk searches.
        if (set->overloads.size() == 1) {
            lua_pushlightuserdata(L, &set->overloads.front());
            lua_pushcclosure(L, single, 1);
        } else {
            lua_pushlightuserdata(L, set);
            lua_pushcclosure(L, DispatchThunk, 1);
        }
        // For a static, a new name passes through StaticNewIndex, which stores it raw unless a
        // static property has that name.
        lua_setfield(L, -2, name);
        lua_pop(L, 1);
        return 0;
    });
}

// Takes no part in overload sets: it replaces whatever the table held under the name.
void AddRawFunction(LuaEnv& env, ClassInfo* cls, const char* name, bool isStatic, lua_CFunction f) {
    Protect(env.L(), [&](lua_State* L) {
        PushRef(L, isStatic ? cls->tableRef : cls->methodsRef);
        lua_pushcfunction(L, f);
        lua_setfield(L, -2, name);
        lua_pop(L, 1);
        return 0;
    });
}

// The tables point at the descriptor before it is filled, so the caller must set data, get and, if
// writable, set before a script uses the property.
PropertyInfo* AddProperty(LuaEnv& env, ClassInfo* cls, const char* name, bool isStatic, bool writable) {
    PropertyInfo* p = &env.state()->properties.emplace_back();
    p->name = cls->name + "." + name;
    Protect(env.L(), [&](lua_State* L) {
        PushRef(L, isStatic ? cls->staticGettersRef : cls->gettersRef);
        lua_pushlightuserdata(L, p);
        lua_setfield(L, -2, name);
        lua_pop(L, 1);
        PushRef(L, isStatic ? cls->staticSettersRef : cls->settersRef);
        // Writing nil also erases a setter copied by AddBase, so a read-only property that
        // redefines a writable one is not set through the base.
        if (writable)
            lua_pushlightuserdata(L, p);
        else
            lua_pushnil(L);
        lua_setfield(L, -2, name);
        lua_pop(L, 1);
        // Statics need no refresh, as the class table's __index is StaticIndex from the start.
        if (!isStatic) RefreshIndex(L, cls);
        return 0;
    });
    return p;
}

// Uses the metatable DeclareClass put on the class table; a later call replaces the constructor.
void SetCallable(LuaEnv& env, ClassInfo* cls, lua_CFunction construct) {
    Protect(env.L(), [&](lua_State* L) {
        PushRef(L, cls->tableRef);
        lua_getmetatable(L, -1);
        lua_pushcfunction(L, construct);
        lua_setfield(L, -2, "__call");
        lua_pop(L, 2);
        return 0;
    });
}

void SetTableValue(LuaEnv& env, ClassInfo* cls, const char* name, lua_Integer value) {
    Protect(env.L(), [&](lua_State* L) {
        PushRef(L, cls->tableRef);
        lua_pushinteger(L, value);
        lua_setfield(L, -2, name);
        lua_pop(L, 1);
        return 0;
    });
}

namespace {
// Searches the class table linearly, skipping non-integer entries such as FromNumber itself. With
// values 0 and 2, an argument of 2.0 is converted and gives back the integer 2, while 1 raises.
int EnumFromNumber(lua_State* L) {
    const ClassInfo* cls = ClassOf(L, 1);
    lua_Integer n = luaL_checkinteger(L, 1);
    lua_rawgeti(L, LUA_REGISTRYINDEX, cls->tableRef);
    lua_pushnil(L);
    while (lua_next(L, -2)) {
        if (lua_isinteger(L, -1) && lua_tointeger(L, -1) == n) return 1;
        lua_pop(L, 1);
    }
    return luaL_error(L, "%s.FromNumber: %I is not a value of %s", cls->name.c_str(), n, cls->name.c_str());
}
} // namespace

void AddEnumCast(LuaEnv& env, ClassInfo* cls) {
    Protect(env.L(), [&](lua_State* L) {
        PushRef(L, cls->tableRef);
        // EnumFromNumber reads the class from this upvalue, for both the table to search and the
        // name in its message.
        lua_pushlightuserdata(L, cls);
        lua_pushcclosure(L, EnumFromNumber, 1);
        lua_setfield(L, -2, "FromNumber");
        lua_pop(L, 1);
        return 0;
    });
}

} // namespace Engine::Lua::detail

/*
 * Anchors Lua values in the registry so that C++ can hold them, and converts stack values to
 * LuaValue and back. Copies of a reference share one RefCell, and Dispose or the cell's destructor
 * frees the slot. The cell also keeps the EnvState alive, so a reference that outlives the
 * lua_State can still see that L is null. StateFor throws LuaError for C++ callers, while Push
 * raises a Lua error and so belongs inside a protected call.
 */
#include "engine/lua/Stack.h"

namespace Engine::Lua {

namespace detail {
RefCell::~RefCell() {
    // During lua_close (env->L already null) the registry goes with the state.
    if (env && env->L && ref != LUA_NOREF) luaL_unref(env->L, LUA_REGISTRYINDEX, ref);
}
} // namespace detail

LuaRef::LuaRef(lua_State* L, int index) {
    index = lua_absindex(L, index);
    EnvState* env = detail::StateOf(L);
    int ref = LUA_NOREF;
    std::string origin;
    if (!lua_checkstack(L, 1)) throw LuaError("Lua stack overflow (cannot grow the stack)");
    lua_pushvalue(L, index);
    // luaL_ref may allocate and so raise, which must not jump past the C++ string above. It
    // consumes the pushed copy, leaving the caller's value in place.
    Protect(
        L,
        [&](lua_State* L) {
            ref = luaL_ref(L, LUA_REGISTRYINDEX);
            return 0;
        },
        0, 1);
    if (env->releaseDiagnostics && lua_isfunction(L, index)) {
        lua_Debug ar;
        lua_pushvalue(L, index);
        if (lua_getinfo(L, ">S", &ar)) origin = std::string(ar.short_src) + ":" + std::to_string(ar.linedefined);
    }
    cell_ = std::make_shared<detail::RefCell>();
    cell_->env = env->self.lock();
    cell_->ref = ref;
    cell_->origin = std::move(origin);
}

// Marking the shared cell empties every copy, and stops a second release of a slot number that
// luaL_ref may since have given to another value.
void LuaRef::Dispose() {
    if (!cell_ || cell_->ref == LUA_NOREF) return;
    if (cell_->env->L) luaL_unref(cell_->env->L, LUA_REGISTRYINDEX, cell_->ref);
    cell_->ref = LUA_NOREF;
}

// Two empty references are equal. Once the environment is disposed L is null, and a reference not
// yet released compares unequal even to itself.
bool LuaRef::operator==(const LuaRef& other) const {
    if (empty() || other.empty()) return empty() && other.empty();
    lua_State* L = state();
    if (!L || L != other.state()) return false;
    lua_rawgeti(L, LUA_REGISTRYINDEX, cell_->ref);
    lua_rawgeti(L, LUA_REGISTRYINDEX, other.cell_->ref);
    bool same = lua_rawequal(L, -1, -2);
    lua_pop(L, 2);
    return same;
}

void LuaRef::Push(lua_State* L) const {
    if (!cell_ || cell_->ref == LUA_NOREF || !cell_->env->L) {
        luaL_error(L, "%s",
                   cell_ && !cell_->env->L ? "this reference's LuaEnv was disposed"
                                           : "use of a disposed Lua reference");
        return;
    }
    // Compares environments, not lua_State pointers, because each coroutine has a lua_State of its
    // own.
    if (detail::StateOf(L) != cell_->env.get()) luaL_error(L, "a Lua reference used in another LuaEnv");
    lua_rawgeti(L, LUA_REGISTRYINDEX, cell_->ref);
}

lua_State* LuaRef::StateFor(const char* what) const {
    if (!cell_) throw LuaError(std::string(what) + ": the reference is empty");
    if (!cell_->env->L) throw LuaError(std::string(what) + ": its LuaEnv was disposed");
    if (cell_->ref == LUA_NOREF) {
        std::string message = std::string(what) + ": the reference was disposed";
        if (!cell_->origin.empty()) message += " (function defined at " + cell_->origin + ")";
        throw LuaError(message);
    }
    return cell_->env->L;
}

LuaFunction::LuaFunction(lua_State* L, int index) : LuaRef(L, index) {}

LuaFunction LuaTable::GetFunction(std::string_view key) const { return Get<LuaFunction>(key); }

size_t LuaTable::Length() const {
    lua_State* L = StateFor("LuaTable.Length");
    lua_rawgeti(L, LUA_REGISTRYINDEX, cell_->ref);
    size_t n = lua_rawlen(L, -1);
    lua_pop(L, 1);
    return n;
}

// Keeps Lua's number subtypes apart: 3 becomes Integer, 3.0 becomes Number. Tables, functions and
// the default case take a registry slot, so they can throw.
LuaValue LuaValue::FromStack(lua_State* L, int index) {
    LuaValue v;
    switch (lua_type(L, index)) {
    case LUA_TNONE:
    case LUA_TNIL: break;
    case LUA_TBOOLEAN:
        v.type_ = Type::Boolean;
        v.value_ = bool(lua_toboolean(L, index));
        break;
    case LUA_TNUMBER:
        if (lua_isinteger(L, index)) {
            v.type_ = Type::Integer;
            v.value_ = int64_t(lua_tointeger(L, index));
        } else {
            v.type_ = Type::Number;
            v.value_ = double(lua_tonumber(L, index));
        }
        break;
    case LUA_TSTRING: {
        size_t n = 0;
        const char* s = lua_tolstring(L, index, &n);
        v.type_ = Type::String;
        v.value_ = std::string(s, n);
        break;
    }
    case LUA_TTABLE:
        v.type_ = Type::Table;
        v.value_ = LuaTable(L, index);
        break;
    case LUA_TFUNCTION:
        v.type_ = Type::Function;
        v.value_ = LuaFunction(L, index);
        break;
    default:
        v.type_ = Type::Other;
        v.value_ = LuaRef(L, index);
        break;
    }
    return v;
}

// get_if matches the exact alternative, not a base class, so each reference type is probed in
// turn; other values give null.
const LuaRef* LuaValue::AsRef() const {
    if (auto* t = std::get_if<LuaTable>(&value_)) return t;
    if (auto* f = std::get_if<LuaFunction>(&value_)) return f;
    return std::get_if<LuaRef>(&value_);
}

void LuaValue::Push(lua_State* L) const {
    switch (type_) {
    case Type::Nil: lua_pushnil(L); break;
    case Type::Boolean: lua_pushboolean(L, AsBool()); break;
    case Type::Integer: lua_pushinteger(L, AsInteger()); break;
    case Type::Number: lua_pushnumber(L, std::get<double>(value_)); break;
    case Type::String: lua_pushlstring(L, AsString().data(), AsString().size()); break;
    // The remaining types all hold a reference, so AsRef is not null here. A disposed one raises
    // an error rather than pushing nil.
    default: AsRef()->Push(L); break;
    }
}

} // namespace Engine::Lua

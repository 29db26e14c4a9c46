#pragma once
// References from C++ to Lua values (tables, functions). A reference keeps its
// value alive until Dispose() (or until the last copy goes); copies share one
// registry slot, so Dispose on any copy releases it for all. Using a disposed
// reference, or one whose LuaEnv was disposed, throws LuaError and says which.
#include "engine/lua/Userdata.h"

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace Engine::Lua {

namespace detail {
struct RefCell {
    std::shared_ptr<EnvState> env;
    int ref = LUA_NOREF;
    std::string origin; // where the function was defined, kept when diagnostics are on
    ~RefCell();
};
} // namespace detail

class LuaRef {
public:
    LuaRef() = default;
    // Takes a reference to the value at `index` (protected; may throw LuaError).
    LuaRef(lua_State* L, int index);

    // Releases the value; the reference (and every copy) reads as empty after.
    void Dispose();
    bool IsDisposed() const { return cell_ && cell_->ref == LUA_NOREF; }
    bool empty() const { return !cell_ || cell_->ref == LUA_NOREF; }
    explicit operator bool() const { return !empty(); }
    // Same Lua value (raw equality).
    bool operator==(const LuaRef& other) const;

    // Pushes the value; the state must be this reference's. Raises a Lua
    // error when disposed (for use inside Lua-called code).
    void Push(lua_State* L) const;
    // The live state, or throws LuaError naming `what` when disposed or gone.
    lua_State* StateFor(const char* what) const;
    lua_State* state() const { return cell_ && cell_->env ? cell_->env->L : nullptr; }

protected:
    std::shared_ptr<detail::RefCell> cell_;
};

class LuaFunction;

class LuaTable : public LuaRef {
public:
    LuaTable() = default;
    LuaTable(lua_State* L, int index) : LuaRef(L, index) {}

    // t[key]; a missing key reads as T's empty value where it has one (nil
    // for LuaFunction/LuaTable/std::function/std::optional), else throws.
    template <class T, class K>
    T Get(const K& key) const;
    template <class K, class V>
    void Set(const K& key, const V& value) const;
    LuaFunction GetFunction(std::string_view key) const;
    // The raw length (#t without metamethods).
    size_t Length() const;
};

class LuaValue;
using LuaResults = std::vector<LuaValue>;

class LuaFunction : public LuaRef {
public:
    LuaFunction() = default;
    LuaFunction(lua_State* L, int index);

    // Calls the function (protected): its first result as R, nothing for void.
    template <class R = void, class... A>
    R Call(const A&... args) const;
    // Every result.
    template <class... A>
    LuaResults CallAll(const A&... args) const;
};

// A value read from Lua whose type is known only at run time (chunk results).
class LuaValue {
public:
    enum class Type { Nil, Boolean, Integer, Number, String, Table, Function, Other };
    LuaValue() = default;
    static LuaValue FromStack(lua_State* L, int index);

    Type type() const { return type_; }
    bool IsNil() const { return type_ == Type::Nil; }
    bool AsBool() const { return std::get<bool>(value_); }
    int64_t AsInteger() const { return std::get<int64_t>(value_); }
    double AsNumber() const {
        return type_ == Type::Integer ? double(std::get<int64_t>(value_)) : std::get<double>(value_);
    }
    const std::string& AsString() const { return std::get<std::string>(value_); }
    LuaTable AsTable() const { return type_ == Type::Table ? std::get<LuaTable>(value_) : LuaTable(); }
    LuaFunction AsFunction() const { return type_ == Type::Function ? std::get<LuaFunction>(value_) : LuaFunction(); }
    // Tables, functions and other reference values (userdata, threads).
    const LuaRef* AsRef() const;
    void Push(lua_State* L) const;

private:
    Type type_ = Type::Nil;
    std::variant<std::monostate, bool, int64_t, double, std::string, LuaTable, LuaFunction, LuaRef> value_;
};

// ---- templates -------------------------------------------------------------

namespace detail {
// Reads a result from C++: a mismatch is a LuaError naming the call.
template <class T>
T ReadResult(lua_State* L, int index, int base, const char* what) {
    struct Pop {
        lua_State* L;
        int base;
        ~Pop() { lua_settop(L, base); }
    } pop{L, base};
    try {
        return Stack<T>::Get(L, index);
    } catch (const ArgError& e) {
        throw LuaError(std::string(what) + ": " + e.what());
    }
}
} // namespace detail

template <class T, class K>
T LuaTable::Get(const K& key) const {
    lua_State* L = StateFor("LuaTable.Get");
    int base = lua_gettop(L);
    Protect(
        L,
        [&](lua_State* L) {
            Push(L);
            Stack<K>::Push(L, key);
            lua_gettable(L, -2);
            lua_remove(L, -2);
            return 1;
        },
        1);
    return detail::ReadResult<T>(L, -1, base, "LuaTable.Get");
}

template <class K, class V>
void LuaTable::Set(const K& key, const V& value) const {
    lua_State* L = StateFor("LuaTable.Set");
    Protect(L, [&](lua_State* L) {
        Push(L);
        Stack<K>::Push(L, key);
        Stack<V>::Push(L, value);
        lua_settable(L, -3);
        lua_pop(L, 1);
        return 0;
    });
}

template <class R, class... A>
R LuaFunction::Call(const A&... args) const {
    lua_State* L = StateFor("LuaFunction.Call");
    constexpr int results = std::is_void_v<R> ? 0 : 1;
    int base = lua_gettop(L);
    Protect(
        L,
        [&](lua_State* L) {
            luaL_checkstack(L, int(sizeof...(A)) + 2, "too many arguments");
            Push(L);
            (Stack<A>::Push(L, args), ...);
            lua_call(L, int(sizeof...(A)), results);
            return results;
        },
        results);
    if constexpr (!std::is_void_v<R>) return detail::ReadResult<R>(L, -1, base, "LuaFunction.Call result");
}

template <class... A>
LuaResults LuaFunction::CallAll(const A&... args) const {
    lua_State* L = StateFor("LuaFunction.Call");
    int base = lua_gettop(L);
    Protect(
        L,
        [&](lua_State* L) {
            luaL_checkstack(L, int(sizeof...(A)) + 2, "too many arguments");
            Push(L);
            (Stack<A>::Push(L, args), ...);
            lua_call(L, int(sizeof...(A)), LUA_MULTRET);
            return lua_gettop(L);
        },
        LUA_MULTRET);
    LuaResults out;
    for (int i = base + 1; i <= lua_gettop(L); ++i) out.push_back(LuaValue::FromStack(L, i));
    lua_settop(L, base);
    return out;
}

} // namespace Engine::Lua

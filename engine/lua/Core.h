#pragma once
// The ground rules of the binding, shared by every other header here.
//
// The Lua library is C: a Lua error is a longjmp. So a C++ exception never
// crosses a Lua frame, and a Lua error never jumps over a live C++ object:
//  - every C function we register runs its body inside Guard(), which turns a
//    C++ exception into a Lua error after the body's objects are gone;
//  - every call into Lua from C++ goes through Protect(), a protected call
//    whose error becomes LuaError carrying the Lua traceback.
#include "engine/base/Debug.h"

#include <lua5.4/lua.hpp>

#include <exception>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

namespace Engine::Lua {

// A Lua error seen from C++: the message and the Lua stack traceback.
class LuaError : public std::runtime_error, public TracedError {
public:
    explicit LuaError(const std::string& message, std::string traceback = {})
        : std::runtime_error(message), traceback_(std::move(traceback)) {}
    // "stack traceback:\n\t..." or empty when the error did not come from Lua.
    const std::string& traceback() const override { return traceback_; }

private:
    std::string traceback_;
};

// A bad argument found while reading the Lua stack from C++. Guard() reports
// it the luaL_argerror way: "bad argument #2 to 'Name' (number expected, got string)".
class ArgError : public std::runtime_error {
public:
    ArgError(int index, const std::string& message) : std::runtime_error(message), index_(index) {}
    int index() const { return index_; }

private:
    int index_;
};

// Conversion between C++ values and the Lua stack. Specialise it for a type
// (other layers do, for their own types) with:
//   static void Push(lua_State*, const T&);   may raise a Lua error, never throws
//   static T Get(lua_State*, int index);      throws ArgError, never raises (Lua calls that
//                                             can raise, metamethods or allocation, go under Protect)
//   static bool Check(lua_State*, int index); exact match, for choosing overloads
template <class T, class Enable = void>
struct Stack;

struct EnvState;
struct ClassInfo;

namespace detail {

// The environment a state belongs to (kept in the state's extra space).
inline EnvState* StateOf(lua_State* L) { return *static_cast<EnvState**>(lua_getextraspace(L)); }

// Reports the stored error of a failed Guard body as a Lua error. Never returns.
int RaiseStoredError(lua_State* L); // raises; the int is for `return`
// `located`: the message already starts with a Lua location (a Lua error's).
void StoreError(std::string message, bool located = false);
// Guard's selfOffset for property setters: the value is reported as such.
constexpr int kPropertyValue = -1;
void StoreArgError(lua_State* L, const ArgError& e, const char* function, int selfOffset);

// Message handler for protected calls: message plus traceback.
int Traceback(lua_State* L);

// Pops the error left by a failed protected call and throws it as LuaError.
[[noreturn]] void ThrowTop(lua_State* L, int status);

template <class F>
struct ProtectBox {
    F* body;
    std::exception_ptr error;
};

template <class F>
int ProtectTrampoline(lua_State* L) {
    auto* box = static_cast<ProtectBox<F>*>(lua_touserdata(L, 1));
    lua_remove(L, 1);
    int results = 0;
    bool failed = false;
    try {
        results = (*box->body)(L);
    } catch (...) {
        box->error = std::current_exception();
        failed = true;
    }
    if (failed) {
        lua_pushliteral(L, "C++ exception");
        return lua_error(L);
    }
    return results;
}

} // namespace detail

// Runs body(L) as a protected call. The top `args` values are moved into
// the call (body sees them at 1..args; indices of the caller's frame mean
// nothing inside). body pushes its results and returns how many; `results`
// of them (or all with LUA_MULTRET) are left where the arguments were. A Lua
// error becomes LuaError with the traceback; a C++ exception from body is
// rethrown as it was.
template <class F>
void Protect(lua_State* L, F&& body, int results = 0, int args = 0) {
    using Body = std::remove_reference_t<F>;
    if (!lua_checkstack(L, 4)) throw LuaError("Lua stack overflow (cannot grow the stack)");
    int base = lua_gettop(L) - args;
    detail::ProtectBox<Body> box{&body, {}};
    lua_pushcfunction(L, detail::Traceback);
    lua_pushcfunction(L, detail::ProtectTrampoline<Body>);
    lua_pushlightuserdata(L, &box);
    lua_rotate(L, base + 1, 3);
    int status = lua_pcall(L, args + 1, results, base + 1);
    if (box.error) {
        lua_settop(L, base);
        std::rethrow_exception(box.error);
    }
    if (status != LUA_OK) detail::ThrowTop(L, status); // leaves the stack at base
    lua_remove(L, base + 1);
}

// Runs the body of a registered C function: returns its result count, or
// turns an escaping exception into a Lua error once the body's C++ objects
// are destroyed. `function` names the call in argument errors.
template <class F>
int Guard(lua_State* L, const char* function, int selfOffset, F&& body) {
    bool failed = false;
    int results = 0;
    try {
        results = body(L);
    } catch (const ArgError& e) {
        detail::StoreArgError(L, e, function, selfOffset);
        failed = true;
    } catch (const LuaError& e) {
        detail::StoreError(e.traceback().empty() ? std::string(e.what()) : e.what() + ("\n" + e.traceback()), true);
        failed = true;
    } catch (const std::exception& e) {
        detail::StoreError(e.what());
        failed = true;
    } catch (...) {
        detail::StoreError("unknown C++ exception");
        failed = true;
    }
    if (failed) return detail::RaiseStoredError(L);
    return results;
}

} // namespace Engine::Lua

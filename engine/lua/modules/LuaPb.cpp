// The "pb" Lua module: the functions scripts call. Schema work (may throw) happens in small helpers
// that catch everything and report through plain values (a failure's message in a char buffer); the
// Lua side then pushes results or raises, with no C++ object alive in the frame.
#include "engine/lua/modules/LuaModules.h"
#include "engine/lua/modules/PbState.h"

#include <lua.hpp>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <new>
#include <sstream>

namespace Engine::LuaModules {

namespace {

using google::protobuf::Descriptor;
using google::protobuf::EnumDescriptor;
using google::protobuf::EnumValueDescriptor;
using google::protobuf::FieldDescriptor;
using google::protobuf::FileDescriptor;

constexpr const char* kStateKey = "parlor.pb.state";
constexpr const char* kStateMeta = "parlor.pb.state.meta";
// The order must match the one in which luaopen_pb pushes the shared upvalues: the state userdata,
// then its user values 1 and 2.
enum Upvalue { UvState = 1, UvNames, UvCache };

// The state userdata holds a pointer that its finalizer clears: a finalizer of another object that
// calls pb later during lua_close gets an error instead of touching freed memory.
int stateGc(lua_State* L) {
    auto** box = static_cast<PbState**>(lua_touserdata(L, 1));
    // The pointer is still null if creating the state failed, and deleting null does nothing.
    delete *box;
    *box = nullptr;
    return 0;
}

PbState* newState() {
    try {
        return new PbState();
    } catch (const std::bad_alloc&) { // the caller raises "out of memory"
        return nullptr;
    }
}

// Runs schema work that may throw. A failure leaves its message in `err`, which
// the caller raises, instead of passing for "not found".
template <class F>
auto attempt(char* err, size_t errSize, F&& body) -> decltype(body()) {
    try {
        return body();
    } catch (const std::exception& e) {
        std::snprintf(err, errSize, "%s", e.what());
    } catch (...) {
        std::snprintf(err, errSize, "unknown C++ exception");
    }
    // The value-initialised result is a null pointer, false or an empty struct, which can look
    // just like "not found". Callers therefore start with an empty `err` and test its first
    // character, or have the body return true on success.
    return {};
}

// luaL_error is not declared noreturn: without this the optimiser, seeing the
// pointer used right after, may drop the null check altogether.
[[noreturn]] void raiseClosing(lua_State* L) {
    luaL_error(L, "pb: used while the Lua state closes");
    std::abort(); // not reached: luaL_error does not return
}

// Reads the state behind the userdata at `idx`, which must be one made by PushPbState; raises once
// the finalizer has cleared it.
PbState* unbox(lua_State* L, int idx) {
    PbState* st = *static_cast<PbState**>(lua_touserdata(L, idx));
    if (!st) raiseClosing(L);
    return st;
}

// `t` must be an absolute index or a pseudo-index, because the pushes here would shift a relative
// one. Setting an existing key to nil is allowed during lua_next. The key is duplicated first, as
// the rawset consumes one copy and the next lua_next needs the other.
void clearTable(lua_State* L, int t) {
    lua_pushnil(L);
    while (lua_next(L, t)) {
        lua_pop(L, 1);
        lua_pushvalue(L, -1);
        lua_pushnil(L);
        lua_rawset(L, t);
    }
}

// Brings the Lua-side caches in line with the schema: stale entries dropped, new names interned.
PbState* enter(lua_State* L) {
    PbState* st = unbox(L, lua_upvalueindex(UvState));
    if (st->luaGeneration != st->generation) {
        clearTable(L, lua_upvalueindex(UvNames));
        clearTable(L, lua_upvalueindex(UvCache));
        st->luaGeneration = st->generation;
    }
    for (; st->internedNames < st->Names().size(); ++st->internedNames) {
        std::string_view name = st->Names()[st->internedNames];
        lua_pushlstring(L, name.data(), name.size());
        // Lua arrays start at 1, so the name at C++ index 0 goes to slot 1 and the one at index 4
        // to slot 5.
        lua_rawseti(L, lua_upvalueindex(UvNames), static_cast<lua_Integer>(st->internedNames) + 1);
    }
    return st;
}

// nil and "pb.<call>: <message>"
int nilMessage(lua_State* L, const char* call, const char* msg) {
    lua_pushnil(L);
    lua_pushfstring(L, "pb.%s: %s", call, msg);
    return 2;
}

// Finds the message descriptor and compiles its tables, turning a missing type or a standard
// exception into null plus a message. The lookup uses `len`, but the messages print `name` with
// %s, so it must be zero-terminated.
const MessageInfo* compileType(PbState* st, const char* name, size_t len, char* err, size_t errSize) {
    try {
        const Descriptor* d = st->FindMessage(std::string_view(name, len));
        if (d) return st->Compile(d);
        std::snprintf(err, errSize, "type '%s' does not exist", name);
    } catch (const std::exception& e) {
        std::snprintf(err, errSize, "type '%s': %s", name, e.what());
    }
    return nullptr;
}

// Message type named by the string at `arg`, through the name -> compiled table cache.
const MessageInfo* findType(lua_State* L, PbState* st, int arg, char* err, size_t errSize) {
    // Testing for a real string also keeps lua_tolstring below from converting a number argument
    // in place.
    if (lua_type(L, arg) != LUA_TSTRING) {
        std::snprintf(err, errSize, "type name expected, got %s", luaL_typename(L, arg));
        return nullptr;
    }
    lua_pushvalue(L, arg);
    if (lua_rawget(L, lua_upvalueindex(UvCache)) == LUA_TLIGHTUSERDATA) {
        auto* mi = static_cast<const MessageInfo*>(lua_touserdata(L, -1));
        lua_pop(L, 1);
        return mi;
    }
    lua_pop(L, 1);
    size_t len = 0;
    const char* name = lua_tolstring(L, arg, &len);
    const MessageInfo* mi = compileType(st, name, len, err, errSize);
    // Failures are not cached, so a type that is loaded later will be found by the same name.
    if (!mi) return nullptr;
    // This has to come before the cache write: enter may empty the cache, which would throw the
    // new entry away.
    enter(L); // interns the names the new tables use
    lua_pushvalue(L, arg);
    lua_pushlightuserdata(L, const_cast<MessageInfo*>(mi));
    lua_rawset(L, lua_upvalueindex(UvCache));
    return mi;
}

// Puts the names table on the stack: a stack slot is cheaper to index than an upvalue in the hot loops.
CodecEnv codecEnv(lua_State* L, PbState* st, char* err, size_t errSize) {
    lua_pushvalue(L, lua_upvalueindex(UvNames));
    // The absolute index stays valid while the codec pushes more values, as long as the caller
    // keeps this slot on the stack.
    return CodecEnv{L, st, lua_gettop(L), err, errSize};
}

// ---- load / clear ----

struct LoadOutcome {
    bool ok = false;
    size_t pos = 0;
};

LoadOutcome loadBytes(PbState* st, const char* data, size_t len, char* err, size_t errSize) {
    try {
        LoadResult r = st->Load(data, len);
        // The error text is copied out because the LoadResult that owns it dies when this function
        // returns.
        if (!r.ok) std::snprintf(err, errSize, "%s", r.error.c_str());
        return {r.ok, r.pos};
    } catch (const std::exception& e) {
        std::snprintf(err, errSize, "%s", e.what());
        return {false, 0};
    }
}

// Pushes true and the position on success, or false, the position and the message on failure.
int pushLoad(lua_State* L, const LoadOutcome& r, const char* err) {
    lua_pushboolean(L, r.ok);
    lua_pushinteger(L, static_cast<lua_Integer>(r.pos));
    if (r.ok) return 2;
    lua_pushstring(L, err);
    return 3;
}

int pbLoad(lua_State* L) {
    PbState* st = enter(L);
    size_t len = 0;
    const char* data = luaL_checklstring(L, 1, &len);
    char err[512] = "";
    LoadOutcome r = loadBytes(st, data, len, err, sizeof err);
    return pushLoad(L, r, err);
}

// Reads and loads a descriptor set file; `opened` false when the file cannot be read.
LoadOutcome loadFile(PbState* st, const char* path, bool* opened, char* err, size_t errSize) {
    try {
        std::ifstream in(path, std::ios::binary);
        *opened = static_cast<bool>(in);
        if (!*opened) {
            std::snprintf(err, errSize, "%s: %s", path, std::strerror(errno));
            return {};
        }
        std::ostringstream bytes;
        // An empty file makes this insertion fail and leaves `bytes` empty, so the loader simply
        // gets zero bytes.
        bytes << in.rdbuf();
        std::string data = bytes.str();
        return loadBytes(st, data.data(), data.size(), err, errSize);
    } catch (const std::exception& e) {
        std::snprintf(err, errSize, "%s: %s", path, e.what());
        return {};
    }
}

// Failures come in two shapes: a file that cannot be opened gives nil and a message, while one
// that opens but does not load gives false, a position and a message, as pb.load does.
int pbLoadFile(lua_State* L) {
    PbState* st = enter(L);
    const char* path = luaL_checkstring(L, 1);
    char err[512] = "";
    bool opened = false;
    LoadOutcome r = loadFile(st, path, &opened, err, sizeof err);
    if (!opened) return nilMessage(L, "loadfile", err);
    return pushLoad(L, r, err);
}

// A null `name` clears the whole schema, any other only that type. The body returns true, so the
// false that attempt yields after an exception marks the failure.
bool clearState(PbState* st, const char* name, size_t len, char* err, size_t errSize) {
    return attempt(err, errSize, [&] {
        if (name)
            st->ClearType(std::string_view(name, len));
        else
            st->Clear();
        return true;
    });
}

int pbClear(lua_State* L) {
    PbState* st = enter(L);
    size_t len = 0;
    const char* name = lua_isnoneornil(L, 1) ? nullptr : luaL_checklstring(L, 1, &len);
    char err[512] = "";
    if (!clearState(st, name, len, err, sizeof err)) return luaL_error(L, "pb.clear: %s", err);
    // The second call drops Lua-side entries the clear has made stale now, rather than at the next
    // pb call.
    enter(L);
    return 0;
}

// ---- encode / decode ----

int pbEncode(lua_State* L) {
    PbState* st = enter(L);
    char err[512];
    const MessageInfo* mi = findType(L, st, 1, err, sizeof err);
    if (!mi) return nilMessage(L, "encode", err);
    if (lua_type(L, 2) != LUA_TTABLE) {
        std::snprintf(err, sizeof err, "%s: table expected, got %s", mi->desc->full_name().c_str(),
                      luaL_typename(L, 2));
        return nilMessage(L, "encode", err);
    }
    // The codec writes its reason here, since snprintf may not read from the buffer it writes to.
    // With a full 399-character detail, a type name of up to 110 characters still fits: 110 + 2 +
    // 399 is 511, plus the terminator.
    char detail[400];
    CodecEnv env = codecEnv(L, st, detail, sizeof detail);
    // The output buffer belongs to the state and is reused between calls. Resetting the size at
    // the start also discards what a failed encode left behind.
    st->out.size = 0;
    int top = lua_gettop(L);
    bool ok = EncodeMessage(env, *mi, 2, st->out, 0);
    // Drops whatever the codec left on the stack, on success and on failure alike.
    lua_settop(L, top);
    if (!ok) {
        std::snprintf(err, sizeof err, "%s: %s", mi->desc->full_name().c_str(), detail);
        return nilMessage(L, "encode", err);
    }
    // Lua makes its own copy of the bytes, which is why the buffer may be freed right after.
    lua_pushlstring(L, st->out.data, st->out.size);
    // The limit is 1048576 bytes of capacity; a buffer of exactly that size is kept. Pointer, size
    // and capacity are reset together so that the next encode starts from an empty buffer.
    if (st->out.capacity > (1u << 20)) { // do not keep the buffer of one huge message
        std::free(st->out.data);
        st->out.data = nullptr;
        st->out.size = st->out.capacity = 0;
    }
    return 1;
}

// Decodes argument 2 into a new table, or into the table given as argument 3, which is then also
// the result. Missing or nil bytes count as an empty message, while a number is refused rather
// than converted to a string.
int pbDecode(lua_State* L) {
    PbState* st = enter(L);
    char err[512];
    const MessageInfo* mi = findType(L, st, 1, err, sizeof err);
    if (!mi) return nilMessage(L, "decode", err);
    size_t len = 0;
    const char* data = "";
    if (lua_type(L, 2) == LUA_TSTRING)
        data = lua_tolstring(L, 2, &len);
    else if (!lua_isnoneornil(L, 2))
        return nilMessage(L, "decode", "bytes expected");
    char detail[400];
    bool intoGiven = lua_type(L, 3) == LUA_TTABLE;
    // Pads or cuts the arguments to three, so the names table lands in slot 4 and the target table
    // in slot 5. Argument 2 stays on the stack, which keeps `data` valid during the decode.
    lua_settop(L, 3);
    CodecEnv env = codecEnv(L, st, detail, sizeof detail);
    if (!intoGiven)
        lua_createtable(L, 0, static_cast<int>(mi->fields.size()));
    else
        lua_pushvalue(L, 3);
    int table = lua_gettop(L);
    auto* p = reinterpret_cast<const uint8_t*>(data);
    if (!DecodeMessage(env, *mi, p, p + len, table, !intoGiven, 0)) {
        lua_settop(L, 3);
        std::snprintf(err, sizeof err, "%s: %s", mi->desc->full_name().c_str(), detail);
        return nilMessage(L, "decode", err);
    }
    lua_settop(L, table);
    return 1;
}

// The names table is pushed before the result, so the result is on top for FillDefaults at index
// -1 and for the return.
int pbDefaults(lua_State* L) {
    PbState* st = enter(L);
    char err[512];
    const MessageInfo* mi = findType(L, st, 1, err, sizeof err);
    if (!mi) return nilMessage(L, "defaults", err);
    CodecEnv env = codecEnv(L, st, err, sizeof err);
    lua_createtable(L, 0, static_cast<int>(mi->fields.size()));
    FillDefaults(env, *mi, -1);
    return 1;
}

// ---- reflection ----

struct TypeLookup {
    const Descriptor* message = nullptr;
    const EnumDescriptor* enumType = nullptr;
};

// Raises a failed lookup's message (never returns); the frame holds no C++ object.
[[noreturn]] void raiseLookup(lua_State* L, const char* call, const char* err) {
    luaL_error(L, "pb.%s: %s", call, err);
    std::abort(); // not reached: luaL_error does not return
}

TypeLookup lookupType(lua_State* L, const char* call, PbState* st, const char* name, size_t len) {
    char err[512] = "";
    TypeLookup r = attempt(err, sizeof err, [&] {
        TypeLookup t;
        t.message = st->FindMessage(std::string_view(name, len));
        // Enums are tried only when no message has the name.
        if (!t.message) t.enumType = st->FindEnum(std::string_view(name, len));
        return t;
    });
    // By now the lambda's objects are gone and only plain data is left in the frame, so the jump
    // out of luaL_error skips no destructor.
    if (err[0]) raiseLookup(L, call, err);
    return r;
}

// Pushes three values, the full name with a leading dot: for `game.Player` they are
// ".game.Player", "Player" and the kind.
int pushTypeInfo(lua_State* L, const std::string& fullName, const std::string& name, const char* kind) {
    lua_pushfstring(L, ".%s", fullName.c_str());
    lua_pushstring(L, name.c_str());
    lua_pushstring(L, kind);
    return 3;
}

int pushMessageInfo(lua_State* L, const Descriptor* d) {
    // The entry type that protobuf generates for a map field is a message too; its option tells it
    // apart.
    return pushTypeInfo(L, d->full_name(), d->name(), d->options().map_entry() ? "map" : "message");
}

// An unknown name returns nil, while a missing or non-string argument raises, except that Lua
// accepts a number as a string.
int pbType(lua_State* L) {
    PbState* st = enter(L);
    size_t len = 0;
    const char* name = luaL_checklstring(L, 1, &len);
    TypeLookup t = lookupType(L, "type", st, name, len);
    if (t.message) return pushMessageInfo(L, t.message);
    if (t.enumType) return pushTypeInfo(L, t.enumType->full_name(), t.enumType->name(), "enum");
    lua_pushnil(L);
    return 1;
}

// Appends (name, basename, kind) triples of a message and everything nested in it.
void listMessage(lua_State* L, const PbState* st, const Descriptor* d, int list) {
    // Called on each level, because the recursion goes as deep as the types are nested.
    luaL_checkstack(L, 6, "pb.types");
    // Hiding a message skips only its own triple; its nested types are still visited and judged by
    // their own names.
    if (!st->IsHidden(d->full_name())) {
        int n = static_cast<int>(lua_rawlen(L, list));
        pushMessageInfo(L, d);
        // lua_rawseti pops the top value, so the triple is stored back to front. With three
        // entries in the list, the kind goes to slot 6, the basename to 5 and the full name to 4.
        for (int i = 3; i >= 1; --i) lua_rawseti(L, list, n + i);
    }
    for (int i = 0; i < d->nested_type_count(); ++i) listMessage(L, st, d->nested_type(i), list);
    for (int i = 0; i < d->enum_type_count(); ++i) {
        const EnumDescriptor* e = d->enum_type(i);
        if (st->IsHidden(e->full_name())) continue;
        int n = static_cast<int>(lua_rawlen(L, list));
        pushTypeInfo(L, e->full_name(), e->name(), "enum");
        for (int k = 3; k >= 1; --k) lua_rawseti(L, list, n + k);
    }
}

// Upvalue 1 is the flat list and upvalue 2 the offset already consumed. From offset 0 it returns
// slots 1 to 3 and stores 3; the next call starts at slot 4. A nil at the start of a triple ends
// the for loop.
int typesNext(lua_State* L) {
    lua_Integer i = lua_tointeger(L, lua_upvalueindex(2));
    if (lua_rawgeti(L, lua_upvalueindex(1), i + 1) == LUA_TNIL) return 1;
    lua_rawgeti(L, lua_upvalueindex(1), i + 2);
    lua_rawgeti(L, lua_upvalueindex(1), i + 3);
    lua_pushinteger(L, i + 3);
    lua_replace(L, lua_upvalueindex(2));
    return 3;
}

// Collects all names as Lua strings up front, so the iterator never goes back to the descriptors
// and a load or clear inside the loop cannot disturb it.
int pbTypes(lua_State* L) {
    PbState* st = enter(L);
    lua_newtable(L);
    int list = lua_gettop(L);
    for (const auto& proto : st->Files()) {
        const FileDescriptor* f = st->Pool().FindFileByName(proto.name());
        // Files the pool cannot supply are left out instead of failing the listing.
        if (!f) continue;
        for (int i = 0; i < f->message_type_count(); ++i) listMessage(L, st, f->message_type(i), list);
        for (int i = 0; i < f->enum_type_count(); ++i) {
            const EnumDescriptor* e = f->enum_type(i);
            if (st->IsHidden(e->full_name())) continue;
            int n = static_cast<int>(lua_rawlen(L, list));
            pushTypeInfo(L, e->full_name(), e->name(), "enum");
            for (int k = 3; k >= 1; --k) lua_rawseti(L, list, n + k);
        }
    }
    lua_pushinteger(L, 0);
    lua_pushcclosure(L, typesNext, 2);
    return 1;
}

// What pb.field and pb.enum look up: a message's field, an enum's value.
struct FieldOf {
    static const Descriptor* Owner(PbState* st, std::string_view type) { return st->FindMessage(type); }
    static const FieldDescriptor* ByNumber(const Descriptor* d, int n) { return d->FindFieldByNumber(n); }
    static const FieldDescriptor* ByName(const Descriptor* d, const std::string& s) { return d->FindFieldByName(s); }
};
struct ValueOf {
    static const EnumDescriptor* Owner(PbState* st, std::string_view type) { return st->FindEnum(type); }
    // Where an enum gives several names to one number, protobuf returns the first one defined.
    static const EnumValueDescriptor* ByNumber(const EnumDescriptor* e, int n) { return e->FindValueByNumber(n); }
    static const EnumValueDescriptor* ByName(const EnumDescriptor* e, const std::string& s) {
        return e->FindValueByName(s);
    }
};

// The member of `type` that the value at `key` names, by number or by name;
// null when the type or the member is unknown. A failure raises (pb.<call>).
template <class Of>
auto lookupMember(lua_State* L, const char* call, PbState* st, const char* type, size_t len, int key)
    -> decltype(Of::ByNumber(nullptr, 0)) {
    // The Lua type decides, not the content: the string "5" is looked up as a name.
    bool byNumber = lua_type(L, key) == LUA_TNUMBER;
    lua_Integer number = byNumber ? lua_tointeger(L, key) : 0;
    size_t nameLen = 0;
    const char* name = byNumber ? nullptr : lua_tolstring(L, key, &nameLen);
    if (!byNumber && !name) return nullptr;
    char err[512] = "";
    // The return type is spelled out because the body returns both nullptr and a typed pointer,
    // which deduction would reject.
    auto* found = attempt(err, sizeof err, [&]() -> decltype(Of::ByNumber(nullptr, 0)) {
        auto* owner = Of::Owner(st, std::string_view(type, len));
        if (!owner) return nullptr;
        // The temporary string lives and dies inside the body, before raiseLookup can jump out of
        // this frame.
        return byNumber ? Of::ByNumber(owner, static_cast<int>(number)) : Of::ByName(owner, std::string(name, nameLen));
    });
    if (err[0]) raiseLookup(L, call, err);
    return found;
}

// name, number, type, default, label[, oneof name]
int pushField(lua_State* L, const FieldDescriptor* f) {
    lua_pushstring(L, f->name().c_str());
    lua_pushinteger(L, f->number());
    // Message and enum fields show their type's full name with a leading dot; other fields show
    // the scalar keyword, such as "int32".
    if (f->message_type())
        lua_pushfstring(L, ".%s", f->message_type()->full_name().c_str());
    else if (f->enum_type())
        lua_pushfstring(L, ".%s", f->enum_type()->full_name().c_str());
    else
        lua_pushstring(L, FieldDescriptor::TypeName(f->type()));
    // Only a default written in the schema counts; the implicit zero or empty value shows as nil.
    if (!f->has_default_value()) {
        lua_pushnil(L);
    } else {
        char buf[64];
        switch (f->cpp_type()) {
        case FieldDescriptor::CPPTYPE_INT32:
            std::snprintf(buf, sizeof buf, "%" PRId32, f->default_value_int32());
            break;
        case FieldDescriptor::CPPTYPE_INT64:
            std::snprintf(buf, sizeof buf, "%" PRId64, f->default_value_int64());
            break;
        case FieldDescriptor::CPPTYPE_UINT32:
            std::snprintf(buf, sizeof buf, "%" PRIu32, f->default_value_uint32());
            break;
        case FieldDescriptor::CPPTYPE_UINT64:
            std::snprintf(buf, sizeof buf, "%" PRIu64, f->default_value_uint64());
            break;
        // 17 significant digits are enough to read back the same double, and 9 the same float.
        case FieldDescriptor::CPPTYPE_DOUBLE: std::snprintf(buf, sizeof buf, "%.17g", f->default_value_double()); break;
        case FieldDescriptor::CPPTYPE_FLOAT: std::snprintf(buf, sizeof buf, "%.9g", f->default_value_float()); break;
        case FieldDescriptor::CPPTYPE_BOOL:
            std::snprintf(buf, sizeof buf, "%s", f->default_value_bool() ? "true" : "false");
            break;
        case FieldDescriptor::CPPTYPE_ENUM:
            std::snprintf(buf, sizeof buf, "%s", f->default_value_enum()->name().c_str());
            break;
        default: buf[0] = 0; break;
        }
        // String defaults bypass `buf`, as they may hold zero bytes or be longer than it.
        if (f->cpp_type() == FieldDescriptor::CPPTYPE_STRING)
            lua_pushlstring(L, f->default_value_string().data(), f->default_value_string().size());
        else
            lua_pushstring(L, buf);
    }
    // Packed must be tested first, because a packed field is repeated as well.
    lua_pushstring(L, f->is_packed()     ? "packed"
                      : f->is_repeated() ? "repeated"
                      : f->is_required() ? "required"
                                         : "optional");
    // The "real" accessor leaves out the synthetic oneof that protobuf wraps around a proto3
    // optional field.
    if (!f->real_containing_oneof()) return 5;
    lua_pushstring(L, f->real_containing_oneof()->name().c_str());
    return 6;
}

int pbField(lua_State* L) {
    PbState* st = enter(L);
    size_t len = 0;
    const char* type = luaL_checklstring(L, 1, &len);
    // Only a missing second argument raises; an explicit nil passes and leads to a nil result.
    luaL_checkany(L, 2);
    const FieldDescriptor* f = lookupMember<FieldOf>(L, "field", st, type, len, 2);
    if (!f) {
        lua_pushnil(L);
        return 1;
    }
    return pushField(L, f);
}

// Iterates by index and looks the type up again each step, so a clear() mid-loop cannot dangle.
int fieldsNext(lua_State* L) {
    // The upvalues here are the state userdata, the type name and the next index, not the module's
    // three, so the state is read with unbox instead of enter.
    PbState* st = unbox(L, lua_upvalueindex(1));
    size_t len = 0;
    const char* type = lua_tolstring(L, lua_upvalueindex(2), &len);
    lua_Integer i = lua_tointeger(L, lua_upvalueindex(3));
    TypeLookup t = lookupType(L, "fields", st, type, len);
    // Returning nothing ends the for loop, both after the last field and when the type has
    // disappeared since the previous step.
    if (!t.message || i >= t.message->field_count()) return 0;
    lua_pushinteger(L, i + 1);
    // The index is advanced before the field is pushed, since lua_replace pops the top and the
    // results must be the last values on the stack.
    lua_replace(L, lua_upvalueindex(3));
    return pushField(L, t.message->field(static_cast<int>(i)));
}

int pbFields(lua_State* L) {
    PbState* st = enter(L);
    size_t len = 0;
    const char* type = luaL_checklstring(L, 1, &len);
    // An enum name also gives nil, as it sets only the other half of the lookup.
    if (!lookupType(L, "fields", st, type, len).message) {
        lua_pushnil(L);
        return 1;
    }
    lua_pushvalue(L, lua_upvalueindex(UvState));
    lua_pushvalue(L, 1);
    lua_pushinteger(L, 0);
    lua_pushcclosure(L, fieldsNext, 3);
    return 1;
}

// Translates in the direction the key suggests: for a value RED = 1, key 1 gives "RED" and key
// "RED" gives 1. Unknown types and members give nil.
int pbEnum(lua_State* L) {
    PbState* st = enter(L);
    size_t len = 0;
    const char* type = luaL_checklstring(L, 1, &len);
    luaL_checkany(L, 2);
    const EnumValueDescriptor* v = lookupMember<ValueOf>(L, "enum", st, type, len, 2);
    if (!v)
        lua_pushnil(L);
    else if (lua_type(L, 2) == LUA_TNUMBER)
        lua_pushstring(L, v->name().c_str());
    else
        lua_pushinteger(L, v->number());
    return 1;
}

// ---- options and hex helpers ----

int pbOption(lua_State* L) {
    PbState* st = enter(L);
    const char* name = luaL_checkstring(L, 1);
    if (!std::strcmp(name, "int64_as_number"))
        st->int64Mode = Int64Mode::Number;
    else if (!std::strcmp(name, "int64_as_string"))
        st->int64Mode = Int64Mode::String;
    else if (!std::strcmp(name, "enum_as_name"))
        st->enumAsName = true;
    else if (!std::strcmp(name, "enum_as_value"))
        st->enumAsName = false;
    else if (!std::strcmp(name, "use_default_values"))
        st->defaults = DefaultsMode::Use;
    else if (!std::strcmp(name, "no_default_values"))
        st->defaults = DefaultsMode::None;
    else if (!std::strcmp(name, "auto_default_values"))
        st->defaults = DefaultsMode::Auto;
    else
        return luaL_argerror(L, 1, lua_pushfstring(L, "unknown option '%s'", name));
    return 0;
}

// Writes two uppercase digits per byte with spaces between bytes, a form pbFromHex accepts.
int pbToHex(lua_State* L) {
    size_t len = 0;
    // Bytes are read as unsigned so that the shift gives an index from 0 to 15: 0xAF yields 10 and
    // 15, hence "AF".
    const auto* s = reinterpret_cast<const unsigned char*>(luaL_checklstring(L, 1, &len));
    static const char digits[] = "0123456789ABCDEF";
    luaL_Buffer b;
    luaL_buffinit(L, &b);
    for (size_t i = 0; i < len; ++i) {
        if (i) luaL_addchar(&b, ' ');
        luaL_addchar(&b, digits[s[i] >> 4]);
        luaL_addchar(&b, digits[s[i] & 15]);
    }
    luaL_pushresult(&b);
    return 1;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Pairs up digits across any whitespace, so "1f", "1F" and "1 f" all give the byte 31.
int pbFromHex(lua_State* L) {
    size_t len = 0;
    const char* s = luaL_checklstring(L, 1, &len);
    luaL_Buffer b;
    luaL_buffinit(L, &b);
    // Holds the first digit of a pair, or -1 between pairs. For "1f" it becomes 1, then 1 << 4 |
    // 15 gives 31 and it returns to -1.
    int high = -1;
    for (size_t i = 0; i < len; ++i) {
        int d = hexDigit(s[i]);
        if (d < 0) {
            if (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r') continue;
            return luaL_argerror(L, 1, lua_pushfstring(L, "invalid hex character at %d", static_cast<int>(i + 1)));
        }
        if (high < 0) {
            high = d;
        } else {
            luaL_addchar(&b, static_cast<char>(high << 4 | d));
            high = -1;
        }
    }
    // A first digit is still waiting for its partner, as after "abc".
    if (high >= 0) return luaL_argerror(L, 1, "odd number of hex digits");
    luaL_pushresult(&b);
    return 1;
}

} // namespace

// Leaves the state userdata on the stack, creating it on first use. The registry entry makes all
// callers in one Lua state share it and keeps it alive until the state closes.
void PushPbState(lua_State* L) {
    if (lua_getfield(L, LUA_REGISTRYINDEX, kStateKey) == LUA_TUSERDATA) return;
    lua_pop(L, 1);
    if (luaL_newmetatable(L, kStateMeta)) {
        lua_pushcfunction(L, stateGc);
        lua_setfield(L, -2, "__gc");
    }
    // The two user values hold the names table and the type cache, tying their lifetime to the
    // userdata.
    auto** box = static_cast<PbState**>(lua_newuserdatauv(L, sizeof(PbState*), 2));
    *box = nullptr;
    lua_newtable(L);
    lua_setiuservalue(L, -2, 1);
    lua_newtable(L);
    lua_setiuservalue(L, -2, 2);
    // Moves the userdata below the metatable, which lua_setmetatable expects on top. The finalizer
    // is in place before the PbState exists, so no Lua error can come between its creation and its
    // owner.
    lua_insert(L, -2);
    lua_setmetatable(L, -2);
    *box = newState();
    if (!*box) luaL_error(L, "pb: out of memory");
    lua_pushvalue(L, -1);
    // Registered only after creation succeeded, so a call after a failure tries again.
    lua_setfield(L, LUA_REGISTRYINDEX, kStateKey);
}

// The pointer stays usable after the pop because the registry still holds the userdata. Raises if
// the state is already being closed.
PbState* GetPbState(lua_State* L) {
    PushPbState(L);
    PbState* st = unbox(L, -1);
    lua_pop(L, 1);
    return st;
}

} // namespace Engine::LuaModules

extern "C" int luaopen_pb(lua_State* L) {
    using namespace Engine::LuaModules;
    static const luaL_Reg functions[] = {{"load", pbLoad},     {"loadfile", pbLoadFile}, {"encode", pbEncode},
                                         {"decode", pbDecode}, {"clear", pbClear},       {"type", pbType},
                                         {"types", pbTypes},   {"field", pbField},       {"fields", pbFields},
                                         {"enum", pbEnum},     {"defaults", pbDefaults}, {"option", pbOption},
                                         {"tohex", pbToHex},   {"fromhex", pbFromHex},   {nullptr, nullptr}};
    lua_createtable(L, 0, 16);
    PushPbState(L);
    lua_getiuservalue(L, -1, 1);
    lua_getiuservalue(L, -2, 2);
    // Gives each function the same three upvalues and pops them, leaving the module table on top
    // to be returned.
    luaL_setfuncs(L, functions, 3);
    return 1;
}

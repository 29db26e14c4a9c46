// The "rapidjson" Lua module: JSON text <-> Lua values on RapidJSON.
//
// Lua is built as C, so a Lua error (longjmp) must never cross a live C++ object with a destructor.
// Every C++ object that outlives a Lua call (the parse pool, the output buffer) lives in a userdata
// that the Lua collector owns; the code that calls Lua only holds raw pointers into it.
#include "engine/lua/modules/LuaModules.h"

#include <lua.hpp>

#include <rapidjson/document.h>
#include <rapidjson/error/en.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/encodedstream.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace {

constexpr int kMaxDepth = 1000; // deeper input is refused instead of exhausting the C stack
constexpr const char* kCacheName = "parlor.rapidjson.cache";
constexpr const char* kTypeField = "__jsontype";

// Upvalues shared by every function of the module.
enum Upvalue { UvCache = 1, UvObjectMt, UvArrayMt, UvTypeField, UvCount = UvTypeField };

using Pool = rapidjson::MemoryPoolAllocator<rapidjson::CrtAllocator>;
using Document = rapidjson::GenericDocument<rapidjson::UTF8<>, Pool>;
using Value = Document::ValueType;

// Parse and write state reused across calls; owned by a userdata so a Lua error cannot leak it.
struct Cache {
    char firstChunk[16 * 1024];
    Pool pool{firstChunk, sizeof firstChunk};
    Document doc{&pool};
    rapidjson::GenericReader<rapidjson::UTF8<>, rapidjson::UTF8<>> reader; // keeps its stack between calls
    rapidjson::StringBuffer out;
    std::string fileText;
};

// The userdata holds a pointer that its finalizer clears, so a finalizer of another object that runs
// later during lua_close gets an error instead of touching freed memory.
// luaL_error is not declared noreturn: without this the optimiser, seeing the
// pointer used right after, may drop the null check altogether.
[[noreturn]] void raiseClosing(lua_State* L) {
    luaL_error(L, "rapidjson: used while the Lua state closes");
    std::abort(); // not reached: luaL_error does not return
}

Cache* cacheOf(lua_State* L) {
    Cache* cache = *static_cast<Cache**>(lua_touserdata(L, lua_upvalueindex(UvCache)));
    if (!cache) raiseClosing(L);
    return cache;
}

int cacheGc(lua_State* L) {
    auto** box = static_cast<Cache**>(lua_touserdata(L, 1));
    delete *box;
    *box = nullptr;
    return 0;
}

void* nullSentinel() {
    static char sentinel;
    return &sentinel;
}

bool isNull(lua_State* L, int idx) {
    return lua_type(L, idx) == LUA_TLIGHTUSERDATA && lua_touserdata(L, idx) == nullSentinel();
}

// ---- decode: DOM -> Lua (no C++ objects with destructors in these frames) ----

bool pushValue(lua_State* L, const Value& v, int depth, const char** err);

bool tooDeep(int depth, const char** err) {
    if (depth < kMaxDepth) return false;
    *err = "nesting too deep";
    return true;
}

bool pushArray(lua_State* L, const Value& v, int depth, const char** err) {
    if (tooDeep(depth, err)) return false;
    lua_createtable(L, static_cast<int>(v.Size()), 0);
    lua_pushvalue(L, lua_upvalueindex(UvArrayMt));
    lua_setmetatable(L, -2);
    lua_Integer i = 0;
    for (auto it = v.Begin(); it != v.End(); ++it) {
        if (!pushValue(L, *it, depth + 1, err)) return false;
        lua_rawseti(L, -2, ++i);
    }
    return true;
}

bool pushObject(lua_State* L, const Value& v, int depth, const char** err) {
    if (tooDeep(depth, err)) return false;
    lua_createtable(L, 0, static_cast<int>(v.MemberCount()));
    lua_pushvalue(L, lua_upvalueindex(UvObjectMt));
    lua_setmetatable(L, -2);
    for (auto it = v.MemberBegin(); it != v.MemberEnd(); ++it) {
        lua_pushlstring(L, it->name.GetString(), it->name.GetStringLength());
        if (!pushValue(L, it->value, depth + 1, err)) return false;
        lua_rawset(L, -3);
    }
    return true;
}

bool pushValue(lua_State* L, const Value& v, int depth, const char** err) {
    if (!lua_checkstack(L, 4)) {
        *err = "Lua stack overflow";
        return false;
    }
    switch (v.GetType()) {
    case rapidjson::kNullType: lua_pushlightuserdata(L, nullSentinel()); return true;
    case rapidjson::kFalseType: lua_pushboolean(L, 0); return true;
    case rapidjson::kTrueType: lua_pushboolean(L, 1); return true;
    case rapidjson::kStringType: lua_pushlstring(L, v.GetString(), v.GetStringLength()); return true;
    case rapidjson::kNumberType:
        if (v.IsInt64()) {
            lua_pushinteger(L, v.GetInt64());
        } else {
            lua_pushnumber(L, v.GetDouble()); // doubles and integers beyond 64-bit signed range
        }
        return true;
    case rapidjson::kArrayType: return pushArray(L, v, depth, err);
    case rapidjson::kObjectType: return pushObject(L, v, depth, err);
    }
    *err = "unknown value";
    return false;
}

// Numbers arrive as their text and are converted here. The library's own full-precision conversion
// is wrong past the double range when the digits before the point push the value over it (a
// number like 3.3e322 came back as a negative or otherwise arbitrary double, or tripped its
// internal assertion); std::from_chars rounds correctly and reports the range itself.
class DomBuilder {
public:
    explicit DomBuilder(Document& doc) : doc_(doc) {}

    const char* numberError() const { return numberError_; }

    bool Null() { return doc_.Null(); }
    bool Bool(bool b) { return doc_.Bool(b); }
    bool Int(int i) { return doc_.Int(i); }
    bool Uint(unsigned u) { return doc_.Uint(u); }
    bool Int64(int64_t i) { return doc_.Int64(i); }
    bool Uint64(uint64_t u) { return doc_.Uint64(u); }
    bool Double(double d) { return doc_.Double(d); }
    bool String(const char* s, rapidjson::SizeType n, bool copy) { return doc_.String(s, n, copy); }
    bool Key(const char* s, rapidjson::SizeType n, bool copy) { return doc_.Key(s, n, copy); }
    bool StartObject() { return doc_.StartObject(); }
    bool EndObject(rapidjson::SizeType n) { return doc_.EndObject(n); }
    bool StartArray() { return doc_.StartArray(); }
    bool EndArray(rapidjson::SizeType n) { return doc_.EndArray(n); }

    // The reader has checked the text against the JSON number grammar.
    bool RawNumber(const char* s, rapidjson::SizeType n, bool) {
        const char* end = s + n;
        if (!std::memchr(s, '.', n) && !std::memchr(s, 'e', n) && !std::memchr(s, 'E', n)) {
            int64_t i = 0;
            if (std::from_chars(s, end, i).ec == std::errc()) return doc_.Int64(i);
            uint64_t u = 0;
            if (std::from_chars(s, end, u).ec == std::errc()) return doc_.Uint64(u);
        }
        double d = 0;
        auto [ptr, ec] = std::from_chars(s, end, d);
        if (ec == std::errc::result_out_of_range) {
            if (overflows(s, end)) {
                // infinity, which no encoder can write back: refuse it as the text's fault
                numberError_ = "Number too big to be stored in double.";
                return false;
            }
            d = *s == '-' ? -0.0 : 0.0; // below the smallest subnormal
        } else if (ec != std::errc() || ptr != end) {
            numberError_ = "Invalid number.";
            return false;
        }
        return doc_.Double(d);
    }

private:
    // Out of range either way: the value is too big when its first significant digit sits at or
    // above the units (the smallest such value, 1e309 or so, is far from the smallest subnormal).
    static bool overflows(const char* s, const char* end) {
        if (*s == '-') ++s;
        const char* mantissaEnd = s;
        while (mantissaEnd < end && *mantissaEnd != 'e' && *mantissaEnd != 'E') ++mantissaEnd;
        const char* point = std::find(s, mantissaEnd, '.');
        const char* first = s;
        while (first < mantissaEnd && (*first == '0' || *first == '.')) ++first;
        if (first == mantissaEnd) return false; // all zeros
        // the first significant digit stands for 10^(magnitude - 1)
        long magnitude = first < point ? point - first : -(first - point - 1);
        long exponent = 0;
        const char* p = mantissaEnd;
        if (p < end) {
            ++p;
            bool minus = *p == '-';
            if (*p == '-' || *p == '+') ++p;
            for (; p < end; ++p) exponent = std::min(exponent * 10 + (*p - '0'), 1000000L);
            if (minus) exponent = -exponent;
        }
        return magnitude + exponent > 0;
    }

    Document& doc_;
    const char* numberError_ = nullptr;
};

// Parses into the cached document; returns false with a message in `msg`.
bool parseText(Cache* cache, const char* text, size_t len, char* msg, size_t msgSize) {
    try {
        cache->doc.SetNull();
        cache->pool.Clear();
        constexpr unsigned flags = rapidjson::kParseNumbersAsStringsFlag | rapidjson::kParseIterativeFlag;
        rapidjson::MemoryStream bytes(text, len);
        rapidjson::EncodedInputStream<rapidjson::UTF8<>, rapidjson::MemoryStream> in(bytes);
        DomBuilder builder(cache->doc);
        rapidjson::ParseResult result;
        auto parse = [&](Document&) {
            result = cache->reader.Parse<flags>(in, builder);
            return !result.IsError();
        };
        cache->doc.Populate(parse);
        if (!result.IsError()) return true;
        cache->doc.SetNull();
        const char* what = builder.numberError() ? builder.numberError() : rapidjson::GetParseError_En(result.Code());
        std::snprintf(msg, msgSize, "%s (at offset %zu)", what, result.Offset());
    } catch (const std::exception& e) {
        std::snprintf(msg, msgSize, "%s", e.what());
    }
    return false;
}

// Pushes the decoded value, or nil and a message. Returns the number of results.
int decodeText(lua_State* L, const char* text, size_t len) {
    Cache* cache = cacheOf(L);
    char msg[256];
    if (!parseText(cache, text, len, msg, sizeof msg)) {
        lua_pushnil(L);
        lua_pushstring(L, msg);
        return 2;
    }
    int top = lua_gettop(L);
    const char* err = nullptr;
    bool ok = pushValue(L, cache->doc, 0, &err);
    cache->doc.SetNull();
    cache->pool.Clear(); // drop the DOM of a large text now rather than at the next call
    if (ok) return 1;
    lua_settop(L, top);
    lua_pushnil(L);
    lua_pushstring(L, err);
    return 2;
}

// ---- encode: Lua -> text. Only Lua calls that cannot raise are used while the writer is alive. ----

struct EncodeOptions {
    bool pretty = false;
    bool sortKeys = false;
    bool emptyTableAsArray = false;
};

enum class Kind { Array, Object, Unmarked };

// Reads the marker set by object()/array() (or any metatable carrying __jsontype).
Kind markedKind(lua_State* L, int idx) {
    if (!lua_getmetatable(L, idx)) return Kind::Unmarked;
    lua_pushvalue(L, lua_upvalueindex(UvTypeField));
    lua_rawget(L, -2);
    Kind kind = Kind::Unmarked;
    if (lua_type(L, -1) == LUA_TSTRING) {
        const char* s = lua_tostring(L, -1);
        if (std::strcmp(s, "array") == 0)
            kind = Kind::Array;
        else if (std::strcmp(s, "object") == 0)
            kind = Kind::Object;
    }
    lua_pop(L, 2);
    return kind;
}

// A table is an array when its keys are exactly 1..n (n > 0).
bool isSequence(lua_State* L, int idx, lua_Integer* count) {
    lua_Integer n = 0, max = 0;
    lua_pushnil(L);
    while (lua_next(L, idx)) {
        lua_pop(L, 1);
        int isInt = 0;
        lua_Integer k = lua_type(L, -1) == LUA_TNUMBER ? lua_tointegerx(L, -1, &isInt) : 0;
        if (!isInt || k < 1) {
            lua_pop(L, 1);
            return false;
        }
        ++n;
        max = std::max(max, k);
    }
    *count = n;
    return n > 0 && n == max;
}

template <typename Writer>
struct Encoder {
    lua_State* L;
    Writer& w;
    const EncodeOptions& opt;
    char* err;
    size_t errSize;

    bool fail(const char* fmt, const char* arg = "") {
        std::snprintf(err, errSize, fmt, arg);
        return false;
    }

    bool value(int idx, int depth) {
        switch (lua_type(L, idx)) {
        case LUA_TNIL: return w.Null();
        case LUA_TBOOLEAN: return w.Bool(lua_toboolean(L, idx) != 0);
        case LUA_TNUMBER: return number(idx);
        case LUA_TSTRING: {
            size_t len = 0;
            const char* s = lua_tolstring(L, idx, &len);
            return w.String(s, static_cast<rapidjson::SizeType>(len));
        }
        case LUA_TTABLE: return table(idx, depth);
        case LUA_TLIGHTUSERDATA:
            if (isNull(L, idx)) return w.Null();
            break;
        default: break;
        }
        return fail("value of type %s cannot be encoded", luaL_typename(L, idx));
    }

    bool number(int idx) {
        if (lua_isinteger(L, idx)) return w.Int64(lua_tointeger(L, idx));
        double d = lua_tonumber(L, idx);
        if (!std::isfinite(d)) return fail("NaN or infinity cannot be encoded");
        return w.Double(d);
    }

    bool table(int idx, int depth) {
        if (depth >= kMaxDepth) return fail("nesting too deep (a table that contains itself?)");
        if (!lua_checkstack(L, 8)) return fail("Lua stack overflow");
        idx = lua_absindex(L, idx);
        Kind kind = markedKind(L, idx);
        lua_Integer n = 0;
        if (kind == Kind::Array) return array(idx, static_cast<lua_Integer>(lua_rawlen(L, idx)), depth);
        if (kind == Kind::Unmarked && isSequence(L, idx, &n)) return array(idx, n, depth);
        if (kind == Kind::Unmarked && opt.emptyTableAsArray && isEmpty(idx)) return array(idx, 0, depth);
        return opt.sortKeys ? sortedObject(idx, depth) : object(idx, depth);
    }

    bool isEmpty(int idx) {
        lua_pushnil(L);
        if (!lua_next(L, idx)) return true;
        lua_pop(L, 2);
        return false;
    }

    bool array(int idx, lua_Integer n, int depth) {
        w.StartArray();
        for (lua_Integer i = 1; i <= n; ++i) {
            lua_rawgeti(L, idx, i);
            bool ok = value(-1, depth + 1);
            lua_pop(L, 1);
            if (!ok) return false;
        }
        return w.EndArray();
    }

    // Keys become JSON names: strings as they are, numbers in their Lua text form.
    bool key(int idx) {
        if (lua_type(L, idx) == LUA_TSTRING) {
            size_t len = 0;
            const char* s = lua_tolstring(L, idx, &len);
            return w.Key(s, static_cast<rapidjson::SizeType>(len));
        }
        if (lua_type(L, idx) == LUA_TNUMBER) {
            char buf[64];
            int len = lua_isinteger(L, idx) ? std::snprintf(buf, sizeof buf, LUA_INTEGER_FMT, lua_tointeger(L, idx))
                                            : std::snprintf(buf, sizeof buf, "%.17g", lua_tonumber(L, idx));
            return w.Key(buf, static_cast<rapidjson::SizeType>(len));
        }
        return fail("table key of type %s cannot be encoded", luaL_typename(L, idx));
    }

    bool object(int idx, int depth) {
        w.StartObject();
        lua_pushnil(L);
        while (lua_next(L, idx)) {
            if (!key(-2) || !value(-1, depth + 1)) {
                lua_pop(L, 2);
                return false;
            }
            lua_pop(L, 1);
        }
        return w.EndObject();
    }

    bool sortedObject(int idx, int depth) {
        std::vector<std::pair<std::string, int>> keys; // text form, then stack slot of the key copy
        int base = lua_gettop(L);
        lua_pushnil(L);
        while (lua_next(L, idx)) {
            lua_pop(L, 1);
            std::string text;
            if (lua_type(L, -1) == LUA_TSTRING) {
                size_t len = 0;
                const char* s = lua_tolstring(L, -1, &len);
                text.assign(s, len);
            } else if (lua_type(L, -1) == LUA_TNUMBER) {
                char buf[64];
                int len = lua_isinteger(L, -1) ? std::snprintf(buf, sizeof buf, LUA_INTEGER_FMT, lua_tointeger(L, -1))
                                               : std::snprintf(buf, sizeof buf, "%.17g", lua_tonumber(L, -1));
                text.assign(buf, len);
            } else {
                const char* type = luaL_typename(L, -1);
                lua_settop(L, base);
                return fail("table key of type %s cannot be encoded", type);
            }
            if (!lua_checkstack(L, 4)) {
                lua_settop(L, base);
                return fail("Lua stack overflow");
            }
            lua_pushvalue(L, -1); // keep a copy of the key below the iteration key
            lua_insert(L, -2);
            keys.emplace_back(std::move(text), lua_gettop(L) - 1);
        }
        std::sort(keys.begin(), keys.end());
        w.StartObject();
        bool ok = true;
        for (const auto& [text, slot] : keys) {
            w.Key(text.data(), static_cast<rapidjson::SizeType>(text.size()));
            lua_pushvalue(L, slot);
            lua_rawget(L, idx);
            ok = value(-1, depth + 1);
            lua_pop(L, 1);
            if (!ok) break;
        }
        lua_settop(L, base);
        return ok && w.EndObject();
    }
};

EncodeOptions readOptions(lua_State* L, int idx) {
    EncodeOptions opt;
    if (lua_type(L, idx) != LUA_TTABLE) return opt;
    lua_getfield(L, idx, "pretty");
    opt.pretty = lua_toboolean(L, -1);
    lua_getfield(L, idx, "sort_keys");
    opt.sortKeys = lua_toboolean(L, -1);
    lua_getfield(L, idx, "empty_table_as_array");
    opt.emptyTableAsArray = lua_toboolean(L, -1);
    lua_pop(L, 3);
    return opt;
}

// Writes the value at `idx` into the cache's buffer; false with a message in `err`.
bool encodeToBuffer(lua_State* L, int idx, const EncodeOptions& opt, char* err, size_t errSize) {
    Cache* cache = cacheOf(L);
    int top = lua_gettop(L);
    try {
        cache->out.Clear();
        bool ok;
        if (opt.pretty) {
            rapidjson::PrettyWriter<rapidjson::StringBuffer> w(cache->out);
            ok = Encoder<decltype(w)>{L, w, opt, err, errSize}.value(idx, 0);
        } else {
            rapidjson::Writer<rapidjson::StringBuffer> w(cache->out);
            ok = Encoder<decltype(w)>{L, w, opt, err, errSize}.value(idx, 0);
        }
        lua_settop(L, top);
        return ok;
    } catch (const std::exception& e) {
        std::snprintf(err, errSize, "%s", e.what());
    }
    lua_settop(L, top);
    return false;
}

// ---- module functions ----

int jsonEncode(lua_State* L) {
    luaL_checkany(L, 1);
    EncodeOptions opt = readOptions(L, 2);
    char err[256] = "";
    if (!encodeToBuffer(L, 1, opt, err, sizeof err)) return luaL_error(L, "rapidjson.encode: %s", err);
    Cache* cache = cacheOf(L);
    lua_pushlstring(L, cache->out.GetString(), cache->out.GetSize());
    cache->out.Clear();
    return 1;
}

int jsonDecode(lua_State* L) {
    size_t len = 0;
    const char* text = luaL_checklstring(L, 1, &len);
    return decodeText(L, text, len);
}

// Reads a whole file into the cache; false with a message in `err`.
bool readFile(Cache* cache, const char* path, char* err, size_t errSize) {
    try {
        cache->fileText.clear();
        FILE* f = std::fopen(path, "rb");
        if (!f) {
            std::snprintf(err, errSize, "%s: %s", path, std::strerror(errno));
            return false;
        }
        char chunk[8192];
        size_t n;
        while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) cache->fileText.append(chunk, n);
        bool bad = std::ferror(f) != 0;
        std::fclose(f);
        if (bad) std::snprintf(err, errSize, "%s: read error", path);
        return !bad;
    } catch (const std::exception& e) {
        std::snprintf(err, errSize, "%s: %s", path, e.what());
        return false;
    }
}

int jsonLoad(lua_State* L) {
    const char* path = luaL_checkstring(L, 1);
    Cache* cache = cacheOf(L);
    char err[512];
    if (!readFile(cache, path, err, sizeof err)) {
        lua_pushnil(L);
        lua_pushstring(L, err);
        return 2;
    }
    int n = decodeText(L, cache->fileText.data(), cache->fileText.size());
    std::string().swap(cache->fileText);
    return n;
}

bool writeFile(const char* path, const char* data, size_t len, char* err, size_t errSize) {
    FILE* f = std::fopen(path, "wb");
    if (!f) {
        std::snprintf(err, errSize, "%s: %s", path, std::strerror(errno));
        return false;
    }
    bool ok = std::fwrite(data, 1, len, f) == len;
    ok = std::fclose(f) == 0 && ok;
    if (!ok) std::snprintf(err, errSize, "%s: write error", path);
    return ok;
}

int jsonDump(lua_State* L) {
    luaL_checkany(L, 1);
    const char* path = luaL_checkstring(L, 2);
    EncodeOptions opt = readOptions(L, 3);
    char err[512] = "";
    if (!encodeToBuffer(L, 1, opt, err, sizeof err)) return luaL_error(L, "rapidjson.dump: %s", err);
    Cache* cache = cacheOf(L);
    bool ok = writeFile(path, cache->out.GetString(), cache->out.GetSize(), err, sizeof err);
    cache->out.Clear();
    if (!ok) {
        lua_pushnil(L);
        lua_pushstring(L, err);
        return 2;
    }
    lua_pushboolean(L, 1);
    return 1;
}

// object([t]) / array([t]): mark a table (a new one when none is given) with the kind's metatable.
int markTable(lua_State* L, int mtUpvalue) {
    if (lua_isnoneornil(L, 1)) {
        lua_settop(L, 0);
        lua_newtable(L);
    } else {
        luaL_checktype(L, 1, LUA_TTABLE);
        lua_settop(L, 1);
    }
    lua_pushvalue(L, lua_upvalueindex(mtUpvalue));
    lua_setmetatable(L, 1);
    return 1;
}

int jsonObject(lua_State* L) { return markTable(L, UvObjectMt); }
int jsonArray(lua_State* L) { return markTable(L, UvArrayMt); }

int isKind(lua_State* L, Kind kind) {
    lua_pushboolean(L, lua_type(L, 1) == LUA_TTABLE && markedKind(L, 1) == kind);
    return 1;
}

int jsonIsObject(lua_State* L) { return isKind(L, Kind::Object); }
int jsonIsArray(lua_State* L) { return isKind(L, Kind::Array); }

void pushMarkerMetatable(lua_State* L, const char* kind) {
    lua_createtable(L, 0, 1);
    lua_pushstring(L, kind);
    lua_setfield(L, -2, kTypeField);
}

} // namespace

extern "C" int luaopen_rapidjson(lua_State* L) {
    static const luaL_Reg functions[] = {{"encode", jsonEncode},     {"decode", jsonDecode},   {"load", jsonLoad},
                                         {"dump", jsonDump},         {"object", jsonObject},   {"array", jsonArray},
                                         {"isobject", jsonIsObject}, {"isarray", jsonIsArray}, {nullptr, nullptr}};
    lua_createtable(L, 0, 12);
    auto** box = static_cast<Cache**>(lua_newuserdatauv(L, sizeof(Cache*), 0));
    *box = nullptr;
    if (luaL_newmetatable(L, kCacheName)) {
        lua_pushcfunction(L, cacheGc);
        lua_setfield(L, -2, "__gc");
    }
    lua_setmetatable(L, -2);
    *box = new (std::nothrow) Cache(); // its constructors do not throw
    if (!*box) return luaL_error(L, "rapidjson: out of memory");
    pushMarkerMetatable(L, "object");
    pushMarkerMetatable(L, "array");
    lua_pushstring(L, kTypeField);
    luaL_setfuncs(L, functions, UvCount);
    lua_pushlightuserdata(L, nullSentinel());
    lua_setfield(L, -2, "null");
    lua_pushliteral(L, "rapidjson");
    lua_setfield(L, -2, "_NAME");
    return 1;
}

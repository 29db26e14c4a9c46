// The "pb" wire codec: Lua tables <-> protobuf wire format, walking the compiled field tables.
//
// These frames call Lua functions that may raise (allocation errors), so they hold no C++ object with
// a destructor: only raw pointers into the PbState, which the Lua collector owns. Errors are written
// into env.err and reported by returning false.
#include "engine/lua/modules/PbState.h"

#include <lua.hpp>

#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace Engine::LuaModules {

namespace {

using google::protobuf::FieldDescriptor;

constexpr int kMaxDepth = 100; // nesting of messages and groups, as libprotobuf's default
// The low three bits of a tag; the field number sits above them. Field 1 with Length gives (1 <<
// 3) | 2 = 10. FieldInfo::wireType is compared with the same values.
enum Wire { Varint = 0, Fixed64 = 1, Length = 2, StartGroup = 3, EndGroup = 4, Fixed32 = 5 };

// Returns false in all cases, so a caller can report and leave in one statement. The format
// attribute makes the compiler check the arguments against the format string, and vsnprintf cuts a
// message longer than env.errSize.
bool fail(CodecEnv& env, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
bool fail(CodecEnv& env, const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(env.err, env.errSize, fmt, args);
    va_end(args);
    return false;
}

const char* fieldName(const FieldInfo& f) { return f.desc->name().c_str(); }

void pushName(CodecEnv& env, int index) { lua_rawgeti(env.L, env.names, index + 1); }

// ---- writing ----

bool putVarint(Buffer& b, uint64_t v) {
    // Ten bytes hold the longest 64-bit varint (64 bits in groups of seven). Reserve makes room
    // past b.size without changing it, so the write pointer is taken afterwards and the size is
    // updated at the end.
    if (!b.Reserve(10)) return false;
    auto* p = reinterpret_cast<uint8_t*>(b.data + b.size);
    // Seven bits go out per byte, lowest first, with the top bit meaning that more follow. 300
    // becomes 0xAC 0x02: the low bits 0x2C with the flag added, then 300 >> 7 = 2.
    while (v >= 0x80) {
        *p++ = static_cast<uint8_t>(v | 0x80);
        v >>= 7;
    }
    *p++ = static_cast<uint8_t>(v);
    b.size = static_cast<size_t>(reinterpret_cast<char*>(p) - b.data);
    return true;
}

bool putTag(Buffer& b, int number, int wire) {
    return putVarint(b, (static_cast<uint64_t>(number) << 3) | static_cast<uint64_t>(wire));
}

// Bytes that putVarint would use: 1 up to 127, 2 up to 16383. Zero still takes one byte.
int varintSize(uint64_t v) {
    int n = 1;
    while (v >= 0x80) {
        v >>= 7;
        ++n;
    }
    return n;
}

// A length-delimited block: reserve one byte for the length, widen it afterwards when needed.
bool beginBlock(Buffer& b, size_t* start) {
    // The payload length is unknown until the payload is written, so one byte is set aside for it.
    // `start` is an offset and not a pointer, so it stays meaningful if a later Reserve moves the
    // data. Each successful begin needs an endBlock with the same offset, inner blocks first.
    if (!b.Reserve(1)) return false;
    *start = b.size++;
    return true;
}

bool endBlock(Buffer& b, size_t start) {
    // The payload is everything written after the reserved byte, including the final form of
    // nested blocks. That is why inner blocks must be closed before outer ones.
    size_t len = b.size - start - 1;
    int n = varintSize(len);
    if (n > 1) {
        if (!b.Reserve(static_cast<size_t>(n - 1))) return false;
        // Opens the gap for a longer length. With a 200-byte payload n is 2, so the payload moves
        // up by one byte and the length is stored as 0xC8 0x01. The ranges overlap, hence memmove.
        // Payloads up to 127 bytes are not moved at all.
        std::memmove(b.data + start + n, b.data + start + 1, len);
        b.size += static_cast<size_t>(n - 1);
    }
    auto* p = reinterpret_cast<uint8_t*>(b.data + start);
    uint64_t v = len;
    while (v >= 0x80) {
        *p++ = static_cast<uint8_t>(v | 0x80);
        v >>= 7;
    }
    *p = static_cast<uint8_t>(v);
    return true;
}

// "123", "-5", "#123", "0x7f", "#-0x10": 64-bit integers written as strings.
bool parseIntString(const char* s, size_t len, int64_t* out) {
    const char* end = s + len;
    // The '#' is the mark pushInt64 puts before large values, so a decoded integer string can be
    // encoded again unchanged.
    if (s < end && *s == '#') ++s;
    bool neg = false;
    if (s < end && (*s == '-' || *s == '+')) neg = *s++ == '-';
    int base = 10;
    // Demands at least one character after the prefix. A bare "0x" therefore stays decimal and is
    // refused at the 'x'.
    if (end - s > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        base = 16;
        s += 2;
    }
    // Refuses strings with no digits: "", "#", "-" and "#-".
    if (s == end) return false;
    uint64_t v = 0;
    for (; s < end; ++s) {
        int d = *s >= '0' && *s <= '9'                 ? *s - '0'
                : base == 16 && *s >= 'a' && *s <= 'f' ? *s - 'a' + 10
                : base == 16 && *s >= 'A' && *s <= 'F' ? *s - 'A' + 10
                                                       : -1;
        if (d < 0) return false;
        uint64_t next = v * static_cast<uint64_t>(base) + static_cast<uint64_t>(d);
        if ((next - static_cast<uint64_t>(d)) / static_cast<uint64_t>(base) != v) return false; // overflow
        v = next;
    }
    *out = static_cast<int64_t>(neg ? ~v + 1 : v);
    return true;
}

bool toInteger(CodecEnv& env, const FieldInfo& f, int idx, int64_t* out) {
    lua_State* L = env.L;
    // The type is tested before conversion so that strings go through parseIntString and not
    // through Lua's own rules. A float with an integral value passes (3.0 gives 3), while 3.5 is
    // refused rather than rounded.
    if (lua_type(L, idx) == LUA_TNUMBER) {
        int isInt = 0;
        lua_Integer v = lua_tointegerx(L, idx, &isInt);
        if (isInt) {
            *out = v;
            return true;
        }
        return fail(env, "field '%s': number has no integer representation", fieldName(f));
    }
    if (lua_type(L, idx) == LUA_TSTRING) {
        size_t len = 0;
        const char* s = lua_tolstring(L, idx, &len);
        if (parseIntString(s, len, out)) return true;
        return fail(env, "field '%s': integer expected, got string '%.40s'", fieldName(f), s);
    }
    return fail(env, "field '%s': integer expected, got %s", fieldName(f), luaL_typename(L, idx));
}

// One converted scalar; `zero` tells whether proto3 would leave it out.
struct Scalar {
    // The value as it goes on the wire: varint payload, or the low 4 or 8 bytes of a fixed field.
    // Strings leave it at 0 and use str and len instead.
    uint64_t bits = 0;
    // Borrowed from the Lua string, not copied. It is usable as long as that string stays on the
    // stack or is otherwise referenced, so putScalar has to run before the value is popped.
    const char* str = nullptr;
    size_t len = 0;
    bool zero = false;
};

bool toEnum(CodecEnv& env, const FieldInfo& f, int idx, int64_t* out) {
    // A string is looked up as a value name only; "5" is not read as a number here. Numbers take
    // the integer path and are not checked against the enum, so a value unknown to the schema can
    // still be written.
    if (lua_type(env.L, idx) == LUA_TSTRING) {
        size_t len = 0;
        const char* s = lua_tolstring(env.L, idx, &len);
        auto it = f.enumInfo->byName.find(std::string_view(s, len));
        if (it == f.enumInfo->byName.end())
            return fail(env, "field '%s': '%.40s' is not a value of enum %s", fieldName(f), s,
                        f.enumInfo->desc->full_name().c_str());
        *out = it->second;
        return true;
    }
    return toInteger(env, f, idx, out);
}

bool toFloating(CodecEnv& env, const FieldInfo& f, int idx, Scalar& s) {
    lua_State* L = env.L;
    int isNum = 0;
    int t = lua_type(L, idx);
    // Strings are accepted in whatever numeric form Lua itself converts. lua_tonumberx leaves the
    // stack slot as it was, which matters when the slot holds a key being iterated.
    double d = t == LUA_TNUMBER || t == LUA_TSTRING ? lua_tonumberx(L, idx, &isNum) : 0;
    if (!isNum) return fail(env, "field '%s': number expected, got %s", fieldName(f), luaL_typename(L, idx));
    if (f.type == FieldDescriptor::TYPE_FLOAT) {
        // Narrowing comes before the zero test, so a double too small for a float, such as 1e-50,
        // counts as zero. memcpy then takes the bit pattern without converting the number.
        float fl = static_cast<float>(d);
        uint32_t b32;
        std::memcpy(&b32, &fl, 4);
        s.bits = b32;
    } else {
        std::memcpy(&s.bits, &d, 8);
    }
    s.zero = s.bits == 0; // +0.0 only, as the reference encoder
    return true;
}

bool toBool(CodecEnv& env, const FieldInfo& f, int idx, Scalar& s) {
    lua_State* L = env.L;
    // Numbers are accepted as well, with 0 meaning false, unlike Lua's own truth rule where 0 is
    // true. Strings and other types are refused.
    if (lua_type(L, idx) == LUA_TBOOLEAN)
        s.bits = lua_toboolean(L, idx) ? 1 : 0;
    else if (lua_type(L, idx) == LUA_TNUMBER)
        s.bits = lua_tonumber(L, idx) != 0 ? 1 : 0;
    else
        return fail(env, "field '%s': boolean expected, got %s", fieldName(f), luaL_typename(L, idx));
    s.zero = s.bits == 0;
    return true;
}

bool toBytes(CodecEnv& env, const FieldInfo& f, int idx, Scalar& s) {
    // Numbers are refused instead of converted: lua_tolstring would turn a number into a string in
    // its stack slot, and for a map key that would confuse the lua_next loop in encodeMap.
    if (lua_type(env.L, idx) != LUA_TSTRING)
        return fail(env, "field '%s': string expected, got %s", fieldName(f), luaL_typename(env.L, idx));
    s.str = lua_tolstring(env.L, idx, &s.len);
    s.zero = s.len == 0;
    return true;
}

// The wire bits of an integer kind: sign extension, truncation to 32 bits or zigzag.
uint64_t integerBits(uint8_t type, int64_t i) {
    switch (type) {
    // Sign extension to 64 bits makes a negative int32 or enum a ten-byte varint, as the wire
    // format requires. Bits above 32 in the Lua integer are dropped first.
    case FieldDescriptor::TYPE_INT32:
    case FieldDescriptor::TYPE_ENUM: return static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(i)));
    // Keeps the low 32 bits without sign extension, so 4294967297 becomes 1 and a negative
    // sfixed32 keeps its two's complement pattern.
    case FieldDescriptor::TYPE_UINT32:
    case FieldDescriptor::TYPE_FIXED32:
    case FieldDescriptor::TYPE_SFIXED32: return static_cast<uint32_t>(i);
    // Zigzag puts the sign in the lowest bit so that small negative numbers stay short: 0, -1, 1,
    // -2 become 0, 1, 2, 3. The arithmetic shift gives all ones for a negative value and zero
    // otherwise.
    case FieldDescriptor::TYPE_SINT32: {
        auto v = static_cast<int32_t>(i);
        return (static_cast<uint32_t>(v) << 1) ^ static_cast<uint32_t>(v >> 31);
    }
    case FieldDescriptor::TYPE_SINT64: return (static_cast<uint64_t>(i) << 1) ^ static_cast<uint64_t>(i >> 63);
    default: return static_cast<uint64_t>(i); // int64, uint64, fixed64, sfixed64 keep all 64 bits
    }
}

bool toScalar(CodecEnv& env, const FieldInfo& f, int idx, Scalar& s) {
    int64_t i = 0;
    switch (f.type) {
    case FieldDescriptor::TYPE_DOUBLE:
    case FieldDescriptor::TYPE_FLOAT: return toFloating(env, f, idx, s);
    case FieldDescriptor::TYPE_BOOL: return toBool(env, f, idx, s);
    case FieldDescriptor::TYPE_STRING:
    case FieldDescriptor::TYPE_BYTES: return toBytes(env, f, idx, s);
    case FieldDescriptor::TYPE_ENUM:
        if (!toEnum(env, f, idx, &i)) return false;
        break;
    default:
        if (!toInteger(env, f, idx, &i)) return false;
        break;
    }
    // The zero flag is taken from the wire bits, after truncation, so it describes what a reader
    // would get and not the Lua number passed in.
    s.bits = integerBits(f.type, i);
    s.zero = s.bits == 0;
    return true;
}

// Writes a value (with its precomputed tag when `tagged`) after one capacity check.
bool putScalar(Buffer& b, const FieldInfo& f, const Scalar& s, bool tagged = false) {
    // Worst case for the whole element: the stored tag, ten bytes for a varint, a length or a
    // fixed value, and the string bytes. Nothing after this check needs to test the capacity
    // again.
    size_t need = (tagged ? f.tagSize : 0) + 10 + (f.wireType == Length ? s.len : 0);
    if (!b.Reserve(need)) return false;
    auto* p = reinterpret_cast<uint8_t*>(b.data + b.size);
    if (tagged) {
        std::memcpy(p, f.tag, f.tagSize);
        p += f.tagSize;
    }
    uint64_t v = f.wireType == Length ? s.len : s.bits;
    if (f.wireType == Fixed32 || f.wireType == Fixed64) {
        // Shifting out the bytes lowest first gives the little-endian order of the wire format
        // whatever the byte order of the host.
        for (int i = 0, n = f.wireType == Fixed32 ? 4 : 8; i < n; ++i) *p++ = static_cast<uint8_t>(v >> (8 * i));
    } else {
        for (; v >= 0x80; v >>= 7) *p++ = static_cast<uint8_t>(v | 0x80);
        *p++ = static_cast<uint8_t>(v);
    }
    if (f.wireType == Length) {
        std::memcpy(p, s.str, s.len);
        p += s.len;
    }
    b.size = static_cast<size_t>(reinterpret_cast<char*>(p) - b.data);
    return true;
}

// For use as `step || oom(env)` after buffer calls, which return false without writing a message.
// It is not put after EncodeMessage, whose own message it would overwrite.
bool oom(CodecEnv& env) { return fail(env, "out of memory"); }

bool encodeSub(CodecEnv& env, const FieldInfo& f, int idx, Buffer& out, int depth) {
    if (lua_type(env.L, idx) != LUA_TTABLE)
        return fail(env, "field '%s': table expected, got %s", fieldName(f), luaL_typename(env.L, idx));
    // A group has no length: it is framed by a start and an end tag carrying the same field
    // number, so no bytes have to be moved afterwards.
    if (f.type == FieldDescriptor::TYPE_GROUP) {
        return putTag(out, f.number, StartGroup) && EncodeMessage(env, *f.message, idx, out, depth + 1) &&
               (putTag(out, f.number, EndGroup) || oom(env));
    }
    // Encodes straight into the shared buffer between beginBlock and endBlock, so a nested message
    // needs no buffer of its own.
    size_t start = 0;
    if (!putTag(out, f.number, Length) || !beginBlock(out, &start)) return oom(env);
    return EncodeMessage(env, *f.message, idx, out, depth + 1) && (endBlock(out, start) || oom(env));
}

// One element: tag and value (messages as blocks, groups between their tags).
bool encodeElement(CodecEnv& env, const FieldInfo& f, int idx, Buffer& out, int depth, bool skipZero) {
    // Messages are written whatever they contain: an empty table still gives a tag with length 0,
    // which records that the field is present. skipZero applies to scalars alone.
    if (f.message) return encodeSub(env, f, idx, out, depth);
    Scalar s;
    if (!toScalar(env, f, idx, s)) return false;
    if (skipZero && s.zero) return true;
    return putScalar(out, f, s, true) || oom(env);
}

bool encodeRepeated(CodecEnv& env, const FieldInfo& f, int idx, Buffer& out, int depth) {
    lua_State* L = env.L;
    if (lua_type(L, idx) != LUA_TTABLE)
        return fail(env, "field '%s': table expected for a repeated field, got %s", fieldName(f),
                    luaL_typename(L, idx));
    // The index usually comes in as -1 and would point elsewhere after the next push, so it is
    // made absolute first.
    idx = lua_absindex(L, idx);
    size_t start = 0;
    // Looks at the first element before opening the block, so an empty list writes nothing instead
    // of a tag with length 0. rawgeti pushes a value even when it is nil, so the pop below depends
    // on f.packed, not on `packed`.
    bool packed = f.packed && lua_rawgeti(L, idx, 1) != LUA_TNIL;
    if (f.packed) lua_pop(L, 1);
    if (packed && (!putTag(out, f.number, Length) || !beginBlock(out, &start))) return oom(env);
    // The list ends at the first nil: {1, nil, 3} writes just the 1. A packed field 4 holding {1,
    // 2} becomes 0x22 0x02 0x01 0x02, that is tag, length and two varints.
    for (lua_Integer i = 1;; ++i) {
        if (lua_rawgeti(L, idx, i) == LUA_TNIL) {
            lua_pop(L, 1);
            break;
        }
        bool ok;
        if (packed) {
            Scalar s;
            ok = toScalar(env, f, -1, s) && (putScalar(out, f, s) || oom(env));
        } else {
            // skipZero is false because dropping a zero element would shift the ones after it.
            ok = encodeElement(env, f, -1, out, depth, false);
        }
        lua_pop(L, 1);
        if (!ok) return false;
    }
    return !packed || endBlock(out, start) || oom(env);
}

bool encodeMap(CodecEnv& env, const FieldInfo& f, int idx, Buffer& out, int depth) {
    lua_State* L = env.L;
    if (lua_type(L, idx) != LUA_TTABLE)
        return fail(env, "field '%s': table expected for a map, got %s", fieldName(f), luaL_typename(L, idx));
    idx = lua_absindex(L, idx);
    // A map is written as a repeated message with the key in field 1 and the value in field 2;
    // f.message describes that entry type.
    const FieldInfo* key = f.message->Find(1);
    const FieldInfo* value = f.message->Find(2);
    if (!key || !value) return fail(env, "field '%s': malformed map entry type", fieldName(f));
    lua_pushnil(L);
    // Entries come out in lua_next order, which Lua leaves unspecified, so equal tables may give
    // different bytes. The key must stay on the stack unchanged for the next step, and the scalar
    // converters take care not to convert it in place.
    while (lua_next(L, idx)) {
        size_t start = 0;
        bool ok = (putTag(out, f.number, Length) && beginBlock(out, &start)) || oom(env);
        // The key is at -2 and the value at -1. Both are written even when zero or empty. The
        // entry is a message level of its own, hence depth + 1 for the value.
        ok = ok && encodeElement(env, *key, -2, out, depth, false) &&
             encodeElement(env, *value, -1, out, depth + 1, false) && (endBlock(out, start) || oom(env));
        // Drops the value and leaves the key for lua_next. On failure the key is dropped too.
        lua_pop(L, 1);
        if (!ok) {
            lua_pop(L, 1);
            return false;
        }
    }
    return true;
}

// ---- reading ----

struct Reader {
    // Cursor and limit over borrowed bytes. A successful read moves p past what it consumed, and p
    // does not pass end. A nested block gets its own Reader, so its fields cannot read into the
    // parent's data.
    const uint8_t* p;
    const uint8_t* end;

    bool varint(uint64_t* v) {
        uint64_t r = 0;
        // Shifts 0 to 63 allow ten bytes at most; a longer run or the end of the input fails. 0x96
        // 0x01 gives 0x16 + (1 << 7) = 150.
        for (int shift = 0; shift < 64 && p < end; shift += 7) {
            uint8_t byte = *p++;
            r |= static_cast<uint64_t>(byte & 0x7f) << shift;
            if (byte < 0x80) {
                *v = r;
                return true;
            }
        }
        return false;
    }
    bool fixed(uint64_t* v, int bytes) {
        if (end - p < bytes) return false;
        uint64_t r = 0;
        for (int i = 0; i < bytes; ++i) r |= static_cast<uint64_t>(p[i]) << (8 * i);
        p += bytes;
        *v = r;
        return true;
    }
    bool block(const uint8_t** start, size_t* len) {
        uint64_t n = 0;
        // The length is compared as 64 bits with what is left before it is narrowed or added to p,
        // so a huge length cannot wrap around.
        if (!varint(&n) || n > static_cast<uint64_t>(end - p)) return false;
        *start = p;
        *len = static_cast<size_t>(n);
        p += n;
        return true;
    }
    // Reads the raw value of one element of a varint or fixed wire type.
    bool raw(int wire, uint64_t* v) { return wire == Varint ? varint(v) : fixed(v, wire == Fixed32 ? 4 : 8); }
};

bool skipField(CodecEnv& env, Reader& r, int number, int wire, int depth) {
    uint64_t v = 0;
    const uint8_t* s = nullptr;
    size_t len = 0;
    switch (wire) {
    case Varint:
        if (r.varint(&v)) return true;
        break;
    case Fixed64:
        if (r.fixed(&v, 8)) return true;
        break;
    case Fixed32:
        if (r.fixed(&v, 4)) return true;
        break;
    case Length:
        if (r.block(&s, &len)) return true;
        break;
    case StartGroup:
        if (depth > kMaxDepth) return fail(env, "groups nested too deep");
        // A group has no length, so its fields are skipped one by one until the end tag with the
        // same number. Nested groups recurse with their own number; a different end tag, or
        // running out of input, counts as malformed.
        while (r.p < r.end) {
            uint64_t tag = 0;
            if (!r.varint(&tag) || tag > UINT32_MAX || (tag >> 3) == 0) break;
            if ((tag & 7) == EndGroup) {
                if (static_cast<int>(tag >> 3) == number) return true;
                break;
            }
            if (!skipField(env, r, static_cast<int>(tag >> 3), static_cast<int>(tag & 7), depth + 1)) return false;
        }
        break;
    // Reached for wire types 6 and 7, which do not exist, and for an end tag without a start.
    default: return fail(env, "invalid wire type %d for field %d", wire, number);
    }
    return fail(env, "truncated or malformed field %d", number);
}

void pushInt64(CodecEnv& env, uint64_t v, bool isUnsigned) {
    auto n = static_cast<int64_t>(v);
    // Signed values from -2147483648 to 4294967295 and unsigned ones up to 4294967295 are pushed
    // as integers in any mode. Outside Number mode larger ones become strings such as
    // "#4294967296".
    bool small = isUnsigned ? v <= UINT32_MAX : (n >= INT32_MIN && n <= static_cast<int64_t>(UINT32_MAX));
    if (env.state->int64Mode == Int64Mode::Number || small) {
        // In Number mode an unsigned value above the signed range shows as negative:
        // 18446744073709551615 is pushed as -1. Encoding that -1 as uint64 gives the same bits
        // again.
        lua_pushinteger(env.L, static_cast<lua_Integer>(n));
        return;
    }
    char buf[32];
    if (isUnsigned)
        std::snprintf(buf, sizeof buf, "#%" PRIu64, v);
    else
        std::snprintf(buf, sizeof buf, "#%" PRId64, n);
    lua_pushstring(env.L, buf);
}

void pushEnum(CodecEnv& env, const FieldInfo& f, int32_t v) {
    // A number without a name in the schema is pushed as an integer even when names are wanted, so
    // unknown values are not lost.
    int name = env.state->enumAsName ? f.enumInfo->NameIndexOf(v) : -1;
    if (name >= 0)
        pushName(env, name);
    else
        lua_pushinteger(env.L, v);
}

// Pushes the Lua value of one varint or fixed element.
void pushRaw(CodecEnv& env, const FieldInfo& f, uint64_t v) {
    lua_State* L = env.L;
    switch (f.type) {
    case FieldDescriptor::TYPE_INT32:
    // Only the low 32 bits count, which turns the ten-byte form of a negative int32 back into the
    // right number.
    case FieldDescriptor::TYPE_SFIXED32: lua_pushinteger(L, static_cast<int32_t>(v)); break;
    case FieldDescriptor::TYPE_UINT32:
    case FieldDescriptor::TYPE_FIXED32: lua_pushinteger(L, static_cast<uint32_t>(v)); break;
    case FieldDescriptor::TYPE_SINT32: {
        auto u = static_cast<uint32_t>(v);
        // Undoes the zigzag of integerBits. The second operand is all ones for an odd u and 0 for
        // an even one: u = 3 gives 1 ^ 0xFFFFFFFF, which is -2.
        lua_pushinteger(L, static_cast<int32_t>((u >> 1) ^ (~(u & 1) + 1)));
        break;
    }
    case FieldDescriptor::TYPE_SINT64: pushInt64(env, (v >> 1) ^ (~(v & 1) + 1), false); break;
    case FieldDescriptor::TYPE_INT64:
    case FieldDescriptor::TYPE_SFIXED64: pushInt64(env, v, false); break;
    case FieldDescriptor::TYPE_UINT64:
    case FieldDescriptor::TYPE_FIXED64: pushInt64(env, v, true); break;
    case FieldDescriptor::TYPE_BOOL: lua_pushboolean(L, v != 0); break;
    case FieldDescriptor::TYPE_ENUM: pushEnum(env, f, static_cast<int32_t>(v)); break;
    case FieldDescriptor::TYPE_FLOAT: {
        auto b32 = static_cast<uint32_t>(v);
        float fl;
        std::memcpy(&fl, &b32, 4);
        lua_pushnumber(L, static_cast<lua_Number>(fl));
        break;
    }
    case FieldDescriptor::TYPE_DOUBLE: {
        double d;
        std::memcpy(&d, &v, 8);
        lua_pushnumber(L, d);
        break;
    }
    default: lua_pushnil(L); break;
    }
}

// Pushes one element read from the wire (its wire type already checked).
bool pushElement(CodecEnv& env, const FieldInfo& f, Reader& r) {
    // Covers strings and bytes, copied into a Lua string with any zero bytes kept. Message fields
    // go through decodeSub instead.
    if (f.wireType == Length) {
        const uint8_t* s = nullptr;
        size_t len = 0;
        if (!r.block(&s, &len)) return fail(env, "field '%s': truncated string", fieldName(f));
        lua_pushlstring(env.L, reinterpret_cast<const char*>(s), len);
        return true;
    }
    uint64_t v = 0;
    if (!r.raw(f.wireType, &v)) return fail(env, "field '%s': truncated value", fieldName(f));
    pushRaw(env, f, v);
    return true;
}

// How a decoded table gets its default values: not at all, after decoding a table made for it (only the
// fields not seen), or for whatever is missing from a table that already held values.
enum class Fill { None, Fresh, Missing };

Fill freshFill(CodecEnv& env, const MessageInfo& mi) { return UseDefaults(*env.state, mi) ? Fill::Fresh : Fill::None; }

void applyDefaults(CodecEnv& env, const MessageInfo& mi, int table, uint64_t seen, Fill fill) {
    lua_State* L = env.L;
    for (size_t i = 0; i < mi.fields.size(); ++i) {
        const FieldInfo& f = mi.fields[i];
        if (!f.hasDefault) continue;
        // In a table made for this decode the bit mask tells what was stored, which saves a lookup
        // per field. The mask has 64 bits, so fields from index 64 on are looked up in the table
        // like in Missing mode.
        if (fill == Fill::Fresh && i < 64) {
            if (seen >> i & 1) continue;
        } else {
            pushName(env, f.nameIndex);
            bool present = lua_rawget(L, table) != LUA_TNIL;
            lua_pop(L, 1);
            if (present) continue;
        }
        pushName(env, f.nameIndex);
        // Goes above the name already pushed, giving rawset its key and value. `table` has to be
        // an absolute index because of these pushes.
        PushDefault(env, f);
        lua_rawset(L, table);
    }
}

bool decodeFields(CodecEnv& env, const MessageInfo& mi, Reader& r, int table, int depth, int group, Fill fill);

// Decodes a message (a block) or a group (up to its end tag) into the table at the top of the stack.
bool decodeSub(CodecEnv& env, const FieldInfo& f, Reader& r, int wire, int depth, Fill fill) {
    if (depth >= kMaxDepth) return fail(env, "messages nested too deep");
    int table = lua_gettop(env.L);
    // A group continues in the parent's reader, since only its end tag shows where it stops. A
    // block gets a reader limited to its length and passes 0, meaning that no end tag is expected.
    if (wire == StartGroup) return decodeFields(env, *f.message, r, table, depth + 1, f.number, fill);
    const uint8_t* s = nullptr;
    size_t len = 0;
    if (!r.block(&s, &len)) return fail(env, "field '%s': truncated message", fieldName(f));
    Reader sub{s, s + len};
    return decodeFields(env, *f.message, sub, table, depth + 1, 0, fill);
}

// Leaves t[name] (a table, created when missing) on the stack; true when it was created.
bool fieldTable(CodecEnv& env, const FieldInfo& f, int table, int arraySize = 0) {
    lua_State* L = env.L;
    pushName(env, f.nameIndex);
    // Anything other than a table under this name is replaced by a new table. The result lets
    // decodeSingle tell a new message from one to be merged into.
    if (lua_rawget(L, table) == LUA_TTABLE) return false;
    lua_pop(L, 1);
    lua_createtable(L, arraySize, 0);
    pushName(env, f.nameIndex);
    lua_pushvalue(L, -2);
    lua_rawset(L, table);
    return true;
}

// Number of elements in a packed block (exact for well-formed data), to size the array once.
int packedCount(const FieldInfo& f, const uint8_t* s, size_t len) {
    if (f.wireType == Fixed32) return static_cast<int>(len / 4);
    if (f.wireType == Fixed64) return static_cast<int>(len / 8);
    int n = 0;
    // The last byte of a varint is below 0x80, so counting those bytes counts the elements: 0x96
    // 0x01 0x05 gives 2.
    for (size_t i = 0; i < len; ++i) n += s[i] < 0x80;
    return n;
}

bool decodeRepeated(CodecEnv& env, const FieldInfo& f, Reader& r, int wire, int table, int depth) {
    lua_State* L = env.L;
    bool ok = true;
    if (f.message) {
        fieldTable(env, f, table);
        // Appends after what is already there, as the elements of one repeated field may be spread
        // over the message.
        auto n = static_cast<lua_Integer>(lua_rawlen(L, -1));
        lua_createtable(L, 0, static_cast<int>(f.message->fields.size()));
        ok = decodeSub(env, f, r, wire, depth, freshFill(env, *f.message));
        lua_rawseti(L, -2, n + 1);
    } else if (wire == Length && f.wireType != Length) { // packed scalars
        const uint8_t* s = nullptr;
        size_t len = 0;
        // Both forms of a scalar list are accepted whatever the schema says: a packed block here,
        // single elements in the branch below. They may even be mixed in one message and end up in
        // the same list in wire order.
        if (!r.block(&s, &len)) return fail(env, "field '%s': truncated packed values", fieldName(f));
        if (len == 0) return true; // no elements: nothing to record, as an absent field
        fieldTable(env, f, table, packedCount(f, s, len));
        auto n = static_cast<lua_Integer>(lua_rawlen(L, -1));
        Reader packed{s, s + len};
        while (ok && packed.p < packed.end) {
            ok = pushElement(env, f, packed);
            if (ok) lua_rawseti(L, -2, ++n);
        }
    } else {
        fieldTable(env, f, table);
        auto n = static_cast<lua_Integer>(lua_rawlen(L, -1));
        ok = pushElement(env, f, r);
        if (ok) lua_rawseti(L, -2, n + 1);
    }
    lua_pop(L, 1);
    return ok;
}

bool decodeMapEntry(CodecEnv& env, const FieldInfo& f, Reader& r, int table, int depth) {
    lua_State* L = env.L;
    const FieldInfo* key = f.message->Find(1);
    const FieldInfo* value = f.message->Find(2);
    const uint8_t* s = nullptr;
    size_t len = 0;
    if (!key || !value) return fail(env, "field '%s': malformed map entry type", fieldName(f));
    if (!r.block(&s, &len)) return fail(env, "field '%s': truncated map entry", fieldName(f));
    Reader entry{s, s + len};
    fieldTable(env, f, table);
    int map = lua_gettop(L);
    // Stack layout from here: the map table at `map`, the key at map + 1 and the value at map + 2.
    // Starting with defaults covers entries that leave out the key or the value.
    PushDefault(env, *key);
    bool valueSeen = false;
    if (value->message)
        lua_newtable(L);
    else
        PushDefault(env, *value);
    while (entry.p < entry.end) {
        uint64_t tag = 0;
        if (!entry.varint(&tag) || tag > UINT32_MAX || (tag >> 3) == 0)
            return fail(env, "field '%s': malformed map entry", fieldName(f));
        int number = static_cast<int>(tag >> 3), wire = static_cast<int>(tag & 7);
        const FieldInfo* part = number == 1 ? key : number == 2 ? value : nullptr;
        bool matches = part && wire == part->wireType;
        if (!matches) {
            if (!skipField(env, entry, number, wire, depth)) return false;
        } else if (part->message) {
            // decodeSub fills the table at the top of the stack, so the value table is pushed
            // again for it. A second value in the same entry merges into the first, and then
            // defaults may fill only what is still missing.
            lua_pushvalue(L, map + 2);
            bool ok = decodeSub(env, *part, entry, wire, depth + 1,
                                valueSeen ? Fill::Missing : freshFill(env, *part->message));
            lua_pop(L, 1);
            if (!ok) return false;
            valueSeen = true;
        } else {
            if (!pushElement(env, *part, entry)) return false;
            // The field numbers 1 and 2 match the slots map + 1 and map + 2, so a repeated key or
            // value replaces the earlier one.
            lua_replace(L, map + number);
        }
    }
    // An entry without a value did not pass through decodeSub, so its empty message table gets its
    // defaults here.
    if (value->message && !valueSeen && UseDefaults(*env.state, *value->message))
        applyDefaults(env, *value->message, map + 2, 0, Fill::Fresh);
    // Takes the key and value off the stack. A key that occurs again in a later entry replaces the
    // earlier value.
    lua_rawset(L, map);
    lua_pop(L, 1);
    return true;
}

// Records which member of a oneof is set, clearing the member set before it.
void markOneof(CodecEnv& env, const FieldInfo& f, int table) {
    lua_State* L = env.L;
    pushName(env, f.oneofNameIndex);
    lua_rawget(L, table);
    pushName(env, f.nameIndex);
    // The oneof's own name in the table holds the name of the member set last. If that is another
    // member, its value is set to nil, so the last one on the wire wins. The same member again
    // keeps its value, which lets a message merge.
    if (lua_type(L, -2) == LUA_TSTRING && !lua_rawequal(L, -1, -2)) {
        lua_pushvalue(L, -2);
        lua_pushnil(L);
        lua_rawset(L, table);
    }
    // Puts the oneof name below the member name to form the key and value for rawset. The final
    // pop removes the earlier member name fetched at the start.
    pushName(env, f.oneofNameIndex);
    lua_insert(L, -2);
    lua_rawset(L, table);
    lua_pop(L, 1);
}

bool decodeSingle(CodecEnv& env, const FieldInfo& f, Reader& r, int wire, int table, int depth) {
    lua_State* L = env.L;
    if (f.message) {
        bool fresh = fieldTable(env, f, table); // a second occurrence merges into the first
        Fill fill = freshFill(env, *f.message);
        // When merging into an existing table, Fresh would overwrite values from the earlier
        // occurrence that this one does not repeat, so Missing is used. None stays None.
        bool ok = decodeSub(env, f, r, wire, depth, fresh || fill == Fill::None ? fill : Fill::Missing);
        lua_pop(L, 1);
        if (!ok) return false;
    } else {
        pushName(env, f.nameIndex);
        if (!pushElement(env, f, r)) return false;
        lua_rawset(L, table);
    }
    if (f.oneofNameIndex >= 0) markOneof(env, f, table);
    return true;
}

bool decodeFields(CodecEnv& env, const MessageInfo& mi, Reader& r, int table, int depth, int group, Fill fill) {
    // Room for this level and the helpers it calls; a nested message comes back here and asks for
    // its own.
    if (!lua_checkstack(env.L, 12)) return fail(env, "Lua stack overflow");
    uint64_t seen = 0; // fields (by index, first 64) present on the wire, for the defaults pass
    while (r.p < r.end) {
        uint64_t tag = 0;
        // A tag fits in 32 bits and field number 0 is not valid. With this check the number also
        // fits an int.
        if (!r.varint(&tag) || tag > UINT32_MAX || (tag >> 3) == 0)
            return fail(env, "invalid field tag in %s", mi.desc->full_name().c_str());
        int number = static_cast<int>(tag >> 3), wire = static_cast<int>(tag & 7);
        if (wire == EndGroup) {
            // `group` is the number of the group being read, or 0 for a block. Since field numbers
            // start at 1, an end tag inside a block fails here too. Setting it to 0 marks the
            // group as closed.
            if (group != number)
                return fail(env, "unexpected end of group %d in %s", number, mi.desc->full_name().c_str());
            group = 0;
            break;
        }
        const FieldInfo* f = mi.Find(number);
        // a known field with the wrong wire type is treated as an unknown field
        bool known = f && (wire == f->wireType ||
                           (f->repeated && !f->map && wire == Length && f->wireType != Length && !f->message));
        bool ok = !known        ? skipField(env, r, number, wire, depth)
                  : f->map      ? decodeMapEntry(env, *f, r, table, depth)
                  : f->repeated ? decodeRepeated(env, *f, r, wire, table, depth)
                                : decodeSingle(env, *f, r, wire, table, depth);
        if (!ok) return false;
        // Find returns a pointer into mi.fields, so the difference is the field's index, the same
        // one applyDefaults counts with. Skipped fields take 64 and set no bit.
        auto index = known ? static_cast<size_t>(f - mi.fields.data()) : 64;
        if (index < 64) seen |= uint64_t(1) << index;
    }
    // Still nonzero when the input ran out before the end tag.
    if (group) return fail(env, "missing end of group %d in %s", group, mi.desc->full_name().c_str());
    if (fill != Fill::None) applyDefaults(env, mi, table, seen, fill);
    return true;
}

} // namespace

bool EncodeMessage(CodecEnv& env, const MessageInfo& mi, int table, Buffer& out, int depth) {
    lua_State* L = env.L;
    // Also what stops a table that contains itself, which would otherwise recurse until the C
    // stack is exhausted.
    if (depth > kMaxDepth) return fail(env, "messages nested too deep (a table that contains itself?)");
    if (!lua_checkstack(L, 8)) return fail(env, "Lua stack overflow");
    table = lua_absindex(L, table);
    // Walks the schema and not the table, so keys unknown to the message are ignored without an
    // error. The lookup is raw: values supplied by an __index metamethod are not seen.
    for (const FieldInfo& f : mi.fields) {
        pushName(env, f.nameIndex);
        if (lua_rawget(L, table) == LUA_TNIL) {
            lua_pop(L, 1);
            continue;
        }
        // Passes implicitPresence as skipZero, so a zero scalar in such a field is left out, while
        // one with explicit presence is written.
        bool ok = f.map        ? encodeMap(env, f, -1, out, depth)
                  : f.repeated ? encodeRepeated(env, f, -1, out, depth)
                               : encodeElement(env, f, -1, out, depth, f.implicitPresence);
        lua_pop(L, 1);
        if (!ok) return false;
    }
    return true;
}

bool DecodeMessage(CodecEnv& env, const MessageInfo& mi, const uint8_t* p, const uint8_t* end, int table, bool fresh,
                   int depth) {
    Reader r{p, end};
    // `fresh` says that the table was made for this call. Otherwise it may already hold values,
    // and defaults go only where a field is missing. Nested messages choose their own mode in
    // decodeSingle and the other field decoders.
    Fill fill = !UseDefaults(*env.state, mi) ? Fill::None : fresh ? Fill::Fresh : Fill::Missing;
    return decodeFields(env, mi, r, lua_absindex(env.L, table), depth, 0, fill);
}

bool UseDefaults(const PbState& state, const MessageInfo& mi) {
    // Use applies to all messages and Auto to proto3 ones; with another setting no defaults are
    // added.
    return state.defaults == DefaultsMode::Use || (state.defaults == DefaultsMode::Auto && mi.proto3);
}

void PushDefault(CodecEnv& env, const FieldInfo& f) {
    lua_State* L = env.L;
    switch (f.desc->cpp_type()) {
    case FieldDescriptor::CPPTYPE_INT32:
    case FieldDescriptor::CPPTYPE_UINT32: lua_pushinteger(L, f.defaultInt); break;
    // Uses the same conversion as a decoded value, so a default above the 32-bit range has the
    // same form (integer or "#" string) as one read from the wire. Enums below follow the same
    // rule.
    case FieldDescriptor::CPPTYPE_INT64: pushInt64(env, static_cast<uint64_t>(f.defaultInt), false); break;
    case FieldDescriptor::CPPTYPE_UINT64: pushInt64(env, static_cast<uint64_t>(f.defaultInt), true); break;
    case FieldDescriptor::CPPTYPE_DOUBLE:
    case FieldDescriptor::CPPTYPE_FLOAT: lua_pushnumber(L, f.defaultDouble); break;
    case FieldDescriptor::CPPTYPE_BOOL: lua_pushboolean(L, f.defaultInt != 0); break;
    case FieldDescriptor::CPPTYPE_ENUM: pushEnum(env, f, static_cast<int32_t>(f.defaultInt)); break;
    case FieldDescriptor::CPPTYPE_STRING: lua_pushlstring(L, f.defaultString.data(), f.defaultString.size()); break;
    // Messages have no default value; storing the nil leaves the field absent.
    default: lua_pushnil(L); break;
    }
}

void FillDefaults(CodecEnv& env, const MessageInfo& mi, int table) {
    // Fresh with an empty mask writes the defaults of the first 64 fields without looking at the
    // table, so values already stored there would be replaced. Pass a table that holds nothing to
    // keep.
    applyDefaults(env, mi, lua_absindex(env.L, table), 0, Fill::Fresh);
}

} // namespace Engine::LuaModules

/*
 * Exercises the Lua rapidjson module entirely from scripts: values go through encode and decode,
 * or through dump and load on disk, and are compared with the originals or with exact text.
 * Container kind and number subtype are checked separately, since an empty table or an integral
 * float could otherwise change form unnoticed. Errors take two routes: bad JSON text and file
 * trouble return nil plus a message, while values that cannot be encoded raise an error, which
 * fails expects.
 */
#include "LuaTestState.h"

namespace Engine::LuaModules::Testing {

using RapidJson = LuaTest;

// Integers and floats stay apart through the text: 3 is written as 3 and 3.0 as 3.0. The subtype
// is checked with math.type because Lua treats 7 and 7.0 as equal. The range samples show that an
// exponent cannot be judged alone: 0.0000017976931348623157e314 looks too large, yet its leading
// zeros bring it down to the largest double, so it must decode.
TEST_F(RapidJson, ValuesRoundTripWithIntegersAndFloatsIntact) {
    Run(R"(
        local values = {
            0, 1, -1, math.maxinteger, math.mininteger, 2^53 + 1 | 0,
            0.1, 1/3, -2.5e-300, 1e300, 1.0, -0.5, 123456789.125,
            true, false, "", "plain", "quote\" back\\ slash/ \n\t\r\b\f", "中文 émoji 🎲", "nul\0inside",
        }
        for i, v in ipairs(values) do
            local text = rapidjson.encode(v)
            eq(rapidjson.decode(text), v, "value " .. i .. " via " .. text)
        end
        eq(rapidjson.encode(3), "3")
        eq(rapidjson.encode(3.0), "3.0")
        eq(math.type(rapidjson.decode("7")), "integer")
        eq(math.type(rapidjson.decode("7.0")), "float")
        eq(rapidjson.decode("18446744073709551615"), 18446744073709551615.0) -- beyond int64: a float
        -- texts near and past the ends of the double range, each to the nearest double
        local near = {
            {"1.7976931348623157e308", 1.7976931348623157e308}, {"0.0000017976931348623157e314", 1.7976931348623157e308},
            {"5e-324", 5e-324}, {"1e-400", 0.0}, {"-1e-400", -0.0}, {"123456789.5e-340", 1.234567895e-332},
            {"0.1e-3", 1e-4}, {"-9223372036854775808", math.mininteger},
        }
        for _, c in ipairs(near) do eq(rapidjson.decode(c[1]), c[2], c[1]) end
        eq(math.type(rapidjson.decode("-9223372036854775808")), "integer")
        local t = {id = 42, name = "Ann", score = 9.75, tags = {"a", "b"}, nested = {deep = {x = -3}}}
        eq(rapidjson.decode(rapidjson.encode(t)), t)
    )");
}

// Keys running 1..n make an array; a hole or any other key makes an object with text keys. An
// empty table is ambiguous and becomes {} unless a marker or empty_table_as_array says otherwise,
// and a marker outranks both the contents and the option: object({7}) gives {"1":7}. Cases whose
// expected text is nil only need to encode without error. rapidjson.null is a real value, as a Lua
// nil would leave a hole and [1,null,3] could not keep its length of 3.
TEST_F(RapidJson, ArraysObjectsAndNull) {
    Run(R"(
        local cases = {
            {{1, 2, 3}, "[1,2,3]"},
            {{}, "{}"},
            {{[1] = "a", [3] = "c"}, nil},         -- a hole: an object with text keys
            {{[2] = "b"}, '{"2":"b"}'},
            {{1, x = 2}, nil},
            {rapidjson.array(), "[]"},
            {rapidjson.object(), "{}"},
            {rapidjson.array({1, 2}), "[1,2]"},
            {rapidjson.object({7}), '{"1":7}'},
            {setmetatable({}, {__jsontype = "array"}), "[]"},
            {{rapidjson.null, 1}, "[null,1]"},
            {{a = rapidjson.null}, '{"a":null}'},
            {{[1.5] = true}, '{"1.5":true}'},
        }
        for i, c in ipairs(cases) do
            local text = rapidjson.encode(c[1])
            if c[2] then eq(text, c[2], "case " .. i) end
        end
        eq(rapidjson.decode(rapidjson.encode({[1] = "a", [3] = "c"})), {["1"] = "a", ["3"] = "c"})
        eq(rapidjson.encode({}, {empty_table_as_array = true}), "[]")
        eq(rapidjson.encode({a = {}}, {empty_table_as_array = true}), '{"a":[]}')
        eq(rapidjson.encode(rapidjson.object(), {empty_table_as_array = true}), "{}")

        -- decoded containers remember their kind, so empty ones come back as they were
        local d = rapidjson.decode('{"list": [], "map": {}, "items": [1, null, 3]}')
        eq(rapidjson.isarray(d.list), true)
        eq(rapidjson.isobject(d.map), true)
        eq(rapidjson.isobject(d), true)
        eq(rapidjson.isarray(d.map), false)
        eq(rapidjson.encode(d.list), "[]")
        eq(rapidjson.encode(d.map), "{}")
        eq(d.items[2], rapidjson.null)
        eq(#d.items, 3)
        eq(rapidjson.encode(d.items), "[1,null,3]")
        eq(rapidjson.decode("null"), rapidjson.null)
        eq(type(rapidjson.null), "userdata")
        eq(rapidjson.isarray({1, 2}), false) -- only the marker counts
        eq(rapidjson.isobject("x"), false)
        local t = {}
        eq(rapidjson.array(t), t)
    )");
}

// Lua does not fix the order in which table keys are visited, so exact text can be compared only
// with sort_keys. The numeric key 10 sorts as the text "10", ahead of "a", and sorting reaches
// nested objects too. Without sorting, the results are compared after decoding.
TEST_F(RapidJson, EncodeOptions) {
    Run(R"(
        local t = {c = 3, a = 1, b = {z = true, y = {2, 1}}, [10] = "ten"}
        eq(rapidjson.encode(t, {sort_keys = true}), '{"10":"ten","a":1,"b":{"y":[2,1],"z":true},"c":3}')
        local pretty = rapidjson.encode(t, {pretty = true, sort_keys = true})
        eq(pretty, '{\n    "10": "ten",\n    "a": 1,\n    "b": {\n        "y": [\n            2,\n            1\n' ..
                   '        ],\n        "z": true\n    },\n    "c": 3\n}')
        eq(rapidjson.decode(pretty), rapidjson.decode(rapidjson.encode(t)))
        eq(rapidjson.encode({}, {pretty = true}), "{}")
    )");
}

// Offsets in messages count from 0: in [1, x] the x is the fifth character, hence offset 4.
// Nesting of 900 must pass and 100000 must be refused, so the limit has to lie between them.
// Overflow depends on the whole number: -10000000000000e296 is -1e309, beyond a double although
// the exponent alone fits. A decode argument that is not a string raises instead of returning nil.
TEST_F(RapidJson, BadInputGivesErrorsNotCrashes) {
    Run(R"(
        for _, text in ipairs({"", "{", "[1,]", "1 2", '{"a" 1}', "nul", '"unterminated', "[1e999999]", "[2e308]", "-2e308", "{1:2}",
                                  "33232935.72057370906e315", "[1,-2,323293.57e305]", "-10000000000000e296"}) do
            local v, err = rapidjson.decode(text)
            eq(v, nil, "decode of " .. text)
            eq(type(err), "string")
        end
        local v, err = rapidjson.decode("[1, x]")
        assert(err:find("offset 4"), err)
        v, err = rapidjson.decode(string.rep("[", 100000) .. string.rep("]", 100000))
        eq(v, nil)
        assert(err:find("too deep"), err)
        local ok = rapidjson.decode(string.rep("[", 900) .. string.rep("]", 900))
        eq(type(ok), "table")

        fails("cannot be encoded", rapidjson.encode, print)
        fails("cannot be encoded", rapidjson.encode, {f = coroutine.create(print)})
        fails("NaN", rapidjson.encode, 0/0)
        fails("NaN", rapidjson.encode, {math.huge})
        fails("key of type boolean", rapidjson.encode, {[true] = 1})
        fails("key of type table", rapidjson.encode, {[{}] = 1}, {sort_keys = true})
        local loop = {}
        loop.self = loop
        fails("too deep", rapidjson.encode, loop)
        fails("string expected", rapidjson.decode, {})
    )");
}

// A failed open returns a message containing the path, for reading and for writing alike. The
// empty array in the sample and the pretty layout must both survive the trip through disk, and a
// file with broken JSON reports its error the way decode does.
TEST_F(RapidJson, LoadAndDumpFiles) {
    Run(R"(
        local path = TMP .. "/state.json"
        local value = {room = "r1", players = {{id = 1, ready = true}, {id = 2, ready = false}}, empty = rapidjson.array()}
        eq(rapidjson.dump(value, path, {pretty = true}), true)
        eq(rapidjson.load(path), value)
        local f = io.open(path)
        local text = f:read("a")
        f:close()
        assert(text:find("\n"), "pretty output")
        local v, err = rapidjson.load(TMP .. "/missing.json")
        eq(v, nil)
        assert(err:find("missing.json"), err)
        v, err = rapidjson.dump(value, TMP .. "/no/such/dir/x.json")
        eq(v, nil)
        assert(err:find("x.json"), err)
        f = io.open(TMP .. "/bad.json", "w")
        f:write("{oops")
        f:close()
        v, err = rapidjson.load(TMP .. "/bad.json")
        eq(v, nil)
        eq(type(err), "string")
    )");
}

} // namespace Engine::LuaModules::Testing

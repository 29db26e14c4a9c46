/*
 * Checks the Lua pb module against libprotobuf, which builds the schemas, supplies reference bytes
 * and judges what Lua encodes. Before a test body runs, SetUp loads both schemas into Lua through
 * the global SCHEMA. Bytes then cross between the two sides as Lua globals: SetBytes hands REF to
 * a script, and a script leaves ENCODED for GetBytes to pick up. Options set with pb.option stay
 * in force for the calls after them, so the order of checks within a script matters. The game
 * messages follow proto3 rules and the legacy ones proto2, and many expectations rest on that
 * difference.
 */
#include "LuaTestState.h"
#include "ProtoFixtures.h"

namespace Engine::LuaModules::Testing {

// Schemas come in as descriptor sets built by libprotobuf itself, the way protoc would write them.
class Pb : public LuaTest {
protected:
    // Google Test calls this ahead of each test, so both schemas are loaded even though
    // LoadClearAndHex clears them.
    void SetUp() override {
        LuaTest::SetUp();
        game = ref.Add(kGameProto, "game.proto");
        legacy = ref.Add(kLegacyProto, "legacy.proto");
        SetBytes("SCHEMA", ref.DescriptorSet({game, legacy}));
        // The second result of pb.load is the 1-based position after the last byte read: a
        // 100-byte set gives 101. Checking it shows that the whole set was consumed, not just its
        // first file.
        Run(R"(
            local ok, pos = pb.load(SCHEMA)
            eq(ok, true)
            eq(pos, #SCHEMA + 1)
        )");
    }

    // Serves as the independent side of the comparison: it turns protobuf text into expected
    // messages and parses the bytes that Lua wrote.
    ReferenceSchema ref;
    // Both pointers come from ref.Add and are not deleted here, since libprotobuf descriptors
    // belong to the pool that built them.
    const google::protobuf::FileDescriptor* game = nullptr;
    const google::protobuf::FileDescriptor* legacy = nullptr;
};

// Most numeric fields sit at a limit of their type, where a wrong width or sign would show. The
// raw string keeps the backslashes for the protobuf text parser, which reads them as octal:
// \303\251 is the UTF-8 form of é and \377 is byte 255.
constexpr const char* kScalarsText = R"(
    d: 1.5 f: -2.25 i64: -9223372036854775808 u64: 18446744073709551615 i32: -2147483648
    fx64: 18446744073709551615 fx32: 4294967295 b: true s: "h\303\251llo" by: "\000\001\377"
    u32: 4294967295 color: BLUE sf32: -5 sf64: -9223372036854775807 si32: -2147483648
    si64: -9223372036854775808)";

// Must stay equal to kScalarsText, field by field. Lua integers are signed 64-bit, so
// 18446744073709551615 has the bits of -1 and is written that way for u64 and fx64, while
// 4294967295 fits and stays positive. Lua escapes are decimal, so \255 here is the \377 of the
// text.
constexpr const char* kScalarsLua = R"(
    SCALARS = {d = 1.5, f = -2.25, i64 = math.mininteger, u64 = -1, i32 = -2147483648, fx64 = -1,
               fx32 = 4294967295, b = true, s = "héllo", by = "\0\1\255", u32 = 4294967295, color = "BLUE",
               sf32 = -5, sf64 = -9223372036854775807, si32 = -2147483648, si64 = math.mininteger}
)";

// Compares in both directions: Lua must write the very bytes libprotobuf writes, and must read
// those bytes back into the same table.
TEST_F(Pb, ScalarKindsMatchLibprotobufBothWays) {
    auto expected = ref.FromText("game.Scalars", kScalarsText);
    SetBytes("REF", expected->SerializeAsString());
    // SCALARS is a Lua global, so it is still there for the next Run.
    Run(kScalarsLua);
    // A wire tag is the field number times 8 plus the wire type. si32 is field 17, so its tag is
    // 136, the varint 88 01; zigzag then maps -1 to 1 and 1 to 2. A plain int32 of -1 is
    // sign-extended to 64 bits and takes ten bytes. The float field f returns 0.10000000149011612
    // because 0.1 is rounded to 32 bits on the way.
    Run(R"(
        ENCODED = assert(pb.encode("game.Scalars", SCALARS))
        eq(ENCODED, REF, "bytes in field order")
        eq(pb.decode("game.Scalars", REF), SCALARS)
        eq(pb.decode(".game.Scalars", ENCODED), SCALARS)   -- leading dot accepted
        -- zigzag and fixed encodings on the wire
        eq(pb.tohex(pb.encode("game.Scalars", {si32 = -1, si64 = 1})), "88 01 01 90 01 02")
        eq(pb.tohex(pb.encode("game.Scalars", {fx32 = 1, sf64 = -1})), "3D 01 00 00 00 81 01 FF FF FF FF FF FF FF FF")
        eq(pb.tohex(pb.encode("game.Scalars", {i32 = -1})), "28 FF FF FF FF FF FF FF FF FF 01")
        -- floats keep their value; integral floats are accepted for integer fields
        local t = pb.decode("game.Scalars", pb.encode("game.Scalars", {d = 0.1, f = 0.1, i32 = 3.0}))
        eq(t.d, 0.1)
        eq(t.f, 0.10000000149011612)
        eq(t.i32, 3)
    )");
    // Byte equality was checked inside Lua; here libprotobuf itself must accept the bytes and find
    // the same message.
    EXPECT_TRUE(SameMessage(*ref.Parse("game.Scalars", GetBytes("ENCODED")), *expected));
}

// Each option changes how later decodes present a value, not the wire bytes, so one encoding is
// decoded repeatedly under different settings. With int64_as_string, large 64-bit values become
// text with a leading #, which keeps u64 readable as 18446744073709551615 instead of -1. The
// encoder takes such text back, along with plain decimal and 0x forms. The bytes 70 07 put 7 in
// field 14, color; no name exists for it, so the number survives even in name mode.
TEST_F(Pb, Int64AndEnumOptions) {
    Run(kScalarsLua);
    Run(R"(
        local bytes = pb.encode("game.Scalars", SCALARS)
        pb.option("int64_as_string")
        local t = pb.decode("game.Scalars", bytes)
        eq(t.u64, "#18446744073709551615")
        eq(t.i64, "#-9223372036854775808")
        eq(t.fx32, 4294967295)           -- 32-bit kinds are untouched
        eq(pb.decode("game.Scalars", pb.encode("game.Scalars", {i64 = 5})).i64, 5) -- small values stay numbers
        eq(pb.encode("game.Scalars", t), bytes, "strings encode back")
        local n = pb.decode("game.Scalars", pb.encode("game.Scalars", {i64 = "-12", u64 = "0x10", sf64 = "#7"}))
        eq({n.i64, n.u64, n.sf64}, {-12, 16, 7}, "numeric strings")
        pb.option("int64_as_number")
        eq(pb.decode("game.Scalars", bytes).u64, -1)

        eq(pb.decode("game.Scalars", bytes).color, "BLUE")
        pb.option("enum_as_value")
        eq(pb.decode("game.Scalars", bytes).color, 2)
        pb.option("enum_as_name")
        eq(pb.decode("game.Scalars", pb.encode("game.Scalars", {color = 1})).color, "GREEN")
        eq(pb.decode("game.Scalars", pb.fromhex("70 07")).color, 7, "unknown value stays a number")
        eq(pb.decode("game.Room", pb.encode("game.Room", {palette = {"BLUE", 0, "GREEN"}})).palette,
           {"BLUE", "RED", "GREEN"})
        fails("unknown option", pb.option, "int64_as_words")
    )");
}

// Tag 1A is field 3 with a length, followed by 4 bytes: 01, 02 and AC 02, the varint for 300 (44 +
// 2 * 128). Unpacked fields repeat the tag instead, as in 20 01 20 02. Decoding must go by the
// wire type rather than the schema: 22 02 01 02 is a packed run for the unpacked field plain, and
// the single 20 03 after it appends 3.
TEST_F(Pb, RepeatedPackedAndUnpacked) {
    Run(R"(
        eq(pb.tohex(pb.encode("game.Player", {cards = {1, 2, 300}})), "1A 04 01 02 AC 02")   -- proto3 packs
        eq(pb.tohex(pb.encode("legacy.Config", {enabled = false, plain = {1, 2}})), "18 00 20 01 20 02")
        eq(pb.tohex(pb.encode("legacy.Config", {enabled = false, packed = {1, 2}})), "18 00 2A 02 01 02")
        eq(pb.encode("game.Player", {cards = {}}), "", "empty packed list writes nothing")
        -- readers accept either form for any repeated scalar, and concatenated pieces append
        eq(pb.decode("legacy.Config", pb.fromhex("22 02 01 02 20 03")).plain, {1, 2, 3})
        eq(pb.decode("game.Player", pb.fromhex("18 05 1A 02 06 07")).cards, {5, 6, 7})
        local notes = {"a", "", "ccc"}
        eq(pb.decode("game.Room", pb.encode("game.Room", {notes = notes})).notes, notes)
    )");
}

// Covers the composite kinds together, with Lua-side checks of how repeated occurrences on the
// wire combine. Joining two encodings with .. is a valid message in protobuf, which is how the
// scripts produce such duplicates.
TEST_F(Pb, MessagesMapsAndOneofsMatchLibprotobuf) {
    // Seat 0 has an empty value on purpose: both the zero key and the empty message must survive
    // as a map entry.
    auto expected = ref.FromText("game.Room", R"(
        id: "r1"
        players { id: 1 name: "Ann" cards: [3, 1] partner { id: 2 name: "Bo" } }
        players { id: 2 name: "Bo" }
        scores { key: "Ann" value: 10 } scores { key: "Bo" value: -3 }
        seats { key: 1 value { id: 1 name: "Ann" } } seats { key: 0 value { } }
        joined { id: 9 } palette: [GREEN, RED] round: 0)");
    SetBytes("REF", expected->SerializeAsString());
    // Defaults are switched off before decoding, otherwise zero values such as an empty name in
    // seats[0] would appear in back and break the comparison with room. The two tables still
    // differ by one key each, event added by the decoder and unknown_key ignored by the encoder,
    // so both are removed first.
    Run(R"(
        local room = {
            id = "r1",
            players = {{id = 1, name = "Ann", cards = {3, 1}, partner = {id = 2, name = "Bo"}}, {id = 2, name = "Bo"}},
            scores = {Ann = 10, Bo = -3},
            seats = {[1] = {id = 1, name = "Ann"}, [0] = {}},
            joined = {id = 9},
            palette = {"GREEN", "RED"},
            round = 0,     -- explicit presence: written even though zero
            unknown_key = "ignored",
        }
        ENCODED = assert(pb.encode("game.Room", room))
        pb.option("no_default_values")
        local back = pb.decode("game.Room", ENCODED)
        eq(back.event, "joined", "oneof name records the member")
        back.event, room.unknown_key = nil, nil
        eq(back, room)
        eq(pb.decode("game.Room", REF).seats[0], {})
        -- the last oneof member on the wire wins and clears the earlier one
        local t = pb.decode("game.Room", pb.encode("game.Room", {chat = "hi"}) .. pb.encode("game.Room", {vote = 3}))
        eq(t, {vote = 3, event = "vote"})
        -- a message field seen twice merges
        t = pb.decode("game.Player", pb.encode("game.Player", {partner = {id = 1}}) ..
                                     pb.encode("game.Player", {partner = {name = "x"}}))
        eq(t.partner, {id = 1, name = "x"})
        -- decoding into a given table keeps its other keys
        local into = {keep = true}
        eq(pb.decode("game.Player", pb.encode("game.Player", {id = 4}), into), into)
        eq(into, {keep = true, id = 4})
    )");
    // Compared as parsed messages rather than as bytes, because protobuf gives map entries no
    // fixed order on the wire.
    EXPECT_TRUE(SameMessage(*ref.Parse("game.Room", GetBytes("ENCODED")), *expected));
}

// Absent repeated fields, maps, oneof members and explicit-presence fields stay nil even where
// proto3 scalars get zeros. Filling must wait until all occurrences are merged: in the partner
// example, a default name from the first piece or a default id from the second would hide real
// data. In the 09 example, field 1 arrives as eight fixed bytes instead of a string, so it is
// skipped and id still becomes empty. The group bytes 4B 08 03 4C are start of field 9, level = 3,
// end of field 9.
TEST_F(Pb, DefaultValues) {
    Run(R"(
        -- automatic (the default): proto3 tables get zero values, proto2 tables only what was sent
        local s = pb.decode("game.Scalars", "")
        eq(s.d, 0.0) eq(s.i64, 0) eq(s.s, "") eq(s.b, false) eq(s.color, "RED") eq(s.by, "")
        local r = pb.decode("game.Room", "")
        eq(r.id, "") eq(r.round, nil) eq(r.chat, nil) eq(r.players, nil) eq(r.scores, nil)
        eq(pb.decode("game.Room", pb.encode("game.Room", {players = {{id = 1}}})).players[1].name, "")
        eq(pb.decode("legacy.Config", ""), {})
        -- defaults never overwrite decoded values: merged occurrences, map values, a given table
        local merged = pb.decode("game.Player", pb.encode("game.Player", {partner = {id = 1}}) ..
                                                pb.encode("game.Player", {partner = {name = "x"}}))
        eq(merged.partner.id, 1) eq(merged.partner.name, "x") eq(merged.id, 0)
        eq(pb.decode("game.Room", pb.encode("game.Room", {seats = {[3] = {}}})).seats[3], {id = 0, name = ""})
        eq(pb.decode("game.Room", pb.fromhex("09 00 00 00 00 00 00 00 00")).id, "", "skipped wire type still defaults")
        local into = {id = 9}
        pb.decode("game.Player", pb.encode("game.Player", {name = "n"}), into)
        eq(into, {id = 9, name = "n"})

        local config = {volume = 7, title = "Mystery", enabled = false, mode = "FAST", ratio = 0.5, big = -9000000000}
        eq(pb.defaults("legacy.Config"), config)
        pb.option("use_default_values")
        eq(pb.decode("legacy.Config", ""), config)
        eq(pb.decode("legacy.Config", pb.encode("legacy.Config", {enabled = true, volume = 1})).volume, 1)
        pb.option("no_default_values")
        eq(pb.decode("game.Scalars", ""), {})
        pb.option("auto_default_values")
        eq(pb.decode("game.Scalars", "").i32, 0)

        -- proto3 leaves zero values off the wire, proto2 writes what is set
        eq(pb.encode("game.Scalars", {i32 = 0, s = "", b = false, color = "RED", d = 0.0}), "")
        eq(pb.tohex(pb.encode("legacy.Config", {enabled = false, volume = 0})), "08 00 18 00")
        -- groups
        local g = pb.decode("legacy.Config", pb.encode("legacy.Config", {enabled = true, extra = {level = 3}}))
        eq(g.extra, {level = 3})
        eq(pb.tohex(pb.encode("legacy.Config", {enabled = true, extra = {level = 3}})), "18 01 4B 08 03 4C")
    )");
}

// Failures come back as nil plus a message instead of a raised error, and bad receives those two
// results as v and err. The malformed samples include a length running past the end (0A 05 61),
// wire type 7 (0F), field number 0 (00), an overlong varint and a group end without a start (0C).
// The varint helper is needed because the nested lengths outgrow one byte: 128 becomes 80 01. The
// last sample skips fields 100 to 102 in each wire form, including a group.
TEST_F(Pb, BadInputGivesNilAndMessage) {
    Run(R"(
        local function bad(pattern, v, err)
            eq(v, nil)
            assert(type(err) == "string" and err:find(pattern), tostring(err) .. " vs " .. pattern)
        end
        bad("does not exist", pb.encode("game.Nope", {}))
        bad("does not exist", pb.decode("game.Nope", ""))
        bad("does not exist", pb.decode("", ""))
        bad("type name expected", pb.encode(nil, {}))
        bad("table expected", pb.encode("game.Player", "x"))
        bad("bytes expected", pb.decode("game.Player", {}))
        -- wrong value types name the field
        bad("field 'id': integer expected, got table", pb.encode("game.Player", {id = {}}))
        bad("field 'id': number has no integer representation", pb.encode("game.Player", {id = 1.5}))
        bad("field 'name': string expected", pb.encode("game.Player", {name = 5}))
        bad("field 'players': table expected", pb.encode("game.Room", {players = 5}))
        bad("field 'cards': integer expected, got string", pb.encode("game.Player", {cards = {"x"}}))
        bad("not a value of enum", pb.encode("game.Scalars", {color = "PURPLE"}))
        bad("field 'b': boolean expected", pb.encode("game.Scalars", {b = "yes"}))
        bad("field 'partner': table expected", pb.encode("game.Player", {partner = true}))
        bad("field 'scores': table expected for a map", pb.encode("game.Room", {scores = 1}))
        local loop = {id = 1}
        loop.partner = loop
        bad("too deep", pb.encode("game.Player", loop))

        -- malformed bytes
        for _, hex in ipairs({"0A 05 61", "0F", "00", "08", "08 FF FF FF FF FF FF FF FF FF FF 01", "0C", "12 03 08",
                               "1A 05 01", "13 08 01", "4B 08 03", "22 02 80", "FA FF FF FF 7F"}) do
            local v, err = pb.decode("game.Room", pb.fromhex(hex))
            eq(v, nil, hex)
            eq(type(err), "string", hex)
        end
        local function varint(n)
            local out = ""
            while n >= 128 do out, n = out .. string.char(n % 128 + 128), n // 128 end
            return out .. string.char(n)
        end
        local deep = ""
        for _ = 1, 150 do deep = "\x22" .. varint(#deep) .. deep end -- partner inside partner ...
        bad("nested too deep", pb.decode("game.Player", deep))
        -- unknown fields on the wire are skipped, whatever their type
        eq(pb.decode("game.Player", pb.fromhex("08 01 A0 06 05 A9 06 00 00 00 00 00 00 00 00 A2 06 01 78 AB 06 08 01 AC 06 B5 06 01 02 03 04")),
           {id = 1, name = ""})
    )");
}

// The fixed seed repeats the same sequence on each run, so a failure can be reproduced. Up to four
// bytes of a valid encoding are overwritten and the result is cut to a random prefix, possibly
// empty, then decoded under three schemas, so the wrong type is tried too. Errors must be
// returned, since pcall turns a raised one into a failure. Whatever does decode must encode again,
// even a legacy.Config without its required field.
TEST_F(Pb, RandomBytesNeverBreakTheDecoder) {
    Run(R"(
        math.randomseed(7)
        local seeds = {pb.encode("game.Room", {id = "x", players = {{id = 1, cards = {1, 2}}}, scores = {a = 1}, chat = "c"}),
                       pb.encode("legacy.Config", {enabled = true, extra = {level = 1}, plain = {1}})}
        for i = 1, 3000 do
            local s = seeds[i % 2 + 1]
            local bytes = {}
            for k = 1, #s do bytes[k] = s:byte(k) end
            for _ = 1, math.random(1, 4) do bytes[math.random(1, #bytes)] = math.random(0, 255) end
            local data = string.char(table.unpack(bytes)):sub(1, math.random(0, #bytes))
            for _, name in ipairs({"game.Room", "legacy.Config", "game.Scalars"}) do
                local ok, v, err = pcall(pb.decode, name, data)
                assert(ok, v)
                assert(v ~= nil or type(err) == "string")
                if v then assert(pb.encode(name, v)) end
            end
        end
    )");
}

// Braces collect multiple results into one table. pb.field gives name, number, type, default,
// label and, for a oneof member, the oneof's name; the default is text, so volume yields "7", and
// nil when none is declared. Names are accepted without the leading dot but returned with it. Map
// fields show up as generated entry types of kind map, and lookups that find nothing give nil.
TEST_F(Pb, Reflection) {
    Run(R"(
        eq({pb.type("game.Room")}, {".game.Room", "Room", "message"})
        eq({pb.type(".game.Color")}, {".game.Color", "Color", "enum"})
        eq({pb.type("game.Room.ScoresEntry")}, {".game.Room.ScoresEntry", "ScoresEntry", "map"})
        eq({pb.type("legacy.Config.Mode")}, {".legacy.Config.Mode", "Mode", "enum"})
        eq(pb.type("game.Nope"), nil)
        local names = {}
        for name, basename, kind in pb.types() do names[name] = kind end
        eq(names[".game.Player"], "message")
        eq(names[".game.Color"], "enum")
        eq(names[".legacy.Config.Extra"], "message")
        eq(names[".game.Room.SeatsEntry"], "map")

        eq({pb.field("game.Room", "players")}, {"players", 2, ".game.Player", nil, "repeated"})
        eq({pb.field("game.Player", "cards")}, {"cards", 3, "int32", nil, "packed"})
        eq({pb.field("game.Room", "chat")}, {"chat", 5, "string", nil, "optional", "event"})
        eq({pb.field("legacy.Config", "volume")}, {"volume", 1, "int32", "7", "optional"})
        eq({pb.field("legacy.Config", "title")}, {"title", 2, "string", "Mystery", "optional"})
        eq({pb.field("legacy.Config", 3)}, {"enabled", 3, "bool", nil, "required"})
        eq({pb.field("legacy.Config", "mode")}, {"mode", 6, ".legacy.Config.Mode", "FAST", "optional"})
        eq({pb.field("legacy.Config", "big")}, {"big", 8, "int64", "-9000000000", "optional"})
        eq(pb.field("game.Room", "nope"), nil)
        eq(pb.field("game.Nope", "id"), nil)
        local fields = {}
        for name, number in pb.fields("game.Player") do fields[#fields + 1] = name .. "=" .. number end
        eq(table.concat(fields, ","), "id=1,name=2,cards=3,partner=4")
        eq(pb.fields("game.Nope"), nil)

        eq(pb.enum("game.Color", "BLUE"), 2)
        eq(pb.enum("game.Color", 1), "GREEN")
        eq(pb.enum(".legacy.Config.Mode", "SLOW"), 1)
        eq(pb.enum("game.Color", "PINK"), nil)
        eq(pb.enum("game.Color", 9), nil)
        eq(pb.enum("game.Nope", 1), nil)
    )");
}

// On failure pb.load reports the position where the unreadable entry starts: 1 for the lone
// truncated one, #SCHEMA + 1 when it follows a good set. Clearing one type leaves others in place,
// even game.Room, whose players field refers to it; clearing without a name drops all, and
// pb.loadfile then restores them from disk.
TEST_F(Pb, LoadClearAndHex) {
    std::string set = GetBytes("SCHEMA");
    std::string path = (dir / "schema.pb").string();
    // Binary mode keeps the bytes unchanged, so the position returned by pb.loadfile can be
    // compared with #SCHEMA. The script finds this file under TMP.
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(set.data(), 1, set.size(), f);
    std::fclose(f);
    // a file that imports one the state does not have
    ReferenceSchema other;
    // Added before top.proto, whose import refers to it.
    const auto* base = other.Add("syntax = \"proto3\"; package b; message Base { int32 x = 1; }", "base.proto");
    const auto* top =
        other.Add("syntax = \"proto3\"; import \"base.proto\"; message Top { b.Base base = 1; }", "top.proto");
    // Loading this set must fail with a message naming base.proto, and must not prevent the fuller
    // set from loading afterwards.
    SetBytes("TOP_ONLY", other.DescriptorSet({top}));
    SetBytes("TOP_AND_BASE", other.DescriptorSet({top, base})); // dependency listed after its user
    Run(R"(
        eq({pb.load(SCHEMA)}, {true, #SCHEMA + 1}, "loading the same files again")
        local ok, pos, err = pb.load("\x0a\x05\x01")
        eq(ok, false) eq(pos, 1) eq(type(err), "string")
        ok, pos, err = pb.load(SCHEMA .. "\x0a\x03\x0a\x01")
        eq(ok, false) eq(pos, #SCHEMA + 1)
        ok, pos, err = pb.load(TOP_ONLY)
        eq(ok, false)
        assert(err:find("base.proto"), err)
        eq(pb.load(TOP_AND_BASE), true)
        eq(pb.decode("Top", pb.encode("Top", {base = {x = 5}})).base.x, 5)

        pb.clear("game.Player")
        eq(pb.type("game.Player"), nil)
        eq(pb.encode("game.Player", {}), nil)
        eq(pb.type("game.Room") ~= nil, true)
        pb.clear()
        eq(pb.type("game.Room"), nil)
        eq(pb.decode("game.Room", ""), nil)
        eq({pb.loadfile(TMP .. "/schema.pb")}, {true, #SCHEMA + 1})
        eq(pb.decode("game.Player", pb.encode("game.Player", {id = 3})).id, 3)
        local v, msg = pb.loadfile(TMP .. "/none.pb")
        eq(v, nil)
        assert(msg:find("none.pb"), msg)

        eq(pb.tohex("\0\1\171\255"), "00 01 AB FF")
        eq(pb.tohex(""), "")
        eq(pb.fromhex("00 01 ab FF"), "\0\1\171\255")
        eq(pb.fromhex("0001\nABff"), "\0\1\171\255")
        fails("odd number", pb.fromhex, "ABC")
        fails("invalid hex", pb.fromhex, "zz")
    )");
}

} // namespace Engine::LuaModules::Testing

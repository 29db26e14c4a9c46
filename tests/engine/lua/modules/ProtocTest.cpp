/*
 * Feeds .proto text to the Lua protoc module and checks through pb that the resulting types can
 * encode and decode. Most checks are written in Lua and run by the fixture's Run, with eq and
 * fails as the assertions. The last test passes data between C++ and Lua through globals and uses
 * libprotobuf as the judge.
 */
#include "LuaTestState.h"
#include "ProtoFixtures.h"

namespace Engine::LuaModules::Testing {

using Protoc = LuaTest;

// The second text finds the first by the name given to load, so base.proto has to be loaded before
// scene.proto. The float fields hold values such as 1.5 and -2 that 32 bits represent exactly, so
// the decoded table can be compared for equality. Log has no package, hence its bare type name.
TEST_F(Protoc, LoadsTextAndImportsEarlierTextsByName) {
    Run(R"(
        local ok, pos = protoc:load([[
            syntax = "proto3";
            package base;
            enum Side { LEFT = 0; RIGHT = 1; }
            message Vec { float x = 1; float y = 2; }
        ]], "base.proto")
        eq(ok, true)
        eq(math.type(pos), "integer")
        assert(protoc:load([[
            syntax = "proto3";
            package scene;
            import "base.proto";
            message Move { int32 role = 1; base.Vec to = 2; base.Side side = 3; repeated base.Vec path = 4; }
        ]], "scene.proto"))
        local move = {role = 3, to = {x = 1.5, y = -2}, side = "RIGHT", path = {{x = 1, y = 0}, {x = 0, y = 1}}}
        eq(pb.decode("scene.Move", pb.encode("scene.Move", move)), move)
        eq(select(3, pb.type("base.Side")), "enum")

        -- another compiler object feeds the same schema
        local p = protoc.new()
        assert(p:load('syntax = "proto3"; import "scene.proto"; message Log { repeated scene.Move moves = 1; }', "log.proto"))
        eq(#pb.decode("Log", pb.encode("Log", {moves = {move, move}})).moves, 2)
        assert(p ~= protoc and p.load == protoc.load)
    )");
}

TEST_F(Protoc, ErrorsRaiseWithPlace) {
    Run(R"(
        fails("bad.proto:2:%d+", protoc.load, protoc, 'syntax = "proto3";\nmessage { }', "bad.proto")
        fails('"Missing" is not defined', protoc.load, protoc, 'syntax = "proto3"; message A { Missing m = 1; }', "a.proto")
        fails("nothing.proto", protoc.load, protoc, 'syntax = "proto3"; import "nothing.proto";', "c.proto")
        fails("string expected", protoc.load, protoc)
        eq(pb.type("A"), nil)
    )");
}

// Ping is first registered from compiled bytes, then reloaded from text with an extra field.
// Getting who back proves the newer definition took effect. The timestamp import resolves although
// this test loads no text under that name.
TEST_F(Protoc, CompileReloadAndWellKnownImports) {
    Run(R"(
        local text = 'syntax = "proto3"; message Ping { int64 time = 1; }'
        local bytes = protoc:compile(text, "ping.proto")
        eq(pb.load(bytes), true)
        -- the same unnamed text twice is fine; a changed named file replaces its types
        assert(protoc:load('syntax = "proto3"; message Solo { int32 a = 1; }'))
        assert(protoc:load('syntax = "proto3"; message Solo { int32 a = 1; }'))
        assert(protoc:load('syntax = "proto3"; message Ping { int64 time = 1; string who = 2; }', "ping.proto"))
        eq(pb.decode("Ping", pb.encode("Ping", {time = 5, who = "me"})), {time = 5, who = "me"})
        eq(pb.decode("Solo", pb.encode("Solo", {a = 2})).a, 2)
        -- proto2 is the default syntax, as with protoc
        assert(protoc:load('message Old { optional int32 v = 1 [default = 4]; }'))
        eq(pb.defaults("Old").v, 4)
        assert(protoc:load([[
            syntax = "proto3";
            import "google/protobuf/timestamp.proto";
            message Stamped { google.protobuf.Timestamp at = 1; }
        ]], "stamped.proto"))
        eq(pb.decode("Stamped", pb.encode("Stamped", {at = {seconds = 10, nanos = 5}})).at, {seconds = 10, nanos = 5})
    )");
}

// What protoc:load registers must be the schema libprotobuf builds from the same text.
TEST_F(Protoc, AgreesWithLibprotobuf) {
    ReferenceSchema ref;
    ref.Add(kGameProto, "game.proto");
    // Setting vote picks that member of the event oneof, so the Lua table must do the same for the
    // two to match.
    auto expected =
        ref.FromText("game.Room", R"(id: "r" players { id: 1 cards: [1, 2] } scores { key: "a" value: 1 } vote: 4)");
    // Handing over the constant as a global gives both parsers the same characters. lua_setglobal
    // pops the value, so the stack is left as it was.
    lua_pushstring(L, kGameProto);
    lua_setglobal(L, "GAME_PROTO");
    Run(R"(
        assert(protoc:load(GAME_PROTO, "game.proto"))
        ENCODED = pb.encode("game.Room", {id = "r", players = {{id = 1, cards = {1, 2}}}, scores = {a = 1}, vote = 4})
    )");
    // Comparing parsed messages rather than raw bytes keeps the order in which fields were written
    // from affecting the result.
    EXPECT_TRUE(SameMessage(*ref.Parse("game.Room", GetBytes("ENCODED")), *expected));
}

} // namespace Engine::LuaModules::Testing

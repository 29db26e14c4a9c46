// "rapidjson" against lua-cjson, and "pb" against libprotobuf's generated code and a reflection bridge,
// measured side by side in one run. The ratios are printed after the table.
#include "engine/lua/modules/LuaModules.h"

#include "game_bench.pb.h"

#include <benchmark/benchmark.h>
#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/dynamic_message.h>
#include <lua.hpp>

#include <cstdio>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>

namespace {

namespace gp = google::protobuf;

// Runs once from the Fixture constructor, after SCHEMA is set and both modules are registered, and
// leaves MESSAGES, GAME, GAME_TEXT and BUILDERS as globals. GAME_TEXT is written by cjson, so both
// decoders read the same text. literal turns a value into source, for example {seq = 4711} into
// {["seq"]=4711}. The loaded chunk is run once to get the inner function, so a BUILDERS entry
// makes a new table per call without compiling anything again.
constexpr const char* kSetup = R"lua(
package.cpath = "/usr/lib/x86_64-linux-gnu/lua/5.4/?.so;" .. package.cpath
cjson = require "cjson"
rapidjson, pb = require "rapidjson", require "pb"
assert(pb.load(SCHEMA))

MESSAGES = {
    ["bench.Heartbeat"] = {time = 1766500000123, seq = 4711},
    ["bench.Move"] = {role_id = 12, role_name = "侦探 Detective", x = 12.5, y = 0.25, z = -33.75, yaw = 270.5,
                      anim = 3, running = true, stamp = 1766500000456, path = {101, 102, 103, 104}, emote = "wave"},
}
local players = {}
for i = 1, 10 do
    players[i] = {id = 100000 + i, name = "Player_" .. i .. "_名字", seat = i, ready = i % 2 == 0, score = i * 17,
                  clues = {i, i + 10, i + 20}}
end
MESSAGES["bench.RoomState"] = {room_id = "room-20261223-000042", round = 3, phase = 2, players = players,
    flags = {mode = "story", lang = "zh-CN", voice = "on", host = "p1"}, deadline = 1766500099000,
    story = "lighthouse_keeper_v2"}

local roles = {}
for i = 1, 8 do
    roles[i] = {userId = 2000 + i, nickName = "玩家" .. i, roleId = i, roleName = "Role " .. i, isMaster = i == 1,
                avatar = "https://cdn.example.com/avatar/" .. (2000 + i) .. ".png", online = true, score = i * 1.5,
                clues = {i, i * 2, i * 3}}
end
GAME = {code = 1, msg = "success", data = {roomId = "room-20261223-000042", storyId = 311, storyName = "The Lighthouse",
        bundlePath = "/storage/emulated/0/Android/data/app/files/stories/lighthouse", round = 3, phase = "search",
        startTime = 1766500000, roles = roles, settings = {voice = true, music = 0.8, sound = 0.6, lang = "zh-CN"},
        notice = "欢迎来到灯塔。请在十分钟内完成第一轮搜证，并在群聊中分享你的发现。"}}
GAME_TEXT = cjson.encode(GAME)

-- The floor of any decoder into Lua: building the same table with a table constructor.
local function literal(v)
    if type(v) == "table" then
        local parts = {}
        for k, x in pairs(v) do parts[#parts + 1] = "[" .. literal(k) .. "]=" .. literal(x) end
        return "{" .. table.concat(parts, ",") .. "}"
    end
    return type(v) == "string" and string.format("%q", v) or tostring(v)
end
BUILDERS = {}
for name, value in pairs(MESSAGES) do BUILDERS[name] = load("return function() return " .. literal(value) .. " end")() end
)lua";

// Owns the single Lua state and the prepared inputs that the benchmarks share. Functions, names
// and tables are held as registry references, so a timed loop fetches them by integer and does no
// string lookup.
struct Fixture {
    lua_State* L = nullptr;
    std::map<std::string, int> refs; // registry references by name
    // Encoded messages by type name, the common input of the C++ parse, C++ serialize and
    // reflection benchmarks.
    std::map<std::string, std::string> bytes;
    // Declared before the factory so that it is destroyed after it; the factory's message types
    // are built on this pool's descriptors.
    gp::DescriptorPool dynamicPool;
    std::unique_ptr<gp::DynamicMessageFactory> factory;
    size_t jsonSize = 0;

    Fixture() {
        L = luaL_newstate();
        luaL_openlibs(L);
        // The final 0 registers the module for require without making a global. Each call also
        // leaves the module on the stack, which the lua_settop below clears.
        luaL_requiref(L, "rapidjson", luaopen_rapidjson, 0);
        luaL_requiref(L, "pb", luaopen_pb, 0);
        lua_settop(L, 0);
        // The set holds just the one file that defines bench.Move, and it feeds both pb.load and
        // the dynamic pool, so both work from the same schema. A schema with imports would need
        // those files added too, ahead of the files that use them.
        gp::FileDescriptorSet set;
        bench::Move::descriptor()->file()->CopyTo(set.add_file());
        std::string schema = set.SerializeAsString();
        lua_pushlstring(L, schema.data(), schema.size());
        lua_setglobal(L, "SCHEMA");
        if (luaL_dostring(L, kSetup) != LUA_OK) throw std::runtime_error(lua_tostring(L, -1));
        // A pool apart from the generated one, so that ReflectionDecode gets dynamic messages
        // instead of the compiled classes.
        dynamicPool.BuildFile(set.file(0));
        factory = std::make_unique<gp::DynamicMessageFactory>(&dynamicPool);
        // From here on the order matters: these chunks read globals that kSetup made.
        Ref("pb.encode", "return pb.encode");
        Ref("pb.decode", "return pb.decode");
        Ref("rapidjson.encode", "return rapidjson.encode");
        Ref("rapidjson.decode", "return rapidjson.decode");
        Ref("cjson.encode", "return cjson.encode");
        Ref("cjson.decode", "return cjson.decode");
        Ref("GAME", "return GAME");
        Ref("GAME_TEXT", "return GAME_TEXT");
        Push("GAME_TEXT");
        // For a string, lua_rawlen is its length in bytes, not characters, so the Chinese text
        // counts at its UTF-8 size.
        jsonSize = lua_rawlen(L, -1);
        lua_pop(L, 1);
        for (const char* type : {"bench.Heartbeat", "bench.Move", "bench.RoomState"}) {
            // The type name is kept as a ready Lua string, so the pb loops do not pay for creating
            // it.
            Ref(std::string("name:") + type, std::string("return '") + type + "'");
            Ref(std::string("table:") + type, std::string("return MESSAGES['") + type + "']");
            Ref(std::string("builder:") + type, std::string("return BUILDERS['") + type + "']");
            // pb encodes the message once here, and the same bytes are then decoded by pb, by the
            // generated classes and by reflection.
            Ref(std::string("bytes:") + type,
                std::string("return pb.encode('") + type + "', MESSAGES['" + type + "'])");
            lua_rawgeti(L, LUA_REGISTRYINDEX, refs["bytes:" + std::string(type)]);
            size_t len = 0;
            const char* s = lua_tolstring(L, -1, &len);
            // The length is passed explicitly because encoded protobuf may contain zero bytes,
            // which would cut a plain C string short.
            bytes[type] = std::string(s, len);
            lua_pop(L, 1);
        }
    }

    // Runs a chunk and stores its result under a name. luaL_ref pops that value, so a chunk must
    // return exactly one for the stack to stay level. Using a name twice replaces the map entry
    // but leaves the first value referenced in the registry.
    void Ref(const std::string& name, const std::string& chunk) {
        if (luaL_dostring(L, chunk.c_str()) != LUA_OK) throw std::runtime_error(lua_tostring(L, -1));
        refs[name] = luaL_ref(L, LUA_REGISTRYINDEX);
    }

    // Uses at(), so an unknown name throws instead of adding a zero reference as operator[] would.
    void Push(const std::string& name) { lua_rawgeti(L, LUA_REGISTRYINDEX, refs.at(name)); }

    // Calls fn(a, b) and drops the result.
    void Call(int fn, int a, int b) {
        // The function goes first, then its arguments in order. lua_call takes these three off and
        // leaves one result, so after the pop the stack is as high as before, however many
        // iterations run.
        lua_rawgeti(L, LUA_REGISTRYINDEX, fn);
        lua_rawgeti(L, LUA_REGISTRYINDEX, a);
        lua_rawgeti(L, LUA_REGISTRYINDEX, b);
        // This call is unprotected: a Lua error would reach the panic handler and end the program
        // instead of returning here.
        lua_call(L, 2, 1);
        lua_pop(L, 1);
    }
};

// Built on the first call and then shared. main makes that call, so the cost of setup does not
// land in whichever benchmark runs first.
Fixture& F() {
    static Fixture f;
    return f;
}

// ---- JSON ----

void JsonEncode(benchmark::State& state, const char* module) {
    Fixture& f = F();
    // The module name is the prefix of the reference name: "cjson" gives "cjson.encode". A module
    // added to Register needs its Ref entries in the fixture as well.
    int fn = f.refs.at(std::string(module) + ".encode"), value = f.refs.at("GAME");
    size_t size = 0;
    for (auto _ : state) {
        lua_rawgeti(f.L, LUA_REGISTRYINDEX, fn);
        lua_rawgeti(f.L, LUA_REGISTRYINDEX, value);
        lua_call(f.L, 1, 1);
        // Written out instead of using Fixture::Call, because there is one argument and the
        // result's length is needed before it is popped.
        size = lua_rawlen(f.L, -1);
        lua_pop(f.L, 1);
    }
    state.counters["bytes"] = static_cast<double>(size);
}

// Decodes the same text over and over. Each result is garbage once popped, so collector work that
// falls inside the loop is part of the measured time.
void JsonDecode(benchmark::State& state, const char* module) {
    Fixture& f = F();
    int fn = f.refs.at(std::string(module) + ".decode"), text = f.refs.at("GAME_TEXT");
    for (auto _ : state) {
        lua_rawgeti(f.L, LUA_REGISTRYINDEX, fn);
        lua_rawgeti(f.L, LUA_REGISTRYINDEX, text);
        lua_call(f.L, 1, 1);
        lua_pop(f.L, 1);
    }
}

// ---- pb ----

void PbEncode(benchmark::State& state, const char* type) {
    Fixture& f = F();
    int fn = f.refs.at("pb.encode"), name = f.refs.at(std::string("name:") + type);
    int table = f.refs.at(std::string("table:") + type);
    for (auto _ : state) f.Call(fn, name, table);
    // Call drops the encoded string, so the size comes from the copy made during setup.
    state.counters["bytes"] = static_cast<double>(f.bytes.at(type).size());
}

void PbDecode(benchmark::State& state, const char* type) {
    Fixture& f = F();
    int fn = f.refs.at("pb.decode"), name = f.refs.at(std::string("name:") + type);
    int data = f.refs.at(std::string("bytes:") + type);
    for (auto _ : state) f.Call(fn, name, data);
}

// Calls the prebuilt constructor function for the type. It takes no arguments and reads no encoded
// data, so the time is that of allocating and filling the table.
void LuaTable(benchmark::State& state, const char* type) {
    Fixture& f = F();
    int fn = f.refs.at(std::string("builder:") + type);
    for (auto _ : state) {
        lua_rawgeti(f.L, LUA_REGISTRYINDEX, fn);
        lua_call(f.L, 0, 1);
        lua_pop(f.L, 1);
    }
}

// Any name other than the first two gives a RoomState, so a new message type needs its own line
// here.
std::unique_ptr<gp::Message> Generated(const char* type) {
    std::string t = type;
    if (t == "bench.Heartbeat") return std::make_unique<bench::Heartbeat>();
    if (t == "bench.Move") return std::make_unique<bench::Move>();
    return std::make_unique<bench::RoomState>();
}

void CppSerialize(benchmark::State& state, const char* type) {
    auto msg = Generated(type);
    // The message is filled from the bytes pb produced, so the C++ side serializes the same values
    // that PbEncode does.
    msg->ParseFromString(F().bytes.at(type));
    std::string out;
    for (auto _ : state) {
        // Clearing keeps the string's capacity, so after the first pass the buffer normally needs
        // no new allocation.
        out.clear();
        msg->SerializeToString(&out);
        benchmark::DoNotOptimize(out.data());
    }
}

void CppParse(benchmark::State& state, const char* type) {
    auto msg = Generated(type);
    const std::string& data = F().bytes.at(type);
    for (auto _ : state) {
        // Parsing clears the message first, so values do not pile up. The object itself is reused,
        // which lets it keep memory from the pass before, whereas the Lua decoders return a new
        // table each time.
        msg->ParseFromString(data);
        benchmark::DoNotOptimize(msg.get());
    }
}

// What a bridge over libprotobuf reflection does: parse a dynamic message, then copy it into Lua.
void PushReflected(lua_State* L, const gp::Message& msg);

// Pushes exactly one value, which the table writes in PushReflected count on. It must be given a
// singular field, since the reflection getters used here do not accept repeated ones.
void PushSingle(lua_State* L, const gp::Message& msg, const gp::Reflection* r, const gp::FieldDescriptor* fd) {
    using F = gp::FieldDescriptor;
    // Switches on the C++ type, not the wire type, so int32, sint32 and sfixed32 fields share one
    // case.
    switch (fd->cpp_type()) {
    case F::CPPTYPE_INT32: lua_pushinteger(L, r->GetInt32(msg, fd)); break;
    case F::CPPTYPE_INT64: lua_pushinteger(L, r->GetInt64(msg, fd)); break;
    case F::CPPTYPE_UINT32: lua_pushinteger(L, r->GetUInt32(msg, fd)); break;
    // Lua integers are signed 64-bit, so values from 2^63 up come out negative: 2^64 - 1 becomes
    // -1.
    case F::CPPTYPE_UINT64: lua_pushinteger(L, static_cast<lua_Integer>(r->GetUInt64(msg, fd))); break;
    case F::CPPTYPE_FLOAT: lua_pushnumber(L, r->GetFloat(msg, fd)); break;
    case F::CPPTYPE_DOUBLE: lua_pushnumber(L, r->GetDouble(msg, fd)); break;
    case F::CPPTYPE_BOOL: lua_pushboolean(L, r->GetBool(msg, fd)); break;
    // Enums reach Lua as their number, not their name.
    case F::CPPTYPE_ENUM: lua_pushinteger(L, r->GetEnumValue(msg, fd)); break;
    case F::CPPTYPE_STRING: {
        // The returned reference may point into the message or at scratch, so scratch has to live
        // until lua_pushlstring has copied the bytes.
        std::string scratch;
        const std::string& s = r->GetStringReference(msg, fd, &scratch);
        lua_pushlstring(L, s.data(), s.size());
        break;
    }
    // Recurses into the nested message and leaves its finished table as the one pushed value.
    case F::CPPTYPE_MESSAGE: PushReflected(L, r->GetMessage(msg, fd)); break;
    }
}

// The same mapping as PushSingle for element i of a repeated field. Here i counts from 0 and must
// be below FieldSize; the shift to Lua's numbering is made by the caller.
void PushRepeated(lua_State* L, const gp::Message& msg, const gp::Reflection* r, const gp::FieldDescriptor* fd, int i) {
    using F = gp::FieldDescriptor;
    switch (fd->cpp_type()) {
    case F::CPPTYPE_INT32: lua_pushinteger(L, r->GetRepeatedInt32(msg, fd, i)); break;
    case F::CPPTYPE_INT64: lua_pushinteger(L, r->GetRepeatedInt64(msg, fd, i)); break;
    case F::CPPTYPE_UINT32: lua_pushinteger(L, r->GetRepeatedUInt32(msg, fd, i)); break;
    case F::CPPTYPE_UINT64: lua_pushinteger(L, static_cast<lua_Integer>(r->GetRepeatedUInt64(msg, fd, i))); break;
    case F::CPPTYPE_FLOAT: lua_pushnumber(L, r->GetRepeatedFloat(msg, fd, i)); break;
    case F::CPPTYPE_DOUBLE: lua_pushnumber(L, r->GetRepeatedDouble(msg, fd, i)); break;
    case F::CPPTYPE_BOOL: lua_pushboolean(L, r->GetRepeatedBool(msg, fd, i)); break;
    case F::CPPTYPE_ENUM: lua_pushinteger(L, r->GetRepeatedEnumValue(msg, fd, i)); break;
    case F::CPPTYPE_STRING: {
        std::string scratch;
        const std::string& s = r->GetRepeatedStringReference(msg, fd, i, &scratch);
        lua_pushlstring(L, s.data(), s.size());
        break;
    }
    case F::CPPTYPE_MESSAGE: PushReflected(L, r->GetRepeatedMessage(msg, fd, i)); break;
    }
}

void PushReflected(lua_State* L, const gp::Message& msg) {
    const gp::Reflection* r = msg.GetReflection();
    std::vector<const gp::FieldDescriptor*> fields;
    // ListFields gives only the fields that are set, so an unset field has no key in the Lua table
    // and no default is filled in.
    r->ListFields(msg, &fields);
    // The hash part is sized for the number of set fields, which avoids rehashing while they are
    // added.
    lua_createtable(L, 0, static_cast<int>(fields.size()));
    for (const auto* fd : fields) {
        lua_pushstring(L, fd->name().c_str());
        // Must be tested before is_repeated: protobuf stores a map as a repeated field of entry
        // messages, so a map would otherwise come out as an array of key and value tables.
        if (fd->is_map()) {
            lua_newtable(L);
            for (int i = 0, n = r->FieldSize(msg, fd); i < n; ++i) {
                const gp::Message& entry = r->GetRepeatedMessage(msg, fd, i);
                const gp::Reflection* er = entry.GetReflection();
                // In a map entry, field 0 is the key and field 1 the value. Pushed in this order
                // they sit right for lua_rawset, with the map table at -3 below them.
                PushSingle(L, entry, er, entry.GetDescriptor()->field(0));
                PushSingle(L, entry, er, entry.GetDescriptor()->field(1));
                lua_rawset(L, -3);
            }
        } else if (fd->is_repeated()) {
            int n = r->FieldSize(msg, fd);
            lua_createtable(L, n, 0);
            for (int i = 0; i < n; ++i) {
                PushRepeated(L, msg, r, fd, i);
                // Protobuf counts from 0 and Lua from 1, so path element 0 is stored at index 1.
                lua_rawseti(L, -2, i + 1);
            }
        } else {
            PushSingle(L, msg, r, fd);
        }
        // Whichever branch ran, it left one value above the field name, so the message table is at
        // -3 here.
        lua_rawset(L, -3);
    }
}

void ReflectionDecode(benchmark::State& state, const char* type) {
    Fixture& f = F();
    // The prototype belongs to the factory and is only used to make a message; the one from New()
    // belongs to the caller, hence the unique_ptr.
    const gp::Message* proto = f.factory->GetPrototype(f.dynamicPool.FindMessageTypeByName(type));
    std::unique_ptr<gp::Message> msg(proto->New());
    const std::string& data = f.bytes.at(type);
    for (auto _ : state) {
        msg->ParseFromString(data);
        // Both halves are timed: parsing into the C++ message and then copying it field by field
        // into Lua.
        PushReflected(f.L, *msg);
        lua_pop(f.L, 1);
    }
}

// Keeps each run's CPU time per iteration so the ratios can be printed at the end.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    // Nanoseconds of CPU time per iteration, keyed by the full benchmark name as built in
    // Register.
    std::map<std::string, double> ns;
    // Prints the normal table through the base class, then stores the plain runs and skips
    // aggregates such as mean or median. The adjusted time is in the run's own unit, so 2.5 us is
    // stored as 2500. A later run with the same name replaces the earlier one.
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Iteration)
                ns[run.benchmark_name()] =
                    run.GetAdjustedCPUTime() * (run.time_unit == benchmark::kMicrosecond ? 1e3 : 1.0);
    }
    // Returns 0 for a benchmark that did not run, for example when a filter left it out, so the
    // summary still prints.
    double At(const std::string& name) const {
        auto it = ns.find(name);
        return it == ns.end() ? 0 : it->second;
    }
};

const char* const kTypes[] = {"bench.Heartbeat", "bench.Move", "bench.RoomState"};

// The names built here are the keys PrintRatios looks up. A name changed on one side alone would
// show as 0 in the summary.
void Register() {
    for (const char* m : {"rapidjson", "cjson"}) {
        benchmark::RegisterBenchmark((std::string("json_encode/") + m).c_str(), JsonEncode, m);
        benchmark::RegisterBenchmark((std::string("json_decode/") + m).c_str(), JsonDecode, m);
    }
    for (const char* t : kTypes) {
        std::string n = t + 6; // without "bench."
        benchmark::RegisterBenchmark(("pb_encode/" + n).c_str(), PbEncode, t);
        benchmark::RegisterBenchmark(("cpp_serialize/" + n).c_str(), CppSerialize, t);
        benchmark::RegisterBenchmark(("pb_decode/" + n).c_str(), PbDecode, t);
        benchmark::RegisterBenchmark(("cpp_parse/" + n).c_str(), CppParse, t);
        benchmark::RegisterBenchmark(("reflection_decode/" + n).c_str(), ReflectionDecode, t);
        benchmark::RegisterBenchmark(("lua_table/" + n).c_str(), LuaTable, t);
    }
}

void PrintRatios(const RatioReporter& r) {
    // Gives 0 when the divisor is missing or zero, so a filtered run does not divide by zero.
    auto ratio = [](double a, double b) { return b > 0 ? a / b : 0; };
    std::printf("\nrapidjson vs lua-cjson (2 KB message, %zu bytes of text): speed ratio, goal >= 1.0\n", F().jsonSize);
    // The cjson time is divided by the rapidjson time, so higher is better for rapidjson: 6000 ns
    // against 3000 ns prints 2.00.
    std::printf("  encode  %.2f  (rapidjson %.0f ns, cjson %.0f ns)\n",
                ratio(r.At("json_encode/cjson"), r.At("json_encode/rapidjson")), r.At("json_encode/rapidjson"),
                r.At("json_encode/cjson"));
    std::printf("  decode  %.2f  (rapidjson %.0f ns, cjson %.0f ns)\n",
                ratio(r.At("json_decode/cjson"), r.At("json_decode/rapidjson")), r.At("json_decode/rapidjson"),
                r.At("json_decode/cjson"));
    std::printf("\npb per message (goal for Move: encode < 1100 ns, decode < 1500 ns on a desktop CPU;\n"
                "\"Lua table\" is the cost of building the decoded table with a constructor, the floor)\n");
    std::printf("  %-10s %6s %9s %9s %9s %9s %9s %9s %10s\n", "message", "bytes", "encode", "C++ ser", "decode",
                "C++ parse", "reflect", "Lua table", "reflect/pb");
    for (const char* t : kTypes) {
        std::string n = t + 6;
        // This ratio has reflection time on top: 4500 ns against 1500 ns for pb prints 3.00x,
        // meaning pb is three times as fast.
        double dec = r.At("pb_decode/" + n), refl = r.At("reflection_decode/" + n);
        std::printf("  %-10s %6zu %7.0fns %7.0fns %7.0fns %7.0fns %7.0fns %7.0fns %9.2fx\n", n.c_str(),
                    F().bytes.at(t).size(), r.At("pb_encode/" + n), r.At("cpp_serialize/" + n), dec,
                    r.At("cpp_parse/" + n), refl, r.At("lua_table/" + n), ratio(refl, dec));
    }
}

} // namespace

// Initialize goes first so that it can take its own flags out of argv, and PrintRatios goes last
// because it reads what the reporter gathered during the run.
int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    F(); // set up before timing
    Register();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    PrintRatios(reporter);
    benchmark::Shutdown();
    return 0;
}

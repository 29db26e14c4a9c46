// The "protoc" Lua module: compiles .proto text at run time and loads it into "pb".
//
//   local protoc = require("protoc")
//   assert(protoc:load([[ syntax = "proto3"; message Ping { int64 time = 1; } ]], "ping.proto"))
//   local p = protoc.new()      -- another compiler object; all of them feed the same "pb" schema
//
// A text may import one loaded earlier by its name. An unnamed text is named after its content, so
// loading the same text twice is harmless while two different texts keep their types apart.
#include "engine/lua/modules/LuaModules.h"
#include "engine/lua/modules/PbState.h"

#include <google/protobuf/compiler/parser.h>
#include <google/protobuf/io/tokenizer.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>

#include <lua.hpp>

#include <cstdio>
#include <cstring>
#include <functional>

namespace Engine::LuaModules {

namespace {

namespace pb = google::protobuf;

class ParseErrors : public pb::io::ErrorCollector {
public:
    explicit ParseErrors(const std::string& file) : file_(file) {}
    std::string first;
    void AddError(int line, pb::io::ColumnNumber column, const std::string& message) override {
        if (first.empty())
            first = file_ + ":" + std::to_string(line + 1) + ":" + std::to_string(column + 1) + ": " + message;
    }

private:
    const std::string& file_;
};

std::string defaultName(const char* text, size_t len) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "<input:%016zx>", std::hash<std::string_view>{}(std::string_view(text, len)));
    return buf;
}

// Parses the text into a one-file descriptor set; false with a message in `error`.
bool compileText(const char* text, size_t len, const std::string& name, std::string& set, std::string& error) {
    ParseErrors errors(name);
    pb::io::ArrayInputStream input(text, static_cast<int>(len));
    pb::io::Tokenizer tokenizer(&input, &errors);
    pb::compiler::Parser parser;
    parser.RecordErrorsTo(&errors);
    pb::FileDescriptorSet files;
    pb::FileDescriptorProto* file = files.add_file();
    if (!parser.Parse(&tokenizer, file) || !errors.first.empty()) {
        error = errors.first.empty() ? name + ": cannot parse" : errors.first;
        return false;
    }
    file->set_name(name);
    set = files.SerializeAsString();
    return true;
}

struct Outcome {
    bool ok = false;
    size_t pos = 0;
};

// Compiles, then loads into the pb state unless only the bytes are wanted (`bytes` set).
Outcome compileAndLoad(PbState* st, const char* text, size_t len, const char* name, Buffer* bytes, char* err,
                       size_t errSize) {
    try {
        std::string fileName = name ? name : defaultName(text, len);
        std::string set, error;
        if (!compileText(text, len, fileName, set, error)) {
            std::snprintf(err, errSize, "%s", error.c_str());
            return {};
        }
        if (bytes) {
            bytes->size = 0;
            if (!bytes->Reserve(set.size())) throw std::bad_alloc();
            std::memcpy(bytes->data, set.data(), set.size());
            bytes->size = set.size();
            return {true, 0};
        }
        LoadResult r = st->Load(set.data(), set.size());
        if (!r.ok) std::snprintf(err, errSize, "%s", r.error.c_str());
        return {r.ok, r.pos};
    } catch (const std::exception& e) {
        std::snprintf(err, errSize, "%s", e.what());
        return {};
    }
}

// Arguments (self, text[, name]); `self` may be the module table or an object from new().
int protocLoad(lua_State* L) {
    size_t len = 0;
    const char* text = luaL_checklstring(L, 2, &len);
    const char* name = luaL_optstring(L, 3, nullptr);
    PbState* st = GetPbState(L);
    char err[512] = "";
    Outcome r = compileAndLoad(st, text, len, name, nullptr, err, sizeof err);
    if (!r.ok) return luaL_error(L, "protoc: %s", err);
    lua_pushboolean(L, 1);
    lua_pushinteger(L, static_cast<lua_Integer>(r.pos));
    return 2;
}

// Descriptor-set bytes of the text, without loading them: pb.load(p:compile(text)) is p:load(text).
int protocCompile(lua_State* L) {
    size_t len = 0;
    const char* text = luaL_checklstring(L, 2, &len);
    const char* name = luaL_optstring(L, 3, nullptr);
    PbState* st = GetPbState(L);
    char err[512] = "";
    Outcome r = compileAndLoad(st, text, len, name, &st->out, err, sizeof err);
    if (!r.ok) return luaL_error(L, "protoc: %s", err);
    lua_pushlstring(L, st->out.data, st->out.size);
    return 1;
}

int protocNew(lua_State* L) {
    lua_newtable(L);
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_setmetatable(L, -2);
    return 1;
}

} // namespace

} // namespace Engine::LuaModules

extern "C" int luaopen_protoc(lua_State* L) {
    using namespace Engine::LuaModules;
    GetPbState(L);   // the schema is shared with "pb"
    lua_newtable(L); // module table, also the methods of compiler objects
    lua_pushcfunction(L, protocLoad);
    lua_setfield(L, -2, "load");
    lua_pushcfunction(L, protocCompile);
    lua_setfield(L, -2, "compile");
    lua_newtable(L); // metatable of compiler objects
    lua_pushvalue(L, -2);
    lua_setfield(L, -2, "__index");
    lua_pushcclosure(L, protocNew, 1);
    lua_setfield(L, -2, "new");
    return 1;
}

#pragma once
// Schema side of the "pb" module: the descriptor pool of one Lua state and the field tables compiled
// from it once per message type. Pure C++: nothing here calls Lua, so it can throw freely and the Lua
// glue (LuaPb.cpp) catches at its boundary.
#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

struct lua_State;

namespace Engine::LuaModules {

enum class Int64Mode { Number, String };
enum class DefaultsMode { Auto, Use, None };

// A growable byte buffer that never throws (malloc based); false from Reserve means out of memory.
struct Buffer {
    Buffer() = default;
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;

    char* data = nullptr;
    size_t size = 0;
    size_t capacity = 0;

    ~Buffer() { std::free(data); }
    bool Reserve(size_t extra) {
        if (size + extra <= capacity) return true;
        size_t want = capacity ? capacity * 2 : 256;
        while (want < size + extra) want *= 2;
        auto* grown = static_cast<char*>(std::realloc(data, want));
        if (!grown) return false;
        data = grown;
        capacity = want;
        return true;
    }
};

struct EnumInfo {
    const google::protobuf::EnumDescriptor* desc = nullptr;
    std::vector<std::pair<int32_t, int>> byValue; // sorted (value, name index); first name wins on aliases
    std::unordered_map<std::string_view, int32_t> byName;
    int32_t firstValue = 0;

    int NameIndexOf(int32_t value) const; // -1 when the value has no name
};

struct MessageInfo;

// One field as the codec walks it. `type` is google::protobuf::FieldDescriptor::Type.
struct FieldInfo {
    int number = 0;
    int nameIndex = 0;       // Lua-side name, slot in the names table
    int oneofNameIndex = -1; // real oneof only; -1 otherwise
    uint8_t type = 0;
    uint8_t wireType = 0; // wire type of one unpacked element
    bool repeated = false;
    bool packed = false;
    bool map = false;
    bool implicitPresence = false; // proto3 singular scalar: zero values are not written
    bool hasDefault = false;       // filled into decoded tables when defaults are on
    uint8_t tagSize = 0;
    uint8_t tag[5] = {};                  // varint of (number << 3 | wireType), written before each element
    const MessageInfo* message = nullptr; // message, group or map entry
    const EnumInfo* enumInfo = nullptr;
    const google::protobuf::FieldDescriptor* desc = nullptr;
    // default value: integer kinds and enums use i, float kinds d, bool b, strings s
    int64_t defaultInt = 0;
    double defaultDouble = 0;
    std::string_view defaultString;
};

struct MessageInfo {
    const google::protobuf::Descriptor* desc = nullptr;
    bool proto3 = false;
    std::vector<FieldInfo> fields;               // declaration order
    std::vector<int16_t> dense;                  // number -> index + 1 when numbers are small
    std::vector<std::pair<int, int16_t>> sparse; // sorted (number, index) otherwise

    const FieldInfo* Find(int number) const {
        if (number >= 0 && static_cast<size_t>(number) < dense.size()) {
            int16_t i = dense[number];
            return i ? &fields[i - 1] : nullptr;
        }
        if (sparse.empty()) return nullptr;
        size_t lo = 0, hi = sparse.size();
        while (lo < hi) {
            size_t mid = (lo + hi) / 2;
            if (sparse[mid].first < number)
                lo = mid + 1;
            else
                hi = mid;
        }
        return lo < sparse.size() && sparse[lo].first == number ? &fields[sparse[lo].second] : nullptr;
    }
};

struct LoadResult {
    bool ok = false;
    size_t pos = 0; // 1-based byte position: one past the data on success, the failing entry otherwise
    std::string error;
};

class PbState {
public:
    PbState();

    // Adds the files of a serialised FileDescriptorSet. A file already loaded with the same content is
    // skipped; a changed file of the same name replaces the old one (the pool is rebuilt).
    LoadResult Load(const char* data, size_t size);
    void Clear();
    void ClearType(std::string_view name);

    // Lookups accept names with or without the leading '.'; cleared types are not found.
    const google::protobuf::Descriptor* FindMessage(std::string_view name) const;
    const google::protobuf::EnumDescriptor* FindEnum(std::string_view name) const;
    bool IsHidden(const std::string& fullName) const { return hidden_.count(fullName) != 0; }
    const MessageInfo* Compile(const google::protobuf::Descriptor* desc);
    const std::vector<google::protobuf::FileDescriptorProto>& Files() const { return files_; }
    const google::protobuf::DescriptorPool& Pool() const { return *pool_; }

    // Names to intern into the Lua names table (index i lives at slot i + 1).
    const std::vector<std::string_view>& Names() const { return names_; }
    size_t internedNames = 0;
    uint64_t generation = 0; // bumped whenever compiled tables and names become invalid
    uint64_t luaGeneration = 0;

    Int64Mode int64Mode = Int64Mode::Number;
    bool enumAsName = true;
    DefaultsMode defaults = DefaultsMode::Auto;
    Buffer out;

private:
    int Intern(std::string_view name);
    const EnumInfo* CompileEnum(const google::protobuf::EnumDescriptor* desc);
    void CompileField(const google::protobuf::FieldDescriptor* fd, FieldInfo& f);
    bool AddFile(const google::protobuf::FileDescriptorProto& file, std::string& error);
    bool AddKnownFile(const google::protobuf::FileDescriptor* file, std::string& error);
    int DependenciesReady(const std::vector<google::protobuf::FileDescriptorProto>& files,
                          const std::vector<bool>& done, size_t i, std::string& error);
    bool Rebuild(const std::vector<google::protobuf::FileDescriptorProto>& files, std::string& error);
    void Invalidate();

    std::unique_ptr<google::protobuf::DescriptorPool> pool_;
    std::vector<google::protobuf::FileDescriptorProto> files_;
    std::unordered_set<std::string> hidden_;
    std::unordered_map<const google::protobuf::Descriptor*, std::unique_ptr<MessageInfo>> messages_;
    std::unordered_map<const google::protobuf::EnumDescriptor*, std::unique_ptr<EnumInfo>> enums_;
    std::vector<std::string_view> names_;
    std::unordered_map<std::string_view, int> nameIndex_;
};

// The state of a Lua state, created on first use (shared by "pb" and "protoc"); leaves nothing on the stack.
PbState* GetPbState(lua_State* L);
// Pushes the state's userdata (its user values 1 and 2 are the names table and the type cache).
void PushPbState(lua_State* L);

// Codec (PbCodec.cpp). Both return false with a message in err; neither leaves C++ objects alive
// across Lua calls that may raise. `names` is the absolute index of the names table.
struct CodecEnv {
    lua_State* L;
    PbState* state;
    int names;
    char* err;
    size_t errSize;
};
bool EncodeMessage(CodecEnv& env, const MessageInfo& mi, int table, Buffer& out, int depth);
// Decodes into the table at `table`; `fresh` tells that it was made for this call (defaults then only
// go where nothing was decoded), otherwise defaults only fill keys the table lacks.
bool DecodeMessage(CodecEnv& env, const MessageInfo& mi, const uint8_t* p, const uint8_t* end, int table, bool fresh,
                   int depth);
// Sets the default of every defaulted field in a new table.
void FillDefaults(CodecEnv& env, const MessageInfo& mi, int table);
bool UseDefaults(const PbState& state, const MessageInfo& mi);
void PushDefault(CodecEnv& env, const FieldInfo& f);

} // namespace Engine::LuaModules

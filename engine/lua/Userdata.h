#pragma once
// How C++ objects live in Lua: every one is a full userdata starting with a
// Box header, whose metatable is its registered class's. Internal to the
// binding; ClassBuilder.h is the public way in.
#include "engine/lua/Core.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <typeindex>
#include <unordered_map>
#include <vector>

namespace Engine::Lua {

// What a registered class knows about itself in one environment.
struct ClassInfo {
    std::string name; // full name, "VFramework.Audio.AudioManager"
    struct Base {
        const ClassInfo* info;
        void* (*upcast)(void*);
    };
    std::vector<Base> bases;
    int metatableRef = LUA_NOREF;
    int methodsRef = LUA_NOREF; // name -> method closure
    int gettersRef = LUA_NOREF; // name -> PropertyInfo light userdata
    int settersRef = LUA_NOREF;
    int staticGettersRef = LUA_NOREF;
    int staticSettersRef = LUA_NOREF;
    int tableRef = LUA_NOREF;   // the class table under its full name
    bool indexFunction = false; // always look members up through a function (engine objects)
};

enum class BoxKind : uint8_t { Pointer, Shared, EngineRef, Value };

struct Box {
    static constexpr uint64_t kMagic = 0x5041524C4F52424FULL;
    uint64_t magic = kMagic;
    const ClassInfo* cls = nullptr;
    void* ptr = nullptr;
    void (*destroy)(Box*) = nullptr;     // releases owned storage (__gc)
    bool (*alive)(const Box*) = nullptr; // engine objects: still in the object table?
    // Shared boxes: the owner, so a pointer to a base class can share its ownership.
    std::shared_ptr<void> (*share)(const Box*) = nullptr;
    uint32_t slot = 0, generation = 0;
    BoxKind kind = BoxKind::Pointer;
};

template <class T>
struct ValueBox : Box {
    // Lua aligns userdata memory for its own largest scalar types only.
    static_assert(alignof(T) <= alignof(lua_Number) && alignof(T) <= alignof(void*),
                  "over-aligned types cannot live in a Lua userdata; hold them by shared_ptr");
    alignas(T) unsigned char storage[sizeof(T)];
};

template <class T>
struct SharedBox : Box {
    std::shared_ptr<T> owner;
};

// One accessor of a field or property. get pushes the value of the object at
// index 1 (none for statics); set reads the value at `valueIndex`.
struct PropertyInfo {
    std::string name; // "Class.member", for messages
    int (*get)(lua_State*, const PropertyInfo&) = nullptr;
    int (*set)(lua_State*, const PropertyInfo&, int valueIndex) = nullptr;
    alignas(std::max_align_t) unsigned char data[32]; // member pointer or accessor pair
    template <class T>
    T& As() const {
        static_assert(sizeof(T) <= sizeof(data));
        return *reinterpret_cast<T*>(const_cast<unsigned char*>(data));
    }
};

// One overload of a method; `data` holds the C++ callable.
struct Overload {
    int (*invoke)(lua_State*, const Overload&) = nullptr;
    const char* name = nullptr;     // "Class.Method", for messages
    const ClassInfo* cls = nullptr; // the class the method was registered on
    bool (*match)(lua_State*, int first) = nullptr;
    int arity = 0; // Lua arguments, self included
    alignas(std::max_align_t) unsigned char data[32];
    template <class T>
    T& As() const {
        static_assert(sizeof(T) <= sizeof(data));
        return *reinterpret_cast<T*>(const_cast<unsigned char*>(data));
    }
};

struct MethodInfo {
    std::string name; // "Class.Method"
    bool isStatic = false;
    std::vector<Overload> overloads;
};

// The per-environment state the binding keeps beside the lua_State. Refs hold
// it shared, so they can tell (and say) that their environment is gone.
struct EnvState {
    lua_State* L = nullptr; // null once disposed
    std::weak_ptr<EnvState> self;
    size_t memoryUsed = 0;
    size_t memoryLimit = 0; // 0: unlimited
    bool releaseDiagnostics = false;
    // Script loaders, asked in order for every require; see LuaEnv::AddLoader.
    std::vector<std::function<std::optional<std::vector<uint8_t>>(std::string&)>> loaders;
    int cacheRef = LUA_NOREF; // weak-valued table: object address -> userdata
    std::vector<ClassInfo*> classesById;
    std::unordered_map<std::type_index, ClassInfo*> classesByType;
    std::deque<ClassInfo> classes;
    std::deque<MethodInfo> methods;
    std::deque<PropertyInfo> properties;
};

namespace detail {

int NewClassId();
template <class T>
int ClassId() {
    static const int id = NewClassId();
    return id;
}

template <class T>
const ClassInfo* FindClass(lua_State* L) {
    EnvState* env = StateOf(L);
    int id = ClassId<std::remove_cv_t<T>>();
    return size_t(id) < env->classesById.size() ? env->classesById[size_t(id)] : nullptr;
}
const ClassInfo* FindClass(lua_State* L, const std::type_info& type);

// The box at `index`, or null when the value is not one of ours.
inline Box* ToBox(lua_State* L, int index) {
    // A light userdata has no length, so the size test also rules it out.
    auto* box = static_cast<Box*>(lua_touserdata(L, index));
    if (!box || lua_rawlen(L, index) < sizeof(Box)) return nullptr;
    return box->magic == Box::kMagic ? box : nullptr;
}

// The object as a `want`, walking base classes; null when it is not one.
void* Upcast(const Box* box, const ClassInfo* want);

// A box's object, checked: a destroyed engine object or a released pointer
// throws ArgError with a message that says so.
void* BoxObject(lua_State* L, int index, const ClassInfo* want, const char* expected);

// Pushes the cached userdata of `ptr` when it still is the same object, else
// returns false. StoreCached caches the userdata at the top.
bool PushCached(lua_State* L, const void* ptr, const ClassInfo* cls, BoxKind kind, uint32_t slot, uint32_t generation);
void StoreCached(lua_State* L, const void* ptr);

// Makes a userdata of `size` bytes with the class's metatable. May raise.
Box* NewBox(lua_State* L, size_t size, const ClassInfo* cls);

[[noreturn]] void RaiseUnregistered(lua_State* L, const char* typeName);

} // namespace detail
} // namespace Engine::Lua

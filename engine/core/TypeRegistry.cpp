/*
 * Keeps one process-wide table of class descriptions and answers lookups by full name, C++ type,
 * short name and module. Add stores each full name once and links the entry into the name, type
 * and module indexes, which hold pointers to it. Inheritance is followed through base names as
 * text, so classes can be registered in any order and a base need not be registered at all. The
 * tables have no lock, unlike the name pool behind NameOf.
 */
#include "engine/core/TypeRegistry.h"

#include <cxxabi.h>

#include <cstdlib>
#include <deque>
#include <mutex>
#include <set>
#include <unordered_map>

namespace Engine {
namespace {

struct RegistryState {
    std::deque<TypeInfo> types; // stable addresses
    std::deque<CodeModule> modules;
    std::map<std::string, TypeInfo*, std::less<>> byFullName;
    std::unordered_map<std::type_index, TypeInfo*> byType;
};

RegistryState& R() {
    static RegistryState r;
    return r;
}

// Names handed out as string_view live here for the whole run, so a Clear
// never leaves a caller with a dangling view.
std::string_view Intern(std::string name) {
    static std::mutex mutex;
    static std::set<std::string, std::less<>> pool;
    std::lock_guard lock(mutex);
    // A duplicate name yields the element already in the pool. Set nodes never move, so the view
    // stays valid as more names come in.
    return *pool.insert(std::move(name)).first;
}

std::string LastSegment(std::string_view fullName) {
    size_t dot = fullName.rfind('.');
    return std::string(dot == std::string_view::npos ? fullName : fullName.substr(dot + 1));
}

// "ns::Outer<ns::X>" -> "Outer<ns::X>": drops the namespaces outside any <>.
std::string WithoutNamespaces(const std::string& name) {
    int depth = 0;
    size_t start = 0;
    // The bound i + 1 keeps the two-character look-ahead inside the string and makes an empty name
    // skip the loop. In the example above, start becomes 4 at the first "::", while the second
    // sits at depth 1 and is ignored.
    for (size_t i = 0; i + 1 < name.size(); ++i) {
        if (name[i] == '<')
            ++depth;
        else if (name[i] == '>')
            --depth;
        else if (depth == 0 && name[i] == ':' && name[i + 1] == ':')
            start = i + 2;
    }
    return name.substr(start);
}

std::string Demangled(std::type_index type) {
    int status = 0;
    // __cxa_demangle allocates with malloc, hence std::free. If it fails, the mangled name is used
    // instead.
    std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), std::free);
    return WithoutNamespaces(status == 0 && name ? name.get() : type.name());
}

CodeModule& ModuleFor(const std::string& name) {
    for (CodeModule& m : R().modules)
        if (m.name == name) return m;
    // Growing a deque at its end leaves references to its elements valid, so earlier results
    // survive this.
    R().modules.push_back(CodeModule{name, {}});
    return R().modules.back();
}

bool Assignable(const TypeInfo& type, std::string_view base, int depth) {
    if (type.fullName == base) return true;
    if (depth > 64) return false; // a cycle in the registered bases
    // The name is compared before the lookup, so a base that was never registered still matches.
    for (const std::string& b : type.bases) {
        if (b == base) return true;
        if (const TypeInfo* parent = TypeRegistry::Find(b); parent && Assignable(*parent, base, depth + 1)) return true;
    }
    return false;
}

} // namespace

bool TypeInfo::HasAttribute(std::string_view attribute) const {
    for (const std::string& a : attributes)
        if (a == attribute) return true;
    return false;
}

const TypeInfo& TypeRegistry::Add(TypeDesc desc, std::optional<std::type_index> type) {
    if (desc.name.empty()) desc.name = LastSegment(desc.fullName);
    RegistryState& r = R();
    TypeInfo* info = nullptr;
    if (auto it = r.byFullName.find(desc.fullName); it != r.byFullName.end()) {
        info = it->second;
        // Done while info still holds the old module name, which is needed to find the list it
        // must leave.
        if (info->module != desc.module) {
            auto& old = ModuleFor(info->module).types;
            std::erase(old, info);
            ModuleFor(desc.module).types.push_back(info);
        }
        // Assigns only the TypeDesc part: the entry's address and linked C++ type stay, and the
        // full name is equal, so the index key remains right.
        static_cast<TypeDesc&>(*info) = std::move(desc);
    } else {
        r.types.push_back(TypeInfo{std::move(desc), std::nullopt});
        info = &r.types.back();
        r.byFullName.emplace(info->fullName, info);
        ModuleFor(info->module).types.push_back(info);
    }
    if (type) {
        // When the entry is tied to a different C++ type, the old type must stop resolving to it.
        // A call without a type keeps the earlier link.
        if (info->type && *info->type != *type) r.byType.erase(*info->type);
        info->type = type;
        r.byType[*type] = info;
    }
    return *info;
}

const CodeModule* TypeRegistry::FindModule(std::string_view module) {
    for (const CodeModule& m : R().modules)
        if (m.name == module) return &m;
    return nullptr;
}

std::vector<std::string> TypeRegistry::ModuleNames() {
    std::vector<std::string> names;
    for (const CodeModule& m : R().modules) names.push_back(m.name);
    return names;
}

std::vector<const TypeInfo*> TypeRegistry::TypesOf(std::string_view module) {
    const CodeModule* m = FindModule(module);
    return m ? m->types : std::vector<const TypeInfo*>{};
}

const TypeInfo* TypeRegistry::Find(std::string_view fullName) {
    auto it = R().byFullName.find(fullName);
    return it == R().byFullName.end() ? nullptr : it->second;
}

const TypeInfo* TypeRegistry::Find(std::type_index type) {
    auto it = R().byType.find(type);
    return it == R().byType.end() ? nullptr : it->second;
}

const TypeInfo* TypeRegistry::FindByName(std::string_view name) {
    if (const TypeInfo* t = Find(name)) return t;
    // The deque is in registration order, and an updated entry keeps its place in it.
    for (const TypeInfo& t : R().types)
        if (t.name == name) return &t;
    return nullptr;
}

bool TypeRegistry::IsAssignable(const TypeInfo& type, std::string_view baseFullName) {
    return Assignable(type, baseFullName, 0);
}

bool TypeRegistry::IsInstanceOf(const Component& component, std::string_view typeName) {
    const TypeInfo* own = Find(std::type_index(typeid(component)));
    if (!own) return false;
    const TypeInfo* target = FindByName(typeName);
    // A target that is not registered is tried as a full name, which can still match a listed
    // base.
    return IsAssignable(*own, target ? std::string_view(target->fullName) : typeName);
}

std::unique_ptr<Component> TypeRegistry::CreateComponent(std::string_view typeName) {
    const TypeInfo* t = FindByName(typeName);
    if (!t || !t->factory) return nullptr;
    return t->factory();
}

const StaticMethod* TypeRegistry::FindStaticMethod(const TypeInfo& type, std::string_view method) {
    auto it = type.staticMethods.find(method);
    // The pointer leads into the entry's own map, so registering the class again or calling Clear
    // invalidates it.
    return it == type.staticMethods.end() ? nullptr : &it->second;
}

std::string_view TypeRegistry::NameOf(std::type_index type) {
    if (const TypeInfo* t = Find(type)) return Intern(t->name);
    return Intern(Demangled(type));
}

// TypeInfo and CodeModule pointers handed out earlier dangle after this; views from NameOf do not.
void TypeRegistry::Clear() {
    RegistryState& r = R();
    r.byType.clear();
    r.byFullName.clear();
    r.modules.clear();
    r.types.clear();
}

std::string_view Component::TypeName() const { return TypeRegistry::NameOf(std::type_index(typeid(*this))); }

} // namespace Engine

// The resource and scene modules. Engine types are given by name or class
// table; completion callbacks are Lua functions that receive the loadable.
#include "assets/modules/ResourceManager.h"
#include "assets/modules/SceneManager.h"
#include "lua/Registration/AssetTypes.h"
#include "lua/Registration/Registration.h"

#include <stdexcept>

namespace VFramework::Lua::Registration {

using namespace Engine::Lua;
using Resource::ResourceManager;
using Scene::SceneManager;

// Resolves the asset type argument of a load call. A string is used as the type name directly,
// while a class table is matched against the registered classes. Any other kind of value leaves
// the name empty and ends in the throw below. The call argument prefixes the error text so a
// script author sees which function refused the value.
Engine::AssetType AssetTypeFrom(const LuaValue& type, const char* call) {
    std::string name;
    if (type.type() == LuaValue::Type::String) {
        name = type.AsString();
    } else if (type.type() == LuaValue::Type::Table) {
        // A class table: its registered full name, last part ("Engine.TextAsset" -> "TextAsset").
        const LuaTable& t = type.AsTable();
        lua_State* L = t.StateFor(call);
        // A linear search by table identity: each class keeps its table in the Lua registry under
        // tableRef, and the raw comparison runs no metamethods.
        for (const ClassInfo& cls : detail::StateOf(L)->classes) {
            lua_rawgeti(L, LUA_REGISTRYINDEX, cls.tableRef);
            t.Push(L);
            bool same = lua_rawequal(L, -1, -2);
            // Pops both tables before the result is tested, so the Lua stack is level again on the
            // break as well as on the next pass.
            lua_pop(L, 2);
            if (same) {
                // With "Engine.TextAsset" rfind gives 6 and substr(7) leaves "TextAsset". A name
                // without a dot gives npos, and npos + 1 wraps to 0, so the whole name is kept.
                name = cls.name.substr(cls.name.rfind('.') + 1);
                break;
            }
        }
    }
    Engine::AssetType out;
    // An empty name means an unsupported value or a table that matches no registered class; the
    // message then shows '' as the name.
    if (name.empty() || !Engine::AssetType::FromName(name, out))
        throw std::invalid_argument(std::string(call) + ": '" + name +
                                    "' is not an asset type (TextAsset, Texture2D, AudioClip, GameObject, ...)");
    return out;
}

namespace {

template <class L>
std::function<void(L&)> Completion(const LuaFunction& fn) {
    // No Lua function becomes an empty std::function, so the manager receives no callback instead
    // of a wrapper around nothing.
    if (fn.empty()) return {};
    // The function is captured by value because the load may finish long after the binding call
    // has returned.
    return [fn](L& loadable) {
        if (fn.empty() || !fn.state()) return; // the game that asked is over
        // The manager hands over a reference, but Lua needs a shared handle. shared_from_this
        // joins the existing ownership, and the cast restores the concrete loadable type.
        fn.Call<void>(std::static_pointer_cast<L>(loadable.shared_from_this()));
    };
}

using AssetPtr = ResourceManager::AssetPtr;

AssetPtr LoadSync(ResourceManager* r, LuaValue type, std::string location) {
    return r->LoadAssetSync(AssetTypeFrom(type, "ResourceManager.LoadAssetSync"), location);
}
// The two asynchronous forms differ in parameter count and are registered together under one Lua
// name.
AssetPtr LoadAsync2(ResourceManager* r, LuaValue type, std::string location) {
    return r->LoadAssetAsync(AssetTypeFrom(type, "ResourceManager.LoadAssetAsync"), location);
}
AssetPtr LoadAsync3(ResourceManager* r, LuaValue type, std::string location, LuaFunction completed) {
    return r->LoadAssetAsync(AssetTypeFrom(type, "ResourceManager.LoadAssetAsync"), location,
                             Completion<VEngine::Asset>(completed));
}
// Here the location comes before the type, the reverse of the other load calls, and scripts pass
// the arguments in this order.
AssetPtr LoadInternal(ResourceManager* r, std::string location, LuaValue type, bool wait, LuaFunction completed) {
    return r->LoadAssetInternal(location, AssetTypeFrom(type, "ResourceManager.LoadAssetInternal"), wait,
                                Completion<VEngine::Asset>(completed));
}

using ScenePtr = SceneManager::ScenePtr;
// One wrapper per argument count, each making the matching C++ call, so omitted arguments are
// settled by SceneManager and not repeated here.
ScenePtr Change1(SceneManager* s, std::string location) { return s->ChangeMainScene(location); }
ScenePtr Change2(SceneManager* s, std::string location, bool active) { return s->ChangeMainScene(location, active); }
ScenePtr Change3(SceneManager* s, std::string location, bool active, LuaFunction fn) {
    return s->ChangeMainScene(location, active, Completion<VEngine::Scene>(fn));
}
ScenePtr Add1(SceneManager* s, std::string location) { return s->LoadAdditionScene(location); }
ScenePtr Add2(SceneManager* s, std::string location, bool active) { return s->LoadAdditionScene(location, active); }
ScenePtr Add3(SceneManager* s, std::string location, bool active, LuaFunction fn) {
    return s->LoadAdditionScene(location, active, Completion<VEngine::Scene>(fn));
}

// The C++ OnCreate takes a std::any, for which scripts have no value, so both managers are started
// with an empty one.
template <class M>
void OnCreate(M* m) {
    m->OnCreate(std::any());
}

} // namespace

void RegisterResources(LuaEnv& env) {
    // The unary plus turns the captureless lambda into a plain function pointer. Methods that need
    // an adapter from above go through RawMethod.
    Class<ResourceManager>(env, "VFramework.Resource.ResourceManager")
        .Singleton(+[] { return ResourceManager::Instance(); })
        .StaticField("LocationRoot", &ResourceManager::LocationRoot)
        .RawMethod("OnCreate", &Free<&OnCreate<ResourceManager>>::Call)
        .Method("OnUpdate", &ResourceManager::OnUpdate)
        .Method("OnGUI", &ResourceManager::OnGUI)
        .Method("OnDispose", &ResourceManager::OnDispose)
        .Method("UnloadUnusedAssets", &ResourceManager::UnloadUnusedAssets)
        .RawMethod("LoadAssetSync", &Free<&LoadSync>::Call)
        .RawMethod("LoadAssetAsync", &ByCount<&LoadAsync2, &LoadAsync3>)
        .RawMethod("LoadAssetInternal", &Free<&LoadInternal>::Call);
    Class<SceneManager>(env, "VFramework.Scene.SceneManager")
        .Singleton(+[] { return SceneManager::Instance(); })
        .RawMethod("OnCreate", &Free<&OnCreate<SceneManager>>::Call)
        .Method("OnUpdate", &SceneManager::OnUpdate)
        .Method("OnGUI", &SceneManager::OnGUI)
        .Method("OnDispose", &SceneManager::OnDispose)
        .Method("Release", &SceneManager::Release)
        .RawMethod("ChangeMainScene", &ByCount<&Change1, &Change2, &Change3>)
        .RawMethod("LoadAdditionScene", &ByCount<&Add1, &Add2, &Add3>);
}

} // namespace VFramework::Lua::Registration

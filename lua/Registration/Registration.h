#pragma once
// What the game scripts can reach: every class is registered into a fresh
// environment under its full name (nested global tables), with the members
// the scripts use. The Lua manager calls RegisterAll in OnInit.
//
// Rule for later work: a class that joins the scripts' API (audio, scene
// presentation, log capture, UI, capture, ...) registers itself in a file of
// its own in this folder, `Register<Area>(LuaEnv&)`, declared here and called
// from RegisterAll. Register base classes before derived ones (Engine first).
#include "engine/lua/Lua.h"

namespace VFramework::Lua::Registration {

void RegisterAll(Engine::Lua::LuaEnv& env);

// Engine types under the `Engine` table.
void RegisterEngineMath(Engine::Lua::LuaEnv& env);     // Vector2/3/4, Quaternion, Color, Mathf
void RegisterEngineRuntime(Engine::Lua::LuaEnv& env);  // Time, Application, Input, StoredSettings, Debug
void RegisterEngineScene(Engine::Lua::LuaEnv& env);    // Object, GameObject, Transform, components, text assets
void RegisterEngineGeometry(Engine::Lua::LuaEnv& env); // Rect, Bounds, Matrix4x4, Ray, RaycastHit, BoxCollider, Physics
void RegisterEngineDevice(Engine::Lua::LuaEnv& env);   // Screen, SystemInfo, PointerEventData, PointerClickTrigger
void RegisterEngineAnimation(Engine::Lua::LuaEnv& env); // AnimationClip, Animation, Animator and its controller
void RegisterEngineRender(Engine::Lua::LuaEnv& env); // Camera, Light, renderers, Material, Shader, textures, Graphics
void RegisterEngineGui(Engine::Lua::LuaEnv& env);    // GUICallback, GUI, GUILayout, GUIStyle, GUISkin, GUIContent
void RegisterEngineFx(Engine::Lua::LuaEnv& env);     // ParticleSystem and its modules, Gradient, TrailRenderer
// AnimationCurve, Keyframe, AnimationEvent and its receiver, ColorUtility (after math and animation)
void RegisterEngineKinds(Engine::Lua::LuaEnv& env);

// The system's own classes.
void RegisterFramework(Engine::Lua::LuaEnv& env);  // PrefsSave, EngineObjectExtension, LuaAsset
void RegisterBridge(Engine::Lua::LuaEnv& env);     // NativeBridge
void RegisterVersions(Engine::Lua::LuaEnv& env);   // VEngine.Versions and its loadables and operations
void RegisterResources(Engine::Lua::LuaEnv& env);  // VFramework.Resource.ResourceManager, VFramework.Scene.SceneManager
void RegisterNetwork(Engine::Lua::LuaEnv& env);    // VFramework.Network.NetworkManager, HttpClient
void RegisterLogCapture(Engine::Lua::LuaEnv& env); // LoggerCatch
void RegisterAudio(Engine::Lua::LuaEnv& env);      // Engine.AudioClip/AudioSource/AudioListener, VFramework.Audio.*
void RegisterScene(Engine::Lua::LuaEnv& env);      // VFramework.SceneAnim: SceneAnimManager, FollowRole, CameraManager
void RegisterUI(Engine::Lua::LuaEnv& env);         // Engine.UI: objects, kinds, windows, stage, timers, packages
void RegisterLuaUI(Engine::Lua::LuaEnv& env); // Engine.UI: LuaUIHelper, GLua* components, LuaWindow (after RegisterUI)
// ExternalImageLoader (its success callback), and the UI texture when the UI
// registration has not named it; after the UI classes.
void RegisterImageLoader(Engine::Lua::LuaEnv& env);
void RegisterCapture(Engine::Lua::LuaEnv& env); // ScreenCaptureTool, ShareUtility
// Engine.UI: GTween, GTweener, EaseType, Transition, TypingEffect and the
// objects' tween shortcuts; after every UI class (it hands members on to them).
void RegisterUITween(Engine::Lua::LuaEnv& env);

// Sets a metamethod (__add, __tostring, ...) on a registered class's instances.
void SetMetamethod(Engine::Lua::LuaEnv& env, const Engine::Lua::ClassInfo& cls, const char* name, lua_CFunction f);

// An instance method written as a free function whose first parameter is the
// object: Class<T>::RawMethod("Name", &Free<&Fn>::Call).
template <auto F>
struct Free;
template <class T, class R, class... A, R (*F)(T*, A...)>
struct Free<F> {
    static constexpr int arity = int(sizeof...(A)) + 1; // self included
    static int Call(lua_State* L) {
        return Engine::Lua::Guard(L, "method", 1, [](lua_State* L) {
            T* self = Engine::Lua::detail::SelfOf<T>(L);
            return Engine::Lua::detail::CallWith<R, A...>(
                L, 2, [&](auto&... a) -> R { return F(self, a...); }, std::index_sequence_for<A...>());
        });
    }
};

// Several such methods under one name, chosen by the number of arguments.
template <auto... Fs>
int ByCount(lua_State* L) {
    const int n = lua_gettop(L);
    int results = -1;
    ((results < 0 && Free<Fs>::arity == n ? (results = Free<Fs>::Call(L)) : 0), ...);
    if (results < 0) return luaL_error(L, "no overload takes %d arguments", n - 1);
    return results;
}

} // namespace VFramework::Lua::Registration

#include "lua/Registration/Registration.h"

namespace VFramework::Lua::Registration {

void RegisterAll(Engine::Lua::LuaEnv& env) {
    // Engine first: the system's classes name engine bases (NativeBridge is a Behaviour).
    RegisterEngineRuntime(env);
    RegisterEngineMath(env);
    RegisterEngineScene(env);
    RegisterEngineGeometry(env);
    RegisterEngineDevice(env);
    RegisterEngineAnimation(env);
    RegisterEngineRender(env);
    RegisterEngineGui(env);
    RegisterEngineFx(env);
    RegisterEngineKinds(env);
    RegisterFramework(env);
    RegisterBridge(env);
    RegisterVersions(env);
    RegisterResources(env);
    RegisterNetwork(env);
    RegisterLogCapture(env);
    RegisterAudio(env);
    RegisterScene(env);
    RegisterUI(env);
    RegisterLuaUI(env);
    RegisterImageLoader(env); // after the UI classes: it derives from their loader
    RegisterCapture(env);
    RegisterUITween(env); // after every UI class and the image loader: hands its members on to them
}

} // namespace VFramework::Lua::Registration

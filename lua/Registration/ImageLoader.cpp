// The external image loader's script members. The UI registration may name
// the loader's base and the UI texture class; this file adds only what is
// missing, so it runs after the UI classes.
#include "engine/lua/ClassBuilder.h"
#include "launcher/ExternalImageLoader.h"
#include "lua/Registration/Registration.h"

namespace VFramework::Lua::Registration {

using Engine::Lua::Class;
using Engine::Lua::detail::FindClass;
using Engine::UI::UITexture;

void RegisterImageLoader(Engine::Lua::LuaEnv& env) {
    if (!FindClass<UITexture>(env.L()))
        Class<UITexture>(env, "Engine.UI.UITexture")
            .Property("nativeTexture", &UITexture::nativeTexture)
            .Property("refCount", &UITexture::refCount);
    Class<ExternalImageLoader> loader(env, "ExternalImageLoader");
    if (FindClass<Engine::UI::Loader>(env.L())) loader.Base<Engine::UI::Loader>();
    loader.Method("SetOnExternalLoadSuccessDelegate", &ExternalImageLoader::SetOnExternalLoadSuccessDelegate)
        .Method("ClearOnExternalLoadSuccessDelegate", &ExternalImageLoader::ClearOnExternalLoadSuccessDelegate);
}

} // namespace VFramework::Lua::Registration

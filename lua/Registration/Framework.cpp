// The framework's static services the scripts call.
#include "framework/utility/PrefsSave.h"
#include "lua/LuaAsset.h"
#include "lua/Registration/Registration.h"

namespace VFramework::Lua::Registration {

using namespace Engine::Lua;

namespace {
struct EngineObjectExtension {};
} // namespace

void RegisterFramework(LuaEnv& env) {
    using Utility::PrefsSave;
    Class<PrefsSave>(env, "PrefsSave")
        .Static("SetBool", &PrefsSave::SetBool)
        .Static("GetBool", &PrefsSave::GetBool)
        .Static("SetInt", &PrefsSave::SetInt)
        .Static("GetInt", &PrefsSave::GetInt)
        .Static("SetString", &PrefsSave::SetString)
        .Static("GetString", &PrefsSave::GetString)
        .Static("Save", &PrefsSave::Save)
        .Static("DeleteKey", &PrefsSave::DeleteKey)
        .Static("DeleteAll", &PrefsSave::DeleteAll);
    // True for nil, a released object and a destroyed engine object.
    Class<EngineObjectExtension>(env, "EngineObjectExtension").RawStatic("IsNull", &IsNullFunction);
    // Script records of the built-in resources, deciphered; nil when none is found.
    using Lua::LuaAsset;
    Class<LuaAsset>(env, "LuaAsset")
        .Static("Require", pick<std::optional<std::string> (*)(std::string)>(&LuaAsset::Require))
        .Static("Require", pick<std::optional<std::string> (*)(std::string, std::string, int)>(&LuaAsset::Require));
}

} // namespace VFramework::Lua::Registration

// The version registry with the members the scripts may reach, and the
// loadables and operations those members hand out.
#include "assets/Versions.h"
#include "assets/Asset.h"
#include "assets/ClearHistory.h"
#include "assets/InitializeVersions.h"
#include "assets/ManifestAsset.h"
#include "assets/Scene.h"
#include "assets/UpdateVersions.h"
#include "lua/Registration/AssetTypes.h"
#include "lua/Registration/Registration.h"

namespace VFramework::Lua::Registration {

using namespace Engine::Lua;
using namespace VEngine;

namespace {

// The script's second argument arrives as an untyped LuaValue, because the binding cannot name an
// engine type for it. AssetTypeFrom converts it first, so the asset is requested only after the
// conversion has succeeded.
std::shared_ptr<Asset> CreateAsset(std::string path, LuaValue type) {
    return Versions::CreateAsset(path, AssetTypeFrom(type, "Versions.CreateAsset"));
}
// The path comes in by value and the same string is returned after the call. A Lua string cannot
// be changed in place, so whatever the call does to the path can reach the script only as a return
// value.
std::string GetActualPath(std::string path) {
    Versions::GetActualPath(path);
    return path;
}
// Gives StaticProperty a plain getter that returns std::string, so the value is fetched anew on
// each access instead of being stored at registration.
std::string ManifestsVersion() { return Versions::ManifestsVersion(); }

// Versions.GetDependencies(assetPath) -> found, bundle, bundles
int GetDependencies(lua_State* L) {
    // Written against the raw Lua stack because it hands back three values, while the other
    // functions here return one. RegisterVersions therefore binds it with RawStatic.
    return Guard(L, "VEngine.Versions.GetDependencies", 0, [](lua_State* L) {
        // Stack index 1 is the script's first argument. The path is read before the lookup, and
        // the two outputs start out default-constructed for the lookup to fill.
        std::string path = Stack<std::string>::Get(L, 1);
        ManifestBundlePtr bundle;
        ManifestBundleList bundles;
        bool found = Versions::GetDependencies(path, bundle, bundles);
        // Pushing can raise a Lua error, for instance when memory runs out, while path, bundle and
        // bundles are live C++ objects. The pushes therefore run inside Protect, and the lambda
        // only borrows those objects by reference.
        Protect(
            L,
            [&](lua_State* L) {
                // The push order is the order the script receives: found, bundle, bundles. All
                // three are pushed even when found is false, so a script must test the first
                // result before it uses the others.
                lua_pushboolean(L, found);
                Stack<ManifestBundlePtr>::Push(L, bundle);
                Stack<ManifestBundleList>::Push(L, bundles);
                return 3;
            },
            3);
        // By Lua's C function convention the returned number tells how many values on top of the
        // stack are results. It must match the number of pushes above, or the script gets too few
        // values or stray ones.
        return 3;
    });
}

// Registers the enums and classes the Versions members work with. Loadable and Operation each come
// before the classes that name them with Base; keep that order when adding a class.
void RegisterLoadables(LuaEnv& env) {
    // Each script name is paired with its C++ enumerator, so the numbers follow the C++ enum if it
    // is renumbered. A new enumerator has no script name until a pair is added here.
    Enum<LoadableStatus>(env, "VEngine.LoadableStatus",
                         {{"Wait", LoadableStatus::Wait},
                          {"Loading", LoadableStatus::Loading},
                          {"DependentLoading", LoadableStatus::DependentLoading},
                          {"SuccessToLoad", LoadableStatus::SuccessToLoad},
                          {"FailedToLoad", LoadableStatus::FailedToLoad},
                          {"Unloaded", LoadableStatus::Unloaded},
                          {"CheckVersion", LoadableStatus::CheckVersion},
                          {"Downloading", LoadableStatus::Downloading}});
    // Operations have a status enum of their own, so a script must compare an operation's status
    // with these values and not with those of LoadableStatus.
    Enum<OperationStatus>(env, "VEngine.OperationStatus",
                          {{"Idle", OperationStatus::Idle},
                           {"Processing", OperationStatus::Processing},
                           {"Success", OperationStatus::Success},
                           {"Failed", OperationStatus::Failed}});
    Enum<ScriptType>(env, "VEngine.ScriptType",
                     {{"LuaScript", ScriptType::LuaScript}, {"TypeScript", ScriptType::TypeScript}});

    Class<Engine::AssetType>(env, "Engine.AssetType").Property("name", &Engine::AssetType::name);
    // The common surface of assets, scenes and manifest assets. Members added here are meant for
    // all three through Base, so only what a class adds itself is listed with that class.
    Class<Loadable>(env, "VEngine.Loadable")
        .ReadOnly("status", &Loadable::status)
        .ReadOnly("error", &Loadable::error)
        .ReadOnly("progress", &Loadable::progress)
        .ReadOnly("pathOrURL", &Loadable::pathOrURL)
        .Property("isDone", &Loadable::isDone)
        .Method("Release", &Loadable::Release);
    // The unary plus turns each captureless lambda into a plain function pointer, which gives
    // Property a concrete function type. The asset getter calls Get on the stored handle, so
    // scripts deal with the object and not with the handle.
    Class<Asset>(env, "VEngine.Asset")
        .Base<Loadable>()
        .Property(
            "asset", +[](Asset* a) { return a->asset.Get(); })
        .Property(
            "type", +[](Asset* a) { return a->type; });
    Class<Scene>(env, "VEngine.Scene").Base<Loadable>().ReadOnly("sceneName", &Scene::sceneName);
    Class<Manifest>(env, "VEngine.Manifest")
        .ReadOnly("name", &Manifest::name)
        .ReadOnly("version", &Manifest::version)
        .ReadOnly("appVersion", &Manifest::appVersion)
        .ReadOnly("originalName", &Manifest::originalName);
    Class<ManifestAsset>(env, "VEngine.ManifestAsset").Base<Loadable>().ReadOnly("asset", &ManifestAsset::asset);
    Class<ManifestBundle>(env, "VEngine.ManifestBundle")
        .ReadOnly("id", &ManifestBundle::id)
        .ReadOnly("name", &ManifestBundle::name)
        .ReadOnly("size", &ManifestBundle::size)
        .ReadOnly("crc", &ManifestBundle::crc)
        .ReadOnly("nameWithAppendHash", &ManifestBundle::nameWithAppendHash);

    // Plays the part for operations that Loadable plays for loadables, but without a Release
    // method. Of the operations below, UpdateVersions is the one with methods of its own.
    Class<Operation>(env, "VEngine.Operation")
        .ReadOnly("status", &Operation::status)
        .ReadOnly("error", &Operation::error)
        .ReadOnly("progress", &Operation::progress)
        .Property("isDone", &Operation::isDone);
    Class<InitializeVersions>(env, "VEngine.InitializeVersions").Base<Operation>();
    // Override and Dispose are bound for this operation alone, in addition to what it takes from
    // Operation.
    Class<UpdateVersions>(env, "VEngine.UpdateVersions")
        .Base<Operation>()
        .Method("Override", &UpdateVersions::Override)
        .Method("Dispose", &UpdateVersions::Dispose);
    Class<ClearHistory>(env, "VEngine.ClearHistory").Base<Operation>();
}

} // namespace

// Entry point for this group of bindings. Where a C++ signature does not suit a script, a local
// wrapper from above is bound in place of the Versions member, as with CreateAsset and
// GetActualPath; the static fields are passed by address, so the binding refers to the variables
// themselves.
void RegisterVersions(LuaEnv& env) {
    // Comes first so that the classes handed out by the Versions functions, such as the Asset from
    // CreateAsset, are registered before those functions.
    RegisterLoadables(env);
    // Exactly the members the scripts may reach: LocalProtocol,
    // GetBundlePathOrURL and the tables stay out.
    Class<Versions>(env, "VEngine.Versions")
        .Static("CreateAsset", &CreateAsset)
        .Static("CreateScene", &Versions::CreateScene)
        .Static("CreateManifest", &Versions::CreateManifest)
        .Static("OnReadAsset", &Versions::OnReadAsset)
        .Static("Override", &Versions::Override)
        .Static("GetActualPath", &GetActualPath)
        .Static("GetDownloadDataPath", &Versions::GetDownloadDataPath)
        .Static("GetPlayerDataURL", &Versions::GetPlayerDataURL)
        .Static("GetPlayerDataPath", &Versions::GetPlayerDataPath)
        .Static("GetDownloadURL", &Versions::GetDownloadURL)
        .Static("GetTemporaryPath", &Versions::GetTemporaryPath)
        .Static("ClearAsync", &Versions::ClearAsync)
        .Static("InitializeOnLoad", &Versions::InitializeOnLoad)
        .Static("InitializeAsync", &Versions::InitializeAsync)
        .Static("UpdateAsync", &Versions::UpdateAsync)
        .RawStatic("GetDependencies", &GetDependencies)
        .Static("Contains", &Versions::Contains)
        .Static("GetBundle", &Versions::GetBundle)
        .Static("GetOffset", &Versions::GetOffset)
        .Static("Release", &Versions::Release)
        .StaticProperty("ManifestsVersion", &ManifestsVersion)
        .StaticField("BinaryMode", &Versions::BinaryMode)
        .StaticField("OfflineMode", &Versions::OfflineMode)
        .StaticField("FuncCreateAsset", &Versions::FuncCreateAsset)
        .StaticField("FuncCreateScene", &Versions::FuncCreateScene)
        .StaticField("FuncCreateManifest", &Versions::FuncCreateManifest)
        .StaticField("PlayerDataPath", &Versions::PlayerDataPath)
        .StaticField("DownloadURL", &Versions::DownloadURL)
        .StaticField("DownloadDataPath", &Versions::DownloadDataPath)
        .StaticField("PlatformName", &Versions::PlatformName)
        .StaticField("customLoadPath", &Versions::customLoadPath)
        .StaticField("CurStory", &Versions::CurStory)
        .StaticField("StoryName", &Versions::StoryName)
        .StaticField("scriptType", &Versions::scriptType)
        .StaticField("SimulationMode", &Versions::SimulationMode)
        .StaticField("CustomDownloadURL", &Versions::CustomDownloadURL);
}

} // namespace VFramework::Lua::Registration

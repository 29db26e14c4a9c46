/*
 * Keeps the state the version system shares and answers from it which manifest knows an asset
 * path, which bundle holds it and where that bundle's file lies. InitializeOnLoad fills in
 * folders, factories and the manifest environment, so it has to run before paths are asked for;
 * InitializeAsync calls it first. Override registers manifests, and look-ups walk them in the
 * order of registration, so the first that knows a path wins. Aliases noted by OnReadAsset and
 * paths found by GetBundlePathOrURL stay in static maps until Release clears them.
 */
#include "assets/Versions.h"

#include "assets/BundledAsset.h"
#include "assets/BundledScene.h"
#include "assets/ClearHistory.h"
#include "assets/InitializeVersions.h"
#include "assets/Loadable.h"
#include "assets/ManifestAsset.h"
#include "assets/UpdateVersions.h"
#include "assets/Utility.h"
#include "engine/base/Debug.h"
#include "engine/content/PackagedFiles.h"
#include "engine/core/Application.h"
#include "engine/core/BuildSettings.h"
#include "framework/core/Logger.h"

#include <filesystem>
#include <fstream>

namespace VEngine {

using VFramework::Core::Logger;
namespace fs = std::filesystem;

std::string Versions::ManifestsVersion() {
    std::string out;
    for (size_t i = 0; i < Manifests.size(); ++i) {
        if (i) out += ".";
        out += std::to_string(Manifests[i]->version);
    }
    return out;
}

std::string Versions::GetPlayerDataPath(const std::string& file) { return PlayerDataPath + "/" + file; }
std::string Versions::GetDownloadDataPath(const std::string& file) { return DownloadDataPath + "/" + file; }
std::string Versions::GetPlayerDataURL(const std::string& file) { return LocalProtocol + PlayerDataPath + "/" + file; }

std::string Versions::GetDownloadURL(const std::string& file) {
    if (CustomDownloadURL) {
        // Often a script's function: one that throws is logged and the local URL serves.
        std::string url;
        Engine::CallLogged([&] { url = CustomDownloadURL(file); });
        if (!url.empty()) return url;
    }
    return LocalProtocol + DownloadDataPath + "/" + file;
}

std::string Versions::GetTemporaryPath(const std::string& file) {
    std::string path = Engine::Application::temporaryCachePath() + "/" + file;
    std::error_code ec;
    fs::path parent = fs::path(path).parent_path();
    if (!parent.empty() && !fs::exists(parent, ec)) fs::create_directories(parent, ec);
    return path;
}

bool Versions::Contains(const std::string& assetPath) {
    for (auto& m : Manifests)
        if (m->Contains(assetPath)) return true;
    return false;
}

bool Versions::GetDependencies(const std::string& assetPath, ManifestBundlePtr& bundle, ManifestBundleList& bundles) {
    for (auto& m : Manifests) {
        auto it = m->nameWithBundles->find(assetPath); // one look-up for Contains and GetBundle
        if (it == m->nameWithBundles->end()) continue;
        // Bundle and dependencies come from the same manifest, the first one registered that lists
        // the path; later ones are not asked. A miss resets both outputs.
        bundle = it->second;
        bundles = m->GetDependencies(bundle);
        return true;
    }
    bundle = nullptr;
    bundles.clear();
    return false;
}

ManifestBundlePtr Versions::GetBundle(const std::string& name) {
    for (auto& m : Manifests)
        if (auto b = m->GetBundle(name)) return b;
    return nullptr;
}

void Versions::GetActualPath(std::string& path) {
    auto it = NameWithPaths.find(path);
    if (it != NameWithPaths.end()) path = it->second;
}

uint64_t Versions::GetOffset(const ManifestBundle& bundle) {
    auto it = builtinAssets.find(bundle.nameWithAppendHash);
    return it == builtinAssets.end() ? 0 : it->second.offset;
}

// Finds the file that holds a bundle and remembers it by nameWithAppendHash. Outside binary mode a
// bundle is a file of its own; in binary mode the path is that of a story's container, and a
// built-in bundle also gets its offset. A remembered path is not worked out anew when BinaryMode,
// StoryName or CurStory change, so set those before the first call.
std::string Versions::GetBundlePathOrURL(ManifestBundle& bundle) {
    const std::string& key = bundle.nameWithAppendHash;
    if (auto it = BundleWithPathOrUrLs.find(key); it != BundleWithPathOrUrLs.end()) return it->second;
    const bool builtin = builtinAssets.count(key) > 0;
    // The name comes from a manifest (or is a story name, which a manifest
    // can change): it must stay inside its folder.
    const std::string stem = BundleFileStem(bundle);
    if (!IsPlainFileName(stem)) return {};
    const std::string file = BinaryMode ? stem + Manifest::BuildInBinayExtension : stem;
    std::string path = builtin ? GetPlayerDataPath(file) : GetDownloadDataPath(file);
    if (BinaryMode && builtin) bundle.offset = GetOffset(bundle);
    BundleWithPathOrUrLs[key] = path;
    return path;
}

std::string Versions::BundleFileStem(const ManifestBundle& bundle) {
    if (!BinaryMode) return bundle.nameWithAppendHash;
    return builtinAssets.count(bundle.nameWithAppendHash) ? StoryName : CurStory;
}

void Versions::OnReadAsset(const std::string& assetPath) {
    if (!customLoadPath) return;
    // Called for every path of a manifest read: a function (maybe a script's)
    // that throws is logged and gives this path no alias; the read goes on.
    std::string t;
    Engine::CallLogged([&] { t = CustomLoadPath(assetPath); });
    if (t.empty()) return;
    // The first path to take an alias keeps it. Reading the same path again is silent; a different
    // one is logged and gets no alias.
    auto it = NameWithPaths.find(t);
    if (it == NameWithPaths.end()) {
        NameWithPaths.emplace(t, assetPath);
    } else if (it->second != assetPath) {
        Logger::LogWarning(t + " already exist " + it->second);
    }
}

void Versions::Override(const std::shared_ptr<Manifest>& manifest) {
    if (!manifest) return;
    auto it = NameWithManifests.find(manifest->name);
    if (it != NameWithManifests.end()) {
        // The registered object stays and takes over from the new one, so its place in the search
        // order does not change and pointers to it held elsewhere remain valid.
        it->second->Override(*manifest);
        return;
    }
    Manifests.push_back(manifest);
    NameWithManifests[manifest->name] = manifest;
}

std::shared_ptr<Asset> Versions::CreateAsset(const std::string& path, const Engine::AssetType& type) {
    if (path.empty()) throw ArgumentException("path");
    if (!FuncCreateAsset) FuncCreateAsset = BundledAsset::Create;
    return FuncCreateAsset(path, type);
}

std::shared_ptr<Scene> Versions::CreateScene(std::string path, bool additive, bool activeOnLoad) {
    if (path.empty()) throw ArgumentException("path");
    // Resolved before the factory is called, so a custom factory gets the real path; CreateAsset
    // hands its path on unchanged.
    GetActualPath(path);
    if (!FuncCreateScene) FuncCreateScene = BundledScene::Create;
    return FuncCreateScene(path, additive, activeOnLoad);
}

std::shared_ptr<ManifestAsset> Versions::CreateManifest(const std::string& name, bool builtin) {
    if (name.empty()) throw ArgumentException("name");
    if (!FuncCreateManifest) FuncCreateManifest = ManifestAsset::Create;
    return FuncCreateManifest(name, builtin);
}

void Versions::InstallManifestEnvironment() {
    // Manifest reaches these settings through callbacks. binaryMode is a function, so a later
    // change of the flag is seen at the next call.
    auto& env = Manifest::environment();
    env.binaryMode = [] { return BinaryMode; };
    env.openPackaged = [](const std::string& packagedPath) -> std::unique_ptr<std::istream> {
        auto in = std::make_unique<std::ifstream>(Engine::PackagedFiles::OpenRead(packagedPath));
        if (!in->is_open()) return nullptr;
        return in;
    };
    env.logInfo = [](const std::string& line) { Logger::Log(line); };
}

// Fills in what is still empty, so values set beforehand survive a first or repeated call;
// LocalProtocol and the manifest environment are set anew each time. CurStory has to come before
// StoryName, which falls back to it.
void Versions::InitializeOnLoad() {
    if (!FuncCreateAsset) FuncCreateAsset = BundledAsset::Create;
    if (!FuncCreateScene) FuncCreateScene = BundledScene::Create;
    if (!FuncCreateManifest) FuncCreateManifest = ManifestAsset::Create;
    InstallManifestEnvironment();
    if (CurStory.empty()) CurStory = Engine::BuildSettings::GetString("firstStory");
    if (StoryName.empty()) StoryName = CurStory;

    using Engine::RuntimePlatform;
    // A Windows path starts with a drive letter, so "C:/game" needs the third slash; a path such
    // as "/Users" brings its own.
    switch (Engine::Application::platform()) {
    case RuntimePlatform::OSXEditor:
    case RuntimePlatform::OSXPlayer:
    case RuntimePlatform::IPhonePlayer: LocalProtocol = "file://"; break;
    case RuntimePlatform::WindowsEditor:
    case RuntimePlatform::WindowsPlayer: LocalProtocol = "file:///"; break;
    default: LocalProtocol = ""; break;
    }
    if (PlatformName.empty()) PlatformName = Utility::GetPlatformName(Engine::Application::platform());
    if (PlayerDataPath.empty()) PlayerDataPath = Engine::Application::dataPath() + "/bundles";
    // Logged before the default is applied, so an empty value here means none was set.
    Logger::Log("DownloadDataPath:" + DownloadDataPath +
                " Application.persistentDataPath:" + Engine::Application::persistentDataPath());
    if (DownloadDataPath.empty()) DownloadDataPath = Engine::Application::persistentDataPath() + "/bundles";
    std::error_code ec;
    if (!fs::exists(DownloadDataPath, ec)) fs::create_directories(DownloadDataPath, ec);
}

std::shared_ptr<InitializeVersions> Versions::InitializeAsync() {
    InitializeOnLoad();
    auto op = std::make_shared<InitializeVersions>();
    // Start can end the operation at once, for example when the story's file is missing, so
    // callers may get one that is already done.
    op->Start();
    return op;
}

std::shared_ptr<UpdateVersions> Versions::UpdateAsync() {
    auto op = std::make_shared<UpdateVersions>();
    op->Start();
    return op;
}

std::shared_ptr<ClearHistory> Versions::ClearAsync() {
    auto op = std::make_shared<ClearHistory>();
    op->Start();
    return op;
}

// Drops manifests, aliases and remembered paths but keeps folders, factories and story names. With
// builtinAssets empty, GetBundlePathOrURL places every bundle in the download folder until that
// map is filled again.
void Versions::Release() {
    Manifests.clear();
    NameWithManifests.clear();
    BundleWithPathOrUrLs.clear();
    NameWithPaths.clear();
    builtinAssets.clear();
}

} // namespace VEngine

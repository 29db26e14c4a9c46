#pragma once
// The shared registry of the version system: its settings (which story, which
// encoding, offline or not, where the packaged and downloaded files are), the
// registered manifests, the tables that map asset paths and bundle names to
// files, the loadable factories and the entry points of the version
// operations. Main thread only; no per-frame logic of its own.
#include "assets/AssetLocation.h"
#include "assets/Manifest.h"
#include "assets/ScriptType.h"
#include "engine/content/AssetKinds.h"

#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

namespace VEngine {

class Asset;
class Scene;
class ManifestAsset;
class InitializeVersions;
class UpdateVersions;
class ClearHistory;

// An empty or missing argument; `paramName` names it ("path", "name", "assetPath").
struct ArgumentException : std::invalid_argument {
    explicit ArgumentException(const std::string& param)
        : std::invalid_argument("Value cannot be null or empty. Parameter name: " + param), paramName(param) {}
    std::string paramName;
};

class Versions {
public:
    using UrlFunc = std::function<std::string(const std::string&)>;
    using AssetFactory = std::function<std::shared_ptr<Asset>(const std::string& path, const Engine::AssetType& type)>;
    using SceneFactory =
        std::function<std::shared_ptr<Scene>(const std::string& path, bool additive, bool activeOnLoad)>;
    using ManifestFactory = std::function<std::shared_ptr<ManifestAsset>(const std::string& name, bool builtin)>;

    // Settings. CurStory and StoryName start from the build setting "firstStory"
    // when nobody set them before InitializeOnLoad.
    static inline std::string CurStory;
    static inline std::string StoryName;
    static inline ScriptType scriptType = ScriptType::LuaScript;
    static inline bool BinaryMode = false;
    static inline bool OfflineMode = false;
    static inline bool SimulationMode = false;
    static inline std::string PlayerDataPath;
    static inline std::string DownloadDataPath;
    static inline std::string DownloadURL; // kept for scripts; never read here
    static inline std::string LocalProtocol;
    static inline std::string PlatformName;
    static inline UrlFunc CustomDownloadURL;
    static inline UrlFunc customLoadPath;
    static inline AssetFactory FuncCreateAsset;
    static inline SceneFactory FuncCreateScene;
    static inline ManifestFactory FuncCreateManifest;

    // Tables: created empty, never replaced.
    static inline std::vector<std::shared_ptr<Manifest>> Manifests;
    static inline std::unordered_map<std::string, std::shared_ptr<Manifest>> NameWithManifests;
    static inline std::unordered_map<std::string, std::string> BundleWithPathOrUrLs; // the path cache
    static inline std::unordered_map<std::string, std::string> NameWithPaths;        // alias → real path
    static inline std::unordered_map<std::string, std::vector<std::string>> TargetPaths;
    static inline std::unordered_map<std::string, AssetLocation> builtinAssets;

    // The registered manifests' versions joined with ".".
    static std::string ManifestsVersion();

    static std::string GetPlayerDataPath(const std::string& file);
    static std::string GetDownloadDataPath(const std::string& file);
    static std::string GetPlayerDataURL(const std::string& file);
    static std::string GetDownloadURL(const std::string& file);
    // Under the temporary cache folder; the folder part is created.
    static std::string GetTemporaryPath(const std::string& file);

    static bool Contains(const std::string& assetPath);
    static bool GetDependencies(const std::string& assetPath, ManifestBundlePtr& bundle, ManifestBundleList& bundles);
    static ManifestBundlePtr GetBundle(const std::string& name);
    static void GetActualPath(std::string& path);
    static uint64_t GetOffset(const ManifestBundle& bundle);
    // The file to open for a bundle; cached by file name from the first call.
    // Empty (and not cached) when the file name it would use is not a plain
    // file name (absolute, with a separator, or ".."): see BadFileName.
    static std::string GetBundlePathOrURL(ManifestBundle& bundle);
    // The name of the file that holds a bundle: its own file name in text
    // mode, the story container's name (without extension) in binary mode.
    static std::string BundleFileStem(const ManifestBundle& bundle);
    static void OnReadAsset(const std::string& assetPath);

    static void Override(const std::shared_ptr<Manifest>& manifest);
    static std::shared_ptr<Asset> CreateAsset(const std::string& path, const Engine::AssetType& type);
    static std::shared_ptr<Scene> CreateScene(std::string path, bool additive, bool activeOnLoad);
    static std::shared_ptr<ManifestAsset> CreateManifest(const std::string& name, bool builtin);

    static void InitializeOnLoad();
    static std::shared_ptr<InitializeVersions> InitializeAsync();
    static std::shared_ptr<UpdateVersions> UpdateAsync();
    static std::shared_ptr<ClearHistory> ClearAsync();
    // Empties the tables; settings and TargetPaths stay.
    static void Release();

    // The error text for a file name from a manifest that would leave its folder.
    static std::string BadFileName(const std::string& name) {
        return "Invalid file name '" + name + "': bundle and manifest names must be plain file names";
    }

    // Points the manifest reader at these settings and the packaged files.
    static void InstallManifestEnvironment();

private:
    static std::string CustomLoadPath(const std::string& assetPath) {
        return customLoadPath ? customLoadPath(assetPath) : std::string();
    }
};

} // namespace VEngine

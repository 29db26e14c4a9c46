#pragma once
// Asset bundles: ZIP archives (stored or deflated) whose entry names are asset
// paths ("Assets/GameRes/Roles/a.glb"), read in place from a byte range of a
// file, so a story container is never copied or split.
//
//   auto req = Engine::AssetBundle::LoadFromFileAsync(path, 0, offset);
//   co_await req;                                  // or req->WaitForCompletion()
//   auto tex = req->assetBundle->LoadAssetAsync<Engine::Texture2D>("Assets/GameRes/a.png");
//
// Opening and decoding run on worker threads (small text and raw entries,
// which need no decoding, are read in Pump, neighbours in one file read, and
// a bundle opened before is opened again in Pump from its remembered index);
// requests finish on the main thread in Content::Pump (frame step 2). A synchronous call waits for
// the same request. Lookups ignore case on the whole path. Kinds: AssetKinds.h.
// Scenes: `.gltf`/`.glb` entries inside a folder named "Scenes" (BundleScenes.h).
#include "engine/content/AssetKinds.h"
#include "engine/core/Object.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace Engine {

class AssetBundle;

namespace Content {
class Archive;
struct Job;
struct BundleAccess;
} // namespace Content

// Opening a bundle. Done with `assetBundle` set, or with `error` (and a null
// bundle) when the file is missing, the offset is wrong or the archive is damaged.
struct AssetBundleCreateRequest {
    float progress = 0;
    bool isDone = false;
    Ref<AssetBundle> assetBundle;
    std::string error;
    bool IsDone() const { return isDone; }
    // Finishes the request now (main thread), waiting for its worker.
    AssetBundle* WaitForCompletion();

private:
    friend struct Content::BundleAccess;
    std::shared_ptr<Content::Job> job_;
};

// Loading one asset. Done with `asset` set, or with `error` and a null asset
// (no such entry, a type that does not fit, undecodable bytes, bundle unloaded).
struct AssetBundleRequest {
    float progress = 0;
    bool isDone = false;
    Ref<Object> asset;
    std::string error;
    bool IsDone() const { return isDone; }
    template <class T>
    T* Get() const {
        return dynamic_cast<T*>(asset.Get());
    }
    // Finishes the request now (main thread), waiting for its worker.
    Object* WaitForCompletion();

private:
    friend struct Content::BundleAccess;
    std::shared_ptr<Content::Job> job_;
};

class AssetBundle final : public Object {
public:
    // `crc` non-zero: the archive's bytes must have that CRC-32. `offset`: where
    // the archive starts in the file; its end is found from its own records.
    static std::shared_ptr<AssetBundleCreateRequest> LoadFromFileAsync(std::string path, uint32_t crc = 0,
                                                                       uint64_t offset = 0);
    // Null (and a logged error) on failure.
    static AssetBundle* LoadFromFile(std::string path, uint32_t crc = 0, uint64_t offset = 0);
    static std::vector<AssetBundle*> GetAllLoadedAssetBundles();
    static void UnloadAllAssetBundles(bool unloadAllObjects);

    std::shared_ptr<AssetBundleRequest> LoadAssetAsync(std::string_view name, const AssetType& type = {});
    // Null when the entry is missing, the type does not fit or decoding fails.
    Object* LoadAsset(std::string_view name, const AssetType& type = {});
    template <class T>
    std::shared_ptr<AssetBundleRequest> LoadAssetAsync(std::string_view name) {
        return LoadAssetAsync(name, AssetTypeOf<T>());
    }
    template <class T>
    T* LoadAsset(std::string_view name) {
        return dynamic_cast<T*>(LoadAsset(name, AssetTypeOf<T>()));
    }

    bool Contains(std::string_view name) const;
    // Every entry path, as stored (scenes included).
    std::vector<std::string> GetAllAssetNames() const;
    // The entries that are scenes.
    std::vector<std::string> GetAllScenePaths() const;
    bool isStreamedSceneAssetBundle() const { return !GetAllScenePaths().empty(); }
    // True when the entry is a scene: `.gltf`/`.glb` in a folder named "Scenes".
    static bool IsScenePath(std::string_view entryPath);

    // Unloads the bundle (handles to it read null). With `unloadAllLoadedObjects`
    // every object loaded from it is destroyed too; otherwise they stay alive.
    // Loads still running finish with an error.
    void Unload(bool unloadAllLoadedObjects);

    const std::string& path() const { return path_; }
    uint64_t offset() const { return offset_; }

    AssetBundle(std::string path, uint64_t offset, std::shared_ptr<Content::Archive> archive);
    ~AssetBundle() override;

private:
    friend struct Content::BundleAccess;
    std::shared_ptr<AssetBundleRequest> StartLoad(std::string_view name, const AssetType& type);
    std::shared_ptr<Content::Job> StartEntryJob(int index);

    std::string path_;
    uint64_t offset_ = 0;
    std::shared_ptr<Content::Archive> archive_;
    std::vector<Ref<Object>> loaded_;                     // everything made from this bundle
    std::vector<Ref<Object>> byEntry_;                    // by entry index: its main object
    std::vector<std::shared_ptr<Content::Job>> inFlight_; // by entry index: its decoding job
};

namespace Content {
// Frame step 2 (before scene loads): finishes bundle and asset requests whose
// work is done and moves bundle scene loads along. Call once per frame.
void Pump();
// Drops queued work, waits for running work, unloads every bundle with its
// objects (engine shutdown, tests).
void Reset();
// Runs Pump in every frame's step 2 and Reset at engine shutdown. Call after
// Engine::Runtime::Start (the engine forgets frame hooks when it stops).
void Install();
} // namespace Content

} // namespace Engine

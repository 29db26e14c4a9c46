#pragma once
// A loadable asset: one engine object loaded out of the story's bundles by
// asset path (or its short alias) and engine type. Assets are cached by real
// path and shared between requests; unused ones are unloaded by a sweep a
// frame or more after their last release.
#include "assets/CallbackList.h"
#include "assets/Loadable.h"
#include "engine/content/AssetKinds.h"
#include "engine/core/Object.h"

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace VEngine {

class Asset : public Loadable {
public:
    using Callback = CallbackList<Asset>::Callback;

    CallbackList<Asset> completed;     // callers add to it
    Engine::Ref<Engine::Object> asset; // the loaded engine object; null until loaded
    Engine::AssetType type;

    const char* TypeName() const override { return "Asset"; }
    // The loaded object when it is a T, else null.
    template <class T>
    T* Get() const {
        return dynamic_cast<T*>(asset.Get());
    }

    // Null (and the error "FileNotFoundException <path>") when no manifest has the path.
    static std::shared_ptr<Asset> LoadAsync(const std::string& path, const Engine::AssetType& type,
                                            Callback completed = {});
    // The same, finished before it returns.
    static std::shared_ptr<Asset> Load(const std::string& path, const Engine::AssetType& type);
    template <class T>
    static std::shared_ptr<Asset> LoadAsync(const std::string& path, Callback completed = {}) {
        return LoadAsync(path, Engine::AssetTypeOf<T>(), std::move(completed));
    }
    template <class T>
    static std::shared_ptr<Asset> Load(const std::string& path) {
        return Load(path, Engine::AssetTypeOf<T>());
    }
    static std::shared_ptr<Asset> LoadInternal(std::string path, const Engine::AssetType& type,
                                               bool mustCompleteOnNextFrame, Callback completed);

    // The unused sweep (once per frame, from Loadable::UpdateAll).
    static void UpdateAssets();

    static inline std::unordered_map<std::string, std::shared_ptr<Asset>> Cache; // real path → asset
    static inline std::vector<std::shared_ptr<Asset>> Unused;

protected:
    void OnComplete() override;
    void OnUnused() override;
};

} // namespace VEngine

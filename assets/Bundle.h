#pragma once
// A loaded asset bundle, cached by its file name (nameWithAppendHash). At
// most one engine bundle per bundle name is loaded at a time.
#include "assets/Loadable.h"
#include "assets/ManifestBundle.h"
#include "engine/content/AssetBundle.h"

#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace VEngine {

class Bundle : public Loadable {
public:
    ManifestBundlePtr info;
    Engine::Ref<Engine::AssetBundle> assetBundle;

    const char* TypeName() const override { return "Bundle"; }

    // Cached or new; one more reference. A missing `info` throws std::invalid_argument.
    static std::shared_ptr<Bundle> LoadInternal(const ManifestBundlePtr& info, bool mustCompleteOnNextFrame);
    // The unused sweep (once per frame, from Loadable::UpdateAll).
    static void UpdateBundles();

    // An extension point nothing here sets: a bundle it returns is used as is.
    static inline std::function<std::shared_ptr<Bundle>(const ManifestBundlePtr&)> customBundleCreator;
    static inline std::unordered_map<std::string, std::shared_ptr<Bundle>> Cache; // file name → bundle
    static inline std::vector<std::shared_ptr<Bundle>> Unused;
    // Every engine bundle currently loaded, by bundle name.
    static inline std::unordered_map<std::string, Engine::Ref<Engine::AssetBundle>> AssetBundles;

protected:
    void OnLoaded(Engine::AssetBundle* bundle);
    void OnUnload() override;
    void OnUnused() override;
};

} // namespace VEngine

#pragma once
// Reads one manifest (built-in from the application package, or downloaded
// from the download folder) in the frame the Updater first reaches it.
// Not cached: every request makes a new one.
#include "assets/Loadable.h"
#include "assets/Manifest.h"

#include <memory>
#include <string>
#include <vector>

namespace VEngine {

class ManifestAsset : public Loadable {
public:
    bool builtin = false;
    std::shared_ptr<Manifest> asset; // the manifest being read
    std::string name;

    const char* TypeName() const override { return "ManifestAsset"; }

    static std::shared_ptr<ManifestAsset> Create(const std::string& name, bool builtin);
    static std::shared_ptr<ManifestAsset> LoadAsync(const std::string& name, bool builtin);
    // Registers the manifest it read.
    virtual void Override();
    // The unused sweep (once per frame, from Loadable::UpdateAll).
    static void UpdateManifestAssets();

    static inline std::vector<std::shared_ptr<ManifestAsset>> Unused;

protected:
    void OnUpdate() override;
    void OnLoad() override;
    void OnComplete() override;
    void OnUnused() override;
};

} // namespace VEngine

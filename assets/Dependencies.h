#pragma once
// The bundles one asset or scene needs: its main bundle first, then the
// bundles it depends on in manifest order. Owned by its asset or scene.
#include "assets/Bundle.h"

#include <memory>
#include <vector>

namespace VEngine {

class Dependencies final : public Loadable {
public:
    std::vector<std::shared_ptr<Bundle>> bundles;
    std::shared_ptr<Bundle> mainBundle;

    // The main bundle's engine bundle, or null.
    Engine::AssetBundle* assetBundle() const { return mainBundle ? mainBundle->assetBundle.Get() : nullptr; }

    const char* TypeName() const override { return "Dependencies"; }
    void LoadImmediate() override;

protected:
    void OnUpdate() override;
    void OnLoad() override;
    void OnUnload() override;
};

} // namespace VEngine

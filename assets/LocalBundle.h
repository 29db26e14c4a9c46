#pragma once
// A bundle read in place from a local file, starting at the manifest's offset.
#include "assets/Bundle.h"

namespace VEngine {

class LocalBundle final : public Bundle {
public:
    std::shared_ptr<Engine::AssetBundleCreateRequest> request;

    const char* TypeName() const override { return "LocalBundle"; }
    void LoadImmediate() override;

protected:
    void OnUpdate() override;
    void OnLoad() override;
};

} // namespace VEngine

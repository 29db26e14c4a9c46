#pragma once
// A scene that lives in the story's bundles.
#include "assets/Dependencies.h"
#include "assets/Scene.h"

namespace VEngine {

class BundledScene final : public Scene {
public:
    std::shared_ptr<Dependencies> dependencies;

    // The registry's default scene factory: a BundledScene when a manifest has
    // the path, else a plain (built-in) Scene.
    static std::shared_ptr<Scene> Create(const std::string& assetPath, bool additive, bool activeOnLoad);

    const char* TypeName() const override { return "BundledScene"; }

protected:
    void OnUpdate() override;
    void OnLoad() override;
    void OnUnload() override;
};

} // namespace VEngine

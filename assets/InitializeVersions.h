#pragma once
// Registers the built-in manifest named after the story from the application
// package and fills the built-in table.
#include "assets/ManifestAsset.h"
#include "assets/Operation.h"

namespace VEngine {

class InitializeVersions final : public Operation {
public:
    std::shared_ptr<ManifestAsset> manifestAsset;

    const char* TypeName() const override { return "InitializeVersions"; }
    void Start() override;
    void Update() override;
};

} // namespace VEngine

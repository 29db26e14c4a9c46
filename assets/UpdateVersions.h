#pragma once
// Reads the downloaded manifest named CurStory from the download folder; the
// start sequence registers it with Override once it succeeded.
#include "assets/ManifestAsset.h"
#include "assets/Operation.h"

#include <string>

namespace VEngine {

class UpdateVersions final : public Operation {
public:
    std::shared_ptr<ManifestAsset> manifestAsset;

    // The decimal version of the manifest it read ("0" before).
    std::string version() const;

    const char* TypeName() const override { return "UpdateVersions"; }
    void Start() override;
    void Update() override;
    void Override();
    // Gives back the reference to the manifest loadable.
    void Dispose();
};

} // namespace VEngine

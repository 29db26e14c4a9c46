#pragma once
// One bundle file, named through the manifests, copied into the download
// folder unless a copy with the manifest's size and CRC-32 is already there.
#include "assets/CallbackList.h"
#include "assets/Loadable.h"
#include "assets/ManifestBundle.h"

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace Engine::Web {
class HttpRequest;
}

namespace VEngine {

class RawAsset final : public Loadable {
public:
    CallbackList<RawAsset> completed;
    ManifestBundlePtr info;
    std::string name;
    std::shared_ptr<Engine::Web::HttpRequest> request;
    std::string savePath;

    const char* TypeName() const override { return "RawAsset"; }

    static std::shared_ptr<RawAsset> LoadAsync(const std::string& filename);
    // The unused sweep (once per frame, from Loadable::UpdateAll).
    static void UpdateRawAssets();

    static inline std::unordered_map<std::string, std::shared_ptr<RawAsset>> Cache;
    static inline std::vector<std::shared_ptr<RawAsset>> Unused;

protected:
    void OnUpdate() override;
    void OnLoad() override;
    void OnUnload() override;
    void OnComplete() override;
    void OnUnused() override;

private:
    void Check();
    void Wait();
};

} // namespace VEngine

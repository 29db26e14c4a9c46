#pragma once
// Loads an object template as an asset and makes a scene object from it; the
// sweep takes the operation away once its scene object is gone.
#include "assets/Asset.h"
#include "assets/Operation.h"
#include "engine/core/GameObject.h"

#include <memory>
#include <string>
#include <vector>

namespace VEngine {

class InstantiateObject final : public Operation {
public:
    std::shared_ptr<Asset> asset;
    std::string path;
    Engine::Ref<Engine::GameObject> result;

    static std::shared_ptr<InstantiateObject> InstantiateAsync(const std::string& assetPath);
    // Not done: finishes with "User Cancelled". Done: destroys the object and
    // gives the template asset back.
    void Destroy();

    const char* TypeName() const override { return "InstantiateObject"; }
    void Start() override;
    void Update() override;

    // The sweep after the operations (once per frame).
    static void UpdateObjects();
    static inline std::vector<std::shared_ptr<InstantiateObject>> AllObjects;
};

} // namespace VEngine

#pragma once
// Small rigs and hand-made keyframes for the animation tests, on the
// frame-stepping harness with the animation step installed.
#include "engine/anim/Anim.h"
#include "engine/content/AssetKinds.h"
#include "engine/core/GameObject.h"
#include "support/EngineFixture.h"

#include <algorithm>
#include <cmath>

namespace Parlor::Testing {

using Channel = Engine::ModelAnimation::Channel;

inline Engine::ModelAnimation* MakeAnimation(const std::string& name, std::vector<Channel> channels) {
    auto* a = Engine::ObjectTable::Adopt(std::make_unique<Engine::ModelAnimation>(name));
    for (auto& c : channels)
        if (!c.times.empty()) a->length = std::max(a->length, c.times.back());
    a->channels = std::move(channels);
    return a;
}

// "Arm" moves along x from 0 to `to` over `seconds`.
inline Channel Slide(float to, float seconds, const std::string& path = "Arm") {
    return {path, "translation", "LINEAR", {0, seconds}, {0, 0, 0, to, 0, 0}};
}

inline bool Near(const Engine::Vector3& a, const Engine::Vector3& b, float eps = 1e-4f) {
    return glm::length(a - b) < eps;
}

// A model root "Rig" with "Arm" and "Arm/Hand", its animations on the root
// the way the content layer attaches them.
class AnimFixture : public EngineFixture {
protected:
    AnimFixture() { delta = 0.25; } // exact in binary: frame times add up exactly
    void SetUp() override {
        EngineFixture::SetUp();
        Engine::Anim::Install();
    }
    Engine::GameObject* MakeRig(std::vector<Engine::ModelAnimation*> clips, bool asTemplate = false) {
        using Engine::GameObject;
        GameObject* root = asTemplate ? GameObject::CreateTemplate("Rig") : GameObject::Create("Rig");
        GameObject* arm = asTemplate ? GameObject::CreateTemplate("Arm") : GameObject::Create("Arm");
        arm->transform()->SetParent(root->transform(), false);
        GameObject* hand = asTemplate ? GameObject::CreateTemplate("Hand") : GameObject::Create("Hand");
        hand->transform()->SetParent(arm->transform(), false);
        auto* anims = root->AddComponent<Engine::ModelAnimations>();
        for (auto* c : clips) anims->clips.emplace_back(c);
        return root;
    }
    static Engine::Transform* Arm(Engine::GameObject* rig) { return rig->transform()->Find("Arm"); }
};

} // namespace Parlor::Testing

#pragma once
// The scene presentation's fixture: the version-system fixture with a story
// packed by pack/ whose templates follow the role content contract, the
// module host driven by a behaviour each frame (as the launcher does), the
// resource, scene animation and camera modules made through it, and a main
// camera at the overview point looking along +z.
#include "assets/modules/ResourceManager.h"
#include "assets/versions/VersionsSupport.h"
#include "engine/content/AssetKinds.h"
#include "engine/render/Camera.h"
#include "engine/core/GameObject.h"
#include "engine/core/Random.h"
#include "framework/core/VGEngine.h"
#include "pack/GltfWriter.h"
#include "scene/CameraManager.h"
#include "scene/SceneAnimManager.h"

#include <gtest/gtest.h>

namespace SceneTest {

using Engine::GameObject;
using Engine::Transform;
using Engine::Vector3;
using Parlor::Pack::GltfWriter;
using VFramework::Core::VGEngine;
using VFramework::Resource::ResourceManager;
using VFramework::SceneAnim::CameraManager;
using VFramework::SceneAnim::CamFocusType;
using VFramework::SceneAnim::FollowRole;
using VFramework::SceneAnim::SceneAnimManager;

inline bool Near(const Vector3& a, const Vector3& b, float eps = 1e-4f) { return glm::length(a - b) < eps; }

// Ticks the module host in the frame tick, as the launcher does.
class Host final : public Engine::Behaviour {
public:
    void Update() override { VGEngine::Update(); }
};

// A character: root box (centre (0, 1, 0), size (1, 2, 0.5)), "Dummy" at
// height 1.5 looking along +z, the body child named like the template and
// skinned to "Hips", a plain "Prop" mesh, and an entrance clip of `enterSeconds`.
inline std::string CharacterGltf(const std::string& name, bool withDummy = true, float enterSeconds = 1.0f) {
    GltfWriter w;
    int skin = w.AddMaterial("Skin", {1, 0.8f, 0.6f, 1});
    int wood = w.AddMaterial("Wood", {0.5f, 0.3f, 0.1f, 1});
    if (withDummy) w.node(w.AddNode("Dummy")).translation = {0, 1.5f, 0};
    int hips = w.AddNode("Hips");
    w.node(hips).translation = {0, 1, 0};
    int body = w.AddNode(name);
    w.SetMesh(body, w.AddBoxMesh(name + "Body", {1, 2, 0.5f}, skin, {0, 1, 0}), hips);
    int prop = w.AddNode("Prop");
    w.SetMesh(prop, w.AddBoxMesh("Crate", {0.3f, 0.3f, 0.3f}, wood));
    w.AddTranslation("enter", hips, {0, 1, 0}, {0, 1, 0}, enterSeconds);
    w.rootExtras = {{"BoxCollider", {{"center", {0, 1, 0}}, {"size", {1, 2, 0.5}}}},
                    {"Animation", {{"clip", "enter"}}}};
    return w.ToJson();
}

// A template whose root has the named children (each placed at x = index).
inline std::string ChildrenGltf(const std::vector<std::string>& children) {
    GltfWriter w;
    for (size_t i = 0; i < children.size(); ++i) w.node(w.AddNode(children[i])).translation = {float(i), 0, 0};
    return w.ToJson();
}

inline Parlor::Pack::Source SceneStory() {
    Parlor::Pack::Source s;
    const std::string roles = "Assets/GameRes/Roles/";
    s.Add(roles + "Character/girl.gltf", CharacterGltf("girl"));
    s.Add(roles + "Character/boy.gltf", CharacterGltf("boy"));
    s.Add(roles + "Character/faceless.gltf", CharacterGltf("faceless", false));
    s.Add(roles + "RoleNames.gltf", ChildrenGltf({"101", "101_1", "101_2", "102", "102_2"}));
    s.Add(roles + "RoleState.gltf", ChildrenGltf({"1", "2", "3"}));
    s.Add(roles + "EmptyState.gltf", ChildrenGltf({"Icon"}));
    s.Add(roles + "RoleOffLine.gltf", ChildrenGltf({"Mark"}));
    s.Add(roles + "TipsVoice.gltf", ChildrenGltf({"Tip"}));
    return s;
}

class SceneFixture : public VersionsTest::VersionsFixture {
protected:
    void SetUp() override {
        VersionsFixture::SetUp();
        // Locations as the launcher makes them: the path below the root, without extension.
        VEngine::Versions::customLoadPath = [](const std::string& p) {
            std::string s = p;
            if (s.rfind(ResourceManager::LocationRoot, 0) == 0) s = s.substr(ResourceManager::LocationRoot.size());
            return s.substr(0, s.rfind('.'));
        };
        PackBuiltin(Story(), "Story", false);
        Configure("Story", false);
        ASSERT_TRUE(Initialize());
        GameObject* hostObject = GameObject::Create("Host");
        VGEngine::Initialize(hostObject->AddComponent<Host>(), nullptr);
        resources = VGEngine::CreateModule<ResourceManager>(0);
        scene = VGEngine::CreateModule<SceneAnimManager>(0);
        cameras = VGEngine::CreateModule<CameraManager>(0);
        GameObject* cameraObject = GameObject::Create("Main Camera");
        cameraObject->AddComponent<Engine::Render::Camera>();
        camera = cameraObject->transform();
        camera->SetPosition({0, 2, -4});
        Engine::Random::InitState(7);
    }
    void TearDown() override {
        if (resources) resources->UnloadUnusedAssets();
        CameraManager::FocusTG = nullptr;
        SceneAnimManager::lastType = CamFocusType::None;
        VersionsFixture::TearDown();
        VGEngine::ResetForTests();
    }

    virtual Parlor::Pack::Source Story() const { return SceneStory(); }

    // A role made through the manager (hidden, as CreateRoles leaves it).
    FollowRole* Role(const std::string& id, const std::string& model = "girl", Vector3 at = {0, 0, 0},
                     VFramework::SceneAnim::RoleCallback act = {}) {
        auto role = scene->CreateRoles(id, model, at.x, at.y, at.z, std::move(act));
        return role.get();
    }
    // The own material of the renderer on the model's child `child`.
    static Engine::Material* MaterialOf(FollowRole* role, const std::string& child) {
        Transform* t = role->gameObj()->transform()->Find(child);
        auto* r = t ? t->gameObject()->GetComponent<Engine::Renderer>() : nullptr;
        return r && !r->materials.empty() ? r->materials[0].Get() : nullptr;
    }
    // Frames until `done` holds; the number of frames stepped, or -1.
    template <class F>
    int FramesUntil(F done, int maxFrames = 2000) {
        for (int i = 0; i <= maxFrames; ++i) {
            if (done()) return i;
            Step();
        }
        return -1;
    }

    ResourceManager* resources = nullptr;
    SceneAnimManager* scene = nullptr;
    CameraManager* cameras = nullptr;
    Transform* camera = nullptr;
};

} // namespace SceneTest

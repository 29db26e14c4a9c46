// The demo story's generated content: the same bytes on every run, and
// templates that the role presenter, the camera and the capture services
// can use as they are, loaded through the real content layer.
#include "demo/generator/Generator.h"
#include "scene/SceneTestSupport.h"

#include "assets/modules/SceneManager.h"
#include "engine/core/Physics.h"
#include "engine/render/Camera.h"
#include "engine/render/Device.h"
#include "engine/render/Graphics.h"
#include "engine/render/Shader.h"

#include <fstream>

namespace {

namespace fs = std::filesystem;
using Parlor::Demo::Roles;
using Parlor::Demo::TemplateOf;

// Maps each regular file's path below root, with forward slashes, to its whole content. Paths are
// relative, so trees in different folders compare directly. Folders get no entry of their own, so
// an empty folder does not show up in the map.
std::map<std::string, std::string> ReadTree(const fs::path& root) {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file()) {
            std::ifstream in(e.path(), std::ios::binary);
            // The stream is opened in binary mode and copied through buffer iterators, so line
            // ends and whitespace in text and audio files are kept as they are.
            files[fs::relative(e.path(), root).generic_string()] = {std::istreambuf_iterator<char>(in), {}};
        }
    return files;
}

// Hands back the folder it was given, so that a call can sit inside another expression. An
// exception from Generate passes straight through to the caller.
fs::path GenerateInto(const fs::path& out) {
    Parlor::Demo::Generate({out, PARLOR_DEMO_STORY});
    return out;
}

TEST(DemoGenerator, TwoRunsWriteTheSameBytesWithTheScriptsBesideTheAssets) {
    Parlor::Testing::TempDir temp;
    auto a = ReadTree(GenerateInto(temp / "a"));
    auto b = ReadTree(GenerateInto(temp / "b"));
    // Equal counts, together with every path of the first run being found in the second, mean that
    // both runs wrote the same set of paths.
    ASSERT_EQ(a.size(), b.size());
    for (const auto& [path, bytes] : a) {
        // This has to come before b[path] below: indexing a std::map with a missing key would
        // insert an empty entry and hide the missing file behind a content mismatch.
        ASSERT_TRUE(b.count(path)) << path;
        // Compared inside EXPECT_TRUE rather than with EXPECT_EQ, so a mismatch prints the path
        // and not two whole binary files.
        EXPECT_TRUE(b[path] == bytes) << path << " differs between runs";
    }
    for (const char* path : {"Assets/GameRes/MainModules/LuaSrc/Game/Stage.lua.txt", "Assets/GameRes/Scenes/Room.gltf",
                             "Assets/GameRes/Scenes/Dissolve.shader.json", "Assets/GameRes/Audio/Music/Theme.wav",
                             "Assets/GameRes/Audio/Ambient/Hearth.wav", "Assets/GameRes/Audio/Voice/welcome_zh.wav",
                             "Assets/GameRes/Audio/Sound/knock.wav"})
        EXPECT_TRUE(a.count(path)) << path;
    EXPECT_FALSE(a.count(".generator-scratch/welcome_en.wav")) << "the tools' scratch files are removed";
}

TEST(DemoGenerator, AnOutputFolderThatCannotBeMadeIsAClearError) {
    Parlor::Testing::TempDir temp;
    // A regular file stands where a parent folder is needed, so "file/story" cannot be created.
    // The unnamed stream is closed at the end of this statement, before Generate runs.
    std::ofstream(temp / "file") << "x";
    try {
        Parlor::Demo::Generate({temp / "file" / "story", PARLOR_DEMO_STORY});
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("output folder"), std::string::npos) << e.what();
    }
}

TEST(DemoGenerator, AMissingToolIsNamedAndNothingIsWritten) {
    Parlor::Testing::TempDir temp;
    // Copied into a string because the pointer from getenv may stop being valid once setenv
    // changes the variable.
    std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
    // PATH now names only a folder that was never created, so a lookup by bare program name finds
    // nothing there.
    setenv("PATH", (temp / "no-tools").c_str(), 1);
    std::string error;
    try {
        Parlor::Demo::Generate({temp / "story", PARLOR_DEMO_STORY});
    } catch (const std::runtime_error& e) {
        // The text is kept and checked later, so that PATH is put back before any expectation
        // runs. PATH belongs to the whole process, and later tests start tools too.
        error = e.what();
    }
    setenv("PATH", path.c_str(), 1);
    EXPECT_NE(error.find("espeak-ng is not installed"), std::string::npos) << error;
    // fs::is_empty throws for a path that does not exist, so this expects the output folder itself
    // to be there, with nothing in it.
    EXPECT_TRUE(fs::is_empty(temp / "story")) << "no half-written story";
}

// The generated story packed built in, as scripts/demo packs it.
class DemoContent : public SceneTest::SceneFixture {
protected:
    // Generates the story anew on each call, in a folder under the fixture's temp, and hands that
    // folder over as the pack source.
    Parlor::Pack::Source Story() const override {
        return Parlor::Pack::Source::FromFolder(GenerateInto(temp / "demo-story"));
    }
    // Finds the body by its name below the role's root; in these tests that name is the template's
    // name. A missing child gives null, so callers assert on the result before using it where the
    // body itself is under test.
    static Engine::SkinnedMeshRenderer* Skin(SceneTest::FollowRole* role, const std::string& name) {
        Engine::Transform* body = role->gameObj()->transform()->Find(name);
        return body ? body->gameObject()->GetComponent<Engine::SkinnedMeshRenderer>() : nullptr;
    }
};

// Goes through the whole Roles() table, so a role added there is held to the same limits: a
// collider taller than 1.5, nine bones, 2,000 to 10,000 triangles and an "enter" clip of 1.5 s.
TEST_F(DemoContent, EveryRoleTemplateHasColliderFocusMarkerSkinnedBodyAndEntranceClip) {
    for (const auto& r : Roles()) {
        SCOPED_TRACE(r.id);
        auto* role = Role(r.id, TemplateOf(r), {0, 0, 3});
        ASSERT_NE(role, nullptr);
        auto* box = role->gameObj()->GetComponent<Engine::BoxCollider>();
        ASSERT_NE(box, nullptr);
        EXPECT_GT(box->size.y, 1.5f);
        ASSERT_NE(role->focusTF(), nullptr);
        EXPECT_TRUE(SceneTest::Near(role->focusTF()->forward(), {0, 0, 1})) << "the camera looks along +z at it";
        auto* skin = Skin(role, TemplateOf(r));
        ASSERT_NE(skin, nullptr);
        EXPECT_EQ(skin->bones.size(), 9u);
        // Three indices make one triangle, so the accepted range is 6,000 to 30,000 indices.
        size_t triangles = skin->sharedMesh->indices.size() / 3;
        EXPECT_GE(triangles, 2000u);
        EXPECT_LE(triangles, 10000u);
        EXPECT_EQ(skin->materials[0]->shader(), "Standard");
        auto* anim = role->gameObj()->GetComponent<Engine::Animation>();
        ASSERT_NE(anim, nullptr);
        EXPECT_NEAR(anim->GetClipLength("enter"), 1.5f, 1e-3f);
    }
}

TEST_F(DemoContent, TheEntranceMovesBonesAndEndsInTheRestPose) {
    auto* role = Role("105", "Role105", {0, 0, 3});
    Engine::Transform* arm = role->gameObj()->transform()->Find("Hips/Spine/ArmR");
    ASSERT_NE(arm, nullptr);
    // Taken before EnterScene, while the arm has not been animated yet; both checks below measure
    // against this rotation.
    Engine::Quaternion rest = arm->localRotation();
    role->EnterScene();
    Step(20); // 0.4 s: the wave is up
    // The dot product of two unit quaternions is the cosine of half the angle between them. Below
    // 0.5 the half angle is over 60 degrees, so the arm has turned more than 120 degrees. The
    // absolute value is needed because q and -q are the same rotation.
    EXPECT_LT(std::fabs(glm::dot(arm->localRotation(), rest)), 0.5f) << "the right arm is raised";
    // 20 steps took 0.4 s, so a step is 0.02 s; 90 steps in all come to 1.8 s, beyond the clip's
    // 1.5 s.
    Step(70); // past 1.5 s
    // Above 0.999 the half angle is under about 2.6 degrees, so the arm is within roughly 5
    // degrees of where it began.
    EXPECT_GT(std::fabs(glm::dot(arm->localRotation(), rest)), 0.999f);
}

TEST_F(DemoContent, NamePlatesAndMarksHaveAChildForEveryIdShowTypeAndState) {
    for (const auto& r : Roles()) {
        auto* role = Role(r.id, TemplateOf(r));
        for (int type = 0; type <= 2; ++type) {
            // Type 0 uses the bare id and the others add a suffix: role 105 needs children named
            // "105", "105_1" and "105_2".
            std::string shown = r.id + (type == 0 ? "" : "_" + std::to_string(type));
            SCOPED_TRACE(shown);
            Engine::GameObject* plate = role->AddRoleName(r.id, type);
            ASSERT_NE(plate, nullptr);
            Engine::Transform* child = plate->transform()->Find(shown);
            ASSERT_NE(child, nullptr);
            EXPECT_TRUE(child->gameObject()->activeSelf());
            // Real glyph pixels: the picture has many shades, not a flat fill.
            auto* texture = child->gameObject()->GetComponent<Engine::Renderer>()->materials[0]->GetTexture("_MainTex");
            ASSERT_NE(texture, nullptr);
            std::set<uint32_t> shades;
            // Every second pixel in both directions is read, about a quarter of the picture, which
            // is plenty to tell drawn text from a flat fill.
            for (int y = 0; y < texture->height(); y += 2)
                for (int x = 0; x < texture->width(); x += 2) shades.insert(texture->GetPixel32(x, y));
            EXPECT_GT(shades.size(), 20u);
        }
    }
    auto* role = Role("101", "Role101");
    for (int state = 1; state <= 3; ++state) {
        role->SetRoleState(state);
        // The icon's child is named by the plain state number, "1" to "3", so the template must
        // keep these names.
        Engine::Transform* icon = role->roleStateObject()->transform()->Find(std::to_string(state));
        ASSERT_NE(icon, nullptr) << state;
        EXPECT_TRUE(icon->gameObject()->activeSelf());
    }
    role->SetOffLine(true);
    role->AddTipsVoice(true);
    ASSERT_NE(role->OffLineGO(), nullptr);
    ASSERT_NE(role->tipsVoiceObject(), nullptr);
    // Going offline shows on the body as well as through the offline object: the skin's material
    // must have _Desaturate at exactly 1.
    EXPECT_FLOAT_EQ(Skin(role, "Role101")->materials[0]->GetFloat("_Desaturate"), 1.0f);
}

TEST_F(DemoContent, TheRoomLoadsWithItsCameraLightsAndTransitionCloud) {
    Engine::Render::Start({Engine::Render::DeviceMode::Null, 32, 32}); // the camera, light and shape components
    VFramework::Scene::SceneManager scenes;
    auto room = scenes.ChangeMainScene("Scenes/Room");
    // The load only advances as frames are stepped, so its status is read after this has returned
    // true.
    ASSERT_TRUE(StepUntilDone(room));
    ASSERT_EQ(room->status, VEngine::LoadableStatus::SuccessToLoad) << room->error;
    Step();
    auto* cam = Engine::GameObject::Find("Main Camera");
    ASSERT_NE(cam, nullptr);
    EXPECT_NE(cam->GetComponent<Engine::Render::Camera>(), nullptr);
    EXPECT_EQ(Engine::FindObjectsOfType<Engine::Render::Light>().size(), 4u);
    auto* cloud = Engine::GameObject::Find("Effect_Scene_PuTongBen_ZhuanChang(Clone)");
    ASSERT_NE(cloud, nullptr);
    auto* renderer = cloud->GetComponent<Engine::MeshRenderer>();
    ASSERT_NE(renderer, nullptr);
    // Looked up by the name the material carries, so this fails if the material and the loaded
    // shader disagree on the name.
    Engine::Render::Shader* shader = Engine::Render::Shader::Find(renderer->materials[0]->shader());
    ASSERT_NE(shader, nullptr) << "the dissolve shader comes with the scene's bundle";
    EXPECT_EQ(shader->name(), "Demo/Dissolve");
    EXPECT_EQ(cloud->transform()->parent(), cam->transform()) << "the cloud travels with the camera";
}

} // namespace

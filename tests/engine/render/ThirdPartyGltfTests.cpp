// glTF files made by other tools (Debian's assimp-testmodels, re-encoded by
// gltfpack when it is installed): each loads and draws, or is refused with a
// message naming the file and the reason; never a crash.
#include "RenderFixture.h"

#include "engine/anim/Animation.h"
#include "engine/content/AssetBundle.h"
#include "engine/content/ContentFixture.h"
#include "engine/core/MorphWeights.h"

#include <algorithm>
#include <cstdlib>
#include <iostream>

using namespace Engine;
using namespace Engine::Render;
namespace fs = std::filesystem;
using Parlor::Testing::RenderFixture;
using Parlor::Testing::Rgba;

namespace {

const fs::path kModels = "/usr/share/assimp/models/glTF2";

bool IsGltf(const fs::path& p) { return p.extension() == ".gltf" || p.extension() == ".glb"; }

class ThirdParty : public RenderFixture {
protected:
    void SetUp() override {
        RenderFixture::SetUp();
        if (!fs::is_directory(kModels)) GTEST_SKIP() << kModels << " is missing: scripts/install-deps installs it";
        Content::Install();
    }

    // A bundle of every file below `dir`, under "Assets/" plus their path below it.
    AssetBundle* Bundle(const fs::path& dir, const std::string& name) {
        std::vector<Parlor::Testing::Entry> entries;
        for (const auto& f : fs::recursive_directory_iterator(dir))
            if (f.is_regular_file())
                entries.push_back(
                    {"Assets/" + fs::relative(f.path(), dir).generic_string(), Parlor::Testing::ReadFile(f.path())});
        auto path = temp / (name + ".zip");
        Parlor::Testing::WriteFile(path, Parlor::Testing::MakeZip(temp / "scratch", entries));
        return AssetBundle::LoadFromFile(path.string());
    }

    // Loads one model of a bundle, shows it for a frame, then removes it.
    // Returns "" when it loaded, else the error logged for it.
    std::string LoadAndDraw(AssetBundle* bundle, const std::string& asset) {
        size_t before = log.lines.size();
        auto* root = bundle->LoadAsset<GameObject>(asset);
        if (!root) {
            for (size_t i = before; i < log.lines.size(); ++i)
                if (log.lines[i].type == LogType::Error) return log.lines[i].message;
            return "no error was logged";
        }
        GameObject* shown = Instantiate(root);
        FrameAll();
        KeepPicture(asset.substr(asset.rfind('/') + 1) + ".png");
        DestroyImmediate(shown);
        return "";
    }

    // Frames every mesh on the scene (their world bounds) with the main camera, then draws.
    void FrameAll() {
        Vector3 lo(1e30f), hi(-1e30f);
        for (GameObject* go : GameObject::All(false)) {
            auto* filter = go->GetComponent<MeshFilter>();
            auto* skinned = go->GetComponent<SkinnedMeshRenderer>();
            Mesh* mesh = filter ? filter->mesh.Get() : skinned ? skinned->sharedMesh.Get() : nullptr;
            for (const auto& v : mesh ? mesh->vertices : std::vector<Vector3>()) {
                Vector3 w = go->transform()->TransformPoint(v);
                lo = glm::min(lo, w), hi = glm::max(hi, w);
            }
        }
        Camera* cam = Camera::main();
        if (cam && lo.x <= hi.x) {
            Vector3 size = hi - lo;
            cam->orthographicSize = std::max({size.y, size.x * H / W, 1e-3f}) * 0.6f;
            cam->transform()->SetPosition((lo + hi) * 0.5f - Vector3(0, 0, size.z + 10));
            cam->farClipPlane = size.z * 2 + 20;
        }
        RenderFixture::Frame();
    }

    // Loads the only model of `file`'s folder, framed by an orthographic camera.
    GameObject* Show(const fs::path& file, float size, Vector3 at = {0, 0, 0}) {
        AssetBundle* bundle = Bundle(file.parent_path(), file.stem().string());
        if (!bundle) return nullptr;
        auto* root = bundle->LoadAsset<GameObject>("Assets/" + file.filename().string());
        if (!root) return nullptr;
        Camera* cam = MakeCamera({0.2f, 0.2f, 0.3f, 1});
        cam->orthographicSize = size;
        cam->transform()->SetPosition(at + Vector3(0, 0, -10));
        return Instantiate(root);
    }

    // Re-encodes `in` with gltfpack (quantised attributes) when it is installed.
    static bool Pack(const fs::path& in, const fs::path& out, const std::string& flags = "") {
        if (!fs::exists("/usr/bin/gltfpack")) return false;
        fs::create_directories(out.parent_path());
        std::string command =
            "/usr/bin/gltfpack " + flags + " -i '" + in.string() + "' -o '" + out.string() + "' >/dev/null 2>&1";
        return std::system(command.c_str()) == 0 && fs::exists(out);
    }

    // Pixels whose channels differ by more than `tolerance` between two pictures.
    static int Differing(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int tolerance) {
        int n = 0;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) n += !PixelOf(a, x, y).Near(PixelOf(b, x, y), tolerance);
        return n;
    }

    // The pixels' mean colour in a square of radius r around (x, y).
    Rgba Mean(int x, int y, int r) const {
        int s[3] = {}, n = 0;
        for (int j = y - r; j <= y + r; ++j)
            for (int i = x - r; i <= x + r; ++i, ++n) {
                Rgba c = At(i, j);
                s[0] += c.r, s[1] += c.g, s[2] += c.b;
            }
        return {s[0] / n, s[1] / n, s[2] / n, 255};
    }
};

// The files refused (broken on purpose, or made for an extension we lack),
// and what for; every other file loads.
struct Refusal {
    const char* file;
    const char* reason;
};
const Refusal kRefused[] = {
    {"draco/2CylinderEngine.gltf", "requires extensions that are not supported: KHR_draco_mesh_compression"},
    {"BoxTextured-glTF-techniqueWebGL/BoxTextured.gltf",
     "requires extensions that are not supported: KHR_technique_webgl"},
    {"MissingBin/BoxTextured.gltf", "BoxTextured0.bin"},
    {"SchemaFailures/sceneWrongType.gltf", "BoxTextured0.bin"}, // shipped without its buffer
    {"IndexOutOfRange/AllIndicesOutOfRange.gltf", "a mesh index points past the vertices"},
    {"IndexOutOfRange/IndexOutOfRange.gltf", "a mesh index points past the vertices"},
};

TEST_F(ThirdParty, EveryFileLoadsOrIsRefusedWithItsReason) {
    std::vector<fs::path> files;
    for (const auto& f : fs::recursive_directory_iterator(kModels))
        if (f.is_regular_file() && IsGltf(f.path())) files.push_back(fs::relative(f.path(), kModels));
    std::sort(files.begin(), files.end());
    ASSERT_GT(files.size(), 20u);
    MakeCamera();
    std::vector<std::string> loaded;
    for (const auto& file : files) {
        std::string name = file.generic_string();
        AssetBundle* bundle = Bundle(kModels / file.parent_path(), "model");
        ASSERT_NE(bundle, nullptr) << name;
        std::string asset = "Assets/" + file.filename().string();
        std::string error = LoadAndDraw(bundle, asset);
        bundle->Unload(true);
        auto refusal =
            std::find_if(std::begin(kRefused), std::end(kRefused), [&](const Refusal& r) { return name == r.file; });
        if (error.empty()) {
            loaded.push_back(name);
            EXPECT_EQ(refusal, std::end(kRefused)) << name << " loaded; it should be refused";
            continue;
        }
        std::cout << "refused " << name << ": " << error << "\n";
        EXPECT_NE(error.find(asset), std::string::npos) << "the message names the file: " << error;
        if (refusal == std::end(kRefused))
            ADD_FAILURE() << name << " should load: " << error;
        else
            EXPECT_NE(error.find(refusal->reason), std::string::npos) << name << ": " << error;
    }
    for (const auto& name : loaded) std::cout << "loaded " << name << "\n";
    EXPECT_EQ(loaded.size() + std::size(kRefused), files.size()) << "every refusal happened";
}

// gltfpack's encodings: quantised attributes (KHR_mesh_quantization: integer
// positions, normalised normals and coordinates, byte joints, strided views)
// load; meshopt compression is refused by name.
TEST_F(ThirdParty, ReencodedFilesLoadOrNameTheRequiredExtension) {
    if (!fs::exists("/usr/bin/gltfpack")) GTEST_SKIP() << "gltfpack is not installed";
    struct Case {
        const char* source;
        const char* flags;
        const char* out;
        const char* refusal; // "" loads
    } cases[] = {
        {"BoxTextured-glTF/BoxTextured.gltf", "", "box.glb", ""},
        {"BoxTextured-glTF/BoxTextured.gltf", "-c", "box_c.glb", "not supported: EXT_meshopt_compression"},
        {"simple_skin/simple_skin.gltf", "", "skin.gltf", ""},
        {"glTF-Sample-Models/AnimatedMorphCube-glTF/AnimatedMorphCube.gltf", "", "morph.glb", ""},
        {"2CylinderEngine-glTF-Binary/2CylinderEngine.glb", "-noq", "engine.glb", ""},
    };
    MakeCamera();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.out);
        fs::path dir = temp / "packed" / fs::path(c.out).stem();
        ASSERT_TRUE(Pack(kModels / c.source, dir / c.out, c.flags));
        AssetBundle* bundle = Bundle(dir, "packed");
        ASSERT_NE(bundle, nullptr);
        std::string error = LoadAndDraw(bundle, std::string("Assets/") + c.out);
        bundle->Unload(true);
        if (*c.refusal)
            EXPECT_NE(error.find(c.refusal), std::string::npos) << error;
        else
            EXPECT_EQ(error, "");
    }
}

// The textured box from three encodings (separate files, embedded data URIs,
// a binary file with its picture in a buffer view) and re-encoded by gltfpack
// (positions as normalised shorts, strided buffer views, coordinates
// dequantised by KHR_texture_transform) shows the same picture: its texture's
// colours, unlit as there is no light.
TEST_F(ThirdParty, TexturedBoxShowsItsTextureInEveryEncoding) {
    std::vector<fs::path> files = {kModels / "BoxTextured-glTF-Embedded/BoxTextured.gltf",
                                   kModels / "BoxTextured-glTF-Binary/BoxTextured.glb",
                                   kModels / "BoxTextured-glTF/BoxTextured.gltf"};
    if (Pack(files[1], temp / "packed/BoxTextured.glb")) files.push_back(temp / "packed/BoxTextured.glb");
    std::vector<uint8_t> first;
    for (const auto& file : files) {
        SCOPED_TRACE(file);
        GameObject* box = Show(file, 1);
        ASSERT_NE(box, nullptr);
        box->transform()->SetEulerAngles({20, 30, 0});
        Frame();
        KeepPicture(file.parent_path().filename().string() + ".png");
        Rgba centre = Mean(32, 24, 1);
        EXPECT_FALSE(centre.Near({255, 0, 255, 255}, 40)) << "not the error shader";
        EXPECT_FALSE(centre.Near({51, 51, 77, 255}, 10)) << "not the background";
        if (first.empty()) first = pixels;
        // The separate-file sample samples mirrored and clamped where the
        // others repeat: its smaller mipmaps, and so its picture, differ.
        if (file == files[2])
            EXPECT_GT(Differing(pixels, first, 24), 40) << "its sampler is honoured";
        else
            EXPECT_LE(Differing(pixels, first, 24), 4) << "the picture of the first encoding";
        DestroyImmediate(box);
        DestroyImmediate(Camera::main()->gameObject());
    }
}

// The skinned strip (x -0.5..0.5, y 0..2 as its bind poses place it) bends
// at its upper joint as its animation plays; its foot, held by the lower
// joint alone, stays.
TEST_F(ThirdParty, AnimatedSkinMovesBetweenTwoTimes) {
    GameObject* strip = Show(kModels / "simple_skin/simple_skin.gltf", 1.5f, {0, 1, 0});
    ASSERT_NE(strip, nullptr);
    ASSERT_TRUE(strip->AddComponent<Engine::Animation>()->Play());
    Frame();
    KeepPicture("simple_skin_0.png");
    std::vector<uint8_t> start = pixels;
    EXPECT_TRUE(At(32, 36).Near({255, 255, 255, 255}, 10)) << "the upper half stands straight: " << At(32, 36);
    Step(int(1.0 / delta)); // one second in: the upper half leans
    Frame();
    KeepPicture("simple_skin_1.png");
    int upper = 0, foot = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            if (!At(x, y).Near(PixelOf(start, x, y), 8)) ++(y < 9 ? foot : upper);
    EXPECT_GT(upper, 100) << "the upper half moved";
    EXPECT_EQ(foot, 0) << "the foot stayed";
}

// The morphing cube's "weights" channel (targets with positions, normals
// and tangents) changes its shape as the animation plays.
TEST_F(ThirdParty, MorphAnimationChangesTheShape) {
    GameObject* cube = Show(kModels / "glTF-Sample-Models/AnimatedMorphCube-glTF/AnimatedMorphCube.gltf", 2);
    ASSERT_NE(cube, nullptr);
    cube->transform()->SetEulerAngles({30, 45, 0});
    GameObject::Create("Sun")->AddComponent<Light>()->transform()->SetEulerAngles({40, 30, 0});
    ASSERT_TRUE(cube->AddComponent<Engine::Animation>()->Play());
    Frame();
    KeepPicture("morph_0.png");
    std::vector<uint8_t> start = pixels;
    Step(int(1.0 / delta));
    Frame();
    KeepPicture("morph_1.png");
    auto* weights = cube->transform()->GetChild(0)->GetComponent<MorphWeights>();
    ASSERT_NE(weights, nullptr);
    EXPECT_GT(weights->weights.at(0) + weights->weights.at(1), 0.1f) << "the channel moved the weights";
    EXPECT_GT(Differing(pixels, start, 16), 40) << "and the picture";
}

// The same square as a triangle list, a strip and a fan, without indices and
// with them (unsigned int, short and byte): the same picture each time.
TEST_F(ThirdParty, StripsAndFansDrawAsTriangles) {
    const fs::path dir = kModels / "glTF-Asset-Generator/Mesh_PrimitiveMode";
    std::vector<uint8_t> first;
    for (const char* file : {"Mesh_PrimitiveMode_06.gltf", "Mesh_PrimitiveMode_04.gltf", "Mesh_PrimitiveMode_05.gltf",
                             "Mesh_PrimitiveMode_13.gltf", "Mesh_PrimitiveMode_11.gltf", "Mesh_PrimitiveMode_12.gltf",
                             "Mesh_PrimitiveMode_14.gltf", "Mesh_PrimitiveMode_15.gltf"}) {
        SCOPED_TRACE(file);
        GameObject* square = Show(dir / file, 1);
        ASSERT_NE(square, nullptr);
        Frame();
        KeepPicture(std::string(file) + ".png");
        EXPECT_TRUE(At(32, 24).Near({255, 255, 255, 255}, 10)) << "the default material, unlit: " << At(32, 24);
        if (first.empty()) first = pixels;
        EXPECT_EQ(Differing(pixels, first, 8), 0);
        DestroyImmediate(square);
        DestroyImmediate(Camera::main()->gameObject());
    }
}

// A triangle with blue vertex colours and no normals, written as glTF by
// another tool (assimp's exporter, from the package's PLY file), shows blue.
TEST_F(ThirdParty, VertexColoursOfAnExportedFileShow) {
    if (!fs::exists("/usr/bin/assimp")) GTEST_SKIP() << "assimp-utils is not installed";
    fs::path out = temp / "exported/triangle.gltf";
    fs::create_directories(out.parent_path());
    std::string command = "/usr/bin/assimp export /usr/share/assimp/models/PLY/float-color.ply '" + out.string() +
                          "' -f gltf2 >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
    GameObject* triangle = Show(out, 100, {100, 66.7f, 0}); // corners (0, 0), (100, 0), (200, 200)
    ASSERT_NE(triangle, nullptr);
    Frame();
    KeepPicture("vertex_colours.png");
    EXPECT_TRUE(At(32, 24).Near({0, 0, 255, 255}, 3)) << "the centroid: " << At(32, 24);
    EXPECT_TRUE(At(2, 45).Near({51, 51, 77, 255}, 3)) << "outside: the background";
}

// The file's perspective and orthographic cameras come with their settings;
// renamed "Main Camera", each looks from (0.5, 0.5, 3) back at the tilted
// square in front of it (white: the default material, unlit).
TEST_F(ThirdParty, CamerasOfTheFileSeeItsSquare) {
    GameObject* scene = Show(kModels / "cameras/Cameras.gltf", 1);
    ASSERT_NE(scene, nullptr);
    DestroyImmediate(Camera::main()->gameObject());
    std::vector<Camera*> cameras;
    for (GameObject* go : GameObject::All(false))
        if (auto* cam = go->GetComponent<Camera>()) cameras.push_back(cam);
    ASSERT_EQ(cameras.size(), 2u);
    std::sort(cameras.begin(), cameras.end(), [](Camera* a, Camera* b) { return !a->orthographic && b->orthographic; });
    EXPECT_NEAR(cameras[0]->fieldOfView, glm::degrees(0.7f), 1e-3);
    EXPECT_NEAR(cameras[0]->nearClipPlane, 0.01f, 1e-6);
    EXPECT_NEAR(cameras[0]->farClipPlane, 100, 1e-3);
    EXPECT_NEAR(cameras[1]->orthographicSize, 1, 1e-6);
    for (Camera* cam : cameras) {
        SCOPED_TRACE(cam->orthographic ? "orthographic" : "perspective");
        for (Camera* other : cameras) other->SetEnabled(other == cam);
        std::string name = cam->gameObject()->name();
        cam->gameObject()->SetName("Main Camera");
        ASSERT_EQ(Camera::main(), cam);
        Frame();
        KeepPicture(std::string(cam->orthographic ? "orthographic" : "perspective") + ".png");
        EXPECT_TRUE(At(32, 24).Near({255, 255, 255, 255}, 10)) << "the square: " << At(32, 24);
        EXPECT_FALSE(At(1, 1).Near({255, 255, 255, 255}, 10)) << "beside it: " << At(1, 1);
        cam->gameObject()->SetName(name);
    }
}

// Maps read the texture-coordinate set they name: this box's metal and
// roughness come from its second set.
TEST_F(ThirdParty, MapsReadTheCoordinateSetTheyName) {
    GameObject* box = Show(kModels / "BoxTexcoords-glTF/boxTexcoords.gltf", 1);
    ASSERT_NE(box, nullptr);
    auto* r = box->transform()->Find("Cube")->GetComponent<MeshRenderer>();
    ASSERT_NE(r, nullptr);
    Material* m = r->sharedMaterial();
    EXPECT_FLOAT_EQ(m->GetFloat("_MetallicGlossMapUV"), 1);
    EXPECT_FLOAT_EQ(m->GetFloat("_MainTexUV"), 0);
    EXPECT_EQ(r->GetComponent<MeshFilter>()->mesh->uv2.size(), 24u);
}

} // namespace

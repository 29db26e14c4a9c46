// Each asset kind decoded from a bundle: text, raw bytes, pictures, sounds,
// materials and glTF templates with components from node extras.
#include "ContentFixture.h"
#include "engine/core/GameObject.h"
#include "engine/core/Physics.h"

#include <glm/gtc/epsilon.hpp>

using namespace Engine;
using namespace Parlor::Testing;

namespace {

// Each test packs a few entries into a bundle through Open, loads them by path and compares the
// decoded object with the values that went in. Lossy formats get a tolerance or are checked by
// size and alpha alone. The glTF tests go further and follow a template through Instantiate and
// Unload, to separate what the bundle owns from what a copy keeps.
class Kinds : public ContentFixture {
protected:
    // Every call writes the same k.zip under temp, so a test that opens twice unloads its first
    // bundle before the second call. The result can be null and is asserted by the callers.
    AssetBundle* Open(const std::vector<Entry>& entries) { return AssetBundle::LoadFromFile(Bundle("k.zip", entries)); }
};

// The tolerance applies to each component on its own, not to the distance between the points.
bool Near(const Vector3& a, const Vector3& b) { return glm::all(glm::epsilonEqual(a, b, 1e-4f)); }

} // namespace

TEST_F(Kinds, ExtensionsChooseTheKind) {
    AssetBundle* b = Open({{"A/t.txt", "t"},
                           {"A/j.json", "{}"},
                           {"A/b.bytes", "b"},
                           {"A/m.lua.txt", "m"},
                           {"A/x.unknown", "raw\0x"},
                           {"A/noext", "n"}});
    ASSERT_NE(b, nullptr);
    // The raw flag says whether the entry should come back as a RawAsset, which is what unknown
    // and absent extensions give.
    struct Case {
        const char* path;
        bool raw;
        const char* name;
    } cases[] = {{"A/t.txt", false, "t"},         {"A/j.json", false, "j"},   {"A/b.bytes", false, "b"},
                 {"A/m.lua.txt", false, "m.lua"}, {"A/x.unknown", true, "x"}, {"A/noext", true, "noext"}};
    for (auto& c : cases) {
        SCOPED_TRACE(c.path);
        auto* text = b->LoadAsset<TextAsset>(c.path);
        ASSERT_NE(text, nullptr) << "raw bytes answer a text request too";
        // Raw assets are a kind of TextAsset, so the typed load succeeds for every row and only
        // the cast tells the two apart.
        EXPECT_EQ(dynamic_cast<RawAsset*>(text) != nullptr, c.raw);
        EXPECT_EQ(text->name(), c.name);
    }
    AssetType type;
    // A type looked up by name goes through the untyped overload. The relation runs one way: raw
    // bytes answer a text request, but A/t.txt does not answer a RawAsset request.
    ASSERT_TRUE(AssetType::FromName("RawAsset", type));
    EXPECT_EQ(b->LoadAsset("A/t.txt", type), nullptr);
    EXPECT_NE(b->LoadAsset("A/x.unknown", type), nullptr);
    EXPECT_FALSE(AssetType::FromName("Nope", type));
}

TEST_F(Kinds, PicturesDecodeToRgbaPixels) {
    // Colours are packed as 0xRRGGBBAA and listed row by row. The first one is half transparent,
    // so multiplying colour by alpha would show up as a red of about 0x80 instead of 0xff.
    AssetBundle* b = Open(
        {{"A/p.png", MakePng(2, 2, {0xff000080, 0x00ff00ff, 0x0000ffff, 0xffffffff})}, {"A/q.jpg", MakeJpg(8, 4)}});
    ASSERT_NE(b, nullptr);
    auto* png = b->LoadAsset<Texture2D>("A/p.png");
    ASSERT_NE(png, nullptr);
    EXPECT_EQ(png->width(), 2);
    EXPECT_EQ(png->height(), 2);
    // 2 * 2 pixels of 4 bytes each make 16.
    EXPECT_EQ(png->pixels().size(), 16u);
    EXPECT_EQ(png->GetPixel32(0, 0), 0xff000080u) << "rows start at the top of the picture";
    EXPECT_EQ(png->GetPixel32(1, 0), 0x00ff00ffu);
    // Column 0 of row 1 is the third colour in the list, at index 1 * 2 + 0 = 2.
    EXPECT_EQ(png->GetPixel32(0, 1), 0x0000ffffu);
    auto* jpg = b->LoadAsset<Texture2D>("A/q.jpg");
    ASSERT_NE(jpg, nullptr);
    EXPECT_EQ(jpg->width(), 8);
    EXPECT_EQ(jpg->height(), 4);
    // The low byte is alpha. JPEG carries none, so the decoder has to fill in 0xff, and the lossy
    // colours are not compared.
    EXPECT_EQ(jpg->GetPixel32(3, 3) & 0xff, 0xffu) << "opaque";
}

TEST_F(Kinds, SoundsDecodeToFloatPcm) {
    // A 16-bit sample is accurate to about 0.00003, well within 1e-3. Vorbis is lossy and gets a
    // far wider margin.
    struct Case {
        const char* path;
        int format;
        double tolerance;
    } cases[] = {{"A/s.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1e-3},
                 {"A/s.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 1e-3},
                 {"A/s.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 0.1}};
    std::vector<Entry> entries;
    // Every sound has 2 channels at 8000 Hz and 4000 frames. The scratch path can be reused
    // because MakeSound deletes the file after reading it.
    for (auto& c : cases) entries.push_back({c.path, MakeSound(temp / "scratch", c.format, 2, 8000, 4000)});
    AssetBundle* b = Open(entries);
    ASSERT_NE(b, nullptr);
    for (auto& c : cases) {
        SCOPED_TRACE(c.path);
        ASSERT_FALSE(entries.front().bytes.empty());
        auto* clip = b->LoadAsset<AudioClip>(c.path);
        ASSERT_NE(clip, nullptr);
        EXPECT_EQ(clip->channels(), 2);
        EXPECT_EQ(clip->frequency(), 8000);
        // Samples are counted per channel, so this is 4000 and not 8000, and the length is 4000 /
        // 8000 = 0.5 seconds.
        EXPECT_EQ(clip->samples(), 4000);
        EXPECT_FLOAT_EQ(clip->length(), 0.5f);
        // The data is interleaved, so channel c of frame i is at 2 * i + c.
        EXPECT_NEAR(clip->data()[2 * 1000 + 0], 0.0, c.tolerance);  // frame 1000: 1000 % 50 = 0
        // 1025 % 50 = 25 gives 0.25, and channel 1 adds 0.1, which makes 0.35.
        EXPECT_NEAR(clip->data()[2 * 1025 + 1], 0.35, c.tolerance); // frame 1025, channel 1
    }
}

TEST_F(Kinds, MaterialsReadPropertiesAndFindTheirTextures) {
    // The texture reference a/WOOD.png differs in case from the entry A/wood.png and must still
    // find it. _Bad has a string where a colour needs an array, and _Missing names an entry that
    // is not in the bundle. Neither may stop the material from loading.
    AssetBundle* b = Open({{"A/Wood.mat.json", R"({"shader": "Unlit/Texture", "floats": {"_Alpha": 0.5},
                              "colors": {"_Color": [1, 0.5, 0], "_Tint": [0, 0, 1, 0.25], "_Bad": "x"},
                              "textures": {"_MainTex": "a/WOOD.png", "_Missing": "A/none.png"}})"},
                           {"A/wood.png", MakePng(1, 1, {0x804020ffu})}});
    ASSERT_NE(b, nullptr);
    auto* m = b->LoadAsset<Material>("A/Wood.mat.json");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->name(), "Wood");
    EXPECT_EQ(m->shader(), "Unlit/Texture");
    EXPECT_FLOAT_EQ(m->GetFloat("_Alpha"), 0.5f);
    EXPECT_EQ(m->GetColor("_Color"), Vector4(1, 0.5f, 0, 1)) << "three components: opaque";
    EXPECT_EQ(m->GetColor("_Tint"), Vector4(0, 0, 1, 0.25f));
    EXPECT_FALSE(m->HasProperty("_Bad"));
    Texture2D* tex = m->GetTexture("_MainTex");
    ASSERT_NE(tex, nullptr);
    // Equal pointers show that the material and a direct load share one texture.
    EXPECT_EQ(tex, b->LoadAsset<Texture2D>("A/wood.png")) << "the bundle's own texture object";
    EXPECT_EQ(m->GetTexture("_Missing"), nullptr);
    m->SetFloat("_Alpha", 1);
    EXPECT_FLOAT_EQ(m->GetFloat("_Alpha"), 1.0f);
}

TEST_F(Kinds, GltfTemplatesKeepHierarchyTransformsAndComponents) {
    for (bool binary : {false, true}) {
        SCOPED_TRACE(binary ? "glb" : "gltf");
        std::string path = binary ? "Assets/GameRes/Props/Chest.glb" : "Assets/GameRes/Props/Chest.gltf";
        AssetBundle* b = Open({{path, binary ? ModelGlb() : ModelJson("")}});
        ASSERT_NE(b, nullptr);
        // The log spans both rounds, so the count is taken before the load and compared as a
        // difference of one.
        int warnings = log.Count("Wobble");
        auto* root = b->LoadAsset<GameObject>(path);
        ASSERT_NE(root, nullptr);
        // The root is named after the file, and the model's own nodes hang below it.
        EXPECT_EQ(root->name(), "Chest");
        EXPECT_TRUE(root->isTemplate());
        EXPECT_FALSE(root->activeInHierarchy()) << "a template is hidden";
        EXPECT_EQ(GameObject::Find("Body"), nullptr) << "and outside every scene";
        EXPECT_EQ(log.Count("Wobble"), warnings + 1) << "unknown components are warned about";

        Transform* body = root->transform()->Find("Body");
        ASSERT_NE(body, nullptr);
        // Mirrored into the engine's left-handed space: z negated; the rotation
        // of +90 degrees about y becomes -90.
        EXPECT_TRUE(Near(body->localPosition(), {1, 2, -3}));
        // 270 and -90 degrees are the same rotation, so either form is accepted.
        EXPECT_TRUE(Near(body->localEulerAngles(), {0, 270, 0}) || Near(body->localEulerAngles(), {0, -90, 0}))
            << body->localEulerAngles().y;
        EXPECT_TRUE(Near(body->localScale(), {2, 2, 2}));
        Transform* door = root->transform()->Find("Body/Door");
        ASSERT_NE(door, nullptr);
        // glTF matrices are stored column by column, so the last four numbers 4, 5, 6, 1 hold the
        // translation, and z is then negated.
        EXPECT_TRUE(Near(door->localPosition(), {4, 5, -6})) << "from the node matrix";

        auto* box = body->GetComponent<BoxCollider>();
        ASSERT_NE(box, nullptr);
        // The collider comes from the node's extras. Its size is an extent and keeps its positive
        // z of 4.
        EXPECT_EQ(box->center, Vector3(0, 1, 0));
        EXPECT_EQ(box->size, Vector3(2, 3, 4));

        auto* filter = body->GetComponent<MeshFilter>();
        ASSERT_TRUE(filter && filter->mesh);
        const Mesh& mesh = *filter->mesh;
        ASSERT_EQ(mesh.vertices.size(), 3u);
        // The source vertex is (0, 1, 1). Negating z turns the triangle inside out, which is why
        // the index order below changes from 0 1 2 to 0 2 1.
        EXPECT_TRUE(Near(mesh.vertices[2], {0, 1, -1}));
        EXPECT_EQ(mesh.indices, (std::vector<uint32_t>{0, 2, 1})) << "winding reversed with the mirror";
        auto* renderer = body->GetComponent<MeshRenderer>();
        // The conditions are chained so that materials[0] is read only once the list is known to
        // hold one element.
        ASSERT_TRUE(renderer && renderer->materials.size() == 1 && renderer->materials[0]);
        EXPECT_EQ(renderer->materials[0]->name(), "Red");
        EXPECT_EQ(renderer->materials[0]->GetColor("_Color"), Vector4(1, 0, 0, 1));
        // Glossiness is the opposite of roughness: 1 - 0.25 = 0.75.
        EXPECT_FLOAT_EQ(renderer->materials[0]->GetFloat("_Glossiness"), 0.75f);

        auto* anims = root->GetComponent<ModelAnimations>();
        ASSERT_NE(anims, nullptr);
        ModelAnimation* enter = anims->Find("enter");
        ASSERT_NE(enter, nullptr);
        ASSERT_EQ(enter->channels.size(), 1u);
        // The channel targets node 1, which is turned into a path from the root, where the
        // animations component sits.
        EXPECT_EQ(enter->channels[0].targetPath, "Body/Door");
        // Keys are flattened to three floats each, and z is mirrored as in the positions: (0, 0,
        // 1) and (0, 0, 2) become -1 and -2.
        EXPECT_EQ(enter->channels[0].values, (std::vector<float>{0, 0, -1, 0, 0, -2}));
        EXPECT_FLOAT_EQ(enter->length, 1.0f);

        // Instantiate copies the template into the active scene.
        GameObject* copy = Instantiate(root);
        ASSERT_NE(copy, nullptr);
        EXPECT_TRUE(copy->activeInHierarchy());
        Transform* copyBody = copy->transform()->Find("Body");
        ASSERT_NE(copyBody, nullptr);
        EXPECT_NE(copyBody->GetComponent<BoxCollider>(), nullptr);
        EXPECT_EQ(copyBody->GetComponent<MeshFilter>()->mesh.Get(), &mesh) << "meshes are shared, not copied";
        EXPECT_NE(GameObject::Find("Body"), nullptr);

        // Both handles must be taken before Unload. After it, root and mesh refer to destroyed
        // objects, and only the handles can still be asked.
        Ref<GameObject> templ(root);
        Ref<Mesh> meshRef(&mesh);
        b->Unload(true);
        EXPECT_FALSE(templ);
        EXPECT_FALSE(meshRef);
        EXPECT_TRUE(copyBody->GetComponent<MeshFilter>()->mesh == nullptr) << "the copy's mesh handle reads null";
        // The copy belongs to the scene and outlives the bundle. Left in place, it would make the
        // search for Body succeed in the next round, where it must find nothing.
        DestroyImmediate(copy);
    }
}

TEST_F(Kinds, GltfExternalFilesResolveInsideTheBundleOnly) {
    std::string outside = (temp / "secret.bin").string();
    // The outside file exists and holds a valid buffer, so a refused load cannot be blamed on
    // missing or broken data.
    WriteFile(outside, ModelBuffer());
    // Paths are resolved from the model's folder, so from A/Models the first one leads to
    // A/Buffers/box.bin. Leak names the outside file by its full path. Climb goes up three levels
    // where two already reach the bundle's root.
    AssetBundle* b = Open({{"A/Models/Box.gltf", ModelJson("../Buffers/box.bin", false)},
                           {"A/Buffers/box.bin", ModelBuffer()},
                           {"A/Models/Leak.gltf", ModelJson(outside, false)},
                           {"A/Models/Climb.gltf", ModelJson("../../../secret.bin", false)}});
    ASSERT_NE(b, nullptr);
    EXPECT_NE(b->LoadAsset<GameObject>("A/Models/Box.gltf"), nullptr);
    for (const char* name : {"A/Models/Leak.gltf", "A/Models/Climb.gltf"}) {
        SCOPED_TRACE(name);
        auto req = b->LoadAssetAsync<GameObject>(name);
        EXPECT_EQ(req->WaitForCompletion(), nullptr) << "no file outside the bundle is read";
        EXPECT_FALSE(req->error.empty());
    }
}

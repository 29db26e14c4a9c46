// The room scene: a lit parlour with a table, chairs, shelves and a hearth,
// the main camera at the overview point with the scene-transition effect in
// front of it, and the dissolve shader that effect uses. Placement is written
// in engine coordinates (left-handed, z forward) and mirrored into glTF here.
#include "demo/generator/Parts.h"
#include "demo/generator/Shapes.h"

#include <nlohmann/json.hpp>

#include <cmath>

namespace Parlor::Demo {

namespace {

using nlohmann::json;
using Pack::GltfWriter;

Vec3 G(float x, float y, float z) { return {x, y, -z}; } // engine -> glTF

// The glTF rotation of engine Euler angles (degrees; z, then x, then y).
Pack::GltfWriter::Vec4 Rotation(float ex, float ey) {
    float rx = ex * 3.14159265f / 360, ry = ey * 3.14159265f / 360;
    // q = qy * qx in the engine; the mirror negates x and y.
    float x = std::cos(ry) * std::sin(rx), y = std::sin(ry) * std::cos(rx);
    float z = -std::sin(ry) * std::sin(rx), w = std::cos(ry) * std::cos(rx);
    return {-x, -y, z, w};
}

struct Room {
    GltfWriter w;
    std::map<std::string, int> materials;

    int Material(const std::string& name, Vec4 colour) {
        auto it = materials.find(name);
        if (it != materials.end()) return it->second;
        return materials[name] = w.AddMaterial(name, colour);
    }
    // A box of engine size at an engine centre.
    int Box(const std::string& name, Vec3 centre, Vec3 size, const std::string& material, Vec4 colour,
            int parent = -1) {
        int node = w.AddNode(name, parent);
        w.node(node).translation = G(centre[0], centre[1], centre[2]);
        w.SetMesh(node, w.AddBoxMesh(name, size, Material(material, colour)));
        return node;
    }
    int Light(const std::string& name, Vec3 at, json light, float ex = 0, float ey = 0) {
        int node = w.AddNode(name);
        w.node(node).translation = G(at[0], at[1], at[2]);
        w.node(node).rotation = Rotation(ex, ey);
        w.node(node).extras = {{"Light", std::move(light)}};
        return node;
    }
};

const Vec4 kWood{0.45f, 0.28f, 0.16f, 1}, kDarkWood{0.28f, 0.17f, 0.1f, 1}, kWall{0.78f, 0.7f, 0.6f, 1};

void Shell(Room& r) {
    r.Box("Floor", {0, -0.05f, 4}, {15, 0.1f, 18}, "Floorboards", {0.5f, 0.36f, 0.24f, 1});
    r.Box("Rug", {0, 0.01f, 3.4f}, {8, 0.02f, 3.2f}, "Rug", {0.55f, 0.12f, 0.14f, 1});
    r.Box("BackWall", {0, 3, 12.9f}, {15, 6, 0.2f}, "Wallpaper", kWall);
    r.Box("LeftWall", {-7.4f, 3, 4}, {0.2f, 6, 18}, "Wallpaper", kWall);
    r.Box("RightWall", {7.4f, 3, 4}, {0.2f, 6, 18}, "Wallpaper", kWall);
    r.Box("Ceiling", {0, 6.05f, 4}, {15, 0.1f, 18}, "Ceiling", {0.9f, 0.88f, 0.84f, 1});
    r.Box("Skirting", {0, 0.15f, 12.78f}, {15, 0.3f, 0.05f}, "DarkWood", kDarkWood);
    for (int i = -1; i <= 1; i += 2) {
        r.Box(i < 0 ? "WindowL" : "WindowR", {3.6f * float(i), 3, 12.78f}, {1.8f, 2.4f, 0.04f}, "Night",
              {0.12f, 0.18f, 0.35f, 1});
        r.Box(i < 0 ? "WindowFrameL" : "WindowFrameR", {3.6f * float(i), 3, 12.76f}, {0.1f, 2.4f, 0.06f}, "DarkWood",
              kDarkWood);
    }
    r.Box("Painting", {0, 3.4f, 12.76f}, {2.2f, 1.4f, 0.05f}, "Gilt", {0.8f, 0.62f, 0.2f, 1});
    r.Box("Canvas", {0, 3.4f, 12.72f}, {1.9f, 1.1f, 0.04f}, "Canvas", {0.2f, 0.35f, 0.3f, 1});
}

void Furniture(Room& r) {
    // The round of the evening gathers at a long table behind the guests.
    r.Box("TableTop", {0, 0.78f, 7}, {4.4f, 0.08f, 1.4f}, "Wood", kWood);
    for (float x : {-2.0f, 2.0f})
        for (float z : {6.45f, 7.55f}) r.Box("TableLeg", {x, 0.38f, z}, {0.1f, 0.76f, 0.1f}, "DarkWood", kDarkWood);
    for (int i = 0; i < 4; ++i) {
        float x = -1.5f + float(i);
        r.Box("ChairSeat", {x, 0.45f, 8.1f}, {0.5f, 0.06f, 0.5f}, "Wood", kWood);
        r.Box("ChairBack", {x, 0.85f, 8.33f}, {0.5f, 0.8f, 0.06f}, "DarkWood", kDarkWood);
    }
    r.Box("Candle", {-0.6f, 0.95f, 7}, {0.06f, 0.26f, 0.06f}, "Wax", {0.95f, 0.92f, 0.8f, 1});
    r.Box("Candle", {0.6f, 0.95f, 7}, {0.06f, 0.26f, 0.06f}, "Wax", {0.95f, 0.92f, 0.8f, 1});
    r.Box("Decanter", {0.1f, 0.92f, 6.9f}, {0.14f, 0.22f, 0.14f}, "Glass", {0.5f, 0.15f, 0.2f, 1});
    // Shelves of books on the left, the hearth on the right.
    r.Box("Bookshelf", {-5, 1.4f, 12.4f}, {2.6f, 2.8f, 0.6f}, "DarkWood", kDarkWood);
    const Vec4 spines[] = {
        {0.6f, 0.15f, 0.12f, 1}, {0.15f, 0.3f, 0.5f, 1}, {0.2f, 0.45f, 0.25f, 1}, {0.7f, 0.6f, 0.3f, 1}};
    for (int shelf = 0; shelf < 3; ++shelf)
        for (int b = 0; b < 10; ++b)
            r.Box("Book", {-6.1f + 0.24f * float(b), 0.55f + 0.85f * float(shelf), 12.05f}, {0.18f, 0.5f, 0.3f},
                  "Book" + std::to_string((b + shelf) % 4), spines[(b + shelf) % 4]);
    r.Box("Hearth", {5, 0.8f, 12.45f}, {2.4f, 1.6f, 0.5f}, "Stone", {0.55f, 0.53f, 0.5f, 1});
    r.Box("Firebox", {5, 0.55f, 12.18f}, {1.3f, 0.9f, 0.05f}, "Soot", {0.06f, 0.05f, 0.05f, 1});
    r.Box("Embers", {5, 0.25f, 12.1f}, {1.0f, 0.18f, 0.2f}, "Embers", {1.0f, 0.45f, 0.1f, 1});
    r.Box("Mantel", {5, 1.65f, 12.3f}, {2.8f, 0.12f, 0.8f}, "DarkWood", kDarkWood);
    r.Box("Clock", {-0.2f + 5, 1.95f, 12.3f}, {0.35f, 0.5f, 0.2f}, "Gilt", {0.8f, 0.62f, 0.2f, 1});
    r.Box("SideTable", {-5.5f, 0.4f, 5}, {0.8f, 0.8f, 0.8f}, "Wood", kWood);
    r.Box("Lampshade", {-5.5f, 1.2f, 5}, {0.5f, 0.4f, 0.5f}, "Shade", {0.95f, 0.85f, 0.55f, 1});
    r.Box("Armchair", {5.5f, 0.35f, 5}, {1.1f, 0.7f, 1.0f}, "Velvet", {0.3f, 0.12f, 0.3f, 1});
    r.Box("ArmchairBack", {5.5f, 0.95f, 5.45f}, {1.1f, 1.0f, 0.2f}, "Velvet", {0.3f, 0.12f, 0.3f, 1});
}

// Four lights (the Standard shader's limit): a cool key through the
// windows, the chandelier, the hearth and a soft fill from the camera's side.
void Lights(Room& r) {
    r.Light("Moonlight", {0, 5, 0}, {{"type", "directional"}, {"color", {0.85, 0.88, 1.0}}, {"intensity", 0.55}}, 50,
            20);
    r.Light("Chandelier", {0, 4.6f, 3.5f},
            {{"type", "point"}, {"color", {1.0, 0.85, 0.6}}, {"intensity", 1.5}, {"range", 11}});
    r.Light("HearthGlow", {5, 1.0f, 11.2f},
            {{"type", "point"}, {"color", {1.0, 0.5, 0.2}}, {"intensity", 1.6}, {"range", 5}});
    r.Light("Fill", {0, 2.6f, -3}, {{"type", "point"}, {"color", {0.9, 0.9, 1.0}}, {"intensity", 0.9}, {"range", 12}});
    r.Box("ChandelierBody", {0, 5.5f, 3.5f}, {0.6f, 0.5f, 0.6f}, "Gilt", {0.8f, 0.62f, 0.2f, 1});
}

// The overview camera and, just in front of it, the transition cloud that
// ChangeCloud dissolves in (0: clear, 100: covered).
void Camera(Room& r) {
    int cam = r.w.AddNode("Main Camera");
    r.w.node(cam).translation = G(0, 2, -4);
    r.w.node(cam).extras = {{"Camera",
                             {{"fieldOfView", 50},
                              {"nearClipPlane", 0.1},
                              {"farClipPlane", 60},
                              {"backgroundColor", {0.05, 0.05, 0.08, 1}}}}};
    int effect = r.w.AddNode("Effect_Scene_PuTongBen_ZhuanChang(Clone)", cam);
    r.w.node(effect).translation = G(0, 0, 0.3f);
    r.w.node(effect).scale = {0.8f, 0.5f, 1};
    r.w.node(effect).extras = {{"PrimitiveMesh",
                                {{"shape", "Quad"},
                                 {"shader", "Demo/Dissolve"},
                                 {"color", {0.93, 0.9, 1.0, 1}},
                                 {"floats", {{"_DissThreshold", 0}}}}}};
}

const char* kDissolve = R"({
  "name": "Demo/Dissolve",
  "queue": "Overlay",
  "properties": {"_DissThreshold": 0, "_Color": [1, 1, 1, 1]},
  "passes": [{
    "blend": ["SrcAlpha", "OneMinusSrcAlpha"], "zwrite": false, "ztest": "Always", "cull": "Off",
    "vertex": "in vec3 _Vertex;\nin vec2 _UV;\nuniform mat4 _ObjectToWorld;\nuniform mat4 _MatrixVP;\nout vec2 vUV;\nvoid main() { vUV = _UV; gl_Position = _MatrixVP * _ObjectToWorld * vec4(_Vertex, 1.0); }",
    "fragment": "in vec2 vUV;\nuniform vec4 _Color;\nuniform float _DissThreshold;\nout vec4 fragColor;\nfloat Hash(vec2 p) { return fract(sin(dot(p, vec2(127.1, 311.7))) * 43758.5453); }\nfloat Noise(vec2 p) { vec2 i = floor(p), f = fract(p); f = f * f * (3.0 - 2.0 * f);\n  return mix(mix(Hash(i), Hash(i + vec2(1, 0)), f.x), mix(Hash(i + vec2(0, 1)), Hash(i + vec2(1, 1)), f.x), f.y); }\nfloat Clouds(vec2 p) { float v = 0.0, a = 0.5; for (int k = 0; k < 5; ++k) { v += a * Noise(p); p *= 2.03; a *= 0.5; } return v; }\nvoid main() {\n  float n = Clouds(vUV * vec2(6.0, 3.5));\n  float t = _DissThreshold * 1.2;\n  float cover = smoothstep(n - 0.08, n + 0.08, t);\n  if (cover <= 0.001) discard;\n  float edge = smoothstep(0.0, 0.06, t - n);\n  vec3 rgb = mix(vec3(1.0, 0.92, 0.75), _Color.rgb * (0.85 + 0.3 * n), edge);\n  fragColor = vec4(rgb, cover * _Color.a);\n}"
  }]
})";

} // namespace

void AddRoom(Files& files) {
    Room r;
    Shell(r);
    Furniture(r);
    Lights(r);
    Camera(r);
    files[kRes + "Scenes/Room.gltf"] = r.w.ToJson();
    // Beside the scene, so the scene's bundle brings it along when it loads.
    files[kRes + "Scenes/Dissolve.shader.json"] = kDissolve;
}

} // namespace Parlor::Demo

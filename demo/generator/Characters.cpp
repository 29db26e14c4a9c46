// Character templates: a simple humanoid skinned to nine joints, one
// template per role so each wears its own colour, with the entrance clip.
#include "demo/generator/Generator.h"
#include "demo/generator/Parts.h"
#include "demo/generator/Shapes.h"

#include <cmath>

namespace Parlor::Demo {

namespace {

using Pack::GltfWriter;

// Joint indices in the skin's joint list.
enum Joint : uint16_t { Hips, Spine, Head, ArmL, ForearmL, ArmR, ForearmR, LegL, LegR, JointCount };

// Maps each Joint value to the index of its node in the glTF file.
struct Skeleton {
    int nodes[JointCount];
};

// Offsets are relative to the parent, so a parent must be added before its children. Body uses
// model coordinates instead, and the two must agree: ForearmL lies at x 0.24 + 0.02 = 0.26 and y
// 0.95 + 0.25 + 0.16 - 0.26 = 1.10, which is where the forearm tube begins.
Skeleton AddSkeleton(GltfWriter& w) {
    Skeleton s{};
    auto joint = [&](Joint j, const char* name, int parent, Vec3 at) {
        s.nodes[j] = w.AddNode(name, parent);
        w.node(s.nodes[j]).translation = at;
    };
    joint(Hips, "Hips", -1, {0, 0.95f, 0});
    joint(Spine, "Spine", s.nodes[Hips], {0, 0.25f, 0});
    joint(Head, "Head", s.nodes[Spine], {0, 0.28f, 0});
    joint(ArmL, "ArmL", s.nodes[Spine], {0.24f, 0.16f, 0});
    joint(ForearmL, "ForearmL", s.nodes[ArmL], {0.02f, -0.26f, 0});
    joint(ArmR, "ArmR", s.nodes[Spine], {-0.24f, 0.16f, 0});
    joint(ForearmR, "ForearmR", s.nodes[ArmR], {-0.02f, -0.26f, 0});
    joint(LegL, "LegL", s.nodes[Hips], {0.1f, -0.05f, 0});
    joint(LegR, "LegR", s.nodes[Hips], {-0.1f, -0.05f, 0});
    return s;
}

Vec4 Shade(const Rgba& c, float f) { return {c[0] * f, c[1] * f, c[2] * f, 1}; }

// The body in rest pose, facing +z (glTF), feet on y = 0, about 1.75 tall.
Mesh Body(const Role& role) {
    Mesh m;
    const Vec4 skin{0.93f, 0.76f, 0.62f, 1}, hair{0.22f, 0.14f, 0.09f, 1}, dark{0.08f, 0.07f, 0.07f, 1};
    const Vec4 cloth = Shade(role.colour, 1.0f), trousers = Shade(role.colour, 0.45f);
    // Side +1 is the left, at positive x, because the body faces +z.
    for (int side = -1; side <= 1; side += 2) {
        float x = 0.1f * float(side);
        auto leg = side > 0 ? LegL : LegR;
        Tube(m, {x, 0.08f, 0}, {x, 0.9f, 0}, 0.065f, 0.075f, 4, 16, {role.dress ? skin : trousers, leg});
        Ellipsoid(m, {x, 0.05f, 0.04f}, {0.07f, 0.05f, 0.12f}, 8, 12, {dark, leg});
        float ax = 0.24f * float(side);
        auto arm = side > 0 ? ArmL : ArmR, fore = side > 0 ? ForearmL : ForearmR;
        Tube(m, {ax, 1.37f, 0}, {ax + 0.02f * float(side), 1.1f, 0}, 0.055f, 0.048f, 3, 16, {cloth, arm});
        Tube(m, {ax + 0.02f * float(side), 1.1f, 0}, {ax + 0.03f * float(side), 0.87f, 0}, 0.045f, 0.038f, 3, 16,
             {role.dress ? skin : cloth, fore});
        Ellipsoid(m, {ax + 0.03f * float(side), 0.83f, 0}, {0.04f, 0.05f, 0.035f}, 8, 12, {skin, fore});
        Ellipsoid(m, {0.042f * float(side), 1.625f, 0.1f}, {0.016f, 0.016f, 0.01f}, 6, 10, {dark, Head});
    }
    // A dress is a cone moving with the hips over bare legs; without one, a trouser-coloured
    // ellipsoid closes the gap between the legs and the torso.
    if (role.dress)
        Tube(m, {0, 0.5f, 0}, {0, 1.02f, 0}, 0.3f, 0.16f, 4, 28, {cloth, Hips});
    else
        Ellipsoid(m, {0, 0.95f, 0}, {0.17f, 0.12f, 0.12f}, 10, 24, {trousers, Hips});
    Ellipsoid(m, {0, 1.2f, 0}, {0.2f, 0.25f, 0.13f}, 16, 24, {cloth, Spine});
    // The neck follows the head, whose joint at y 1.48 lies inside this tube, so a nod turns both
    // together.
    Tube(m, {0, 1.4f, 0}, {0, 1.52f, 0}, 0.05f, 0.048f, 2, 12, {skin, Head});
    Ellipsoid(m, {0, 1.6f, 0}, {0.11f, 0.13f, 0.115f}, 20, 28, {skin, Head});
    // The hair is wider than the head but set back: it reaches z 0.113 at the front, just behind
    // the head's 0.115.
    Ellipsoid(m, {0, 1.63f, -0.012f}, {0.122f, 0.13f, 0.125f}, 12, 28, {hair, Head}, role.dress ? 0.62f : 0.5f);
    return m;
}

// Gives x, y, z, w, the order glTF expects. The axis must have unit length, as nothing normalises
// it. An angle of -2.5 about z gives about {0, 0, -0.95, 0.32}.
std::vector<float> Quat(float ax, float ay, float az, float angle) {
    float s = std::sin(angle / 2);
    return {ax * s, ay * s, az * s, std::cos(angle / 2)};
}

// About 1.5 s: rise from a crouch, wave the right arm, nod; ends in the rest pose.
void AddEntrance(GltfWriter& w, const Skeleton& s) {
    // Three values per key time. They replace the joint's own translation instead of adding to it,
    // so the last height must equal the 0.95 set in AddSkeleton for the clip to end at rest.
    w.AddKeys("enter", s.nodes[Hips], "translation", {0, 0.45f, 0.75f, 1.5f},
              {0, 0.7f, 0, 0, 1.0f, 0, 0, 0.95f, 0, 0, 0.95f, 0});
    // The three rotation tracks share these times, so each angle list below needs exactly six
    // entries.
    std::vector<float> times{0, 0.35f, 0.6f, 0.85f, 1.1f, 1.5f};
    std::vector<float> arm, fore;
    // Negative turns about z swing the hanging right arm outward and up: at 2.5 its direction (0,
    // -1) becomes about (-0.60, 0.80).
    for (float a : {0.0f, 2.5f, 2.1f, 2.6f, 2.1f, 0.0f})
        for (float v : Quat(0, 0, 1, -a)) arm.push_back(v);
    // These add to the upper arm's turn: 2.1 + 0.9 = 3.0 and 2.6 + 0.3 = 2.9, so the forearm stays
    // nearly upright while the upper arm swings.
    for (float a : {0.0f, 0.4f, 0.9f, 0.3f, 0.9f, 0.0f})
        for (float v : Quat(0, 0, 1, -a)) fore.push_back(v);
    w.AddKeys("enter", s.nodes[ArmR], "rotation", times, arm);
    w.AddKeys("enter", s.nodes[ForearmR], "rotation", times, fore);
    std::vector<float> nod;
    // Positive angles tip the face down, so the head starts slightly raised and nods at 0.85 s.
    for (float a : {-0.2f, 0.0f, 0.0f, 0.3f, 0.0f, 0.0f})
        for (float v : Quat(1, 0, 0, a)) nod.push_back(v);
    w.AddKeys("enter", s.nodes[Head], "rotation", times, nod);
}

std::string Character(const Role& role) {
    GltfWriter w;
    const std::string name = TemplateOf(role);
    // The focus point: head height; its forward axis (+z in the engine) is
    // the way the camera looks at the role, which faces the camera.
    w.node(w.AddNode("Dummy")).translation = {0, 1.45f, 0};
    Skeleton s = AddSkeleton(w);
    // Must keep the enum's order, because the vertices name joints by their place in this list,
    // not by node index.
    std::vector<int> joints(s.nodes, s.nodes + JointCount);
    int skin = w.AddSkin(joints);
    int material = w.AddMaterial(name + "_Body", {1, 1, 1, 1});
    int body = w.AddNode(name);
    w.SetMesh(body, w.AddMesh(name + "_Body", Body(role), material));
    w.SetSkin(body, skin);
    AddEntrance(w, s);
    // The box spans y 0 to 1.8 and so encloses the figure, whose hair ends at 1.76. The clip name
    // must match the one in AddEntrance; it does not play by itself, so something has to start it.
    w.rootExtras = {{"BoxCollider", {{"center", {0, 0.9, 0}}, {"size", {0.7, 1.8, 0.45}}}},
                    {"Animation", {{"clip", "enter"}, {"playAutomatically", false}}}};
    return w.ToJson();
}

} // namespace

// Files are keyed by template name, so of two roles sharing one, the later replaces the earlier.
void AddCharacters(Files& files) {
    for (const Role& role : Roles()) files[kRes + "Roles/Character/" + TemplateOf(role) + ".gltf"] = Character(role);
}

} // namespace Parlor::Demo

// The marks a role carries: name plates (a picture of the name on a quad),
// role-state icons, the offline mark and the speaking tip. Pictures are drawn
// with the UI's CJK font; quads face the camera (engine -z).
#include "demo/generator/Generator.h"
#include "demo/generator/Parts.h"
#include "demo/generator/Shapes.h"

namespace Parlor::Demo {

namespace {

using Pack::GltfWriter;

// Picture pixels per world unit on the quads. Plates are scaled down by the
// presenter (0.5 to 2 by depth), the other marks are shown as they are.
constexpr float kPlatePixels = 160, kMarkPixels = 400;

const Rgba kPanel{0.08f, 0.07f, 0.12f, 0.78f}, kWhite{1, 1, 1, 1}, kGold{1.0f, 0.85f, 0.45f, 1};

// A child of the template's root showing `picture` on a quad at `at`.
void PictureChild(GltfWriter& w, const std::string& name, const Canvas& picture, Vec3 at,
                  float pixelsPerUnit = kMarkPixels) {
    int node = w.AddNode(name);
    w.node(node).translation = at;
    Mesh quad;
    Quad(quad, {0, 0, 0}, float(picture.width()) / pixelsPerUnit, float(picture.height()) / pixelsPerUnit);
    int material = w.AddTexturedMaterial(name, w.AddImage(picture.Png()), true);
    w.SetMesh(node, w.AddMesh(name, quad, material));
}

// A plate: a dark rounded panel with a coloured edge and one or two lines.
Canvas Plate(const Role& role, const std::vector<std::pair<std::string, float>>& lines) {
    float height = 20;
    for (const auto& [text, size] : lines) height += size * 1.25f;
    float width = 40;
    for (const auto& [text, size] : lines) width = std::max(width, Canvas::TextWidth(text, size) + 44);
    Canvas c{int(width), int(height)};
    c.RoundRect(1, 1, width - 2, height - 2, 14, {role.colour[0], role.colour[1], role.colour[2], 0.95f});
    c.RoundRect(5, 5, width - 6, height - 6, 10, kPanel);
    float y = 10;
    for (const auto& [text, size] : lines) {
        c.CentredText(text, size, width / 2, y + size * 0.62f, size > 30 ? kWhite : kGold);
        y += size * 1.25f;
    }
    return c;
}

std::string RoleNames() {
    GltfWriter w;
    // Children sit above the head and towards the camera from where the
    // presenter puts the plate (left of the head, behind it); it scales them.
    const Vec3 above{0.28f, 0.6f, 0.55f};
    for (const Role& r : Roles()) {
        PictureChild(w, r.id, Plate(r, {{r.chinese, 44}}), above, kPlatePixels);
        PictureChild(w, r.id + "_1", Plate(r, {{r.english, 36}}), above, kPlatePixels);
        PictureChild(w, r.id + "_2", Plate(r, {{r.chinese, 44}, {r.english, 28}}), above, kPlatePixels);
    }
    return w.ToJson();
}

// Role states: 1 thinking (?), 2 suspected (!), 3 cleared (check ring).
std::string RoleState() {
    GltfWriter w;
    struct State {
        const char* name;
        Rgba colour;
        const char* glyph;
    };
    const State states[] = {
        {"1", {0.25f, 0.55f, 0.95f, 1}, "?"}, {"2", {0.95f, 0.35f, 0.2f, 1}, "!"}, {"3", {0.3f, 0.75f, 0.35f, 1}, "✓"}};
    for (const State& s : states) {
        Canvas c(96, 96);
        c.Disc(48, 48, 44, {1, 1, 1, 0.95f});
        c.Disc(48, 48, 38, s.colour);
        c.CentredText(s.glyph, 56, 48, 48, kWhite);
        // Beside the head: the presenter places the icon inside the body.
        PictureChild(w, s.name, c, {0.3f, 0.75f, 0.3f});
    }
    return w.ToJson();
}

std::string OffLine() {
    GltfWriter w;
    Canvas c(200, 84);
    c.RoundRect(2, 2, 197, 81, 16, {0.15f, 0.15f, 0.17f, 0.9f});
    c.RoundRect(2, 2, 197, 81, 16, {0.9f, 0.25f, 0.25f, 0.25f});
    c.CentredText("离线", 38, 100, 30, {1, 0.55f, 0.5f, 1});
    c.CentredText("offline", 22, 100, 64, {0.85f, 0.85f, 0.85f, 1});
    PictureChild(w, "Mark", c, {0, 0, 0.4f});
    return w.ToJson();
}

std::string TipsVoice() {
    GltfWriter w;
    Canvas c(120, 96);
    c.RoundRect(4, 4, 115, 76, 20, {0.2f, 0.75f, 0.45f, 0.95f});
    c.Disc(30, 82, 10, {0.2f, 0.75f, 0.45f, 0.95f});
    c.CentredText("♪♪", 46, 60, 40, kWhite);
    PictureChild(w, "Tip", c, {-0.12f, -0.32f, 0.3f}); // by the head, below the plate
    return w.ToJson();
}

} // namespace

void AddMarks(Files& files) {
    files[kRes + "Roles/RoleNames.gltf"] = RoleNames();
    files[kRes + "Roles/RoleState.gltf"] = RoleState();
    files[kRes + "Roles/RoleOffLine.gltf"] = OffLine();
    files[kRes + "Roles/TipsVoice.gltf"] = TipsVoice();
}

} // namespace Parlor::Demo

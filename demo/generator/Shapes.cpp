/*
 * Appends ellipsoids, capped tubes and quads to a mesh that may already hold other shapes. Each
 * shape adds its vertices through Vertex, remembers the index where they begin, and joins them
 * through Triangle, which settles the winding from the vertex normals. Normals therefore have to
 * be right before any triangle is added, as they decide which side is the front.
 */
#include "demo/generator/Shapes.h"

#include <cmath>

namespace Parlor::Demo {

namespace {

constexpr float kPi = 3.14159265358979f;

Vec3 Sub(Vec3 a, Vec3 b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
Vec3 Cross(Vec3 a, Vec3 b) { return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]}; }
float Dot(Vec3 a, Vec3 b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
Vec3 Normalised(Vec3 v) {
    float l = std::sqrt(Dot(v, v));
    // A zero-length vector has no direction; straight up stands in for it and avoids a division by
    // zero.
    return l > 0 ? Vec3{v[0] / l, v[1] / l, v[2] / l} : Vec3{0, 1, 0};
}

// Pushes one entry to every attribute array so they stay the same length and one index fits them
// all. The full weight goes to the first joint, which makes the part move rigidly.
uint32_t Vertex(Mesh& m, Vec3 p, Vec3 n, std::array<float, 2> uv, const Paint& paint) {
    m.positions.push_back(p);
    m.normals.push_back(Normalised(n));
    m.uvs.push_back(uv);
    m.colors.push_back(paint.colour);
    m.joints.push_back({paint.joint, 0, 0, 0});
    m.weights.push_back({1, 0, 0, 0});
    return uint32_t(m.positions.size() - 1);
}

// A triangle wound counter-clockwise seen from outside: the vertex normals say where outside is.
void Triangle(Mesh& m, uint32_t a, uint32_t b, uint32_t c) {
    Vec3 face = Cross(Sub(m.positions[b], m.positions[a]), Sub(m.positions[c], m.positions[a]));
    Vec3 hint = m.normals[a];
    for (int k = 0; k < 3; ++k) hint[size_t(k)] += m.normals[b][size_t(k)] + m.normals[c][size_t(k)];
    // The cross product points to the side from which a, b, c run counter-clockwise. If it opposes
    // the summed normals, swapping two corners turns the triangle over, so callers may pass
    // corners in either order.
    if (Dot(face, hint) < 0) std::swap(b, c);
    m.indices.insert(m.indices.end(), {a, b, c});
}

// Two triangles over a grid cell whose rows are `first` and `first + stride`.
void Cell(Mesh& m, uint32_t first, uint32_t stride) {
    Triangle(m, first, first + stride, first + stride + 1);
    Triangle(m, first, first + stride + 1, first + 1);
}

} // namespace

// The grid has rows + 1 by segments + 1 vertices; the last column repeats the first position so
// that u can reach 1 at the seam. Rows, segments and radii must be above zero, since they are
// divisors.
void Ellipsoid(Mesh& m, Vec3 c, Vec3 r, int rows, int segments, Paint paint, float lastRow) {
    auto base = uint32_t(m.positions.size());
    for (int i = 0; i <= rows; ++i) {
        // With lastRow = 0.5 the angle ends at a quarter turn, which leaves an open upper half.
        float theta = kPi * lastRow * float(i) / float(rows);
        for (int j = 0; j <= segments; ++j) {
            float phi = 2 * kPi * float(j) / float(segments);
            Vec3 unit{std::sin(theta) * std::cos(phi), std::cos(theta), std::sin(theta) * std::sin(phi)};
            Vec3 p{c[0] + r[0] * unit[0], c[1] + r[1] * unit[1], c[2] + r[2] * unit[2]};
            // Dividing by the radii, not multiplying, keeps the normal perpendicular to a
            // stretched surface; Vertex brings it back to unit length.
            Vec3 n{unit[0] / r[0], unit[1] / r[1], unit[2] / r[2]};
            Vertex(m, p, n, {float(j) / float(segments), float(i) / float(rows)}, paint);
        }
    }
    auto stride = uint32_t(segments + 1);
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < segments; ++j) Cell(m, base + uint32_t(i) * stride + uint32_t(j), stride);
}

void Tube(Mesh& m, Vec3 a, Vec3 b, float ra, float rb, int rings, int segments, Paint paint) {
    Vec3 axis = Normalised(Sub(b, a));
    // The helper vector must not be nearly parallel to the axis, or the cross product would
    // vanish. An upright axis (0, 1, 0) uses z and gets side (1, 0, 0); an axis along z uses x.
    Vec3 side = Normalised(Cross(axis, std::fabs(axis[2]) < 0.9f ? Vec3{0, 0, 1} : Vec3{1, 0, 0}));
    Vec3 other = Cross(axis, side);
    auto ring = [&](float t, float radius, bool capNormal, Vec3 capDir) {
        auto first = uint32_t(m.positions.size());
        for (int j = 0; j <= segments; ++j) {
            float phi = 2 * kPi * float(j) / float(segments);
            Vec3 radial{};
            for (int k = 0; k < 3; ++k)
                radial[size_t(k)] = side[size_t(k)] * std::cos(phi) + other[size_t(k)] * std::sin(phi);
            Vec3 p{};
            for (int k = 0; k < 3; ++k)
                p[size_t(k)] = a[size_t(k)] + (b[size_t(k)] - a[size_t(k)]) * t + radial[size_t(k)] * radius;
            Vertex(m, p, capNormal ? capDir : radial, {float(j) / float(segments), t}, paint);
        }
        return first;
    };
    auto stride = uint32_t(segments + 1);
    uint32_t first = 0;
    for (int i = 0; i <= rings; ++i) {
        float t = float(i) / float(rings);
        uint32_t at = ring(t, ra + (rb - ra) * t, false, {});
        // The rings follow each other in the vertex arrays, so the first index and the stride
        // locate them all.
        if (i == 0) first = at;
    }
    for (int i = 0; i < rings; ++i)
        for (int j = 0; j < segments; ++j) Cell(m, first + uint32_t(i) * stride + uint32_t(j), stride);
    // Caps: a fan around a centre vertex at each end.
    for (int end = 0; end < 2; ++end) {
        Vec3 dir = end ? axis : Vec3{-axis[0], -axis[1], -axis[2]};
        // The caps get rims of their own, because a vertex holds one normal and the wall's points
        // outwards: sharing it would shade the edge as if it were round.
        uint32_t rim = ring(float(end), end ? rb : ra, true, dir);
        uint32_t centre = Vertex(m, end ? b : a, dir, {0.5f, 0.5f}, paint);
        for (int j = 0; j < segments; ++j) Triangle(m, centre, rim + uint32_t(j), rim + uint32_t(j) + 1);
    }
}

void Quad(Mesh& m, Vec3 c, float w, float h, Paint paint) {
    float x0 = c[0] - w / 2, x1 = c[0] + w / 2, y0 = c[1] - h / 2, y1 = c[1] + h / 2;
    // The bottom corners take v = 1 and the top ones v = 0, so a picture's first row lands at the
    // top.
    uint32_t a = Vertex(m, {x0, y0, c[2]}, {0, 0, 1}, {0, 1}, paint);
    uint32_t b = Vertex(m, {x1, y0, c[2]}, {0, 0, 1}, {1, 1}, paint);
    uint32_t d = Vertex(m, {x1, y1, c[2]}, {0, 0, 1}, {1, 0}, paint);
    uint32_t e = Vertex(m, {x0, y1, c[2]}, {0, 0, 1}, {0, 0}, paint);
    Triangle(m, a, b, d);
    Triangle(m, a, d, e);
}

} // namespace Parlor::Demo

#pragma once
// Smooth shapes for generated meshes, in glTF space (right-handed, y up),
// appended to one MeshData with a vertex colour and a rigid joint each.
#include "pack/GltfWriter.h"

namespace Parlor::Demo {

using Mesh = Pack::GltfWriter::MeshData;
using Vec3 = Pack::GltfWriter::Vec3;
using Vec4 = Pack::GltfWriter::Vec4;

struct Paint {
    Vec4 colour{1, 1, 1, 1};
    uint16_t joint = 0; // -1 would be meaningless: a rigid part follows one joint
};

// An ellipsoid; rows from the top (polar angle 0) down to `lastRow`/`rows` of the way (1: the whole).
void Ellipsoid(Mesh& m, Vec3 centre, Vec3 radii, int rows, int segments, Paint paint, float lastRow = 1.0f);
// A capped tube from `a` to `b` with radii ra, rb.
void Tube(Mesh& m, Vec3 a, Vec3 b, float ra, float rb, int rings, int segments, Paint paint);
// A flat rectangle of `width` x `height` centred on `centre`, facing +z, uv 0..1 (v down).
void Quad(Mesh& m, Vec3 centre, float width, float height, Paint paint = {});

} // namespace Parlor::Demo

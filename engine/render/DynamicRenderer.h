#pragma once
// A renderer whose mesh code builds anew each frame (particles, trails). The
// render step asks it once per camera for the mesh and the matrix to draw it
// with, then draws it like a mesh renderer's mesh, with its materials.
#include "engine/content/AssetKinds.h"

namespace Engine::Render {

class DynamicRenderer : public Renderer {
public:
    DynamicRenderer() = default;
    DynamicRenderer(const DynamicRenderer& other) = default;
    // This frame's mesh for a camera (`worldToCamera`, its view) and the
    // object-to-world matrix to draw it with; null: nothing to draw. Called
    // for every camera that sees the object: what does not depend on the
    // camera is best built once per frame.
    virtual Mesh* FrameMesh(const Matrix4x4& worldToCamera, Matrix4x4& model) = 0;
};

} // namespace Engine::Render

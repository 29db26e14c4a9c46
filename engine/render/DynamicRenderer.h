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
    // This frame's mesh (null: nothing to draw) and its object-to-world matrix.
    // Called for every camera that sees the object: build once per frame.
    virtual Mesh* FrameMesh(Matrix4x4& model) = 0;
};

} // namespace Engine::Render

#pragma once
// A ribbon behind a moving object: points are recorded in world space as the
// object moves at least `minVertexDistance`, and dropped once older than
// `time` seconds of game time. The ribbon faces the camera; its width and
// colour run from the head (the object, age 0) to the tail (age `time`).
#include "engine/fx/ParticleSystem.h"

namespace Engine::Fx {

class TrailRenderer final : public Cloneable<TrailRenderer, Render::DynamicRenderer> {
public:
    struct Point {
        Vector3 position{0};
        double time = 0; // game time it was recorded
    };

    float time = 5;
    float minVertexDistance = 0.1f;
    // Width from head (t = 0) to tail (t = 1): startWidth..endWidth, or the
    // curve when `widthCurve` has keys (times widthMultiplier).
    float startWidth = 1, endWidth = 0;
    MinMaxCurve widthCurve{1.0f};
    float widthMultiplier = 1;
    bool useWidthCurve = false;
    // Colour from head to tail: startColor..endColor, or the gradient when set.
    Vector4 startColor{1, 1, 1, 1}, endColor{1, 1, 1, 1};
    Gradient colorGradient;
    bool useColorGradient = false;
    bool emitting = true;

    TrailRenderer();
    TrailRenderer(const TrailRenderer& other);
    ~TrailRenderer() override;

    void Clear();
    int positionCount() const { return int(points_.size()); }
    Vector3 GetPosition(int index) const;
    const std::vector<Point>& points() const { return points_; }
    float WidthAt(float t) const;
    Vector4 ColorAt(float t) const;

    // The frame step: drops old points, records the object's position.
    void Advance();
    Mesh* FrameMesh(const Matrix4x4& worldToCamera, Matrix4x4& model) override;

    // {"time", "minVertexDistance", "startWidth", "endWidth",
    //  "startColor": [r, g, b, a], "endColor": [...], "emitting"}
    void Deserialize(const nlohmann::json& fields) override;

private:
    // `camera`: place the ribbon's edges here, facing that point (shaders
    // other than the particle ones); else the particle shaders do.
    void Build(Mesh& mesh, double now, const Vector3* camera) const;

    std::vector<Point> points_;
    Vector3 last_{0};
    bool recorded_ = false;
    Ref<Mesh> mesh_;
};

} // namespace Engine::Fx

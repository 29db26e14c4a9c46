#pragma once
// Cameras and lights.
//
// Screen points count pixels from the bottom-left corner of the camera's
// target; z is the distance in front of the camera in world units. The main
// camera is the enabled camera on the object named "Main Camera".
#include "engine/core/Component.h"
#include "engine/core/Physics.h"
#include "engine/core/Rect.h"
#include "engine/core/Transform.h"

#include <vector>

namespace Engine::Render {

class RenderTexture;

enum class CameraClearFlags { SolidColor, Depth, Nothing };

class Camera final : public Cloneable<Camera, Behaviour> {
public:
    float fieldOfView = 60; // vertical, degrees
    float nearClipPlane = 0.3f;
    float farClipPlane = 1000;
    bool orthographic = false;
    float orthographicSize = 5; // half the view's height
    CameraClearFlags clearFlags = CameraClearFlags::SolidColor;
    Vector4 backgroundColor{0.19f, 0.30f, 0.47f, 1};
    float depth = 0;                  // lower draws first
    Ref<RenderTexture> targetTexture; // null: the screen
    int cullingMask = ~0;             // bit n: draws objects on layer n
    // Where on its target the camera draws, in fractions of the target
    // (0, 0 the bottom left); pixelWidth/Height and screen points follow it.
    Rect rect{0, 0, 1, 1};

    // The enabled camera on "Main Camera", or null.
    static Camera* main();
    // Enabled cameras on active objects, by depth (then creation order).
    static std::vector<Camera*> allCameras();

    // The drawn rectangle in target pixels, clipped to the target.
    Rect pixelRect() const;
    int pixelWidth() const;
    int pixelHeight() const;
    float aspect() const;
    Matrix4x4 worldToCameraMatrix() const;
    Matrix4x4 projectionMatrix() const;

    Ray ScreenPointToRay(const Vector3& screen) const;
    Vector3 ScreenToWorldPoint(const Vector3& screen) const;
    Vector3 WorldToScreenPoint(const Vector3& world) const;

    // Draws this camera now, into its target, with its image effects
    // (cameras that are disabled only draw this way).
    void Render();

    // {"fieldOfView", "nearClipPlane", "farClipPlane", "orthographic",
    //  "orthographicSize", "backgroundColor": [r, g, b, a], "depth",
    //  "clearFlags": "SolidColor" | "Depth" | "Nothing", "rect": [x, y, w, h],
    //  "cullingMask"} (glTF cameras and extras).
    void Deserialize(const nlohmann::json& fields) override;
};

enum class LightType { Directional, Point, Spot };

// Directional lights shine along their object's forward axis; point lights
// fade to nothing at `range`; spot lights too, and only inside a cone along
// the forward axis: full inside `innerSpotAngle`, fading to nothing at
// `spotAngle` (both the cone's whole opening, degrees). Four lights at most
// light a draw.
class Light final : public Cloneable<Light, Behaviour> {
public:
    LightType type = LightType::Directional;
    Vector4 color{1, 1, 1, 1};
    float intensity = 1;
    float range = 10;
    float spotAngle = 30;
    float innerSpotAngle = 0;
    // {"type": "directional" | "point" | "spot", "color": [r, g, b], "intensity",
    //  "range", "spotAngle", "innerSpotAngle"}
    void Deserialize(const nlohmann::json& fields) override;
};

// A behaviour on a camera's object that receives the camera's picture:
// `source` holds it, the effect draws its result into `destination` (null
// means the screen). Effects run in component order, each one's destination
// the next one's source.
class ImageEffect : public Behaviour {
public:
    virtual void OnRenderImage(RenderTexture* source, RenderTexture* destination) = 0;
};

// An image effect whose body is a function (scripts, tools).
class ImageEffectFunction final : public ImageEffect {
public:
    std::function<void(RenderTexture*, RenderTexture*)> onRenderImage;
    void OnRenderImage(RenderTexture* source, RenderTexture* destination) override {
        if (onRenderImage) onRenderImage(source, destination);
    }
};

} // namespace Engine::Render

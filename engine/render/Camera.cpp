/*
 * Turns a camera's settings and its object's transform into pixel rectangles, matrices and
 * conversions between screen and world points, and reads cameras and lights from JSON. The
 * conversions share one chain: rect and target size give the pixel rectangle, that gives the
 * aspect, and the aspect shapes the projection, while the view matrix comes from the transform.
 * Nothing is cached here, so a call follows the current fields, target and device size.
 */
#include "engine/render/Camera.h"

#include "engine/core/GameObject.h"
#include "engine/render/Device.h"
#include "engine/render/Texture.h"
#include "engine/render/detail/Frame.h"

#include <glm/gtc/matrix_transform.hpp>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>

namespace Engine::Render {
namespace {

// Anything but an array of three or more entries gives the fallback. Three entries get alpha 1, so
// [1, 0.5, 0] reads as (1, 0.5, 0, 1).
Vector4 ReadColor(const nlohmann::json& v, Vector4 fallback) {
    if (!v.is_array() || v.size() < 3) return fallback;
    return Vector4(v[0].get<float>(), v[1].get<float>(), v[2].get<float>(), v.size() > 3 ? v[3].get<float>() : 1.0f);
}

// Screen point (pixels from the bottom left) to normalised device x, y.
glm::vec2 ToNdc(const Camera& c, const Vector3& screen) {
    // With a rectangle starting at x 640 and 640 pixels wide, screen x 960 gives 2 * 320 / 640 - 1
    // = 0, its centre. pixelWidth and pixelHeight are at least 1, so an empty rectangle does not
    // divide by zero.
    Rect r = c.pixelRect();
    return {2 * (screen.x - r.x) / float(c.pixelWidth()) - 1, 2 * (screen.y - r.y) / float(c.pixelHeight()) - 1};
}

} // namespace

Camera* Camera::main() {
    for (Camera* c : FindObjectsOfType<Camera>())
        if (c->isActiveAndEnabled() && c->gameObject()->name() == "Main Camera") return c;
    return nullptr;
}

std::vector<Camera*> Camera::allCameras() {
    std::vector<Camera*> out;
    for (Camera* c : FindObjectsOfType<Camera>())
        if (c->isActiveAndEnabled()) out.push_back(c);
    std::stable_sort(out.begin(), out.end(), [](Camera* a, Camera* b) { return a->depth < b->depth; });
    return out;
}

Rect Camera::pixelRect() const {
    RenderTexture* t = targetTexture.Get();
    float w = float(t ? t->width() : std::max(1, Device::width()));
    float h = float(t ? t->height() : std::max(1, Device::height()));
    float x0 = std::clamp(rect.xMin(), 0.0f, 1.0f), y0 = std::clamp(rect.yMin(), 0.0f, 1.0f);
    float x1 = std::clamp(rect.xMax(), 0.0f, 1.0f), y1 = std::clamp(rect.yMax(), 0.0f, 1.0f);
    // Rounds the edges, not the sizes, so cameras that share an edge neither overlap nor leave a
    // gap: on 101 pixels, two halves cover 0 to 51 and 51 to 101.
    return Rect::MinMaxRect(std::round(x0 * w), std::round(y0 * h), std::round(x1 * w), std::round(y1 * h));
}

int Camera::pixelWidth() const { return std::max(1, int(pixelRect().width)); }
int Camera::pixelHeight() const { return std::max(1, int(pixelRect().height)); }

float Camera::aspect() const { return float(pixelWidth()) / float(pixelHeight()); }

Matrix4x4 Camera::worldToCameraMatrix() const {
    Transform* t = transform();
    // The object's scale is left out, so scaling it does not stretch the view.
    Matrix4x4 cameraToWorld = glm::translate(Matrix4x4(1), t->position()) * glm::mat4_cast(t->rotation());
    return glm::inverse(cameraToWorld);
}

Matrix4x4 Camera::projectionMatrix() const {
    // Keeps the depth range from being empty or inverted: near 0.3 with far 0.1 gives far 0.301.
    float n = std::max(nearClipPlane, 1e-4f), f = std::max(farClipPlane, n + 1e-3f);
    if (orthographic) {
        float h = orthographicSize, w = h * aspect();
        return glm::orthoLH_NO(-w, w, -h, h, n, f);
    }
    return glm::perspectiveLH_NO(glm::radians(std::clamp(fieldOfView, 0.01f, 179.0f)), aspect(), n, f);
}

Ray Camera::ScreenPointToRay(const Vector3& screen) const {
    glm::vec2 ndc = ToNdc(*this, screen);
    Matrix4x4 inv = glm::inverse(projectionMatrix() * worldToCameraMatrix());
    // Unprojects the same point at depth -1 (near plane) and 1 (far plane). The ray therefore
    // starts on the near plane, not at the camera's position.
    glm::vec4 a = inv * glm::vec4(ndc, -1, 1), b = inv * glm::vec4(ndc, 1, 1);
    Vector3 nearPoint = Vector3(a) / a.w, farPoint = Vector3(b) / b.w;
    return Ray(nearPoint, farPoint - nearPoint);
}

Vector3 Camera::ScreenToWorldPoint(const Vector3& screen) const {
    glm::vec2 ndc = ToNdc(*this, screen);
    // Half the view's height at distance z: 60 degrees at z 10 gives 10 * tan(30) = 5.77. An
    // orthographic view has the same height at every distance.
    float halfH = orthographic ? orthographicSize : screen.z * std::tan(glm::radians(fieldOfView) / 2);
    Vector3 view(ndc.x * halfH * aspect(), ndc.y * halfH, screen.z);
    return Vector3(glm::inverse(worldToCameraMatrix()) * glm::vec4(view, 1));
}

Vector3 Camera::WorldToScreenPoint(const Vector3& world) const {
    glm::vec4 view = worldToCameraMatrix() * glm::vec4(world, 1);
    glm::vec4 clip = projectionMatrix() * view;
    // In perspective w is the distance in front of the camera, so a point in the camera's own
    // plane would divide by zero. Points behind it keep a negative w, and callers can tell them by
    // the negative z returned.
    if (std::abs(clip.w) < 1e-8f) clip.w = 1e-8f;
    Vector3 ndc = Vector3(clip) / clip.w;
    Rect r = pixelRect();
    return {r.x + (ndc.x + 1) / 2 * float(pixelWidth()), r.y + (ndc.y + 1) / 2 * float(pixelHeight()), view.z};
}

void Camera::Render() { detail::RenderCamera(this); }

void Camera::Deserialize(const nlohmann::json& f) {
    // A missing key keeps the current value, so partial JSON changes only what it names; a value
    // of the wrong type throws.
    fieldOfView = f.value("fieldOfView", fieldOfView);
    nearClipPlane = f.value("nearClipPlane", nearClipPlane);
    farClipPlane = f.value("farClipPlane", farClipPlane);
    orthographic = f.value("orthographic", orthographic);
    orthographicSize = f.value("orthographicSize", orthographicSize);
    depth = f.value("depth", depth);
    if (f.contains("backgroundColor")) backgroundColor = ReadColor(f["backgroundColor"], backgroundColor);
    cullingMask = f.value("cullingMask", cullingMask);
    if (auto r = f.find("rect"); r != f.end() && r->is_array() && r->size() == 4)
        rect = Rect((*r)[0].get<float>(), (*r)[1].get<float>(), (*r)[2].get<float>(), (*r)[3].get<float>());
    std::string clear = f.value("clearFlags", std::string());
    // The match is exact; an absent or unknown name leaves the flags as they were.
    if (clear == "SolidColor") clearFlags = CameraClearFlags::SolidColor;
    if (clear == "Depth") clearFlags = CameraClearFlags::Depth;
    if (clear == "Nothing") clearFlags = CameraClearFlags::Nothing;
}

void Light::Deserialize(const nlohmann::json& f) {
    std::string kind = f.value("type", std::string());
    if (kind == "directional") type = LightType::Directional;
    if (kind == "point") type = LightType::Point;
    if (kind == "spot") type = LightType::Spot;
    if (f.contains("color")) color = ReadColor(f["color"], color);
    intensity = f.value("intensity", intensity);
    range = f.value("range", range);
    spotAngle = f.value("spotAngle", spotAngle);
    innerSpotAngle = f.value("innerSpotAngle", innerSpotAngle);
}

} // namespace Engine::Render

/*
 * Keeps an object's local pose and its place in the hierarchy, and derives world values from them.
 * No world value is cached: each read climbs the parent chain, so a change to a parent shows in
 * its descendants at once, and the cost grows with depth. World setters convert into the parent's
 * space and store only local values. SetParent keeps three things in step: the parent and child
 * links, the scene's root list and the scene number of the whole subtree.
 */
#include "engine/core/Transform.h"

#include "engine/base/Debug.h"
#include "engine/core/GameObject.h"
#include "engine/core/detail/World.h"

#include <algorithm>
#include <cmath>
#include <glm/gtc/matrix_transform.hpp>

namespace Engine {

namespace {
// Maps an angle into 0 up to 360, so -90 gives 270. Values within about 0.0001 of 360 become 0; a
// tiny negative angle would otherwise round up to 360 itself.
float Wrap360(float degrees) {
    float d = std::fmod(degrees, 360.0f);
    if (d < 0) d += 360.0f;
    if (d >= 360.0f - 1e-4f) d = 0;
    return d;
}
} // namespace

Quaternion QuaternionFromEuler(const Vector3& e) {
    Vector3 r = glm::radians(e);
    Quaternion qx = glm::angleAxis(r.x, Vector3(1, 0, 0));
    Quaternion qy = glm::angleAxis(r.y, Vector3(0, 1, 0));
    Quaternion qz = glm::angleAxis(r.z, Vector3(0, 0, 1));
    return qy * qx * qz; // z first, then x, then y
}

// Undoes the y * x * z order of QuaternionFromEuler, whose matrix holds -sin(x) at row 1, column
// 2. The clamp keeps rounding from pushing asin out of its domain.
Vector3 EulerFromQuaternion(const Quaternion& q) {
    glm::mat3 m = glm::mat3_cast(glm::normalize(q));
    auto R = [&](int row, int col) { return m[col][row]; }; // glm is column-major
    float sx = std::clamp(-R(1, 2), -1.0f, 1.0f);
    float x = std::asin(sx), y, z;
    if (std::abs(sx) < 0.99999f) {
        y = std::atan2(R(0, 2), R(2, 2));
        z = std::atan2(R(1, 0), R(1, 1));
    } else { // gimbal lock: fold the roll into the yaw
        // With x at 90 degrees only the difference of y and z can be recovered, so (90, 50, 20)
        // comes back as (90, 30, 0), which is the same rotation.
        y = std::atan2(-R(2, 0), R(0, 0));
        z = 0;
    }
    return {Wrap360(glm::degrees(x)), Wrap360(glm::degrees(y)), Wrap360(glm::degrees(z))};
}

// Copies the pose but not the parent or children, so the copy has to be linked into a hierarchy
// separately.
Transform::Transform(const Transform& other)
    : Component(other), localPosition_(other.localPosition_), localRotation_(other.localRotation_),
      localScale_(other.localScale_) {}

void Transform::CopyLocalPose(const Transform& other) {
    localPosition_ = other.localPosition_;
    localRotation_ = other.localRotation_;
    localScale_ = other.localScale_;
}

// Scale applies first, then rotation, then translation, and after that the parent's matrix.
Matrix4x4 Transform::localToWorldMatrix() const {
    Matrix4x4 local = glm::translate(Matrix4x4(1), localPosition_) * glm::mat4_cast(localRotation_) *
                      glm::scale(Matrix4x4(1), localScale_);
    return parent_ ? parent_->localToWorldMatrix() * local : local;
}

// The inverse exists only while no scale component along the chain is zero.
Matrix4x4 Transform::worldToLocalMatrix() const { return glm::inverse(localToWorldMatrix()); }

// The object's own rotation and scale do not move its origin, so the parent's matrix is enough.
Vector3 Transform::position() const {
    return parent_ ? Vector3(parent_->localToWorldMatrix() * Vector4(localPosition_, 1)) : localPosition_;
}

void Transform::SetPosition(const Vector3& world) {
    localPosition_ = parent_ ? Vector3(parent_->worldToLocalMatrix() * Vector4(world, 1)) : world;
}

Quaternion Transform::rotation() const { return parent_ ? parent_->rotation() * localRotation_ : localRotation_; }

// Normalizing keeps rounding errors from building up over repeated sets.
void Transform::SetRotation(const Quaternion& world) {
    localRotation_ = glm::normalize(parent_ ? glm::inverse(parent_->rotation()) * world : world);
}

// A plain product per component that ignores rotation, so it is only approximate when a rotated
// child sits under a parent with uneven scale.
Vector3 Transform::lossyScale() const { return parent_ ? parent_->lossyScale() * localScale_ : localScale_; }

Vector3 Transform::TransformPoint(const Vector3& p) const { return Vector3(localToWorldMatrix() * Vector4(p, 1)); }

Vector3 Transform::InverseTransformPoint(const Vector3& p) const {
    return Vector3(worldToLocalMatrix() * Vector4(p, 1));
}

void Transform::LookAt(const Vector3& target, const Vector3& worldUp) {
    Vector3 dir = target - position();
    // A target at the object's own position gives no direction, so the rotation is kept.
    if (glm::length(dir) < 1e-6f) return;
    dir = glm::normalize(dir);
    // Looking straight along the up axis: pick another up so the basis exists.
    Vector3 up = std::abs(glm::dot(dir, glm::normalize(worldUp))) > 0.9999f ? Vector3(0, 0, 1) : worldUp;
    SetRotation(glm::quatLookAtLH(dir, up));
}

Transform* Transform::GetChild(int index) const {
    if (index < 0 || index >= int(children_.size())) return nullptr;
    return children_[size_t(index)];
}

// Follows names separated by slashes, one level of children per part: "Arm/Hand" looks for Hand
// directly under Arm. The first child with a matching name is taken without backtracking, so a
// second Arm is not tried if the first has no Hand. An empty path gives null.
Transform* Transform::Find(std::string_view path) const {
    const Transform* at = this;
    while (!path.empty() && at) {
        size_t slash = path.find('/');
        std::string_view part = path.substr(0, slash);
        const Transform* next = nullptr;
        for (Transform* c : at->children_)
            if (c->gameObject()->name() == part) {
                next = c;
                break;
            }
        at = next;
        path = slash == std::string_view::npos ? std::string_view{} : path.substr(slash + 1);
    }
    return const_cast<Transform*>(at == this ? nullptr : at);
}

Transform* Transform::root() const {
    const Transform* t = this;
    while (t->parent_) t = t->parent_;
    return const_cast<Transform*>(t);
}

int Transform::GetSiblingIndex() const {
    if (!parent_) return 0;
    auto& sib = parent_->children_;
    return int(std::find(sib.begin(), sib.end(), this) - sib.begin());
}

// A transform counts as a child of itself, which lets SetParent refuse both itself and its
// descendants with one test.
bool Transform::IsChildOf(const Transform* other) const {
    for (const Transform* t = this; t; t = t->parent_)
        if (t == other) return true;
    return false;
}

// Keeps the order of the remaining siblings. The object is not added to a root list here;
// SetParent does that.
void Transform::DetachFromParent() {
    if (!parent_) return;
    auto& sib = parent_->children_;
    sib.erase(std::remove(sib.begin(), sib.end(), this), sib.end());
    parent_ = nullptr;
}

void Transform::SetParent(Transform* parent, bool worldPositionStays) {
    if (parent == parent_) return;
    if (parent && parent->IsChildOf(this)) {
        Debug::LogError("SetParent: " + gameObject()->name() + " cannot become a child of its own descendant.");
        return;
    }
    GameObject* go = gameObject();
    // Read the active state and the world pose before relinking, since they depend on the old
    // parent.
    bool wasActive = go->activeInHierarchy();
    Vector3 worldPos = position();
    Quaternion worldRot = rotation();
    Vector3 worldScale = lossyScale();

    if (parent_)
        DetachFromParent();
    else
        detail::RemoveRoot(go->scene_, go);

    int scene = go->scene_;
    if (parent) {
        parent_ = parent;
        parent->children_.push_back(this);
        scene = parent->gameObject()->scene_;
    } else {
        // Leaving a template makes the object a root of the active scene.
        if (scene == GameObject::kTemplateScene && detail::W().creationScene != GameObject::kTemplateScene)
            scene = detail::SceneForNewObject();
        detail::AddRoot(scene, go);
    }
    // The scene number is stored on each object, so a move between scenes must visit the whole
    // subtree.
    if (scene != go->scene_) {
        std::vector<Transform*> stack{this};
        while (!stack.empty()) {
            Transform* t = stack.back();
            stack.pop_back();
            t->gameObject()->scene_ = scene;
            for (Transform* c : t->children_) stack.push_back(c);
        }
    }

    if (worldPositionStays) {
        SetPosition(worldPos);
        SetRotation(worldRot);
        // Dividing by the new parent's scale keeps the overall scale: 6 under a parent scaled by 3
        // is stored as 2. An axis where the parent's scale is 0 gets 0 instead of a division by
        // zero.
        Vector3 ps = parent_ ? parent_->lossyScale() : Vector3(1);
        localScale_ =
            Vector3(ps.x ? worldScale.x / ps.x : 0, ps.y ? worldScale.y / ps.y : 0, ps.z ? worldScale.z / ps.z : 0);
    }
    if (wasActive != go->activeInHierarchy()) go->SetActiveRecursive(wasActive);
}

} // namespace Engine

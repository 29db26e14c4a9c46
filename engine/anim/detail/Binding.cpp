/*
 * Pairs each curve with the transform or morph weights it drives, then replays those pairs on
 * every sample. Bind resolves the paths through FindTarget and has to run before Sample has
 * anything to write. Sample evaluates each curve and hands the value to Write at full weight, to
 * BlendInto below it, or to SampleWeights for morph weights. Each target keeps its key hint
 * between samples, so steady playback finds the next key close to the last one.
 */
#include "engine/anim/detail/Binding.h"

#include "engine/anim/detail/Evaluate.h"

#include "engine/content/AssetKinds.h"
#include "engine/core/GameObject.h"

#include <algorithm>

namespace Engine::Anim {

void Binding::Bind(std::shared_ptr<const ClipData> data, Transform* root) {
    data_ = std::move(data);
    targets_.clear();
    size_t widest = 0;
    for (const Curve& c : data_->curves) {
        Transform* node = root ? FindTarget(root, c.path) : nullptr;
        if (!node) continue;
        Target t;
        // Points into the clip's own curve list; data_ shares ownership of the clip and so keeps
        // the pointer valid while targets_ is in use.
        t.curve = &c;
        if (c.property == Property::Weights) {
            GameObject* go = node->gameObject();
            MorphWeights* mw = go->GetComponent<MorphWeights>();
            t.weights = mw ? mw : go->AddComponent<MorphWeights>();
            widest = std::max(widest, size_t(c.width));
        } else {
            t.transform = node;
        }
        targets_.push_back(t);
    }
    // Sized for the widest bound weights curve, so SampleWeights can evaluate any of them into it.
    scratch_.assign(widest, 0);
}

namespace {

// The whole pose of one curve: the common case, kept free of blending. Keys
// are unit rotations (made so with the clip) and slerp keeps them so; only a
// spline leaves the unit sphere.
void Write(Transform& tr, const Curve& c, const float* v) {
    switch (c.property) {
    case Property::Translation: tr.SetLocalPosition(Vector3(v[0], v[1], v[2])); break;
    // Curves store a rotation as x, y, z, w, while the Quaternion constructor takes w first.
    case Property::Rotation:
        if (c.interpolation == Interpolation::CubicSpline)
            tr.SetLocalRotation(Quaternion(v[3], v[0], v[1], v[2]));
        else
            tr.SetLocalRotationUnit(Quaternion(v[3], v[0], v[1], v[2]));
        break;
    case Property::Scale: tr.SetLocalScale(Vector3(v[0], v[1], v[2])); break;
    case Property::Weights: break;
    }
}

// Starts from the node's current value, so the result depends on what was written before: a local
// x of 2 and a clip x of 6 at weight 0.25 give 3.
void BlendInto(Transform& tr, Property p, const float* v, float weight) {
    const Vector3 to(v[0], v[1], v[2]);
    switch (p) {
    case Property::Translation: tr.SetLocalPosition(glm::mix(tr.localPosition(), to, weight)); break;
    case Property::Rotation:
        tr.SetLocalRotation(glm::slerp(tr.localRotation(), Quaternion(v[3], v[0], v[1], v[2]), weight));
        break;
    case Property::Scale: tr.SetLocalScale(glm::mix(tr.localScale(), to, weight)); break;
    case Property::Weights: break;
    }
}

} // namespace

void Binding::SampleWeights(Target& t, float time, float weight) {
    MorphWeights* mw = t.weights.Get();
    if (!mw) return;
    const size_t w = size_t(t.curve->width);
    if (mw->weights.size() < w) mw->weights.resize(w, 0); // once: the renderer may have cleared it
    Evaluate(*t.curve, time, scratch_.data(), t.hint);
    for (size_t i = 0; i < w; ++i)
        mw->weights[i] = weight < 1 ? mw->weights[i] + weight * (scratch_[i] - mw->weights[i]) : scratch_[i];
}

void Binding::Sample(float time, float weight) {
    // Written as a negation so that a NaN weight is turned away too.
    if (!(weight > 0)) return;
    for (Target& t : targets_) {
        if (t.curve->property == Property::Weights) {
            SampleWeights(t, time, std::min(weight, 1.0f));
            continue;
        }
        Transform* tr = t.transform.Get();
        if (!tr) continue;
        // Room for a rotation, the widest value expected here; weights curves have taken the
        // branch above.
        float v[4] = {0, 0, 0, 1};
        detail::Evaluate(*t.curve, time, v, t.hint);
        if (weight >= 1)
            Write(*tr, *t.curve, v);
        else
            BlendInto(*tr, t.curve->property, v, weight);
    }
}

namespace {

// Splits at the first slash: "a/b/c" gives "a" with rest "b/c", and "a" gives "a" with an empty
// rest.
std::string_view FirstPart(std::string_view path, std::string_view& rest) {
    size_t slash = path.find('/');
    rest = slash == std::string_view::npos ? std::string_view{} : path.substr(slash + 1);
    return path.substr(0, slash);
}

Transform* Below(Transform* node, std::string_view rest) { return rest.empty() ? node : node->Find(rest); }

} // namespace

Transform* FindTarget(Transform* root, std::string_view path) {
    if (path.empty()) return root;
    if (Transform* t = root->Find(path)) return t;
    std::string_view rest;
    std::string_view first = FirstPart(path, rest);
    // With a root named "Hero" that has no such child, "Hero/Hips" is looked up here as "Hips"
    // below the root.
    if (first == root->gameObject()->name())
        if (Transform* t = Below(root, rest)) return t;
    if (root->parent() || root->gameObject()->isTemplate()) return nullptr;
    // A scene's glTF roots sit side by side at the scene's root.
    for (GameObject* go : GameObject::All(true)) {
        Transform* t = go->transform();
        // A root with the right name whose rest does not resolve does not end the search, since
        // another root may bear the same name.
        if (t->parent() || go->sceneHandle() != root->gameObject()->sceneHandle() || go->name() != first) continue;
        if (Transform* found = Below(t, rest)) return found;
    }
    return nullptr;
}

const ModelAnimations* FindModelAnimations(const GameObject* go) {
    for (Transform* t = go->transform(); t; t = t->parent())
        if (auto* m = t->gameObject()->GetComponent<ModelAnimations>()) return m;
    if (go->isTemplate()) return nullptr; // templates share no scene
    for (GameObject* other : GameObject::All(true))
        if (!other->transform()->parent() && other->sceneHandle() == go->sceneHandle())
            if (auto* m = other->GetComponent<ModelAnimations>()) return m;
    return nullptr;
}

} // namespace Engine::Anim

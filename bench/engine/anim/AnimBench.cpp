// Animation sampling of 9 characters x 30 bones (translation, rotation and
// scale each, 61 linear keys over a looping 2 s clip) per frame: through the
// clip-animation component and the animator into the bones' transforms,
// against a bare loop over the same keyframes into a plain pose array, in one
// run. Prints microseconds per frame and the ratios at the end.
#include "bench/support/RatioReporter.h"
#include "engine/anim/Anim.h"
#include "engine/anim/Animation.h"
#include "engine/anim/Animator.h"
#include "engine/base/Debug.h"
#include "engine/core/GameObject.h"
#include "engine/core/Runtime.h"

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace Engine;

constexpr int kCharacters = 9;
constexpr int kBones = 30;
// At 30 keys a second, 61 keys make 60 spans, which is the 2 s clip.
constexpr int kKeys = 61;
constexpr float kFrame = 1.0f / 60;

// Builds the one clip all three benchmarks sample: 30 bones with three channels each, 90 in all.
// The object table takes ownership, and the returned pointer is only borrowed.
ModelAnimation* MakeWalk() {
    auto* a = ObjectTable::Adopt(std::make_unique<ModelAnimation>("walk"));
    for (int b = 0; b < kBones; ++b) {
        ModelAnimation::Channel t{"Bone" + std::to_string(b), "translation", "LINEAR", {}, {}};
        // The rotation and scale channels start as copies of this one, so they share its bone name
        // and interpolation; only the property name is replaced.
        auto r = t, s = t;
        r.property = "rotation";
        s.property = "scale";
        for (int k = 0; k < kKeys; ++k) {
            // Adding the bone number shifts the phase, so bones don't all carry the same curve.
            float time = float(k) / 30, phase = time * 3.1f + float(b);
            for (auto* c : {&t, &r, &s}) c->times.push_back(time);
            t.values.insert(t.values.end(), {std::sin(phase), 1.0f + 0.1f * float(b), std::cos(phase)});
            // The x part of 1 keeps the axis from being zero, which normalize could not handle; b
            // % 3 gives neighbouring bones different axes.
            Quaternion q = glm::angleAxis(phase, glm::normalize(Vector3(1, float(b % 3), 0.5f)));
            // Stored as x, y, z, w, while the Quaternion constructor takes w first; BareCurve
            // reorders them when reading.
            r.values.insert(r.values.end(), {q.x, q.y, q.z, q.w});
            s.values.insert(s.values.end(), {1, 1 + 0.05f * std::sin(phase), 1});
        }
        // The order translation, rotation, scale per bone is a rule: BM_BareKeyframeLoop finds the
        // bone by dividing the channel index by 3.
        a->channels.insert(a->channels.end(), {t, r, s});
    }
    // The time of the last key: 60 / 30 = 2 s.
    a->length = float(kKeys - 1) / 30;
    return a;
}

struct World {
    ModelAnimation* walk = nullptr;
    std::vector<Animation*> animations;
    std::vector<Animator*> animators;
};

GameObject* MakeCharacter(ModelAnimation* walk) {
    GameObject* root = GameObject::Create("Character");
    // The children carry the same names, Bone0 to Bone29, that MakeWalk gives its channels; change
    // one and the other must follow.
    for (int b = 0; b < kBones; ++b) GameObject::Create("Bone" + std::to_string(b), root->transform());
    root->AddComponent<ModelAnimations>()->clips.emplace_back(walk);
    return root;
}

// Built on the first call and shared by the three benchmarks, so the runtime starts once and
// set-up stays outside the timed loops. The engine must be started and the animation module
// installed before the objects are created.
World& TheWorld() {
    static World w = [] {
        Debug::SetConsoleOutput(false);
        std::string tmpl = (std::filesystem::temp_directory_path() / "parlor-anim-bench-XXXXXX").string();
        // mkdtemp replaces the X's in tmpl itself, so on success tmpl is the new folder's path; on
        // failure /tmp is used.
        std::filesystem::path root = mkdtemp(tmpl.data()) ? tmpl : "/tmp";
        RuntimeConfig config;
        config.dataPath = (root / "data").string();
        config.persistentPath = (root / "persistent").string();
        config.cachePath = (root / "cache").string();
        config.loadFirstScene = false;
        Runtime::Start(config);
        Anim::Install();
        World w;
        w.walk = MakeWalk();
        auto data = std::make_shared<AnimatorControllerData>();
        std::string error;
        // One layer with one looping state, whose clip name matches the name MakeWalk gives the
        // clip.
        Content::DecodeController(R"({"layers": [{"states": [{"name": "Walk", "clip": "walk", "loop": true}]}]})",
                                  *data, error);
        auto* controller = ObjectTable::Adopt(std::make_unique<RuntimeAnimatorController>("Walk", data));
        // Each pass makes two separate characters, one per component kind, so the two kinds never
        // drive the same bones. Both start disabled, and Only picks the set to measure.
        for (int c = 0; c < kCharacters; ++c) {
            auto* anim = MakeCharacter(w.walk)->AddComponent<Animation>();
            anim->wrapMode = WrapMode::Loop;
            anim->SetEnabled(false);
            w.animations.push_back(anim);
            auto* animator = MakeCharacter(w.walk)->AddComponent<Animator>();
            animator->SetRuntimeAnimatorController(controller);
            animator->SetEnabled(false);
            w.animators.push_back(animator);
        }
        return w;
    }();
    return w;
}

// Disables both sets before enabling the chosen one, since Anim::Step is a global call and the
// other set's work would otherwise count too. Passing one of w's own vectors as the set is fine,
// as only the components change.
template <class T>
void Only(std::vector<T*>& on, World& w) {
    for (auto* a : w.animations) a->SetEnabled(false);
    for (auto* a : w.animators) a->SetEnabled(false);
    for (auto* a : on) a->SetEnabled(true);
}

void BM_AnimationComponents(benchmark::State& state) {
    World& w = TheWorld();
    Only(w.animations, w);
    for (size_t i = 0; i < w.animations.size(); ++i) w.animations[i]->Play();
    // One iteration is one frame for all nine characters, so the items processed are frames, not
    // bones.
    for (auto _ : state) Anim::Step(kFrame);
    state.SetItemsProcessed(state.iterations());
}

void BM_Animators(benchmark::State& state) {
    World& w = TheWorld();
    Only(w.animators, w);
    for (auto _ : state) Anim::Step(kFrame);
    state.SetItemsProcessed(state.iterations());
}

// What hand-written code would do with the same keys: find the span, blend,
// store a bone pose. No engine objects.
struct Pose {
    Vector3 position, scale;
    Quaternion rotation;
};

// Property kinds worked out once, as any loop would: 0 translation, 1 rotation, 2 scale.
std::vector<int> Kinds(const ModelAnimation& a) {
    // Done before timing, so the measured loop compares integers instead of strings. The result
    // runs parallel to a.channels.
    std::vector<int> kinds;
    for (auto& c : a.channels) kinds.push_back(c.property == "rotation" ? 1 : c.property == "scale" ? 2 : 0);
    return kinds;
}

// Samples one channel at time t and writes only the pose field its kind names, so three calls fill
// a bone. The channel needs at least two keys.
void BareCurve(const ModelAnimation::Channel& c, int kind, float t, Pose& pose) {
    size_t k = size_t(std::upper_bound(c.times.begin(), c.times.end(), t) - c.times.begin());
    // Keeps both k and k + 1 valid: at t = 0.05, upper_bound gives 2, so k = 1 and the span runs
    // from 0.033 to 0.067. At the very end 61 is clamped to 60, giving k = 59.
    k = std::clamp<size_t>(k, 1, c.times.size() - 1) - 1;
    // How far t lies into the span, 0.5 for t = 0.05; the clamp holds the first or last key
    // outside the clip.
    float s = std::clamp((t - c.times[k]) / (c.times[k + 1] - c.times[k]), 0.0f, 1.0f);
    if (kind == 1) {
        const float* a = &c.values[k * 4];
        const float* b = a + 4;
        pose.rotation = glm::slerp(Quaternion(a[3], a[0], a[1], a[2]), Quaternion(b[3], b[0], b[1], b[2]), s);
        return;
    }
    // Three floats per key, so a[3] to a[5] are the next key's value.
    const float* a = &c.values[k * 3];
    Vector3 v = glm::mix(Vector3(a[0], a[1], a[2]), Vector3(a[3], a[4], a[5]), s);
    (kind == 0 ? pose.position : pose.scale) = v;
}

void BM_BareKeyframeLoop(benchmark::State& state) {
    World& w = TheWorld();
    std::vector<Pose> poses(size_t(kCharacters * kBones));
    const std::vector<int> kinds = Kinds(*w.walk);
    float time = 0;
    for (auto _ : state) {
        // Wraps at the clip's length to loop it, as the components do with their looping modes.
        time = std::fmod(time + kFrame, w.walk->length);
        // Each character samples the full clip into its own 30 poses: for c = 1, channel 7 is the
        // rotation of bone 7 / 3 = 2 and goes to pose 30 + 2 = 32.
        for (int c = 0; c < kCharacters; ++c)
            for (size_t ch = 0; ch < w.walk->channels.size(); ++ch)
                BareCurve(w.walk->channels[ch], kinds[ch], time, poses[size_t(c * kBones) + ch / 3]);
        benchmark::DoNotOptimize(poses.data());
    }
    state.SetItemsProcessed(state.iterations());
}

// Repeated, and the best run of each kept: on a shared machine the best is
// the one least disturbed by other work.
BENCHMARK(BM_AnimationComponents)->Unit(benchmark::kMicrosecond)->MinTime(0.1)->Repetitions(10);
BENCHMARK(BM_Animators)->Unit(benchmark::kMicrosecond)->MinTime(0.1)->Repetitions(10);
BENCHMARK(BM_BareKeyframeLoop)->Unit(benchmark::kMicrosecond)->MinTime(0.1)->Repetitions(10);


} // namespace

int main(int argc, char** argv) {
    Parlor::Bench::InitializeInterleaved(argc, argv);
    Parlor::Bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // The keys must match the registered function names. The line is printed only when all three
    // have a positive time, which also keeps the divisions valid.
    double anim = reporter.best["BM_AnimationComponents"];
    double animator = reporter.best["BM_Animators"];
    double bare = reporter.best["BM_BareKeyframeLoop"];
    if (anim > 0 && animator > 0 && bare > 0)
        std::printf("best us per frame (9 x 30 bones): Animation %.1f, Animator %.1f, bare loop %.1f; "
                    "ratios %.2f and %.2f (goal <= 1.5)\n",
                    anim, animator, bare, anim / bare, animator / bare);
    // TheWorld leaves the runtime running between benchmarks, so it is ended here, after the last
    // one.
    Runtime::Shutdown();
    return 0;
}

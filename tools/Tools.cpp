/*
 * Describes nine behaviours to the type registry under their names and base chains. One shared
 * chain serves the plain behaviours, and a longer one serves the three effects built on
 * PostEffectsBase.
 */
#include "tools/Tools.h"

#include "engine/core/TypeRegistry.h"
#include "tools/PostEffects.h"
#include "tools/PreviewCamera.h"
#include "tools/SceneTools.h"

namespace VFramework::Tools {
namespace {

Engine::TypeDesc Type(const char* name, std::vector<std::string> bases) {
    Engine::TypeDesc d;
    d.module = "Parlor.Tools";
    d.name = name;
    d.fullName = std::string("VFramework.Tools.") + name;
    d.bases = std::move(bases);
    return d;
}

} // namespace

void RegisterTypes() {
    using Engine::TypeRegistry;
    // CameraTest stands for the whole set: it is registered first below, so finding it means a
    // previous call did the work. Dropping its registration would defeat this check.
    if (TypeRegistry::Find<CameraTest>()) return;
    const std::vector<std::string> behaviour{"Engine.Behaviour", "Engine.Component", "Engine.Object"};
    // Bases run from nearest to furthest, so PostEffectsBase must come before the three behaviour
    // entries appended next.
    std::vector<std::string> effect{"VFramework.Tools.PostEffectsBase"};
    effect.insert(effect.end(), behaviour.begin(), behaviour.end());
    TypeRegistry::Register<CameraTest>(Type("CameraTest", behaviour));
    TypeRegistry::Register<camerafather>(Type("camerafather", behaviour));
    TypeRegistry::Register<cameramain>(Type("cameramain", behaviour));
    TypeRegistry::Register<effect_touzi>(Type("effect_touzi", behaviour));
    TypeRegistry::Register<GameBGView>(Type("GameBGView", behaviour));
    TypeRegistry::Register<PostEffectsBase>(Type("PostEffectsBase", behaviour));
    TypeRegistry::Register<Bloom>(Type("Bloom", effect));
    TypeRegistry::Register<BrightnessSaturationAndContrast>(Type("BrightnessSaturationAndContrast", effect));
    TypeRegistry::Register<EdgeDetection>(Type("EdgeDetection", effect));
}

} // namespace VFramework::Tools

#include "framework/core/VGEngine.h"

#include "engine/base/Debug.h"
#include "engine/base/Format.h"
#include "engine/core/GameObject.h"
#include "framework/core/FrameworkException.h"

#include <algorithm>

namespace VFramework::Core {
namespace {

struct HostState {
    std::vector<ModuleWrapper> _coms;
    Engine::Ref<Engine::Behaviour> _behaviour;
    bool _isDirty = false;
    int64_t _frame = 0;
    // Every module ever made. A deleted module stays here because its single
    // instance still points at it.
    std::vector<std::unique_ptr<IModule>> owned;

    HostState() { _coms.reserve(100); }
};

// Never destroyed: modules live for the whole process, and tearing them down
// after main would run their code against already-destroyed statics.
HostState& H() {
    static HostState* state = new HostState();
    return *state;
}

Engine::Behaviour* RequireBehaviour() {
    Engine::Behaviour* b = H()._behaviour.Get();
    if (!b) throw FrameworkException("VGEngine is not initialize. Use VGEngine.Initialize");
    return b;
}

Engine::Task CheckFrame() {
    co_await Engine::WaitForSeconds(1.0);
    if (H()._frame == 0) throw FrameworkException("Please call update method : VEngine.Update");
}

} // namespace

void VGEngine::Initialize(Engine::Behaviour* behaviour, LogCallback logCallback) {
    if (!behaviour) throw FrameworkException("VFramework behaviour is null.");
    if (H()._behaviour) throw FrameworkException("VGEngine is already initialized.");
    Engine::DontDestroyOnLoad(behaviour);
    H()._behaviour = behaviour;
    if (logCallback) VLog::RegisterCallback(std::move(logCallback));
    behaviour->StartCoroutine(CheckFrame());
}

void VGEngine::Update() {
    HostState& h = H();
    h._frame += 1;
    if (h._isDirty) {
        h._isDirty = false;
        // Not stable on purpose: equal priorities have no defined order.
        std::sort(h._coms.begin(), h._coms.end(),
                  [](const ModuleWrapper& l, const ModuleWrapper& r) { return l.Priority > r.Priority; });
    }
    // The length is read at every step: a module created meanwhile is
    // appended and ticked in this same walk.
    // A module that throws is logged; the modules after it still tick.
    for (size_t i = 0; i < h._coms.size(); ++i) Engine::CallLogged([&] { h._coms[i].Module->OnUpdate(); });
}

void VGEngine::DrawModulesGUIContent() {
    HostState& h = H();
    for (size_t i = 0; i < h._coms.size(); ++i) Engine::CallLogged([&] { h._coms[i].Module->OnGUI(); });
}

bool VGEngine::Contains(std::type_index moduleType) { return FindExact(moduleType) != nullptr; }

IModule* VGEngine::FindExact(std::type_index type) {
    for (const ModuleWrapper& w : H()._coms)
        if (std::type_index(typeid(*w.Module)) == type) return w.Module;
    return nullptr;
}

int32_t VGEngine::GetMinPriority() {
    int32_t min = 0;
    for (const ModuleWrapper& w : H()._coms) min = std::min(min, w.Priority);
    return min;
}

int32_t VGEngine::PrepareCreate(int32_t priority, std::type_index type, const std::string& name) {
    if (priority < 0) throw FrameworkException("The priority can not be negative");
    if (Contains(type)) throw FrameworkException(Engine::Format("Game module {0} is already existed", name));
    if (priority == 0) priority = GetMinPriority() - 1;
    VLog::Log(Engine::Format("Create game module : {0}", name));
    return priority;
}

IModule* VGEngine::Keep(std::unique_ptr<IModule> module) {
    H().owned.push_back(std::move(module));
    return H().owned.back().get();
}

void VGEngine::Register(IModule* module, int32_t priority) {
    H()._coms.emplace_back(module, priority);
    H()._isDirty = true;
}

void VGEngine::DeleteExact(std::type_index type, const std::string& name) {
    VLog::Log(Engine::Format("Delete game module : {0}", name));
    auto& coms = H()._coms;
    for (size_t i = coms.size(); i-- > 0;) {
        if (i >= coms.size()) continue; // an OnDispose removed modules itself
        IModule* m = coms[i].Module;
        if (std::type_index(typeid(*m)) != type) continue;
        // A module that throws is logged and still leaves the list: it is not
        // ticked again.
        Engine::CallLogged([m] { m->OnDispose(); });
        auto at = std::find_if(coms.begin(), coms.end(), [m](const ModuleWrapper& w) { return w.Module == m; });
        if (at != coms.end()) coms.erase(at);
        H()._isDirty = true;
    }
}

Engine::TaskHandle VGEngine::StartCoroutine(Engine::Task task) {
    return RequireBehaviour()->StartCoroutine(std::move(task));
}

void VGEngine::StopCoroutine(const Engine::TaskHandle& handle) { RequireBehaviour()->StopCoroutine(handle); }
void VGEngine::StopAllCoroutines() { RequireBehaviour()->StopAllCoroutines(); }

const std::vector<ModuleWrapper>& VGEngine::Modules() { return H()._coms; }
int64_t VGEngine::FrameCount() { return H()._frame; }

void VGEngine::ResetForTests() {
    HostState& h = H();
    h._coms.clear();
    h._behaviour = nullptr;
    h._isDirty = false;
    h._frame = 0;
    h.owned.clear();
}

} // namespace VFramework::Core

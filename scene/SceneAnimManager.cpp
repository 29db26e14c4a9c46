/*
 * Keeps the roles of the scene by id, steps their fades once per update and passes scene
 * animations, camera moves and clicks on to the parts that carry them out. rolesDic and rolesList
 * share ownership of each role: the first serves lookups and the entrance order, the second the
 * frame walk, and goRoleDic leads from a model's instance id to its click action. OnCreate has to
 * run before roles are made, because it creates their parent object. Camera requests store one end
 * callback, which CheckCamEndFun runs and clears. Callbacks may change these tables, so roles are
 * looked up again after a callback or a wait.
 */
#include "scene/SceneAnimManager.h"

#include "engine/anim/Anim.h"
#include "engine/base/Debug.h"
#include "engine/content/AssetKinds.h"
#include "engine/core/GameObject.h"
#include "engine/core/Input.h"
#include "engine/core/Physics.h"
#include "engine/core/Random.h"
#include "framework/core/VGEngine.h"
#include "scene/CameraManager.h"
#include "scene/SceneTypes.h"
#include "scene/detail/EngineAccess.h"

#include <algorithm>
#include <stdexcept>
#include <unordered_set>

namespace VFramework::SceneAnim {

using Engine::GameObject;
using Engine::Transform;

namespace {

Transform* PersistentRoot(const char* name) {
    GameObject* go = GameObject::Create(name);
    Engine::DontDestroyOnLoad(go);
    return go->transform();
}

template <class T>
T* FindOn(const std::string& name) {
    GameObject* go = GameObject::Find(name);
    return go ? go->GetComponent<T>() : nullptr;
}

// A free coroutine that owns its callback, so the wait does not depend on the object that started
// it. An empty callback only waits.
Engine::Task AfterSeconds(float time, std::function<void()> callback) {
    co_await Engine::WaitForSeconds(time);
    if (callback) callback(); // what it throws ends the task and is logged by the runner
}

CameraManager* Cameras() { return CameraManager::Instance(); }

} // namespace

void SceneAnimManager::OnCreate(const std::any&) {
    Engine::Anim::Install(); // the entrance and scene clips need the animation step
    RegisterSceneTypes();
    Engine::DontDestroyOnLoad(GameObject::Create("SceneAnimManager"));
    RoleRoots = PersistentRoot("RoleRoots");
    NameRoots = PersistentRoot("NameRoots");
    // The event system is optional; when the scene has one, it is kept across scene loads like the
    // roots above.
    if (GameObject* events = GameObject::Find("EventSystem")) Engine::DontDestroyOnLoad(events);
}

void SceneAnimManager::OnUpdate() {
    // A role whose fade-out ends here leaves the list at once; the walk does
    // not step past the role that moved into its place. A role keeps itself
    // alive while its fade's end action runs, so a plain pointer is enough.
    for (size_t i = 0; i < rolesList.size();) {
        FollowRole* role = rolesList[i].get();
        // Take A, B, C with B removed during its own update: C now stands at index 1, the
        // comparison fails, and index 1 is visited again for C.
        role->Update(); // AlphaUpdate, then FadeShaerUpdate
        if (i < rolesList.size() && rolesList[i].get() == role) ++i;
    }
}

void SceneAnimManager::StartCoroutine(Engine::Task task) { Core::VGEngine::StartCoroutine(std::move(task)); }

// ---- scene animations -----------------------------------------------------------

void SceneAnimManager::PlayScenAnim(float timeScale, Callback callback) {
    PlayScenAnim(timeScale, "Hall_nimation", std::move(callback));
}

void SceneAnimManager::PlayScenAnim(float timeScale, const std::string& animName, Callback callback) {
    // The name is used only while no component is held; once found, the component serves later
    // calls until Release clears it.
    if (!sAnim) sAnim = FindOn<Engine::Animation>(animName);
    Engine::Animation* a = sAnim.Get();
    // With no animation, no clip or a refused Play, the callback is not scheduled.
    if (!a || !a->clip() || !a->Play()) return;
    // timeScale stretches only the wait and not the playback: a 4 s clip with 0.5 calls back after
    // 2 s.
    StartCoroutine(AminCallback(a->clip()->length() * timeScale, std::move(callback)));
}

void SceneAnimManager::PlaySceneAnimator(const std::string& name, const std::string& stateName, Callback callback) {
    if (!sAnimator) sAnimator = FindOn<Engine::Animator>(name);
    Engine::Animator* a = sAnimator.Get();
    if (!a) return;
    a->Play(stateName, 0, 0);
    // The state name doubles as the clip name in the length lookup. If no clip has that name the
    // wait is 0, and the callback still runs.
    StartCoroutine(AminCallback(GetAnimatorClipLength(a, stateName), std::move(callback)));
}

float SceneAnimManager::GetAnimatorClipLength(Engine::Animator* animator, const std::string& clip) {
    if (!animator || clip.empty()) return 0;
    Engine::RuntimeAnimatorController* controller = animator->runtimeAnimatorController();
    if (!controller) return 0;
    // The 1.5 s are added only to a clip that was found: one of 2 s gives 3.5.
    for (const auto& c : controller->animationClips)
        if (c && c->name() == clip) return c->length() + 1.5f;
    return 0;
}

Engine::Task SceneAnimManager::AminCallback(float time, Callback callback) {
    return AfterSeconds(time, std::move(callback));
}

void SceneAnimManager::SetAnimatorState(bool b, const std::string& stateName, const std::string& name) {
    // Held apart from sAnimator, so setting a state here does not change which animator
    // PlaySceneAnimator drives.
    if (!sAnimatorLightDark) sAnimatorLightDark = FindOn<Engine::Animator>(name);
    if (Engine::Animator* a = sAnimatorLightDark.Get()) a->SetBool(stateName, b);
}

// ---- roles ----------------------------------------------------------------------

FollowRole* SceneAnimManager::Find(const std::string& id) const {
    for (const auto& [key, role] : rolesDic)
        if (key == id) return role.get();
    return nullptr;
}

// A registered role whose model still exists: after DeleteAllRoles the id
// stays registered, and requests for it do nothing until Release.
FollowRole* SceneAnimManager::FindStaged(const std::string& id) const {
    FollowRole* role = Find(id);
    return role && role->gameObj() ? role : nullptr;
}

void SceneAnimManager::Unregister(const std::string& id) {
    FollowRole* role = Find(id);
    if (!role) return;
    // rolesList goes first, while rolesDic still owns the role. After the second erase the role
    // may be destroyed, unless the caller holds it.
    std::erase_if(rolesList, [&](const auto& r) { return r.get() == role; });
    std::erase_if(rolesDic, [&](const auto& e) { return e.first == id; });
}

std::shared_ptr<FollowRole> SceneAnimManager::CreateRoles(const std::string& id, const std::string& model, float x,
                                                          float y, float z, RoleCallback act) {
    // A role already using the id goes at once, without a fade. This happens before the new
    // template is loaded, so if CreateGO throws, the id is left unregistered.
    if (FollowRole* old = Find(id)) {
        // Unregister drops both owning entries, so this pointer keeps the old role alive for
        // Delete.
        std::shared_ptr<FollowRole> keep = old->shared_from_this();
        Unregister(id);
        keep->Delete();
    }
    std::shared_ptr<FollowRole> role = FollowRole::CreateGO(model);
    GameObject* go = role->gameObj();
    go->transform()->SetParent(RoleRoots.Get(), true);
    // Both fields are needed by later calls: SetOffLine finds the body by ModelName, and the name
    // layout picks its side by RoleId.
    role->ModelName = model;
    role->RoleId = id;
    // The model stays hidden until EnterScene or SetAllRoleActive shows it.
    role->SetActive(false);
    role->SetPos(x, y, z);
    rolesDic.emplace_back(id, role);
    rolesList.push_back(role);
    // Keyed by the root object, because that is where the collider hit by OnClickBg is expected.
    goRoleDic[go->GetInstanceID()] = RoleClickEvt(id, std::move(act));
    return role;
}

void SceneAnimManager::MoveRoles(const std::string& id, float x, float y, float z) {
    if (FollowRole* r = Find(id)) r->SetPos(x, y, z);
}

void SceneAnimManager::SetAllRoleActive(bool isActive) {
    for (const auto& [id, role] : rolesDic) role->SetActive(isActive);
}

void SceneAnimManager::DeleteRoles(const std::string& id, Callback callback) {
    // A role whose model is already gone is ignored, and the callback is then not run. Another
    // call during the fade starts it again from 1 and replaces the earlier end action.
    FollowRole* found = FindStaged(id);
    if (!found) return;
    std::shared_ptr<FollowRole> role = found->shared_from_this();
    // The script's name callback must not keep the role from going.
    Engine::CallLogged([&] { role->ExecuteNAFun(2); });
    if (Find(id) != role.get() || !role->gameObj()) return; // the callback replaced or removed it
    std::weak_ptr<FollowRole> weak = role;
    // The fade takes 0.5 s of game time, and only its end removes the role. The action captures a
    // weak pointer because the role itself stores it: a shared one would form a cycle and keep the
    // role alive.
    role->StartAlphaAnim(1, 0, [this, id, weak, callback] {
        std::shared_ptr<FollowRole> r = weak.lock();
        // Only the role this fade belongs to: the id may name a newer role by now.
        if (!r || Find(id) != r.get()) return;
        // The role is out of the registry before its objects go and the callback runs, so the
        // callback can already create a new role under the same id.
        Unregister(id);
        r->Delete();
        if (callback) callback();
    });
}

void SceneAnimManager::DeleteAllRoles() {
    // Only the objects go, at once and without a fade. Delete does not touch the registry, so
    // walking it here is sound.
    for (const auto& [id, role] : rolesDic) role->Delete();
}

void SceneAnimManager::PlayAllRoleEnter(Callback callback) { StartCoroutine(PlayAllRoleEnterCor(std::move(callback))); }

// Roles enter in registry order; a role created meanwhile enters too, one
// deleted meanwhile is skipped.
Engine::Task SceneAnimManager::PlayAllRoleEnterCor(Callback callback) {
    // With three roles the whole sequence takes 2.8 to 4.0 s, frame steps aside: 2 s before the
    // first, up to 0.4 s for each and 0.8 s at the end. With no roles the callback still comes
    // after 2.8 s.
    co_await Engine::WaitForSeconds(2.0);
    std::unordered_set<const FollowRole*> entered;
    for (;;) {
        std::shared_ptr<FollowRole> next;
        // The registry is searched from its start in each round, since it may have changed during
        // the wait and an iterator held across it could be invalid.
        for (const auto& [id, role] : rolesDic)
            if (!entered.count(role.get())) {
                // A shared pointer keeps the role alive through the random wait below.
                next = role;
                break;
            }
        if (!next) break;
        entered.insert(next.get());
        co_await Engine::WaitForSeconds(Engine::Random::Range(0.0f, 0.4f));
        // Compares the role and not just the id, because another role may have taken the id during
        // the wait. That one is found in a later round.
        if (Find(next->RoleId) == next.get()) next->EnterScene();
    }
    co_await Engine::WaitForSeconds(0.8);
    if (callback) callback();
}

// ---- focus ----------------------------------------------------------------------

CamFocusType SceneAnimManager::DrawFocusType() {
    // Draws again until the kind differs from the last one, so two drawn moves in a row are not
    // alike. After Release the last kind is None, which is 0 and outside the drawn range, so the
    // first draw is accepted.
    int t = Engine::Random::Range(1, 6);
    while (t == int(lastType)) t = Engine::Random::Range(1, 6);
    lastType = CamFocusType(t);
    return lastType;
}

Transform* SceneAnimManager::FocusMarker(FollowRole& role, const char* call) const {
    Transform* marker = role.focusTF();
    // A template without the marker breaks the content contract, so the error names the calling
    // operation and the role, and no null target is passed on.
    if (!marker)
        throw std::runtime_error(std::string("SceneAnimManager.") + call + ": the model of role '" + role.RoleId +
                                 "' has no child \"Dummy\"");
    return marker;
}

void SceneAnimManager::FocusOnRole(const std::string& id) {
    FollowRole* role = FindStaged(id);
    if (!role) return;
    CamFocusType t = DrawFocusType();
    if (auto* cams = Cameras()) cams->FocusOn(FocusMarker(*role, "FocusOnRole"), t);
}

void SceneAnimManager::FocusOnRoleWithCallBack(const std::string& id, ValueCallback callBack) {
    FollowRole* role = FindStaged(id);
    if (!role) return;
    CamFocusType t = DrawFocusType();
    // Stored before the move starts, so that the end of the move finds it. The id is handed to the
    // callback as its argument.
    CameraEndFun = std::move(callBack);
    CameraEndFunData = id;
    if (auto* cams = Cameras()) cams->FocusOn(FocusMarker(*role, "FocusOnRoleWithCallBack"), t);
}

void SceneAnimManager::FocusOnRoleWholeBody(const std::string& id, float farScale, float upScale, ValueCallback fun) {
    FollowRole* role = FindStaged(id);
    if (!role) return;
    // Takes the single callback slot, so a callback still waiting for an earlier move is replaced.
    // No focus kind is drawn here, and the next random choice is not affected.
    CameraEndFun = std::move(fun);
    CameraEndFunData = id;
    if (auto* cams = Cameras()) cams->FocusOnWholeBody(FocusMarker(*role, "FocusOnRoleWholeBody"), farScale, upScale);
}

void SceneAnimManager::FocusRoleEnter(const std::string& id, ValueCallback fun) {
    FollowRole* role = FindStaged(id);
    if (!role) return;
    CameraEndFun = std::move(fun);
    CameraEndFunData = id;
    // Puts the plate into its focus layout, at scale 0.2 and shifted inwards, before the camera
    // approaches.
    role->ShowName(true, true);
    GameObject* model = role->gameObj();
    // This move takes the model's root and not the marker, since the path builder looks for the
    // \"Dummy\" child itself.
    if (auto* cams = Cameras(); cams && model) cams->FocusRoleEnter(model->transform());
}

void SceneAnimManager::ResetCamera(ValueCallback fun) {
    // CameraEndFunData is left alone, so the callback receives the id stored by the latest focus
    // request that set one.
    CameraEndFun = std::move(fun);
    if (auto* cams = Cameras()) cams->ResetCamera(0, 2, -4);
}

void SceneAnimManager::CheckCamEndFun() {
    if (!CameraEndFun) return;
    // Runs from a copy, because the callback may request another move and so replace CameraEndFun
    // while it is executing.
    ValueCallback fn = CameraEndFun;
    try {
        fn(CameraEndFunData);
    } catch (const std::exception& e) {
        Engine::Debug::LogException(std::string("SceneAnimManager camera end callback: ") + e.what());
    }
    CameraEndFun = nullptr; // also one stored while it ran
}

// ---- forwarded per-role changes -----------------------------------------------------

void SceneAnimManager::SetOffLine(const std::string& id, bool b) {
    // Find is enough here and in the calls below: the role's own methods test for the model before
    // they use it.
    if (FollowRole* r = Find(id)) r->SetOffLine(b);
}

void SceneAnimManager::SetRoleState(const std::string& id, int state) {
    if (FollowRole* r = Find(id)) r->SetRoleState(state);
}

void SceneAnimManager::AddTipsVoice(const std::string& id, bool b) {
    if (FollowRole* r = Find(id)) r->AddTipsVoice(b);
}

void SceneAnimManager::AddRoleName(const std::string& id, int b) {
    if (FollowRole* r = Find(id)) r->AddRoleName(id, b);
}

void SceneAnimManager::OnClickBg() {
    std::optional<Engine::Ray> ray = detail::ScreenPointToRay(Engine::Input::mousePosition());
    Engine::RaycastHit hit;
    // A click that hits nothing, or a collider that is not in the role table, ends without effect.
    if (!ray || !Engine::Physics::Raycast(*ray, hit) || !hit.collider) return;
    auto it = goRoleDic.find(hit.collider->gameObject()->GetInstanceID());
    if (it == goRoleDic.end()) return;
    RoleClickEvt click = it->second; // the callback may change the table
    try {
        click.Execute();
    } catch (const std::exception& e) {
        Engine::Debug::LogException(std::string("SceneAnimManager role click: ") + e.what());
    }
}

void SceneAnimManager::Release() {
    // Must come before the tables are cleared, because it walks rolesDic to find the models. A
    // deletion fade still running finds its role gone and does not call back.
    DeleteAllRoles();
    // Without this, a camera move ending later could call into a script whose roles no longer
    // exist.
    CameraEndFun = nullptr;
    rolesDic.clear();
    rolesList.clear();
    goRoleDic.clear();
    sAnim = nullptr;
    lastType = CamFocusType::None;
}

} // namespace VFramework::SceneAnim

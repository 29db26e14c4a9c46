// The scene presentation: the scene animation manager, the role presenter it
// hands out from CreateRoles, its click record, and the camera module.
// Callbacks are Lua functions; a stepped task made by AminCallback travels as
// a VFramework.SceneAnim.SteppedTask that StartCoroutine runs once.
#include "lua/Registration/Registration.h"
#include "scene/CameraManager.h"
#include "scene/SceneAnimManager.h"
#include "scene/SceneTypes.h"

#include <stdexcept>

namespace VFramework::Lua::Registration {

using namespace Engine::Lua;
using SceneAnim::CameraManager;
using SceneAnim::CamFocusType;
using SceneAnim::FollowRole;
using SceneAnim::RoleClickEvt;
using SceneAnim::RoleEventClick;
using SceneAnim::SceneAnimManager;

namespace {

// A task made in C++ and not started yet; copies share it, the first start takes it.
struct SteppedTask {
    // The extra pointer level is what makes the handle one-shot: all copies point at the same
    // Engine::Task, so moving it out through one copy empties it for the others too.
    std::shared_ptr<Engine::Task> task;
};

using Callback = SceneAnimManager::Callback;
using ValueCallback = SceneAnimManager::ValueCallback;

// Supplies an empty std::any, since scripts have no value to give for that parameter. The camera
// module gets the same treatment in the next function.
void OnCreate(SceneAnimManager* m) { m->OnCreate(std::any()); }
void CameraOnCreate(CameraManager* c) { c->OnCreate(std::any()); }
// Consumes the handle. The task is moved out of the shared slot into the manager, which takes over
// running it, while the script may still hold the emptied handle.
void StartTask(SceneAnimManager* m, SteppedTask t) {
    // Covers both a handle without a slot and a slot whose task was already moved out. The second
    // case relies on a moved-from Task testing false. The throw comes before the manager is
    // touched, so a refused start changes nothing there.
    if (!t.task || !*t.task) throw std::invalid_argument("SceneAnimManager.StartCoroutine: the task already ran");
    m->StartCoroutine(std::move(*t.task));
}
// Only creates the task; it goes no further until the script passes the result to StartCoroutine.
// Placing it on the heap lets the handle be copied between Lua and C++ while there is still a
// single task. For example, a script can store the result of AminCallback in two variables, start
// it through one, and get the error from StartTask when it tries the other.
SteppedTask Amin(SceneAnimManager* m, float time, Callback callback) {
    return {std::make_shared<Engine::Task>(m->AminCallback(time, std::move(callback)))};
}
// In both forms the callback is the last argument; the longer one puts the animation name between
// the time scale and the callback.
void PlayScen2(SceneAnimManager* m, float timeScale, Callback callback) { m->PlayScenAnim(timeScale, callback); }
void PlayScen3(SceneAnimManager* m, float timeScale, std::string name, Callback callback) {
    m->PlayScenAnim(timeScale, name, callback);
}

void RegisterManager(LuaEnv& env) {
    // Registered without members, so a script can keep the handle and pass it on but has nothing
    // to call on it. The useful step is StartCoroutine, which takes it as an argument.
    Class<SteppedTask>(env, "VFramework.SceneAnim.SteppedTask");
    // Scripts reach the manager through the singleton getter. Members whose C++ signature suits
    // the binding are bound directly, and the adapters above stand in for the rest. A member added
    // to the C++ class stays unknown to Lua until it gets a line here.
    Class<SceneAnimManager>(env, "VFramework.SceneAnim.SceneAnimManager")
        .Singleton(+[] { return SceneAnimManager::Instance(); })
        .RawMethod("OnCreate", &Free<&OnCreate>::Call)
        .RawMethod("StartCoroutine", &Free<&StartTask>::Call)
        .Method("OnUpdate", &SceneAnimManager::OnUpdate)
        .Method("OnGUI", &SceneAnimManager::OnGUI)
        .RawMethod("PlayScenAnim", &ByCount<&PlayScen2, &PlayScen3>)
        .Method("PlaySceneAnimator", &SceneAnimManager::PlaySceneAnimator)
        .RawMethod("AminCallback", &Free<&Amin>::Call)
        .Method("SetAnimatorState", &SceneAnimManager::SetAnimatorState)
        .Method("CreateRoles", &SceneAnimManager::CreateRoles)
        .Method("MoveRoles", &SceneAnimManager::MoveRoles)
        .Method("SetAllRoleActive", &SceneAnimManager::SetAllRoleActive)
        .Method("DeleteRoles", &SceneAnimManager::DeleteRoles)
        .Method("DeleteAllRoles", &SceneAnimManager::DeleteAllRoles)
        .Method("PlayAllRoleEnter", &SceneAnimManager::PlayAllRoleEnter)
        .Method("FocusOnRole", &SceneAnimManager::FocusOnRole)
        .Method("FocusOnRoleWithCallBack", &SceneAnimManager::FocusOnRoleWithCallBack)
        .Method("FocusOnRoleWholeBody", &SceneAnimManager::FocusOnRoleWholeBody)
        .Method("FocusRoleEnter", &SceneAnimManager::FocusRoleEnter)
        .Method("ResetCamera", &SceneAnimManager::ResetCamera)
        .Method("SetOffLine", &SceneAnimManager::SetOffLine)
        .Method("SetRoleState", &SceneAnimManager::SetRoleState)
        .Method("AddTipsVoice", &SceneAnimManager::AddTipsVoice)
        .Method("AddRoleName", &SceneAnimManager::AddRoleName)
        .Method("HasRole", &SceneAnimManager::HasRole)
        .Method("OnClickBg", &SceneAnimManager::OnClickBg)
        .Method("CheckCamEndFun", &SceneAnimManager::CheckCamEndFun)
        .Method("Release", &SceneAnimManager::Release)
        .Method("OnDispose", &SceneAnimManager::OnDispose);
}

void RegisterRole(LuaEnv& env) {
    // The constructor arguments are the role id first and then the callback. Both remain writable
    // afterwards through the two fields, so a script can retarget an existing record.
    Class<RoleClickEvt>(env, "VFramework.SceneAnim.RoleClickEvt")
        .Constructor<std::string, SceneAnim::RoleCallback>()
        .Field("roleId", &RoleClickEvt::roleId)
        .Field("action", &RoleClickEvt::action)
        .Method("Execute", &RoleClickEvt::Execute);
    // No constructor is registered, so scripts work with presenters they are given. The path
    // entries are static fields: assigning one from a script changes the value for every
    // presenter, not just for one role. focusTF has a getter only, while gameObj, NameGO and
    // OffLineGO also route writes through setters, so those C++ functions run on assignment. The
    // entries bound with Field are read and written in place.
    Class<FollowRole>(env, "VFramework.SceneAnim.FollowRole")
        .Static("CreateGO", &FollowRole::CreateGO)
        .StaticField("RoleModelPath", &FollowRole::RoleModelPath)
        .StaticField("RoleNamePath", &FollowRole::RoleNamePath)
        .StaticField("RoleOffLinePath", &FollowRole::RoleOffLinePath)
        .StaticField("TipsVoicePath", &FollowRole::TipsVoicePath)
        .StaticField("RoleStatePath", &FollowRole::RoleStatePath)
        .Property("focusTF", &FollowRole::focusTF)
        .Property("gameObj", &FollowRole::gameObj, &FollowRole::SetGameObj)
        .Property("NameGO", &FollowRole::NameGO, &FollowRole::SetNameGO)
        .Property("OffLineGO", &FollowRole::OffLineGO, &FollowRole::SetOffLineGO)
        .Field("roleClick", &FollowRole::roleClick)
        .Field("ModelName", &FollowRole::ModelName)
        .Field("RoleId", &FollowRole::RoleId)
        .Method("SetActive", &FollowRole::SetActive)
        .Method("SetNameAlphaFun", &FollowRole::SetNameAlphaFun)
        .Method("ExecuteNAFun", &FollowRole::ExecuteNAFun)
        .Method("RefreshFadeShader", &FollowRole::RefreshFadeShader)
        .Method("ShowName", &FollowRole::ShowName)
        .Method("ShowSetName", &FollowRole::ShowSetName)
        .Method("ShowCorrespondName", &FollowRole::ShowCorrespondName)
        .Method("SetPos", &FollowRole::SetPos)
        .Method("Delete", &FollowRole::Delete)
        .Method("PlayerEnterAnim", &FollowRole::PlayerEnterAnim)
        .Method("EnterScene", &FollowRole::EnterScene)
        .Method("Update", &FollowRole::Update)
        .Method("StartAlphaAnim", &FollowRole::StartAlphaAnim)
        .Method("SetOffLine", &FollowRole::SetOffLine)
        .Method("SetRoleState", &FollowRole::SetRoleState)
        .Method("AddTipsVoice", &FollowRole::AddTipsVoice)
        .Method("AddRoleName", &FollowRole::AddRoleName);
    // Declares Engine::Behaviour as its base. It shares two field names with RoleClickEvt, but the
    // types are registered separately and neither is listed as the other's base.
    Class<RoleEventClick>(env, "VFramework.SceneAnim.RoleEventClick")
        .Base<Engine::Behaviour>()
        .Field("roleId", &RoleEventClick::roleId)
        .Field("action", &RoleEventClick::action);
}

// FocusTG is a static holder, not a raw pointer. Get() unwraps it here and the assignment below
// wraps the pointer again, so scripts see an ordinary Transform.
Engine::Transform* GetFocus() { return CameraManager::FocusTG.Get(); }
void SetFocus(Engine::Transform* t) { CameraManager::FocusTG = t; }

void RegisterCamera(LuaEnv& env) {
    // The names are listed by hand, since C++ cannot enumerate them. A value added to CamFocusType
    // needs its own entry before scripts can use it by name.
    Enum<CamFocusType>(env, "VFramework.SceneAnim.CamFocusType",
                       {{"None", CamFocusType::None},
                        {"Left2Right", CamFocusType::Left2Right},
                        {"Right2Left", CamFocusType::Right2Left},
                        {"Down2Up", CamFocusType::Down2Up},
                        {"Up2Down", CamFocusType::Up2Down},
                        {"Far2Near", CamFocusType::Far2Near},
                        {"Near2Far", CamFocusType::Near2Far},
                        {"LookDown2LookUp", CamFocusType::LookDown2LookUp},
                        {"LookUp2LookDown", CamFocusType::LookUp2LookDown}});
    // FocusTG is bound as a static property because the target belongs to the class and not to the
    // instance. Scripts therefore read and write it on the class table, without going through the
    // singleton.
    Class<CameraManager>(env, "VFramework.SceneAnim.CameraManager")
        .Singleton(+[] { return CameraManager::Instance(); })
        .RawMethod("OnCreate", &Free<&CameraOnCreate>::Call)
        .Method("OnUpdate", &CameraManager::OnUpdate)
        .Method("OnGUI", &CameraManager::OnGUI)
        .Method("PlayEnterAnim", &CameraManager::PlayEnterAnim)
        .Method("FocusOn", &CameraManager::FocusOn)
        .Method("FocusOnWholeBody", &CameraManager::FocusOnWholeBody)
        .Method("ResetCamera", &CameraManager::ResetCamera)
        .Method("FocusRoleEnter", &CameraManager::FocusRoleEnter)
        .Method("StartBreath", &CameraManager::StartBreath)
        .Method("Release", &CameraManager::Release)
        .Method("OnDispose", &CameraManager::OnDispose)
        .StaticProperty("FocusTG", &GetFocus, &SetFocus);
}

} // namespace

// The one function of this file visible outside it; the three helpers below it sit in the unnamed
// namespace. The scene types of SceneAnim are set up first, and the Lua classes follow.
void RegisterScene(LuaEnv& env) {
    SceneAnim::RegisterSceneTypes();
    RegisterManager(env);
    RegisterRole(env);
    RegisterCamera(env);
}

} // namespace VFramework::Lua::Registration

#pragma once
// The module through which the game scripts stage the story in the 3D scene:
// one FollowRole per role id, the roles' entrance, per-role changes, focus
// requests to CameraManager, clicks on role models back to the scripts, and
// whole-scene animations the story's scene provides. Ids that are not
// registered make every id-based operation do nothing. Waits are game time.
#include "engine/anim/Animation.h"
#include "engine/anim/Animator.h"
#include "framework/core/IModule.h"
#include "framework/core/ModuleSingleton.h"
#include "scene/CamFocusType.h"
#include "scene/FollowRole.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace VFramework::SceneAnim {

class SceneAnimManager final : public Core::ModuleSingleton<SceneAnimManager>, public Core::IModule {
public:
    static std::string_view FullName() { return "VFramework.SceneAnim.SceneAnimManager"; }
    using Callback = std::function<void()>;
    using ValueCallback = std::function<void(std::optional<std::string>)>;

    // The camera end callback and the value it receives (the role id of the
    // last focus request that stored a callback).
    ValueCallback CameraEndFun;
    std::optional<std::string> CameraEndFunData;
    Engine::Ref<Engine::Transform> RoleRoots;
    Engine::Ref<Engine::Transform> NameRoots;
    // Registration order is the enumeration order.
    std::vector<std::pair<std::string, std::shared_ptr<FollowRole>>> rolesDic;
    // Drives the per-frame fades.
    std::vector<std::shared_ptr<FollowRole>> rolesList;
    // Role model instance id -> its click record.
    std::unordered_map<int, RoleClickEvt> goRoleDic;
    Engine::Ref<Engine::Animation> sAnim;
    Engine::Ref<Engine::Animator> sAnimatorLightDark;
    Engine::Ref<Engine::Animator> sAnimator;
    static inline CamFocusType lastType = CamFocusType::None;

    void OnCreate(const std::any& createParam) override;
    // Advances every role's fades.
    void OnUpdate() override;
    void OnGUI() override {}
    void OnDispose() override { Release(); }

    // Runs `task` on the module host.
    void StartCoroutine(Engine::Task task);
    // Plays the default clip of the scene object "Hall_nimation" (or
    // `animName`); `callback` after clip length x timeScale.
    void PlayScenAnim(float timeScale, Callback callback);
    void PlayScenAnim(float timeScale, const std::string& animName, Callback callback);
    // Plays `stateName` on layer 0 of the animator on scene object `name`;
    // `callback` after the clip of that name + 1.5 s (next frame when none).
    void PlaySceneAnimator(const std::string& name, const std::string& stateName, Callback callback);
    // A task: waits `time` seconds, then calls `callback`.
    Engine::Task AminCallback(float time, Callback callback);
    void SetAnimatorState(bool b, const std::string& stateName, const std::string& name);
    float GetAnimatorClipLength(Engine::Animator* animator, const std::string& clip);

    // Makes (or replaces at once) the role `id` from template `model`, hidden,
    // at world (x, y, z); `act` receives the id when the model is clicked.
    std::shared_ptr<FollowRole> CreateRoles(const std::string& id, const std::string& model, float x, float y, float z,
                                            RoleCallback act);
    void MoveRoles(const std::string& id, float x, float y, float z);
    void SetAllRoleActive(bool isActive);
    // Fades the role out in 0.5 s, then removes it and calls `callback`.
    void DeleteRoles(const std::string& id, Callback callback);
    // Destroys every role's objects at once; the registry keeps the ids until Release.
    void DeleteAllRoles();
    // After 2 s every role enters, each after a random 0 to 0.4 s; `callback` 0.8 s later.
    void PlayAllRoleEnter(Callback callback);
    void FocusOnRole(const std::string& id);
    void FocusOnRoleWithCallBack(const std::string& id, ValueCallback callBack);
    void FocusOnRoleWholeBody(const std::string& id, float farScale, float upScale, ValueCallback fun);
    void FocusRoleEnter(const std::string& id, ValueCallback fun);
    void ResetCamera(ValueCallback fun);
    void SetOffLine(const std::string& id, bool b);
    void SetRoleState(const std::string& id, int state);
    void AddTipsVoice(const std::string& id, bool b);
    void AddRoleName(const std::string& id, int b);
    bool HasRole(const std::string& id) const { return Find(id) != nullptr; }
    // A tap on the scene: the role model under the pointer gets its click.
    void OnClickBg();
    // Called when a camera path ends: the pending end callback, once.
    void CheckCamEndFun();
    void Release();

    FollowRole* Find(const std::string& id) const;

private:
    FollowRole* FindStaged(const std::string& id) const;
    void Unregister(const std::string& id);
    CamFocusType DrawFocusType();
    Engine::Transform* FocusMarker(FollowRole& role, const char* call) const;
    Engine::Task PlayAllRoleEnterCor(Callback callback);
};

} // namespace VFramework::SceneAnim

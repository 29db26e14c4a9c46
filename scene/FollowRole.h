#pragma once
// The presenter of one role in the 3D scene: the role model made from the
// story's character template, its name plate, offline mark, role-state icon
// and speaking tip, two material fades (transparency "_AlphaScale" and
// darkening "_ToDark") and its entrance. Made and owned by SceneAnimManager;
// scripts get it from CreateRoles. Every operation that needs the model does
// nothing once the model is gone.
//
// Content contract of a character template (Roles/Character/<model>): a box
// collider on the root (it places the marks and takes the background click),
// a direct child "Dummy" (focus marker: the camera looks along its forward
// axis), a child named like the template carrying the body renderer, and
// optionally an Animation on the root whose default clip is the entrance.
#include "engine/anim/Animation.h"
#include "engine/core/GameObject.h"
#include "scene/RoleClickEvt.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace VFramework::SceneAnim {

class FollowRole : public std::enable_shared_from_this<FollowRole> {
public:
    using NameAlphaFun = std::function<void(int)>;
    using Action = std::function<void()>;

    // Role ids whose name plate sits on the right of the model.
    static inline std::vector<std::string> rightNames{"101"};
    // Template locations (resource module); the scripts may change them.
    static inline std::string RoleModelPath = "Roles/Character";
    static inline std::string RoleNamePath = "Roles/RoleNames";
    static inline std::string RoleOffLinePath = "Roles/RoleOffLine";
    static inline std::string TipsVoicePath = "Roles/TipsVoice";
    static inline std::string RoleStatePath = "Roles/RoleState";
    // Hidden instances of the mark templates, made on first use.
    static inline Engine::Ref<Engine::GameObject> OffLinPre, NamePref, RoleStatePref, TipsVoicePref;

    // Loads RoleModelPath/<model> (synchronously) and instantiates it; throws
    // std::runtime_error when the template cannot be loaded.
    static std::shared_ptr<FollowRole> CreateGO(const std::string& model);
    explicit FollowRole(Engine::GameObject* model) : _gameobj(model) {}

    Engine::Vector3 RoleNamePos{0, 0, 0};
    std::string ModelName;
    std::string RoleId;
    RoleClickEvt roleClick; // a slot for the scripts; never read here

    Engine::GameObject* gameObj() const { return _gameobj.Get(); }
    void SetGameObj(Engine::GameObject* go) { _gameobj = go; }
    Engine::GameObject* NameGO() const { return _nameGO.Get(); }
    void SetNameGO(Engine::GameObject* go) { _nameGO = go; }
    Engine::GameObject* OffLineGO() const { return _offLineGO.Get(); }
    void SetOffLineGO(Engine::GameObject* go) { _offLineGO = go; }
    Engine::GameObject* roleStateObject() const { return roleStateGO.Get(); }
    Engine::GameObject* tipsVoiceObject() const { return tipsVoiceGO.Get(); }
    // The model's direct child "Dummy"; null when absent.
    Engine::Transform* focusTF() const;

    void SetActive(bool b);
    // The name-alpha callback: 1 when the name should appear (0.2 s before the
    // entrance clip ends), 2 when it should go (a deletion fade starts).
    void SetNameAlphaFun(NameAlphaFun fun) { _nameAlphaFun = std::move(fun); }
    void ExecuteNAFun(int id);
    // Darkening: true fades "_ToDark" 0 -> 1, false 1 -> 0, in 0.5 s.
    void RefreshFadeShader(bool useShader);
    void ShowName(bool b, bool isFocus);
    void ShowSetName(bool b, float offsetX, bool isFocus);
    void ShowCorrespondName(bool b, float tempScale, bool isFocus);
    void SetPos(float x, float y, float z);
    // Destroys the model, plate and offline mark, and the shared copies of the
    // name, state and tip templates.
    void Delete();
    void PlayerEnterAnim();
    // Shows the model, plays the entrance clip and fades in from 0 to 1.
    void EnterScene();
    // AlphaUpdate then FadeShaerUpdate (written in one pass).
    void Update();
    // Transparency fade from sa to ea at 2 per second; callback at the end.
    void StartAlphaAnim(float sa, float ea, Action callback);
    void SetOffLine(bool b);
    void SetRoleState(int state);
    void AddTipsVoice(bool b);
    // Makes the plate when missing, shows it, and shows its child for the show
    // type (id, id_1, id_2). Returns the plate.
    Engine::GameObject* AddRoleName(const std::string& id, int showType);

    void AlphaUpdate();
    void FadeShaerUpdate();

    // Fade state, readable by tests and scripts' tools.
    float startA = 0, endA = 0, addA = 0;
    bool isAlphaing = false;
    float startShader = 0, endShader = 0, addShader = 0;
    bool isAlphaingShader = false;

    // The depth scale of the normal name layout for world depth z.
    static float DepthScale(float z);

private:
    Engine::Ref<Engine::GameObject> _gameobj;
    NameAlphaFun _nameAlphaFun;
    Engine::Ref<Engine::GameObject> _nameGO;
    Engine::Ref<Engine::GameObject> _offLineGO;
    Engine::Ref<Engine::Animation> anim;
    Action alpahEnd;
    Engine::Ref<Engine::GameObject> roleStateGO;
    Engine::Ref<Engine::GameObject> tipsVoiceGO;

    bool IsRight() const;
    void Layout(bool b, Engine::Vector3 localPos, float scale);
    Engine::GameObject* MakeMark(Engine::Ref<Engine::GameObject>& copy, const std::string& location, const char* name);
    void Place(Engine::GameObject* mark, Engine::Vector3 (*at)(Engine::Vector3 c, Engine::Vector3 s));
    void SetDesaturate(float value);
    bool StepAlpha(std::shared_ptr<FollowRole>& keep);
    bool StepDark();
    void WriteFades(bool alpha, bool dark);
    Engine::Task DelayShowName(float time);
};

} // namespace VFramework::SceneAnim

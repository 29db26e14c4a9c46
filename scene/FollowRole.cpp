/*
 * Builds and drives what the player sees of one role: a model instance, marks hung on it, two
 * material fades and the entrance. Marks are made on first use by MakeMark from hidden copies
 * shared between roles, then placed from the model's box collider. The fades are started by
 * setting a few numbers; Update moves them on by game time and writes the results to the materials
 * in a single walk. An end action or a script callback may delete the role in the middle of a
 * step, so the code holds shared or weak pointers around such calls and looks the model up again
 * afterwards.
 */
#include "scene/FollowRole.h"

#include "assets/modules/ResourceManager.h"
#include "engine/base/Debug.h"
#include "engine/content/AssetKinds.h"
#include "engine/core/Physics.h"
#include "engine/core/Time.h"
#include "framework/core/VGEngine.h"
#include "scene/detail/EngineAccess.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace VFramework::SceneAnim {

using Engine::GameObject;
using Engine::Transform;
using Engine::Vector3;

namespace {

// A callback from outside (a script) must not break the fade it ends.
template <class F>
void Guarded(const char* what, F&& f) {
    // Only what derives from std::exception is caught and logged; anything else thrown still
    // reaches the caller.
    try {
        f();
    } catch (const std::exception& e) {
        Engine::Debug::LogException(std::string(what) + ": " + e.what());
    }
}

// A missing manager, a missing handle, a handle with an error text and an asset that holds no
// GameObject all end in the same exception, so callers can use the result without a null test.
GameObject* LoadTemplate(const std::string& location) {
    auto* resources = Resource::ResourceManager::Instance();
    auto asset = resources ? resources->LoadAssetSync<GameObject>(location) : nullptr;
    GameObject* go = asset && asset->error.empty() ? asset->Get<GameObject>() : nullptr;
    if (!go) throw std::runtime_error("FollowRole: the template '" + location + "' cannot be loaded");
    return go;
}

// Moves `value` by rate x dt and reports whether it reached `end` (then
// clamped). The rate's sign, not the step's, decides: a frame of no game time
// (time scale 0) leaves a running fade where it is.
bool Advance(float& value, float end, float rate, float dt) {
    // For example, 0.95 at rate 2 with dt 0.04 becomes 1.03, which is past 1, so it is set to
    // exactly 1 and the fade is reported as finished.
    value += rate * dt;
    if ((rate > 0 && value >= end) || (rate < 0 && value <= end)) {
        value = end;
        return true;
    }
    return false;
}

// The task takes a weak pointer by value, so the wait does not keep a deleted role alive and the
// name callback is skipped when the role is gone.
Engine::Task DelayShowNameTask(std::weak_ptr<FollowRole> role, float time) {
    co_await Engine::WaitForSeconds(time);
    if (auto r = role.lock()) r->ExecuteNAFun(1);
}

} // namespace

// The role has to live in a shared_ptr: weak_from_this and shared_from_this are used on it later.
// The template is loaded first, so a failed load throws before anything is instantiated.
std::shared_ptr<FollowRole> FollowRole::CreateGO(const std::string& model) {
    GameObject* source = LoadTemplate(RoleModelPath + "/" + model);
    return std::make_shared<FollowRole>(Engine::Instantiate(source));
}

Transform* FollowRole::focusTF() const {
    GameObject* go = gameObj();
    return go ? go->transform()->Find("Dummy") : nullptr;
}

// Depends on RoleId, which the constructor does not set; it has to be filled in before the name
// plate is laid out.
bool FollowRole::IsRight() const { return std::find(rightNames.begin(), rightNames.end(), RoleId) != rightNames.end(); }

void FollowRole::SetActive(bool b) {
    if (GameObject* go = gameObj()) go->SetActive(b);
}

// Called with 1 by the delayed entrance task and with 2 by SceneAnimManager::DeleteRoles. What the
// callback throws goes to the caller.
void FollowRole::ExecuteNAFun(int id) {
    if (_nameAlphaFun) _nameAlphaFun(id);
}

// ---- marks ------------------------------------------------------------------

GameObject* FollowRole::MakeMark(Engine::Ref<GameObject>& copy, const std::string& location, const char* name) {
    // The copy is static and shared by the roles. It is made when the reference is empty, which is
    // also the case after Delete has cleared it, and it stays inactive because it serves only as a
    // source for instances.
    if (!copy) {
        GameObject* made = Engine::Instantiate(LoadTemplate(location));
        made->SetActive(false);
        Engine::DontDestroyOnLoad(made);
        copy = made;
    }
    // Needs a living model, which the callers test first. The instance comes from an inactive copy
    // and is therefore switched on here.
    GameObject* mark = Engine::Instantiate(copy.Get(), gameObj()->transform());
    mark->SetName(name);
    mark->SetActive(true);
    return mark;
}

// Local position from the model root's box (centre c, size s); without a box
// the mark keeps its template's own position.
void FollowRole::Place(GameObject* mark, Vector3 (*at)(Vector3 c, Vector3 s)) {
    if (auto* box = gameObj()->GetComponent<Engine::BoxCollider>())
        mark->transform()->SetLocalPosition(at(box->center, box->size));
}

// Switching off hides an existing mark and restores the colour, but makes nothing. Switching on
// makes the mark once and later only shows it again.
void FollowRole::SetOffLine(bool b) {
    if (!b) {
        if (GameObject* mark = OffLineGO()) mark->SetActive(false);
        if (gameObj()) SetDesaturate(0);
        return;
    }
    if (!gameObj()) return;
    if (!OffLineGO()) {
        GameObject* mark = MakeMark(OffLinPre, RoleOffLinePath, "OffLineGO");
        // A box centred at (0, 1) puts the mark at (0, 1.25, -0.01).
        Place(mark, [](Vector3 c, Vector3) { return Vector3(c.x, c.y * 1.25f, -0.01f); });
        _offLineGO = mark;
    }
    OffLineGO()->SetActive(true);
    SetDesaturate(1);
}

// A fresh copy of the body renderer's material with "_Desaturate" set.
void FollowRole::SetDesaturate(float value) {
    // The body is looked up by ModelName, so that must equal the name of the child in the
    // template. Without such a child or a skinned renderer under it, the colour stays as it is.
    Transform* body = gameObj()->transform()->Find(ModelName);
    if (!body) return;
    auto renderers = detail::SkinnedRenderers(body->gameObject());
    if (renderers.empty()) return;
    // The value goes into a copy, which then replaces the renderer's material, so the material in
    // use before is not written to.
    Engine::Material* copy = detail::CopyMaterial(detail::CurrentMaterial(renderers.front()));
    if (!copy) return;
    copy->SetFloat("_Desaturate", value);
    detail::SetMaterial(renderers.front(), copy);
}

// The icon is made even when the first state is 0, and is then hidden at once. States 1 to 3 each
// show the child of that number and hide the other two; a higher state shows the icon with none of
// the three.
void FollowRole::SetRoleState(int state) {
    if (!gameObj()) return;
    if (!roleStateGO) {
        GameObject* mark = MakeMark(RoleStatePref, RoleStatePath, "roleStateGO");
        Place(mark, [](Vector3 c, Vector3) { return Vector3(c.x, c.y * 1.2f, -0.1f); });
        roleStateGO = mark;
    }
    GameObject* icon = roleStateGO.Get();
    icon->SetActive(state > 0);
    if (state <= 0) return;
    for (int n = 1; n <= 3; ++n)
        if (Transform* child = icon->transform()->Find(std::to_string(n))) child->gameObject()->SetActive(state == n);
}

void FollowRole::AddTipsVoice(bool b) {
    if (!b) {
        if (GameObject* tip = tipsVoiceGO.Get()) tip->SetActive(false);
        return;
    }
    if (!gameObj()) return;
    if (!tipsVoiceGO) {
        GameObject* mark = MakeMark(TipsVoicePref, TipsVoicePath, "tipsVoiceGO");
        // With centre (0, 1) and size (1, 2) the tip sits at (-0.4, 2.1): to the left of the
        // middle and just above the box's top edge at 2.
        Place(mark, [](Vector3 c, Vector3 s) { return Vector3(c.x - 0.4f * s.x, c.y + 0.55f * s.y, -0.01f); });
        tipsVoiceGO = mark;
    }
    tipsVoiceGO->SetActive(true);
}

GameObject* FollowRole::AddRoleName(const std::string& id, int showType) {
    if (!gameObj()) return nullptr;
    if (!NameGO()) {
        GameObject* plate = MakeMark(NamePref, RoleNamePath, ("RoleName_" + id).c_str());
        // The template's own position is the fallback for a model without a box. RoleNamePos must
        // be final before ShowName below, since each later layout starts from it.
        RoleNamePos = plate->transform()->localPosition();
        if (auto* box = gameObj()->GetComponent<Engine::BoxCollider>()) {
            Vector3 c = box->center, s = box->size;
            // With centre x 0 and width 1 the plate goes to 0.4 for a right-hand role and to -0.4
            // for the others.
            float x = IsRight() ? c.x + 0.4f * s.x : c.x - 0.4f * s.x;
            RoleNamePos = Vector3(x, c.y + 0.4f * s.y, 0.2f);
        }
        plate->transform()->SetLocalPosition(RoleNamePos);
        _nameGO = plate;
    }
    ShowName(true, false);
    Transform* plate = NameGO()->transform();
    // Every child is hidden first, so a change of show type leaves no earlier variant visible. For
    // id 101, type 2 asks for "101_2", type 1 for "101_1" and any other value for "101"; if that
    // child is absent, the plate stays without a visible child.
    for (int i = 0; i < plate->childCount(); ++i) plate->GetChild(i)->gameObject()->SetActive(false);
    std::string wanted = showType == 2 ? id + "_2" : showType == 1 ? id + "_1" : id;
    if (Transform* child = plate->Find(wanted)) child->gameObject()->SetActive(true);
    return NameGO();
}

// ---- name layout ------------------------------------------------------------

float FollowRole::DepthScale(float z) {
    // The first row whose bound is not below z wins, so the rows must stay in rising order. Bounds
    // are inclusive: z = 8 gives 0.9, z = 8.1 gives 1.0, and anything up to 3, negative depths
    // included, gives 0.5.
    static const std::pair<float, float> table[] = {{3, 0.5f},  {5, 0.7f},  {8, 0.9f},   {10, 1.0f},
                                                    {13, 1.3f}, {15, 1.5f}, {18, 1.75f}, {999, 2.0f}};
    for (auto [upTo, scale] : table)
        if (z <= upTo) return scale;
    return 0.5f; // beyond the table, or not a number
}

// Lays the plate out relative to the model wherever the plate is kept.
void FollowRole::Layout(bool b, Vector3 localPos, float scale) {
    GameObject* model = gameObj();
    GameObject* plate = NameGO();
    if (!model || !plate) return;
    plate->SetActive(b);
    Transform* t = plate->transform();
    // Local scale and position count from the parent, so the plate hangs under the model while
    // they are set and then goes back. The old parent must be read before the first SetParent.
    Transform* keptUnder = t->parent();
    t->SetParent(model->transform(), true);
    t->SetLocalScale(Vector3(scale));
    t->SetLocalPosition(localPos);
    t->SetParent(keptUnder, true);
}

void FollowRole::ShowName(bool b, bool isFocus) { ShowCorrespondName(b, 0.2f, isFocus); }

void FollowRole::ShowCorrespondName(bool b, float tempScale, bool isFocus) {
    GameObject* model = gameObj();
    if (!model) return;
    if (isFocus) {
        // In focus the plate moves inwards: a right-hand plate at 0.4 goes to 0.2, a left-hand one
        // at -0.4 to -0.25. tempScale counts only here; the normal layout takes its scale from the
        // model's depth.
        float x = IsRight() ? RoleNamePos.x - 0.2f : RoleNamePos.x + 0.15f;
        Layout(b, Vector3(x, RoleNamePos.y, RoleNamePos.z), tempScale);
    } else {
        Layout(b, RoleNamePos, DepthScale(model->transform()->position().z));
    }
}

void FollowRole::ShowSetName(bool b, float offsetX, bool isFocus) {
    GameObject* model = gameObj();
    if (!model) return;
    float scale = isFocus ? 0.2f : DepthScale(model->transform()->position().z);
    // The offset is added to the stored RoleNamePos and not to the plate's current place, so
    // repeated calls do not add up.
    Layout(b, RoleNamePos + Vector3(offsetX, 0, 0), scale);
}

void FollowRole::SetPos(float x, float y, float z) {
    GameObject* model = gameObj();
    if (!model) return;
    model->transform()->SetPosition(Vector3(x, y, z));
    // The plate's scale depends on the model's z, so a move has to lay it out again. Passing
    // activeSelf keeps a hidden plate hidden; the layout goes back to the normal one.
    if (GameObject* plate = NameGO()) ShowName(plate->activeSelf(), false);
}

// ---- fades ------------------------------------------------------------------

void FollowRole::StartAlphaAnim(float sa, float ea, Action callback) {
    // Replaces a running fade together with its end action, so a null callback also drops the
    // earlier action. When sa equals ea the rate is positive and the fade ends on its first step.
    startA = sa;
    endA = ea;
    alpahEnd = std::move(callback);
    addA = sa > ea ? -2.0f : 2.0f;
    isAlphaing = true;
}

void FollowRole::RefreshFadeShader(bool useShader) {
    // Starts from the full opposite value even if a darkening is half done. addShader holds only
    // the direction; StepDark doubles it, which gives the 0.5 s.
    startShader = useShader ? 0.0f : 1.0f;
    endShader = useShader ? 1.0f : 0.0f;
    addShader = useShader ? 1.0f : -1.0f;
    isAlphaingShader = true;
}

bool FollowRole::StepAlpha(std::shared_ptr<FollowRole>& keep) {
    // Without a model the fade stands still, so its end action does not run either.
    if (!isAlphaing || !gameObj()) return false;
    if (Advance(startA, endA, addA, Engine::Time::deltaTime())) {
        // Cleared before the end action runs, so that a new fade started by the action is not
        // switched off again.
        isAlphaing = false;
        if (alpahEnd) {
            // The end action may remove this role: the caller's `keep` holds it
            // to the end of its frame. The action stays stored.
            keep = weak_from_this().lock();
            // Runs from a copy, because the action may call StartAlphaAnim and so replace the
            // stored one while it is executing.
            Action end = alpahEnd;
            Guarded("FollowRole alpha fade end", end);
        }
    }
    // Also true on the last step, so that the exact end value still gets written.
    return true;
}

bool FollowRole::StepDark() {
    if (!isAlphaingShader) return false;
    if (Advance(startShader, endShader, addShader * 2.0f, Engine::Time::deltaTime())) isAlphaingShader = false;
    return true;
}

void FollowRole::AlphaUpdate() {
    std::shared_ptr<FollowRole> keep;
    WriteFades(StepAlpha(keep), false);
}

void FollowRole::FadeShaerUpdate() { WriteFades(false, StepDark()); }

void FollowRole::Update() {
    // Declared here so that it outlives WriteFades: the end action may have dropped the last other
    // owner of this role.
    std::shared_ptr<FollowRole> keep;
    bool alpha = StepAlpha(keep);
    bool dark = StepDark();
    WriteFades(alpha, dark);
}

// "_AlphaScale" into the own material of every skinned renderer, "_ToDark"
// into every skinned and mesh renderer, on the active objects of the model's
// hierarchy; one walk for both (this runs for every role every frame).
void FollowRole::WriteFades(bool alpha, bool dark) {
    GameObject* model = gameObj();
    if (!model || (!alpha && !dark)) return;
    static std::vector<detail::RendererOf> renderers; // main thread only; nothing here calls out
    // The list keeps its capacity between calls, which saves an allocation for each role and
    // frame; clearing it removes the previous role's renderers.
    renderers.clear();
    detail::ActiveRenderers(model, renderers);
    for (const auto& [r, skinned] : renderers) {
        // Mesh renderers take only the darkening, so in a pure transparency step they are passed
        // over before OwnMaterial is asked for one.
        if (!dark && !skinned) continue;
        Engine::Material* m = detail::OwnMaterial(r);
        if (!m) continue;
        if (alpha && skinned) m->SetFloat("_AlphaScale", startA);
        if (dark) m->SetFloat("_ToDark", startShader);
    }
}

// ---- entrance and deletion ----------------------------------------------------

void FollowRole::PlayerEnterAnim() {
    GameObject* model = gameObj();
    if (!model) return;
    if (!anim) anim = model->GetComponent<Engine::Animation>();
    Engine::Animation* a = anim.Get();
    if (!a || !a->clip()) return;
    a->Play();
    // A clip of 2 s brings the name callback after 1.8 s.
    Core::VGEngine::StartCoroutine(DelayShowName(a->clip()->length() - 0.2f));
}

Engine::Task FollowRole::DelayShowName(float time) { return DelayShowNameTask(weak_from_this(), time); }

void FollowRole::EnterScene() {
    if (!gameObj()) return;
    // The model is switched on first, since the fade writes only to active objects.
    SetActive(true);
    PlayerEnterAnim();
    StartAlphaAnim(0, 1, nullptr);
}

void FollowRole::Delete() {
    if (GameObject* model = gameObj()) {
        // Has to come before Destroy, as it needs the model to find the materials.
        detail::ReleaseOwnMaterials(model);
        Engine::Destroy(model);
    }
    // The plate can be kept under another parent, so it is destroyed by itself and not left to go
    // with the model.
    if (GameObject* plate = NameGO()) Engine::Destroy(plate);
    if (GameObject* mark = OffLineGO()) Engine::Destroy(mark);
    _gameobj = nullptr;
    _nameGO = nullptr;
    _offLineGO = nullptr;
    // These copies are shared with the other roles. Marks already made from them are separate
    // instances, and MakeMark loads the template again when it next finds the reference empty.
    for (auto* copy : {&NamePref, &RoleStatePref, &TipsVoicePref}) {
        if (GameObject* go = copy->Get()) Engine::Destroy(go);
        *copy = nullptr;
    }
}

} // namespace VFramework::SceneAnim

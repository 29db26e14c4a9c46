/*
 * Loads, unloads and tracks scenes, and decides which scene a new object belongs to. Asynchronous
 * requests join a queue that Process works through in order, while LoadScene runs its own request
 * at once. RunLoad builds the new scene beside the old ones and removes those only after the build
 * succeeds, so a failed load leaves them in place. While it builds, the world's creationScene
 * steers new objects to the new scene. Scenes are referred to by handle, because pointers into the
 * scene list go stale when it changes.
 */
#include "engine/core/Scenes.h"

#include "engine/base/Debug.h"
#include "engine/core/Application.h"
#include "engine/core/GameObject.h"
#include "engine/core/TypeRegistry.h"
#include "engine/core/detail/World.h"

#include <algorithm>
#include <deque>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

namespace Engine {
namespace {

// Negative, so it cannot clash with ordinary handles, which count up from 1, or with 0, which
// means no scene.
constexpr int kPersistentScene = -2;

struct PendingOp {
    enum Kind { Load, Unload } kind;
    std::string name;
    LoadSceneMode mode;
    SceneBuilder builder;
    // Shared with the caller, so copies of a queued request all report to the same operation.
    std::shared_ptr<AsyncOperation> op;
};

struct SceneState {
    std::vector<SceneInfo> scenes; // loaded scenes, in load order
    // Kept outside the list, so a Single load does not clear it and sceneCount does not include
    // it.
    SceneInfo persistent{kPersistentScene, "DontDestroyOnLoad", true, {}};
    int active = 0;
    int nextHandle = 1;
    std::deque<PendingOp> pending;
    std::vector<std::pair<int, std::function<void(const SceneInfo&, LoadSceneMode)>>> loadedHandlers;
    int nextHandlerId = 1;
};

SceneState& S() {
    static SceneState s;
    return s;
}

// The pointer is good only until the list next grows or shrinks; look the handle up again after
// running callbacks.
SceneInfo* FindHandle(int handle) {
    SceneState& s = S();
    if (handle == kPersistentScene) return &s.persistent;
    for (auto& scene : s.scenes)
        if (scene.handle == handle) return &scene;
    return nullptr;
}

std::filesystem::path BuiltInScenePath(std::string_view name) {
    return std::filesystem::path(Application::dataPath()) / "scenes" / (std::string(name) + ".scene.json");
}

Vector3 ReadVec3(const nlohmann::json& j, const char* key, Vector3 fallback) {
    auto it = j.find(key);
    // A missing or misshaped vector gives the fallback, but a non-numeric element throws, which
    // BuildBuiltIn reports as a malformed scene.
    if (it == j.end() || !it->is_array() || it->size() != 3) return fallback;
    return {(*it)[0].get<float>(), (*it)[1].get<float>(), (*it)[2].get<float>()};
}

// One object of a built-in scene file, with its children.
bool BuildObject(const nlohmann::json& node, Transform* parent, std::string& error) {
    if (!node.is_object()) {
        error = "a scene object must be a JSON object";
        return false;
    }
    GameObject* go = GameObject::Create(node.value("name", std::string("GameObject")), parent);
    Transform* t = go->transform();
    t->SetLocalPosition(ReadVec3(node, "position", {0, 0, 0}));
    t->SetLocalEulerAngles(ReadVec3(node, "rotation", {0, 0, 0}));
    t->SetLocalScale(ReadVec3(node, "scale", {1, 1, 1}));
    if (node.contains("components")) {
        for (auto& [type, fields] : node["components"].items()) {
            auto component = TypeRegistry::CreateComponent(type);
            if (!component) {
                Debug::LogWarning("The referenced component " + type + " on '" + go->name() + "' is missing.");
                // An unknown component is skipped with a warning, and the rest of the object is
                // still built.
                continue;
            }
            // Fields are filled in before the component is attached, so the object receives it
            // already configured.
            component->Deserialize(fields);
            go->Attach(std::move(component));
        }
    }
    for (auto& child : node.value("children", nlohmann::json::array()))
        if (!BuildObject(child, t, error)) return false;
    // Applied once components and children are in place. Without the key the object stays as it
    // was created.
    if (node.contains("active")) go->SetActive(node["active"].get<bool>());
    return true;
}

bool BuildBuiltIn(const std::string& name, std::string& error) {
    auto path = BuiltInScenePath(name);
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "Scene '" + name +
                "' couldn't be loaded because it has not been added to the build settings or the AssetBundle has "
                "not been loaded.";
        return false;
    }
    // The try also covers BuildObject, so a field of the wrong type anywhere in the tree fails the
    // load with an error instead of escaping.
    try {
        nlohmann::json doc = nlohmann::json::parse(in);
        for (auto& node : doc.value("objects", nlohmann::json::array()))
            if (!BuildObject(node, nullptr, error)) return false;
    } catch (const std::exception& e) {
        error = "Scene '" + name + "' is malformed: " + e.what();
        return false;
    }
    return true;
}

void DestroyRoots(SceneInfo& scene) {
    auto roots = scene.roots; // each destroy edits the list
    for (auto& ref : roots)
        if (GameObject* go = ref.Get()) DestroyImmediate(go);
    scene.roots.clear();
}

// Ends an operation for success and failure alike; an empty error means success. The fields are
// set before the callback so that it sees the final state.
void Finish(AsyncOperation& op, std::string error) {
    op.error = std::move(error);
    op.progress = 1;
    op.isDone = true;
    if (!op.error.empty()) Debug::LogError(op.error);
    if (op.completed) CallLogged([&] { op.completed(op); });
}

// Returns false while the load waits for its activation mark.
bool RunLoad(PendingOp& p) {
    SceneState& s = S();
    p.op->progress = 0.9f;
    // Nothing has been built yet, so a waiting load can be tried again on every Process. Its
    // progress stays at 0.9 meanwhile.
    if (!p.op->allowSceneActivation) return false;

    SceneInfo scene{s.nextHandle++, p.name, false, {}};
    // Listed before building, because AddRoot finds the scene by its handle and would otherwise
    // drop the new roots.
    s.scenes.push_back(scene);
    int handle = scene.handle;
    detail::World& w = detail::W();
    // Saved and restored, so a load nested inside a builder returns to the outer scene.
    int savedCreation = w.creationScene;
    w.creationScene = handle;
    // Holds back Awake until EndBatch, so no behaviour wakes in a half-built scene.
    detail::BeginBatch();
    std::string error;
    bool ok = p.builder ? p.builder(error) : BuildBuiltIn(p.name, error);
    w.creationScene = savedCreation;
    if (!ok) {
        // Looked up again, since the builder may have changed the list. What was built so far is
        // destroyed and the earlier scenes are not touched.
        if (SceneInfo* made = FindHandle(handle)) DestroyRoots(*made);
        std::erase_if(s.scenes, [&](const SceneInfo& x) { return x.handle == handle; });
        detail::EndBatch();
        Finish(*p.op, error.empty() ? "Scene '" + p.name + "' failed to load." : error);
        return true;
    }
    if (p.mode == LoadSceneMode::Single) {
        // The previous scenes go, all but their persistent objects.
        for (auto& old : s.scenes)
            if (old.handle != handle) DestroyRoots(old);
        std::erase_if(s.scenes, [&](const SceneInfo& x) { return x.handle != handle; });
        s.active = handle;
    } else if (!FindHandle(s.active)) {
        // An additive load becomes active only when no valid scene is.
        s.active = handle;
    }
    FindHandle(handle)->isLoaded = true;
    detail::EndBatch(); // Awake of the new scene's behaviours
    // An Awake may itself have replaced this scene, in which case the handlers are not called.
    if (SceneInfo* loaded = FindHandle(handle)) {
        SceneInfo copy = *loaded;
        // Both the scene record and the handler list are copied, so a handler may load scenes or
        // remove handlers during the loop.
        auto handlers = s.loadedHandlers;
        for (auto& entry : handlers) CallLogged([&] { entry.second(copy, p.mode); });
    }
    Finish(*p.op, {});
    return true;
}

void RunUnload(PendingOp& p) {
    SceneState& s = S();
    // When several loaded scenes share a name, the one loaded first is unloaded.
    auto it = std::find_if(s.scenes.begin(), s.scenes.end(), [&](const SceneInfo& x) { return x.name == p.name; });
    if (it == s.scenes.end()) {
        Finish(*p.op, "Scene to unload is invalid: " + p.name);
        return;
    }
    // One scene must remain, so a Single load is the way to replace the last one.
    if (s.scenes.size() == 1) {
        Finish(*p.op, "Unloading the last loaded scene " + p.name + " is not supported.");
        return;
    }
    // Kept by value, because destroy callbacks may change the list and leave the iterator stale.
    int handle = it->handle;
    DestroyRoots(*it);
    std::erase_if(s.scenes, [&](const SceneInfo& x) { return x.handle == handle; });
    // The scene that has been loaded longest takes over as the active one.
    if (s.active == handle) s.active = s.scenes.empty() ? 0 : s.scenes.front().handle;
    Finish(*p.op, {});
}

// Runs the head of the queue; returns false when it must wait.
bool RunHead() {
    SceneState& s = S();
    PendingOp& head = s.pending.front();
    if (head.kind == PendingOp::Load) {
        PendingOp p = head; // the queue may change while building
        if (!RunLoad(p)) return false;
    } else {
        PendingOp p = head;
        RunUnload(p);
    }
    // The op just run is still at the front: ops queued meanwhile went to the back.
    s.pending.pop_front();
    return true;
}

} // namespace

namespace detail {

int SceneForNewObject() {
    World& w = W();
    // A scene being built takes priority over the active one, so its objects land in it before it
    // becomes active.
    if (w.creationScene != 0) return w.creationScene;
    SceneState& s = S();
    if (!FindHandle(s.active)) {
        // Objects made before any scene is loaded go to an unnamed scene.
        SceneInfo scene{s.nextHandle++, "", true, {}};
        s.scenes.push_back(scene);
        s.active = scene.handle;
    }
    return s.active;
}

void AddRoot(int scene, GameObject* go) {
    // An unknown handle is ignored.
    if (SceneInfo* info = FindHandle(scene)) info->roots.emplace_back(go);
}

void RemoveRoot(int scene, GameObject* go) {
    if (SceneInfo* info = FindHandle(scene))
        std::erase_if(info->roots, [&](const Ref<GameObject>& r) { return r.Get() == go || !r; });
}

int PersistentSceneHandle() { return kPersistentScene; }

} // namespace detail

std::shared_ptr<AsyncOperation> Scenes::LoadSceneAsync(std::string name, LoadSceneMode mode, SceneBuilder builder) {
    auto op = std::make_shared<AsyncOperation>();
    // Checked up front: a missing scene comes back already done, with its error set. A custom
    // builder needs no file and skips the check.
    if (!builder && !HasBuiltInScene(name)) {
        Finish(*op, "Scene '" + name +
                        "' couldn't be loaded because it has not been added to the build settings or the "
                        "AssetBundle has not been loaded.");
        return op;
    }
    S().pending.push_back({PendingOp::Load, std::move(name), mode, std::move(builder), op});
    return op;
}

bool Scenes::LoadScene(std::string name, LoadSceneMode mode) { return LoadScene(std::move(name), mode, {}); }

bool Scenes::LoadScene(std::string name, LoadSceneMode mode, SceneBuilder builder) {
    auto op = LoadSceneAsync(name, mode, std::move(builder));
    if (op->isDone) return false;
    // Run it now, ahead of the queue.
    SceneState& s = S();
    // LoadSceneAsync has just put this request at the back. Taking it off there leaves the head
    // alone, so LoadScene can be called while a queued operation is running.
    PendingOp p = s.pending.back();
    s.pending.pop_back();
    RunLoad(p);
    return op->error.empty();
}

std::shared_ptr<AsyncOperation> Scenes::UnloadSceneAsync(std::string_view name) {
    auto op = std::make_shared<AsyncOperation>();
    S().pending.push_back({PendingOp::Unload, std::string(name), LoadSceneMode::Single, {}, op});
    return op;
}

void Scenes::Process() {
    SceneState& s = S();
    // Work through the queue in order; a load waiting for activation holds the rest.
    size_t budget = s.pending.size();
    while (!s.pending.empty() && budget-- > 0)
        if (!RunHead()) break;
}

const SceneInfo* Scenes::GetActiveScene() { return FindHandle(S().active); }

const SceneInfo* Scenes::GetSceneByName(std::string_view name) {
    for (auto& scene : S().scenes)
        if (scene.name == name) return &scene;
    return nullptr;
}

const SceneInfo* Scenes::GetSceneByHandle(int handle) { return FindHandle(handle); }
int Scenes::sceneCount() { return int(S().scenes.size()); }

const SceneInfo* Scenes::GetSceneAt(int index) {
    auto& scenes = S().scenes;
    return index >= 0 && index < int(scenes.size()) ? &scenes[size_t(index)] : nullptr;
}

bool Scenes::SetActiveScene(std::string_view name) {
    if (const SceneInfo* scene = GetSceneByName(name)) {
        S().active = scene->handle;
        return true;
    }
    return false;
}

bool Scenes::HasBuiltInScene(std::string_view name) {
    std::error_code ec;
    // Names are single file names: an empty name, a '/' or ".." anywhere is refused before the
    // disk is touched.
    return !name.empty() && name.find('/') == std::string_view::npos && name.find("..") == std::string_view::npos &&
           std::filesystem::is_regular_file(BuiltInScenePath(name), ec);
}

int Scenes::AddSceneLoadedHandler(std::function<void(const SceneInfo&, LoadSceneMode)> handler) {
    // Reset does not restart the numbering, so an old id cannot remove a handler added later.
    int id = S().nextHandlerId++;
    S().loadedHandlers.emplace_back(id, std::move(handler));
    return id;
}

void Scenes::RemoveSceneLoadedHandler(int id) {
    std::erase_if(S().loadedHandlers, [&](auto& h) { return h.first == id; });
}

void Scenes::Reset() {
    SceneState& s = S();
    // Roots are destroyed while their scenes are still listed, so RemoveRoot can find them by
    // handle.
    for (auto& scene : s.scenes) DestroyRoots(scene);
    DestroyRoots(s.persistent);
    s.scenes.clear();
    s.pending.clear();
    s.loadedHandlers.clear();
    // nextHandle keeps counting, so a handle from before the reset does not match a later scene.
    s.active = 0;
}

} // namespace Engine

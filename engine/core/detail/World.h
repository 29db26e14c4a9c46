#pragma once
// Private state shared by the object model, the scenes and the frame loop.
#include "engine/core/Component.h"
#include "engine/core/GameObject.h"

#include <vector>

namespace Engine {

// The frame loop's access to a behaviour's private lifecycle flags.
struct RuntimeAccess {
    static bool Started(const Behaviour* b);
    // Marks an awoken behaviour started; false when it already was (or is not awake).
    static bool MarkStarted(Behaviour* b);
    static void Refresh(Behaviour* b);
    static void Retire(Behaviour* b);
};

} // namespace Engine

namespace Engine::detail {

// Registers the engine's own component types (Transform, BoxCollider, …).
void RegisterEngineTypes();

struct PendingDestroy {
    Ref<Object> object;
    double atTime; // game time at which it is due
};

struct World {
    std::vector<Ref<GameObject>> objects;   // every scene object, creation order (nulls compacted per frame)
    std::vector<Ref<Behaviour>> behaviours; // every behaviour, creation order (same)
    std::vector<PendingDestroy> destroys;
    std::vector<Ref<Behaviour>> pendingAwake; // held back while a batch builds a hierarchy
    int batchDepth = 0;
    uint64_t nextOrder = 1;
    int creationScene = 0; // scene that receives new roots while a builder runs; 0: the active scene
};

World& W();

// Awake/OnEnable are held back inside a batch (instantiation, scene building)
// so callbacks see the finished hierarchy.
void BeginBatch();
void EndBatch();

// Calls the behaviour's activation callbacks as its state now requires.
void RefreshBehaviour(Behaviour* b);
// Called when a behaviour goes away: OnDisable/OnDestroy and its tasks.
void RetireBehaviour(Behaviour* b);

// Scene roots (Scenes.cpp).
int SceneForNewObject();
void AddRoot(int scene, GameObject* go);
void RemoveRoot(int scene, GameObject* go);
int PersistentSceneHandle();

// Drops destroyed entries from the creation-order lists (end of frame).
void Compact();
// Runs due deferred destroys (step 11).
void RunDeferredDestroys();

} // namespace Engine::detail

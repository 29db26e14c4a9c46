/*
 * Each method hands its arguments straight to Engine::Physics and returns the engine's answer, so
 * there is no state and no order of calls to keep. Overloads that lack a distance or a layer mask
 * leave that limit to the engine.
 */
#include "framework/utility/PhysicsRaycastManager.h"

namespace VFramework::Utility {

using Engine::Physics;

bool PhysicsRaycastManager::Raycast(const Engine::Ray& ray) { return Physics::Raycast(ray); }
bool PhysicsRaycastManager::Raycast(const Engine::Ray& ray, float maxDistance) {
    return Physics::Raycast(ray, maxDistance);
}
bool PhysicsRaycastManager::Raycast(const Engine::Ray& ray, float maxDistance, int layerMask) {
    return Physics::Raycast(ray, maxDistance, layerMask);
}
// The caller owns hitInfo; it is passed on by reference, so the engine works on the caller's
// object.
bool PhysicsRaycastManager::RaycastByHitInfo(const Engine::Ray& ray, Engine::RaycastHit& hitInfo) {
    return Physics::Raycast(ray, hitInfo);
}
bool PhysicsRaycastManager::RaycastByHitInfo(const Engine::Ray& ray, Engine::RaycastHit& hitInfo, float maxDistance) {
    return Physics::Raycast(ray, hitInfo, maxDistance);
}
bool PhysicsRaycastManager::RaycastByHitInfo(const Engine::Ray& ray, Engine::RaycastHit& hitInfo, float maxDistance,
                                             int layerMask) {
    return Physics::Raycast(ray, hitInfo, maxDistance, layerMask);
}

} // namespace VFramework::Utility

/*
 * Stateless static ray casts in two families, one that only answers yes or no and one that also
 * passes the caller's hit record.
 */
#pragma once
// Ray casts, forwarded to the engine's physics with the same arguments.
#include "engine/core/Physics.h"

namespace VFramework::Utility {

class PhysicsRaycastManager {
public:
    static bool Raycast(const Engine::Ray& ray);
    static bool Raycast(const Engine::Ray& ray, float maxDistance);
    // The mask comes after the distance: Raycast(ray, 8) converts 8 to maxDistance, not to a mask.
    static bool Raycast(const Engine::Ray& ray, float maxDistance, int layerMask);
    static bool RaycastByHitInfo(const Engine::Ray& ray, Engine::RaycastHit& hitInfo);
    static bool RaycastByHitInfo(const Engine::Ray& ray, Engine::RaycastHit& hitInfo, float maxDistance);
    static bool RaycastByHitInfo(const Engine::Ray& ray, Engine::RaycastHit& hitInfo, float maxDistance, int layerMask);
};

} // namespace VFramework::Utility

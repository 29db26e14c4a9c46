#pragma once
#include "framework/core/IModule.h"

#include <cstdint>

namespace VFramework::Core {

// One registered module and its tick priority (higher ticks first). The
// module itself is owned by VGEngine.
class ModuleWrapper {
public:
    ModuleWrapper(IModule* module, int32_t priority) : Priority(priority), Module(module) {}
    int32_t Priority;
    IModule* Module;
};

} // namespace VFramework::Core

#pragma once
// The one global instance of a module class (CRTP: class AudioManager :
// public ModuleSingleton<AudioManager>, public IModule). Making a second
// instance raises "{0} instance already created.".
#include "engine/base/Format.h"
#include "framework/core/ClassName.h"
#include "framework/core/FrameworkException.h"
#include "framework/core/VLog.h"

namespace VFramework::Core {

template <class T>
class ModuleSingleton {
public:
    // The instance, or null with a logged error when it was never created.
    static T* Instance() {
        if (!_instance) {
            VLog::Error(
                Engine::Format("{0} is not create. Use {1}.{2} create.", FullNameOf<T>(), "VGEngine", "CreateModule"));
            return nullptr;
        }
        return static_cast<T*>(_instance);
    }

    ModuleSingleton(const ModuleSingleton&) = delete;
    ModuleSingleton& operator=(const ModuleSingleton&) = delete;

protected:
    ModuleSingleton() {
        if (_instance) throw FrameworkException(FullNameOf<T>() + " instance already created.");
        _instance = this;
    }
    // VGEngine keeps deleted modules alive, so this runs only when the object
    // really goes (test reset); the instance never dangles.
    ~ModuleSingleton() {
        if (_instance == this) _instance = nullptr;
    }

private:
    // Kept as the base pointer: the cast to T is only valid once T is built.
    static inline ModuleSingleton* _instance = nullptr;
};

} // namespace VFramework::Core

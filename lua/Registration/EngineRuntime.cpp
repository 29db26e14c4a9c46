// Time, application, input, stored settings and the debug log.
#include "engine/core/Application.h"
#include "engine/core/Input.h"
#include "engine/core/StoredSettings.h"
#include "engine/core/Time.h"
#include "lua/Registration/Registration.h"

namespace VFramework::Lua::Registration {

using namespace Engine::Lua;

namespace {

// Puts the engine's clock, application data, input and stored settings within reach of Lua, as
// classes under the Engine table. Each helper in the unnamed namespace describes its classes with
// chained calls on a builder tied to the given environment, and RegisterEngineRuntime at the end
// runs the helpers in turn. A static property given one function has only a getter, while one
// given two, such as timeScale, also has a setter that runs when a script assigns to it. The
// helpers keep no state of their own; what they register goes into env.
void RegisterTime(LuaEnv& env) {
    using Engine::Time;
    Class<Time>(env, "Engine.Time")
        .StaticProperty("deltaTime", &Time::deltaTime)
        .StaticProperty("unscaledDeltaTime", &Time::unscaledDeltaTime)
        .StaticProperty("time", &Time::time)
        .StaticProperty("unscaledTime", &Time::unscaledTime)
        .StaticProperty("realtimeSinceStartup", &Time::realtimeSinceStartup)
        .StaticProperty("frameCount", &Time::frameCount)
        .StaticProperty("timeScale", &Time::timeScale, &Time::SetTimeScale);
}

void RegisterApplication(LuaEnv& env) {
    using Engine::Application;
    using Engine::RuntimePlatform;
    // Application.platform returns this enum, so its constants are named for scripts to compare
    // against. An enumerator added in C++ has no name in Lua until it is listed here too.
    Enum<RuntimePlatform>(env, "Engine.RuntimePlatform",
                          {{"OSXEditor", RuntimePlatform::OSXEditor},
                           {"OSXPlayer", RuntimePlatform::OSXPlayer},
                           {"WindowsPlayer", RuntimePlatform::WindowsPlayer},
                           {"WindowsEditor", RuntimePlatform::WindowsEditor},
                           {"IPhonePlayer", RuntimePlatform::IPhonePlayer},
                           {"Android", RuntimePlatform::Android},
                           {"LinuxPlayer", RuntimePlatform::LinuxPlayer},
                           {"LinuxEditor", RuntimePlatform::LinuxEditor}});
    // Only targetFrameRate, runInBackground and sleepTimeout have setters. The path getters are
    // lambdas without a stated return type, so they return by value even if the engine function
    // returns a reference; the unary plus turns each into a plain function pointer.
    Class<Application>(env, "Engine.Application")
        .StaticProperty("platform", &Application::platform)
        .StaticProperty("isEditor", &Application::isEditor)
        .StaticProperty("isMobilePlatform", &Application::isMobilePlatform)
        .StaticProperty("isFocused", &Application::isFocused)
        .StaticProperty(
            "dataPath", +[] { return Application::dataPath(); })
        .StaticProperty(
            "streamingAssetsPath", +[] { return Application::streamingAssetsPath(); })
        .StaticProperty(
            "persistentDataPath", +[] { return Application::persistentDataPath(); })
        .StaticProperty(
            "temporaryCachePath", +[] { return Application::temporaryCachePath(); })
        .StaticProperty("targetFrameRate", &Application::targetFrameRate, &Application::SetTargetFrameRate)
        .StaticProperty("runInBackground", &Application::runInBackground, &Application::SetRunInBackground)
        .StaticProperty("sleepTimeout", &Application::sleepTimeout, &Application::SetSleepTimeout)
        .StaticProperty("version", &Application::version)
        .StaticProperty("deviceModel", &Application::deviceModel)
        .StaticProperty("operatingSystem", &Application::operatingSystem)
        .Static("Quit", &Application::Quit);
}

void RegisterInput(LuaEnv& env) {
    using Engine::Input;
    using Engine::Touch;
    using Engine::TouchPhase;
    // These are the values a script meets in Touch.phase, so the list must keep up with the C++
    // enum.
    Enum<TouchPhase>(env, "Engine.TouchPhase",
                     {{"Began", TouchPhase::Began},
                      {"Moved", TouchPhase::Moved},
                      {"Stationary", TouchPhase::Stationary},
                      {"Ended", TouchPhase::Ended},
                      {"Canceled", TouchPhase::Canceled}});
    // A Touch reaches scripts as a record of data members bound without write access.
    Class<Touch>(env, "Engine.Touch")
        .ReadOnly("fingerId", &Touch::fingerId)
        .ReadOnly("position", &Touch::position)
        .ReadOnly("deltaPosition", &Touch::deltaPosition)
        .ReadOnly("phase", &Touch::phase);
    // Key and button queries take an argument and so are static functions; queries without one are
    // static properties, read without parentheses.
    Class<Input>(env, "Engine.Input")
        .Static("GetKey", &Input::GetKey)
        .Static("GetKeyDown", &Input::GetKeyDown)
        .Static("GetKeyUp", &Input::GetKeyUp)
        .StaticProperty("anyKey", &Input::anyKey)
        .StaticProperty("anyKeyDown", &Input::anyKeyDown)
        .StaticProperty("mousePosition", &Input::mousePosition)
        .StaticProperty("mouseScrollDelta", &Input::mouseScrollDelta)
        .StaticProperty(
            "inputString", +[] { return Input::inputString(); })
        .StaticProperty(
            "touches",
            +[] {
                // Every read of Input.touches builds a new list, in index order from 0 to
                // touchCount() - 1, and gives an empty one when nothing touches the screen. A
                // script that loops over it should read it once into a local, or each pass copies
                // all touches again.
                std::vector<Touch> all;
                for (int i = 0; i < Input::touchCount(); ++i) all.push_back(Input::GetTouch(i));
                return all;
            })
        .Static("GetMouseButton", &Input::GetMouseButton)
        .Static("GetMouseButtonDown", &Input::GetMouseButtonDown)
        .Static("GetMouseButtonUp", &Input::GetMouseButtonUp)
        .StaticProperty("touchCount", &Input::touchCount)
        .StaticProperty("touchSupported", &Input::touchSupported)
        .Static(
            "GetTouch", +[](int index) {
                // The index counts from zero, unlike Lua's own lists. With two touches, 0 and 1
                // pass while -1 and 2 throw; with none, every index throws. The check comes first
                // so that the engine never sees an index outside the range.
                if (index < 0 || index >= Input::touchCount())
                    throw std::out_of_range("Input.GetTouch: index out of range");
                return Input::GetTouch(index);
            });
}

void RegisterStoredSettings(LuaEnv& env) {
    using S = Engine::StoredSettings;
    // Each getter is registered twice under one name: with the key alone, and with the function's
    // full argument list. A function pointer carries no default arguments, so the short form needs
    // a lambda whose direct call lets the compiler fill in the rest. Pick states the exact
    // signature of that form.
    Class<S>(env, "Engine.StoredSettings")
        .Static("SetInt", &S::SetInt)
        .Static("GetInt", pick<int (*)(std::string_view)>(+[](std::string_view k) { return S::GetInt(k); }))
        .Static("GetInt", &S::GetInt)
        .Static("SetFloat", &S::SetFloat)
        .Static("GetFloat", pick<float (*)(std::string_view)>(+[](std::string_view k) { return S::GetFloat(k); }))
        .Static("GetFloat", &S::GetFloat)
        .Static("SetString", &S::SetString)
        .Static("GetString",
                pick<std::string (*)(std::string_view)>(+[](std::string_view k) { return S::GetString(k); }))
        .Static("GetString", &S::GetString)
        .Static("HasKey", &S::HasKey)
        .Static("DeleteKey", &S::DeleteKey)
        .Static("DeleteAll", &S::DeleteAll)
        .Static("Save", &S::Save);
}

} // namespace

// RegisterAll runs this ahead of the other groups. None of the helpers called here from this file
// names a base class, so inheritance sets no order among them.
void RegisterEngineRuntime(LuaEnv& env) {
    RegisterEngineBasics(env); // print and Engine.Debug
    RegisterTime(env);
    RegisterApplication(env);
    RegisterInput(env);
    RegisterStoredSettings(env);
}

} // namespace VFramework::Lua::Registration

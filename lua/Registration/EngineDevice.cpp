// The screen, the device's facts, and pointer clicks for the scripts.
#include "engine/core/EventSystem.h"
#include "engine/core/GameObject.h"
#include "engine/core/Screen.h"
#include "engine/core/SystemInfo.h"
#include "lua/Registration/Registration.h"

namespace VFramework::Lua::Registration {

using namespace Engine::Lua;

namespace {

// Lets scripts ask about the screen and the machine they run on, and receive pointer clicks.
// RegisterEngineDevice runs the three registrations in turn; they share nothing but the
// environment. Screen and system facts are static properties with getters and no setters, so Lua
// reads them from the class without an instance. Clicks work the other way round: a trigger
// component carries an onClick field, and the event data type describes the pointer.
void RegisterScreen(LuaEnv& env) {
    using Engine::Resolution;
    using Engine::Screen;
    Class<Resolution>(env, "Engine.Resolution")
        .ReadOnly("width", &Resolution::width)
        .ReadOnly("height", &Resolution::height)
        .ReadOnly("refreshRate", &Resolution::refreshRate);
    // Functions are registered here rather than values, so nothing about the screen is fixed at
    // registration; a size or safe area is asked for through its getter.
    Class<Screen>(env, "Engine.Screen")
        .StaticProperty("width", &Screen::width)
        .StaticProperty("height", &Screen::height)
        .StaticProperty("dpi", &Screen::dpi)
        .StaticProperty("safeArea", &Screen::safeArea)
        .StaticProperty("currentResolution", &Screen::currentResolution);
}

void RegisterSystemInfo(LuaEnv& env) {
    using Engine::BatteryStatus;
    using Engine::DeviceType;
    using Engine::GraphicsDeviceType;
    using S = Engine::SystemInfo;
    // Scripts should compare deviceType with these names instead of bare numbers, which would tie
    // them to the order of the native enum.
    Enum<DeviceType>(env, "Engine.DeviceType",
                     {{"Unknown", DeviceType::Unknown},
                      {"Handheld", DeviceType::Handheld},
                      {"Console", DeviceType::Console},
                      {"Desktop", DeviceType::Desktop}});
    // Only the values listed here have a name in Lua. A new graphics backend in the native enum
    // needs its own pair, or scripts have no name to compare graphicsDeviceType with.
    Enum<GraphicsDeviceType>(env, "Engine.GraphicsDeviceType",
                             {{"Null", GraphicsDeviceType::Null}, {"OpenGLCore", GraphicsDeviceType::OpenGLCore}});
    Enum<BatteryStatus>(env, "Engine.BatteryStatus",
                        {{"Unknown", BatteryStatus::Unknown},
                         {"Charging", BatteryStatus::Charging},
                         {"Discharging", BatteryStatus::Discharging},
                         {"NotCharging", BatteryStatus::NotCharging},
                         {"Full", BatteryStatus::Full}});
    // Most of these facts describe fixed hardware and can be read once by a script. batteryLevel
    // and batteryStatus change while the game runs, so they should be read again whenever they
    // matter.
    Class<S>(env, "Engine.SystemInfo")
        .StaticProperty("operatingSystem", &S::operatingSystem)
        .StaticProperty("processorType", &S::processorType)
        .StaticProperty("processorCount", &S::processorCount)
        .StaticProperty("systemMemorySize", &S::systemMemorySize)
        .StaticProperty("graphicsDeviceName", &S::graphicsDeviceName)
        .StaticProperty("graphicsDeviceVendor", &S::graphicsDeviceVendor)
        .StaticProperty("graphicsMemorySize", &S::graphicsMemorySize)
        .StaticProperty("graphicsDeviceVersion", &S::graphicsDeviceVersion)
        .StaticProperty("graphicsDeviceType", &S::graphicsDeviceType)
        .StaticProperty("maxTextureSize", &S::maxTextureSize)
        .StaticProperty("maxCubemapSize", &S::maxCubemapSize)
        .StaticProperty("graphicsShaderLevel", &S::graphicsShaderLevel)
        .StaticProperty("graphicsMultiThreaded", &S::graphicsMultiThreaded)
        .StaticProperty("supportsImageEffects", &S::supportsImageEffects)
        .StaticProperty("supportsRenderTextures", &S::supportsRenderTextures)
        .StaticProperty("supportsAccelerometer", &S::supportsAccelerometer)
        .StaticProperty("supportsGyroscope", &S::supportsGyroscope)
        .StaticProperty("supportsLocationService", &S::supportsLocationService)
        .StaticProperty("supportsAudio", &S::supportsAudio)
        .StaticProperty("batteryLevel", &S::batteryLevel)
        .StaticProperty("batteryStatus", &S::batteryStatus)
        .StaticProperty("deviceModel", &S::deviceModel)
        .StaticProperty("deviceName", &S::deviceName)
        .StaticProperty("deviceType", &S::deviceType)
        .StaticProperty("deviceUniqueIdentifier", &S::deviceUniqueIdentifier);
}

void RegisterPointer(LuaEnv& env) {
    using Engine::PointerClickTrigger;
    using Engine::PointerEventData;
    // Every member is read-only: a click handler can examine the event, but cannot alter it for
    // whoever handles it next.
    Class<PointerEventData>(env, "Engine.PointerEventData")
        .ReadOnly("pointerId", &PointerEventData::pointerId)
        .ReadOnly("button", &PointerEventData::button)
        .ReadOnly("position", &PointerEventData::position)
        .ReadOnly("pressPosition", &PointerEventData::pressPosition)
        .ReadOnly("clickCount", &PointerEventData::clickCount)
        .ReadOnly("clickTime", &PointerEventData::clickTime)
        .ReadOnly("pointerPress", &PointerEventData::pointerPress)
        .ReadOnly("pointerCurrentRaycast", &PointerEventData::pointerCurrentRaycast);
    // onClick is a field of the component, so each trigger has its own; the Behaviour base makes
    // the inherited members available on it too.
    Class<PointerClickTrigger>(env, "Engine.PointerClickTrigger")
        .Base<Engine::Behaviour>()
        .Field("onClick", &PointerClickTrigger::onClick);
}

} // namespace

void RegisterEngineDevice(LuaEnv& env) {
    RegisterScreen(env);
    RegisterSystemInfo(env);
    RegisterPointer(env);
}

} // namespace VFramework::Lua::Registration

#pragma once
// Facts about the machine and its graphics device. The machine's facts are
// read once from the system (uname, /proc, sysconf); the graphics facts are
// the null device's until the GL device reports its own with SetGraphics.
#include <string>

namespace Engine {

enum class DeviceType { Unknown = 0, Handheld = 1, Console = 2, Desktop = 3 };
const char* DeviceTypeName(DeviceType type);

// Values follow the usual engine numbering so logs stay comparable.
enum class GraphicsDeviceType { Null = 4, OpenGLCore = 17 };
const char* GraphicsDeviceTypeName(GraphicsDeviceType type);

enum class BatteryStatus { Unknown = 0, Charging = 1, Discharging = 2, NotCharging = 3, Full = 4 };
const char* BatteryStatusName(BatteryStatus status);

struct GraphicsFacts {
    std::string deviceName = "Null Device";
    std::string deviceVendor;
    std::string deviceVersion = "NULL";
    GraphicsDeviceType deviceType = GraphicsDeviceType::Null;
    int memorySize = 0; // MB; 0 when the driver does not say
    int maxTextureSize = 0;
    int maxCubemapSize = 0;
    int shaderLevel = 0; // 33 for GLSL 3.30, 45 for 4.50
    bool multiThreaded = false;
    bool supportsImageEffects = false;
    bool supportsRenderTextures = false;
};

class SystemInfo {
public:
    static std::string operatingSystem(); // "Debian GNU/Linux 12 (bookworm) (Linux 6.1.0-18-amd64)"
    static std::string processorType();
    static int processorCount();
    static int systemMemorySize(); // MB

    static std::string graphicsDeviceName();
    static std::string graphicsDeviceVendor();
    static int graphicsMemorySize(); // MB
    static std::string graphicsDeviceVersion();
    static GraphicsDeviceType graphicsDeviceType();
    static int maxTextureSize();
    static int maxCubemapSize();
    static int graphicsShaderLevel();
    static bool graphicsMultiThreaded();
    static bool supportsImageEffects();
    static bool supportsRenderTextures();

    static std::string deviceModel();
    static std::string deviceName(); // the host name
    static DeviceType deviceType();
    // Stable for this machine and this program, derived from the machine id
    // through a keyed hash, so the raw id never leaves the machine.
    static std::string deviceUniqueIdentifier();

    static bool supportsAccelerometer() { return false; }
    static bool supportsGyroscope() { return false; }
    static bool supportsLocationService() { return false; }
    static bool supportsAudio() { return true; }
    static float batteryLevel(); // 0..1; -1 without a battery
    static BatteryStatus batteryStatus();

    // The GL device's facts, once it has a context.
    static void SetGraphics(const GraphicsFacts& facts);
    static const GraphicsFacts& graphics();
    static void ResetGraphics();

    // The identifier for a given machine id (empty id: none).
    static std::string DeriveDeviceIdentifier(const std::string& machineId);
};

} // namespace Engine

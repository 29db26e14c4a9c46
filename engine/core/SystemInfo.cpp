/*
 * Answers questions about the machine from three sources that differ in how long their answers
 * last. System, processor, memory, model, name and identifier are read together from Linux files
 * and system calls on the first use of one of their getters, then kept until the process ends.
 * Graphics facts are what SetGraphics last stored, or the defaults of GraphicsFacts. Battery
 * values are read anew at each call.
 */
#include "engine/core/SystemInfo.h"

#include <openssl/hmac.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

namespace Engine {
namespace {

// Double quotes go along with white space because os-release puts its values in quotes. When the
// first search finds a character the last one does too, so testing `b` is enough.
std::string Trim(std::string s) {
    size_t b = s.find_first_not_of(" \t\r\n\""), e = s.find_last_not_of(" \t\r\n\"");
    return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

// A file that is missing or cannot be read gives an empty string, which the callers take as the
// sign to fall back.
std::string ReadLine(const char* path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return Trim(line);
}

// The value after "key" and a separator (':' or '=') in a file of such lines.
std::string Field(const char* path, const std::string& key, char sep) {
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        // Splits at the first separator, so the value may contain more of them. The first matching
        // line wins: cpuinfo repeats its fields per processor, and the first one's is returned.
        size_t at = line.find(sep);
        if (at != std::string::npos && Trim(line.substr(0, at)) == key) return Trim(line.substr(at + 1));
    }
    return {};
}

struct Machine {
    std::string os, cpu, model, name, id;
    int cpus = 1;
    int memoryMb = 0;
};

Machine ReadMachine() {
    Machine m;
    // Zeroed so that u.machine reads as an empty string if uname fails.
    utsname u{};
    std::string kernel = uname(&u) == 0 ? std::string(u.sysname) + " " + u.release : "Linux";
    std::string distro = Field("/etc/os-release", "PRETTY_NAME", '=');
    m.os = distro.empty() ? kernel : distro + " (" + kernel + ")";
    m.cpu = Field("/proc/cpuinfo", "model name", ':');
    // The match is exact and minds case, so this does not pick up the lower-case "model" number
    // that x86 kernels list.
    if (m.cpu.empty()) m.cpu = Field("/proc/cpuinfo", "Model", ':');
    if (m.cpu.empty()) m.cpu = u.machine;
    long n = sysconf(_SC_NPROCESSORS_ONLN);
    m.cpus = n > 0 ? int(n) : 1;
    long pages = sysconf(_SC_PHYS_PAGES), page = sysconf(_SC_PAGESIZE);
    // Widened before multiplying, since the byte count can exceed a 32-bit long. 2097152 pages of
    // 4096 bytes give 8192.
    if (pages > 0 && page > 0) m.memoryMb = int((long long)pages * page / 1048576);
    m.model = ReadLine("/sys/devices/virtual/dmi/id/product_name");
    if (m.model.empty()) m.model = u.machine;
    // gethostname may cut a long name without ending it; the zeroed byte held back from it ends
    // the string.
    char host[256] = {};
    m.name = gethostname(host, sizeof host - 1) == 0 ? host : "localhost";
    std::string machineId = ReadLine("/etc/machine-id");
    if (machineId.empty()) machineId = ReadLine("/var/lib/dbus/machine-id");
    // Without a machine id the identifier comes from the host name, and so changes when the host
    // is renamed.
    m.id = SystemInfo::DeriveDeviceIdentifier(machineId.empty() ? m.name : machineId);
    return m;
}

const Machine& M() {
    // C++ runs this initialiser once, even if several threads arrive together.
    static const Machine m = ReadMachine();
    return m;
}

GraphicsFacts& G() {
    static GraphicsFacts g;
    return g;
}

// Without a BAT0 entry this is empty, which batteryLevel reports as -1 and batteryStatus as
// Unknown.
std::string BatteryField(const char* file) {
    return ReadLine((std::string("/sys/class/power_supply/BAT0/") + file).c_str());
}

} // namespace

const char* DeviceTypeName(DeviceType type) {
    switch (type) {
    case DeviceType::Handheld: return "Handheld";
    case DeviceType::Console: return "Console";
    case DeviceType::Desktop: return "Desktop";
    default: return "Unknown";
    }
}

const char* GraphicsDeviceTypeName(GraphicsDeviceType type) {
    return type == GraphicsDeviceType::OpenGLCore ? "OpenGLCore" : "Null";
}

const char* BatteryStatusName(BatteryStatus status) {
    switch (status) {
    case BatteryStatus::Charging: return "Charging";
    case BatteryStatus::Discharging: return "Discharging";
    case BatteryStatus::NotCharging: return "NotCharging";
    case BatteryStatus::Full: return "Full";
    default: return "Unknown";
    }
}

std::string SystemInfo::operatingSystem() { return M().os; }
std::string SystemInfo::processorType() { return M().cpu; }
int SystemInfo::processorCount() { return M().cpus; }
int SystemInfo::systemMemorySize() { return M().memoryMb; }

std::string SystemInfo::graphicsDeviceName() { return G().deviceName; }
std::string SystemInfo::graphicsDeviceVendor() { return G().deviceVendor; }
int SystemInfo::graphicsMemorySize() { return G().memorySize; }
std::string SystemInfo::graphicsDeviceVersion() { return G().deviceVersion; }
GraphicsDeviceType SystemInfo::graphicsDeviceType() { return G().deviceType; }
int SystemInfo::maxTextureSize() { return G().maxTextureSize; }
int SystemInfo::maxCubemapSize() { return G().maxCubemapSize; }
int SystemInfo::graphicsShaderLevel() { return G().shaderLevel; }
bool SystemInfo::graphicsMultiThreaded() { return G().multiThreaded; }
bool SystemInfo::supportsImageEffects() { return G().supportsImageEffects; }
bool SystemInfo::supportsRenderTextures() { return G().supportsRenderTextures; }

std::string SystemInfo::deviceModel() { return M().model; }
std::string SystemInfo::deviceName() { return M().name; }
DeviceType SystemInfo::deviceType() { return DeviceType::Desktop; }
std::string SystemInfo::deviceUniqueIdentifier() { return M().id; }

float SystemInfo::batteryLevel() {
    std::string capacity = BatteryField("capacity");
    if (capacity.empty()) return -1;
    try {
        // "87" gives 0.87. stoi throws on text that is not a number or is too large, and both end
        // as -1.
        return float(std::stoi(capacity)) / 100.0f;
    } catch (const std::exception&) {
        return -1;
    }
}

BatteryStatus SystemInfo::batteryStatus() {
    std::string s = BatteryField("status");
    if (s == "Charging") return BatteryStatus::Charging;
    if (s == "Discharging") return BatteryStatus::Discharging;
    // The kernel's wording has a space and a small c, unlike the name BatteryStatusName returns.
    if (s == "Not charging") return BatteryStatus::NotCharging;
    if (s == "Full") return BatteryStatus::Full;
    return BatteryStatus::Unknown;
}

void SystemInfo::SetGraphics(const GraphicsFacts& facts) { G() = facts; }
// Refers to the live record, so a later SetGraphics or ResetGraphics shows through a reference
// kept by the caller.
const GraphicsFacts& SystemInfo::graphics() { return G(); }
void SystemInfo::ResetGraphics() { G() = GraphicsFacts{}; }

std::string SystemInfo::DeriveDeviceIdentifier(const std::string& machineId) {
    if (machineId.empty()) return {};
    // Keyed by the machine id, over this program's name: other programs that
    // derive their ids the same way get unrelated values.
    static const char kPurpose[] = "parlor device identifier";
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!HMAC(EVP_sha256(), machineId.data(), int(machineId.size()), reinterpret_cast<const unsigned char*>(kPurpose),
              sizeof kPurpose - 1, digest, &length))
        return {};
    std::string hex;
    char byte[3];
    // SHA-256 yields 32 bytes and the first 20 are kept, so the identifier has 40 hex digits.
    // Changing this cut or kPurpose gives existing machines a new identifier.
    for (unsigned i = 0; i < length && i < 20; ++i) {
        std::snprintf(byte, sizeof byte, "%02x", digest[i]);
        hex += byte;
    }
    return hex;
}

} // namespace Engine

#pragma once
// The machine facts the capture's first line reports. Graphics fields stay
// empty (and 0) until the render layer can tell them.
#include <string>

namespace VFramework::LogCapture {

struct SystemFactsRecord {
    std::string operatingSystem; // "Linux 6.1.0-13-amd64"
    std::string processorType;   // the CPU's model name
    int processorCount = 0;
    int systemMemorySize = 0; // MB
    std::string graphicsDeviceName;
    std::string graphicsDeviceVendor;
    int graphicsMemorySize = 0; // MB
    std::string graphicsDeviceVersion;
};

// Read from uname and /proc once per call.
SystemFactsRecord SystemFacts();

} // namespace VFramework::LogCapture

#pragma once
// Small helpers of the version system: file CRCs, the platform name, byte counts.
#include "engine/core/Application.h" // RuntimePlatform only

#include <array>
#include <cstdint>
#include <iosfwd>
#include <string>

namespace VEngine {

class Utility {
public:
    static constexpr const char* buildPath = "bundles";
    static constexpr const char* unsupportedPlatform = "Unsupported";
    static constexpr std::array<int64_t, 4> byteUnits{1073741824, 1048576, 1024, 1};
    static constexpr std::array<const char*, 4> byteUnitsNames{"GB", "MB", "KB", "B"};

    // 0 when the file does not exist (or cannot be opened).
    static uint32_t ComputeCRC32(const std::string& filename);
    static uint32_t ComputeCRC32(std::istream& stream);
    // "Android", "Windows" (the Windows player), "iOS", else "Unsupported".
    // Callers pass Engine::Application::platform().
    static std::string GetPlatformName(Engine::RuntimePlatform platform);
    // "1.5 KB", "0 B" for zero and negative counts; at most two decimals.
    static std::string FormatBytes(int64_t bytes);
};

} // namespace VEngine

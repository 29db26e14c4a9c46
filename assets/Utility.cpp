/*
 * Computes file checksums and turns platforms and byte counts into display text.
 */
#include "assets/Utility.h"

#include "assets/CRC32.h"
#include "engine/base/Format.h"

#include <fstream>

namespace VEngine {

uint32_t Utility::ComputeCRC32(const std::string& filename) {
    std::ifstream file(filename, std::ios::binary);
    // Zero can also be a real checksum, so a caller that must tell the two apart has to test for
    // the file itself, as RawAsset::Check does.
    if (!file) return 0;
    return ComputeCRC32(file);
}

uint32_t Utility::ComputeCRC32(std::istream& stream) {
    CRC32 calculator;
    return calculator.Compute(stream);
}

std::string Utility::GetPlatformName(Engine::RuntimePlatform platform) {
    switch (platform) {
    case Engine::RuntimePlatform::Android: return "Android";
    case Engine::RuntimePlatform::WindowsPlayer: return "Windows";
    case Engine::RuntimePlatform::IPhonePlayer: return "iOS";
    default: return unsupportedPlatform;
    }
}

std::string Utility::FormatBytes(int64_t bytes) {
    if (bytes == 0) return "0 B";
    // Units run from largest to smallest and the first that fits wins: 1536 skips GB and MB and
    // gives 1536 / 1024 = "1.5 KB". A negative count fits none and falls through.
    for (size_t i = 0; i < byteUnits.size(); ++i)
        if (byteUnits[i] <= bytes)
            return Engine::Format("{0:##.##} {1}", double(bytes) / double(byteUnits[i]), byteUnitsNames[i]);
    return "0 B";
}

} // namespace VEngine

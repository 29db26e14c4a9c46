/*
 * Severity that travels with each VLog line to the registered callbacks.
 */
#pragma once
#include <cstdint>

namespace VFramework::Core {

enum class ELogLevel : int32_t { Log = 0, Warning = 1, Error = 2, Exception = 3 };

} // namespace VFramework::Core

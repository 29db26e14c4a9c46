#pragma once
// The exception the framework raises for misuse; what() is the fixed message.
#include <stdexcept>

namespace VFramework {

class FrameworkException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace VFramework

#pragma once
// One client log record, as the error list wraps its lines.
#include <string>

namespace VFramework::LogCapture {

struct CSClientLogs {
    std::string logStr;
    // {"logStr": "<logStr>"} with every line break ("\n" after any number of
    // "\r") written as "--------"; nothing else is escaped.
    std::string ToDataJsonStr() const;
};

} // namespace VFramework::LogCapture

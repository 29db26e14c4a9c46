#pragma once
// The scripts' face of the stored settings. Bools are stored as the integers 1 and 0.
#include <string>
#include <string_view>

namespace VFramework::Utility {

class PrefsSave {
public:
    static void SetBool(std::string_view key, bool value);
    // Any non-zero integer reads as true.
    static bool GetBool(std::string_view key, bool defaultValue);
    static void SetInt(std::string_view key, int value);
    static int GetInt(std::string_view key);
    static void SetString(std::string_view key, std::string_view value);
    static std::string GetString(std::string_view key);
    static void Save();
    static void DeleteKey(std::string_view key);
    static void DeleteAll();
};

} // namespace VFramework::Utility

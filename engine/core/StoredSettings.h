#pragma once
// The engine's stored settings: small values kept by key across runs, in
// "prefs.json" in the persistent data folder. Each value keeps its kind: a
// key stored as an int answers GetFloat/GetString with their defaults.
#include <string>
#include <string_view>

namespace Engine {

class StoredSettings {
public:
    // Setting a key replaces its value, whatever kind it had.
    static void SetInt(std::string_view key, int value);
    static int GetInt(std::string_view key, int defaultValue = 0);
    static void SetFloat(std::string_view key, float value);
    static float GetFloat(std::string_view key, float defaultValue = 0);
    static void SetString(std::string_view key, std::string_view value);
    static std::string GetString(std::string_view key, std::string_view defaultValue = "");
    static bool HasKey(std::string_view key);
    static void DeleteKey(std::string_view key);
    static void DeleteAll();

    // Writes the file atomically (temporary file, fsync, rename). False, with
    // a logged error, when it cannot be written; memory stays as it is.
    static bool Save();
    // Replaces memory with the file. A missing or corrupt file loads as empty
    // with a logged warning; a corrupt one is kept aside as "prefs.json.bad".
    static void Load();
    // Clears memory without touching the file (tests, runtime restart).
    static void Reset();
    // The file Save and Load use.
    static std::string FilePath();
};

} // namespace Engine

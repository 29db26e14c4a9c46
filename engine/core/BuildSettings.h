#pragma once
// Build settings: values fixed per build or per installation (log switches,
// the host bridge class name, the default story bundle, the log server, the
// script key, ...). They come from the built-in resource "BuildSettings"
// (resources/BuildSettings.json, one JSON object), and can be overridden at
// run time (the player's --set key=value). Read at use, so an override set
// before start-up takes effect everywhere.
#include <string>
#include <string_view>

namespace Engine {

class BuildSettings {
public:
    static std::string GetString(std::string_view key, std::string_view fallback = {});
    // true/false, 1/0, on/off, yes/no in any case; `fallback` for anything else.
    static bool GetBool(std::string_view key, bool fallback = false);
    static int GetInt(std::string_view key, int fallback = 0);
    static bool Has(std::string_view key);
    // Overrides the packaged value for this run.
    static void Set(std::string_view key, std::string_view value);
    // Forgets the loaded record and the overrides (engine restart, tests).
    static void Reset();
};

} // namespace Engine

/*
 * Forwards to the engine's StoredSettings, which holds the values. Bools and integers share the
 * integer calls, so a key written by SetBool can also be read with GetInt.
 */
#include "framework/utility/PrefsSave.h"

#include "engine/core/StoredSettings.h"

namespace VFramework::Utility {

using Engine::StoredSettings;

void PrefsSave::SetBool(std::string_view key, bool value) { StoredSettings::SetInt(key, value ? 1 : 0); }
// The default takes the same 1 or 0 form, so one non-zero test serves stored and default values.
bool PrefsSave::GetBool(std::string_view key, bool defaultValue) {
    return StoredSettings::GetInt(key, defaultValue ? 1 : 0) != 0;
}
void PrefsSave::SetInt(std::string_view key, int value) { StoredSettings::SetInt(key, value); }
// With 0 as the default, a caller cannot tell a missing key from a stored 0.
int PrefsSave::GetInt(std::string_view key) { return StoredSettings::GetInt(key, 0); }
void PrefsSave::SetString(std::string_view key, std::string_view value) { StoredSettings::SetString(key, value); }
std::string PrefsSave::GetString(std::string_view key) { return StoredSettings::GetString(key, ""); }
void PrefsSave::Save() { StoredSettings::Save(); }
void PrefsSave::DeleteKey(std::string_view key) { StoredSettings::DeleteKey(key); }
void PrefsSave::DeleteAll() { StoredSettings::DeleteAll(); }

} // namespace VFramework::Utility

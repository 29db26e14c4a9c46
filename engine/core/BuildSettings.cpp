/*
 * Answers typed settings lookups from two layers: overrides set at run time, then the packaged
 * JSON object. The getters go through Lookup, which turns the value into text, and parse that text
 * themselves, so an override and a packaged value follow the same rules. The packaged record is
 * loaded on first need and kept until Reset.
 */
#include "engine/core/BuildSettings.h"

#include "engine/base/CommandLine.h"
#include "engine/core/Resources.h"

#include <charconv>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>

namespace Engine {
namespace {

struct State {
    std::optional<nlohmann::json> packaged; // loaded on first use
    std::map<std::string, std::string, std::less<>> overrides;
};

State& S() {
    static State s;
    return s;
}

// A missing, unreadable or non-object resource is stored as an empty object, so the load is not
// tried again until Reset.
const nlohmann::json& Packaged() {
    State& s = S();
    if (!s.packaged) {
        nlohmann::json j;
        s.packaged = Resources::Exists("BuildSettings") && Resources::LoadJson("BuildSettings", j) && j.is_object()
                         ? j
                         : nlohmann::json::object();
    }
    return *s.packaged;
}

// The value as text, whatever its JSON kind.
std::optional<std::string> Lookup(std::string_view key) {
    State& s = S();
    if (auto it = s.overrides.find(key); it != s.overrides.end()) return it->second;
    const auto& j = Packaged();
    auto it = j.find(std::string(key));
    if (it == j.end() || it->is_null()) return std::nullopt;
    if (it->is_string()) return it->get<std::string>();
    if (it->is_boolean()) return it->get<bool>() ? "true" : "false";
    // Numbers, arrays and objects become their JSON text: 12 gives "12".
    return it->dump();
}

} // namespace

std::string BuildSettings::GetString(std::string_view key, std::string_view fallback) {
    auto v = Lookup(key);
    return v ? *v : std::string(fallback);
}

bool BuildSettings::GetBool(std::string_view key, bool fallback) {
    auto v = Lookup(key);
    bool out = fallback;
    return v && CommandLine::ReadBool(*v, out) ? out : fallback;
}

// from_chars stops at the first character that does not fit: "30fps" gives 30, while "fps", "+30"
// or a value too large for int gives the fallback.
int BuildSettings::GetInt(std::string_view key, int fallback) {
    auto v = Lookup(key);
    int out = fallback;
    if (v && std::from_chars(v->data(), v->data() + v->size(), out).ec == std::errc()) return out;
    return fallback;
}

bool BuildSettings::Has(std::string_view key) { return Lookup(key).has_value(); }

void BuildSettings::Set(std::string_view key, std::string_view value) {
    S().overrides[std::string(key)] = std::string(value);
}

void BuildSettings::Reset() { S() = State{}; }

} // namespace Engine

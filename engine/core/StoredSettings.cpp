/*
 * Keeps typed settings in one in-memory map and carries them to and from a JSON file. Setters and
 * getters touch just the map, under a single mutex, so a change reaches the disk when Save runs
 * and is lost if Load or Reset comes first. Save turns the map into text under the lock and writes
 * it after releasing the lock; Load parses into a separate map and puts it in place at the end.
 * Save needs Application's persistent data path to be set.
 */
#include "engine/core/StoredSettings.h"

#include "engine/base/Debug.h"
#include "engine/core/Application.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>
#include <variant>

namespace Engine {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using Value = std::variant<int, float, std::string>;

struct SettingsState {
    std::mutex mutex;
    // The transparent std::less<> lets find take a string_view without building a std::string.
    std::map<std::string, Value, std::less<>> values;
};

SettingsState& S() {
    static SettingsState s;
    return s;
}

template <class T>
T Get(std::string_view key, T fallback) {
    std::lock_guard lock(S().mutex);
    auto it = S().values.find(key);
    if (it == S().values.end()) return fallback;
    // get_if gives null when the key holds another kind, so after SetInt("k", 5) a GetFloat("k",
    // 1) returns 1, not 5.
    const T* v = std::get_if<T>(&it->second);
    return v ? *v : fallback;
}

void Set(std::string_view key, Value value) {
    std::lock_guard lock(S().mutex);
    S().values.insert_or_assign(std::string(key), std::move(value));
}

// The JSON library's default dump throws on invalid UTF-8, so writing out the string by itself
// serves as the test.
bool IsValidUtf8(const std::string& s) {
    try {
        (void)json(s).dump();
        return true;
    } catch (const json::exception&) {
        return false;
    }
}

std::string ToHex(const std::string& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    // The unsigned type keeps c >> 4 within 0 to 15; a negative char would index before the table.
    // Byte 195 becomes "c3".
    for (unsigned char c : bytes) {
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 15]);
    }
    return out;
}

// Accepts the lower-case digits ToHex writes and appends to `out`, which can hold part of the
// bytes when this returns false. "c3" gives 12 << 4 | 3, which is 195.
bool FromHex(const std::string& hex, std::string& out) {
    if (hex.size() % 2) return false;
    auto nibble = [](char c) { return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1; };
    for (size_t i = 0; i < hex.size(); i += 2) {
        int hi = nibble(hex[i]), lo = nibble(hex[i + 1]);
        if (hi < 0 || lo < 0) return false;
        out.push_back(char(hi << 4 | lo));
    }
    return true;
}

// JSON has no NaN or infinity; those are written as text.
json FloatToJson(float f) {
    if (std::isnan(f)) return "NaN";
    if (std::isinf(f)) return f > 0 ? "Infinity" : "-Infinity";
    return f;
}

bool FloatFromJson(const json& j, float& out) {
    if (j.is_number()) {
        double d = j.get<double>();
        // Compared as a double before narrowing, because converting a value beyond float's range
        // is undefined. 1e39 is refused.
        if (std::fabs(d) > double(std::numeric_limits<float>::max())) return false;
        out = float(d);
        return true;
    }
    if (!j.is_string()) return false;
    const std::string& s = j.get_ref<const std::string&>();
    if (s == "NaN")
        out = std::numeric_limits<float>::quiet_NaN();
    else if (s == "Infinity")
        out = std::numeric_limits<float>::infinity();
    else if (s == "-Infinity")
        out = -std::numeric_limits<float>::infinity();
    else
        return false;
    return true;
}

// {"version": 1, "entries": [{"key": "k", "int": 5}, {"key": "s", "string": "v"}, ...]}.
// Keys and texts that are not UTF-8 are written as hex ("keyHex", "stringHex")
// so no byte is lost on the way through JSON.
json ToJson(const std::map<std::string, Value, std::less<>>& values) {
    json entries = json::array();
    for (const auto& [key, value] : values) {
        json e = IsValidUtf8(key) ? json{{"key", key}} : json{{"keyHex", ToHex(key)}};
        // With int and float ruled out first, the std::get further down can meet nothing but a
        // string and so cannot throw.
        if (const int* i = std::get_if<int>(&value))
            e["int"] = *i;
        else if (const float* f = std::get_if<float>(&value))
            e["float"] = FloatToJson(*f);
        else if (const std::string& t = std::get<std::string>(value); IsValidUtf8(t))
            e["string"] = t;
        else
            e["stringHex"] = ToHex(t);
        entries.push_back(std::move(e));
    }
    return {{"version", 1}, {"entries", std::move(entries)}};
}

// The plain field wins when both are present; the hex one is tried when the plain one is missing
// or is not a string.
bool TextField(const json& e, const char* plain, const char* hex, std::string& out) {
    if (auto it = e.find(plain); it != e.end() && it->is_string()) {
        out = it->get<std::string>();
        return true;
    }
    auto it = e.find(hex);
    return it != e.end() && it->is_string() && FromHex(it->get<std::string>(), out);
}

// One entry; false when it is not one we wrote.
bool ReadEntry(const json& e, std::string& key, Value& value) {
    if (!e.is_object() || !TextField(e, "key", "keyHex", key)) return false;
    std::string text;
    // An "int" that is not a whole number does not fail the entry by itself: the float and text
    // fields are still tried.
    if (auto it = e.find("int"); it != e.end() && it->is_number_integer()) {
        auto n = it->get<int64_t>();
        // Checked in 64 bits before narrowing, so 2147483648 is refused instead of wrapping to a
        // negative int.
        if (n < INT32_MIN || n > INT32_MAX) return false;
        value = int(n);
    } else if (auto f = e.find("float"); f != e.end()) {
        float number = 0;
        // Once a "float" field exists it has to be readable; the text fields are not tried after
        // it.
        if (!FloatFromJson(*f, number)) return false;
        value = number;
    } else if (TextField(e, "string", "stringHex", text)) {
        value = std::move(text);
    } else {
        return false;
    }
    return true;
}

// Parses the whole file; false (with the reason) when it is not a settings file.
bool Parse(const std::string& bytes, std::map<std::string, Value, std::less<>>& out, std::string& why) {
    // The false argument turns exceptions off: bad syntax comes back as a discarded value, tested
    // next.
    json doc = json::parse(bytes, nullptr, false);
    if (doc.is_discarded() || !doc.is_object() || !doc.contains("entries") || !doc["entries"].is_array()) {
        why = "not a settings file";
        return false;
    }
    for (const json& e : doc["entries"]) {
        std::string key;
        Value value;
        // One bad entry rejects the whole file, and entries read before it are still in `out`.
        if (!ReadEntry(e, key, value)) {
            why = "bad entry " + e.dump(-1, ' ', false, json::error_handler_t::replace);
            return false;
        }
        // If a key occurs twice, the later entry wins.
        out.insert_or_assign(std::move(key), std::move(value));
    }
    return true;
}

std::string ErrnoText() { return std::strerror(errno); }

// Writes, flushes to disk and renames over `path`, so a crash leaves either
// the old file or the new one, never a torn one.
bool WriteAtomically(const fs::path& path, const std::string& bytes, std::string& error) {
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    // The temporary file sits in the target's own folder because rename is atomic only within one
    // file system. The process id keeps two processes from writing to the same temporary file.
    fs::path temp = path;
    temp += ".tmp-" + std::to_string(::getpid());
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        error = ErrnoText();
        return false;
    }
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        // A signal can interrupt write before any byte is taken, and write may also take fewer
        // bytes than asked; the loop carries on from `done` in both cases.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += size_t(n);
    }
    // The data has to reach the disk before the rename, or a crash could leave the final name on a
    // file with missing contents.
    bool ok = done == bytes.size() && ::fsync(fd) == 0;
    // Read errno before close, which may overwrite it.
    if (!ok) error = ErrnoText();
    ::close(fd);
    if (ok && ::rename(temp.c_str(), path.c_str()) != 0) {
        error = ErrnoText();
        ok = false;
    }
    if (!ok) {
        ::unlink(temp.c_str());
        return false;
    }
    // Make the rename itself durable.
    int dir = ::open(path.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Failing to open or sync the folder is not reported, since the new file is already in place.
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

} // namespace

void StoredSettings::SetInt(std::string_view key, int value) { Set(key, value); }
int StoredSettings::GetInt(std::string_view key, int defaultValue) { return Get<int>(key, defaultValue); }
void StoredSettings::SetFloat(std::string_view key, float value) { Set(key, value); }
float StoredSettings::GetFloat(std::string_view key, float defaultValue) { return Get<float>(key, defaultValue); }
void StoredSettings::SetString(std::string_view key, std::string_view value) { Set(key, std::string(value)); }

std::string StoredSettings::GetString(std::string_view key, std::string_view defaultValue) {
    return Get<std::string>(key, std::string(defaultValue));
}

bool StoredSettings::HasKey(std::string_view key) {
    std::lock_guard lock(S().mutex);
    return S().values.find(key) != S().values.end();
}

void StoredSettings::DeleteKey(std::string_view key) {
    std::lock_guard lock(S().mutex);
    // Looked up first because erasing directly by string_view needs a newer standard library than
    // find does.
    if (auto it = S().values.find(key); it != S().values.end()) S().values.erase(it);
}

void StoredSettings::DeleteAll() {
    std::lock_guard lock(S().mutex);
    S().values.clear();
}

void StoredSettings::Reset() { DeleteAll(); }

// With an empty data path this is the bare relative name "prefs.json", which is why Save tests the
// path before using it.
std::string StoredSettings::FilePath() { return (fs::path(Application::persistentDataPath()) / "prefs.json").string(); }

bool StoredSettings::Save() {
    if (Application::persistentDataPath().empty()) {
        // Never fall back to the working folder.
        Debug::LogError("StoredSettings: could not save: no persistent data folder (the engine is not started)");
        return false;
    }
    std::string bytes;
    {
        std::lock_guard lock(S().mutex);
        // ToJson has already put text that is not UTF-8 into hex, so this dump, which would throw
        // on it, meets none.
        bytes = ToJson(S().values).dump(1, '\t');
    }
    std::string path = FilePath(), error;
    if (!WriteAtomically(path, bytes, error)) {
        Debug::LogError("StoredSettings: could not save " + path + ": " + error);
        return false;
    }
    return true;
}

void StoredSettings::Load() {
    std::string path = FilePath();
    std::map<std::string, Value, std::less<>> loaded;
    std::ifstream in;
    if (!Application::persistentDataPath().empty()) in.open(path, std::ios::binary);
    if (!in) {
        // A first run has no file yet: that is normal, not worth a warning.
    } else {
        std::stringstream bytes;
        bytes << in.rdbuf();
        in.close();
        std::string why;
        if (!Parse(bytes.str(), loaded, why)) {
            // Drops the entries Parse stored before it reached the bad one, so nothing is half
            // loaded.
            loaded.clear();
            // Keep the bad file for inspection instead of overwriting it at the next Save.
            std::error_code ec;
            // An earlier ".bad" file is replaced. The error_code form keeps a failed rename from
            // throwing out of Load.
            fs::rename(path, path + ".bad", ec);
            Debug::LogWarning("StoredSettings: " + path + " is corrupt (" + why + "); starting empty, kept as " + path +
                              ".bad");
        }
    }
    // Locked for the replacement alone: until here other threads still read the old values, and
    // afterwards the complete new set.
    std::lock_guard lock(S().mutex);
    S().values = std::move(loaded);
}

} // namespace Engine

#pragma once
// Plain records to and from JSON by field name.
//
// A record lists its fields once, in serialisation order:
//
//   struct VideoInfo {
//       std::string url;
//       int sort = 0;
//       static constexpr const char* kRecordName = "VideoInfo";
//       template <class Self, class V>
//       static void Fields(Self& self, V&& field) { field("url", self.url); field("sort", self.sort); }
//   };
//
// Writing emits exactly those keys in that order (an empty optional as null).
// Reading fills fields by name: a missing key keeps the field's value, a key
// of the wrong type keeps it too and logs an error naming the record and the
// key, unknown keys are ignored. Nothing throws.
#include "engine/base/Debug.h"

#include <concepts>
#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace VFramework::Bridge {

using OrderedJson = nlohmann::ordered_json;

namespace detail {
struct NoField {
    template <class T>
    void operator()(const char*, T&) const {}
};
} // namespace detail

template <class R>
concept JsonRecordType = requires(R& r) {
    { R::kRecordName } -> std::convertible_to<const char*>;
    R::Fields(r, detail::NoField{});
};

namespace detail {

template <class T>
struct IsVector : std::false_type {};
template <class T>
struct IsVector<std::vector<T>> : std::true_type {};
template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

template <class T>
OrderedJson WriteValue(const T& value);

template <JsonRecordType R>
OrderedJson WriteRecord(const R& record) {
    OrderedJson out = OrderedJson::object();
    R::Fields(record, [&](const char* key, const auto& field) { out[key] = WriteValue(field); });
    return out;
}

template <class T>
OrderedJson WriteValue(const T& value) {
    if constexpr (JsonRecordType<T>) {
        return WriteRecord(value);
    } else if constexpr (IsOptional<T>::value) {
        return value ? WriteValue(*value) : OrderedJson(nullptr);
    } else if constexpr (IsVector<T>::value) {
        OrderedJson out = OrderedJson::array();
        for (const auto& item : value) out.push_back(WriteValue(item));
        return out;
    } else {
        return OrderedJson(value);
    }
}

inline void TypeError(std::string_view where, std::string_view expected, const nlohmann::json& got) {
    Engine::Debug::LogError("JSON: " + std::string(where) + " should be " + std::string(expected) + ", not " +
                            got.type_name() + "; the field keeps its value");
}

// Returns false (after logging) when `j` cannot fill `out`; `out` is then unchanged.
template <class T>
bool ReadValue(const nlohmann::json& j, T& out, const std::string& where);

template <JsonRecordType R>
bool ReadRecord(const nlohmann::json& j, R& record, const std::string& where) {
    if (!j.is_object()) {
        TypeError(where, "an object", j);
        return false;
    }
    bool clean = true;
    R::Fields(record, [&](const char* key, auto& field) {
        auto it = j.find(key);
        if (it != j.end()) clean = ReadValue(*it, field, where + "." + key) && clean;
    });
    return clean;
}

template <class T>
bool ReadValue(const nlohmann::json& j, T& out, const std::string& where) {
    if constexpr (JsonRecordType<T>) {
        return ReadRecord(j, out, where);
    } else if constexpr (IsOptional<T>::value) {
        if (j.is_null()) {
            out.reset();
            return true;
        }
        typename T::value_type value = out.value_or(typename T::value_type{});
        if (!ReadValue(j, value, where)) return false;
        out = std::move(value);
        return true;
    } else if constexpr (IsVector<T>::value) {
        if (j.is_null()) {
            out.clear(); // an empty reference
            return true;
        }
        if (!j.is_array()) {
            TypeError(where, "an array", j);
            return false;
        }
        T items;
        bool clean = true;
        for (size_t i = 0; i < j.size(); ++i) {
            typename T::value_type item{};
            clean = ReadValue(j[i], item, where + "[" + std::to_string(i) + "]") && clean;
            items.push_back(std::move(item));
        }
        out = std::move(items);
        return clean;
    } else if constexpr (std::is_same_v<T, std::string>) {
        if (j.is_null()) {
            out.clear();
            return true;
        }
        if (!j.is_string()) {
            TypeError(where, "a string", j);
            return false;
        }
        out = j.get<std::string>();
        return true;
    } else if constexpr (std::is_same_v<T, bool>) {
        if (!j.is_boolean()) {
            TypeError(where, "a bool", j);
            return false;
        }
        out = j.get<bool>();
        return true;
    } else {
        static_assert(std::is_integral_v<T>, "unsupported record field type");
        bool fits = false;
        if (j.is_number_unsigned())
            fits = j.get<uint64_t>() <= uint64_t(std::numeric_limits<T>::max());
        else if (j.is_number_integer())
            fits = j.get<int64_t>() >= int64_t(std::numeric_limits<T>::min()) &&
                   j.get<int64_t>() <= int64_t(std::numeric_limits<T>::max());
        if (!fits) {
            TypeError(where, "a whole number in range", j);
            return false;
        }
        out = j.get<T>();
        return true;
    }
}

} // namespace detail

// The record as a JSON value / text, keys in field order.
template <JsonRecordType R>
OrderedJson ToJsonValue(const R& record) {
    return detail::WriteRecord(record);
}
template <JsonRecordType R>
std::string ToJson(const R& record) {
    return detail::WriteRecord(record).dump();
}

// Fills `record` from a parsed value or a text. False when anything was
// wrong (not JSON, not an object, a field of the wrong type); whatever could
// be read is read, the rest keeps its value.
template <JsonRecordType R>
bool FromJsonValue(const nlohmann::json& j, R& record) {
    return detail::ReadRecord(j, record, R::kRecordName);
}
template <JsonRecordType R>
bool FromJsonOverwrite(std::string_view text, R& record) {
    nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
    if (j.is_discarded()) {
        Engine::Debug::LogError(std::string("JSON: the text for ") + R::kRecordName + " is not valid JSON");
        return false;
    }
    return FromJsonValue(j, record);
}
// A record with default values filled from `text`.
template <JsonRecordType R>
R FromJson(std::string_view text) {
    R record{};
    FromJsonOverwrite(text, record);
    return record;
}

} // namespace VFramework::Bridge

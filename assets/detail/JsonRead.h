#pragma once
// Strict field reads for the small JSON records: integers must be integers in
// range (a float or an out-of-range number is an error, never a cast), other
// types follow nlohmann's own checks, with the key named in the error. Absent
// and null keys leave the field.
#include <nlohmann/json.hpp>

#include <limits>
#include <stdexcept>
#include <string>
#include <type_traits>

namespace VEngine::detail {

template <class T>
void ReadField(const nlohmann::json& j, const char* key, T& field) {
    auto it = j.find(key);
    if (it == j.end() || it->is_null()) return;
    if constexpr (std::is_integral_v<T> && !std::is_same_v<T, bool>) {
        const bool fits = it->is_number_unsigned()
                              ? it->template get<uint64_t>() <= uint64_t(std::numeric_limits<T>::max())
                              : it->is_number_integer() && std::is_signed_v<T> &&
                                    it->template get<int64_t>() >= int64_t(std::numeric_limits<T>::min()) &&
                                    it->template get<int64_t>() <= int64_t(std::numeric_limits<T>::max());
        if (!fits) throw std::runtime_error(std::string("\"") + key + "\" must be an integer in range");
        field = it->is_number_unsigned() ? T(it->template get<uint64_t>()) : T(it->template get<int64_t>());
    } else {
        // The library's own message does not say which key was wrong.
        try {
            it->get_to(field);
        } catch (const nlohmann::json::exception& e) {
            throw std::runtime_error(std::string("\"") + key + "\" has the wrong type (" + it->type_name() +
                                     "): " + e.what());
        }
    }
}

} // namespace VEngine::detail

#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace orvanta {

// The case of an enumeration whose raw value equals the argument, or nothing. Every
// enumeration with raw values specializes the form that fits its raw type, so a text and
// an integer are never confused. Texts compare exactly: letter case counts, nothing trimmed.
template <typename E>
std::optional<E> fromRaw(std::string_view text);

template <typename E>
std::optional<E> fromRaw(std::int64_t value);

// For enumerations whose cases are the integers first..last.
template <typename E>
std::optional<E> caseInRange(std::int64_t value, std::int64_t first, std::int64_t last) {
    if (value < first || value > last) {
        return std::nullopt;
    }
    return static_cast<E>(value);
}

}  // namespace orvanta

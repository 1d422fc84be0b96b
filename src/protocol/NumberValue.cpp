/*
 * Keeps a JSON number in its received kind and converts it only on request. The unsigned
 * alternative is used only for values above INT64_MAX, which the constructor ensures and equality
 * relies on.
 */
#include "protocol/NumberValue.h"

#include <nlohmann/json.hpp>

#include <array>
#include <charconv>
#include <cmath>

namespace orvanta {

// 2500 is stored signed; 9223372036854775808 (2^63) does not fit and stays unsigned.
NumberValue::NumberValue(std::uint64_t value) {
    if (value <= static_cast<std::uint64_t>(INT64_MAX)) {
        value_ = static_cast<std::int64_t>(value);
    } else {
        value_ = value;
    }
}

std::optional<NumberValue> NumberValue::fromJson(const nlohmann::json& value) {
    switch (value.type()) {
    case nlohmann::json::value_t::number_integer:
        return NumberValue(value.get<std::int64_t>());
    // nlohmann parses integers without a minus sign as unsigned, so 2500 comes this way and -5
    // through the signed case.
    case nlohmann::json::value_t::number_unsigned:
        return NumberValue(value.get<std::uint64_t>());
    case nlohmann::json::value_t::number_float:
        return NumberValue(value.get<double>());
    default:
        return std::nullopt;
    }
}

// Integers beyond 2^53 in size may be rounded, as a double cannot hold them all.
double NumberValue::doubleValue() const {
    return std::visit([](auto number) { return static_cast<double>(number); }, value_);
}

std::optional<std::int64_t> NumberValue::int64Value() const {
    if (const auto* signedValue = std::get_if<std::int64_t>(&value_)) return *signedValue;
    if (const auto* unsignedValue = std::get_if<std::uint64_t>(&value_)) {
        if (*unsignedValue > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
        return static_cast<std::int64_t>(*unsignedValue);
    }
    // Truncating comes before the range check: 2.9 gives 2 and -2.9 gives -2.
    const double number = std::trunc(std::get<double>(value_));
    // -2^63 is exact as a double; 2^63 is already out of range.
    if (!std::isfinite(number) || number < -9223372036854775808.0 || number >= 9223372036854775808.0) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(number);
}

std::string NumberValue::description() const {
    std::array<char, 64> buffer{};
    const auto result = std::visit(
        [&buffer](auto number) { return std::to_chars(buffer.data(), buffer.data() + buffer.size(), number); },
        value_);
    // to_chars writes no terminating zero, so the end pointer sets the length.
    return std::string(buffer.data(), result.ptr);
}

}  // namespace orvanta

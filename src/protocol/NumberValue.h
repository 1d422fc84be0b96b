#pragma once

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace orvanta {

// A JSON number kept in the form it arrived in (signed, unsigned or floating), for members the
// protocol hands on unconverted: delay ends, effective and manual response deadlines, clocks.
class NumberValue {
public:
    explicit NumberValue(std::int64_t value) : value_(value) {}
    // Kept signed whenever it fits, so equal integers compare equal whatever their source.
    explicit NumberValue(std::uint64_t value);
    explicit NumberValue(double value) : value_(value) {}

    // The value when it is a JSON number (booleans are not numbers); none otherwise.
    static std::optional<NumberValue> fromJson(const nlohmann::json& value);

    // True for a number written without fraction or exponent.
    bool isInteger() const { return !std::holds_alternative<double>(value_); }
    double doubleValue() const;
    // Truncated toward zero; none when the value lies outside the signed 64-bit range or is
    // not finite, so no caller ever converts an out-of-range number.
    std::optional<std::int64_t> int64Value() const;
    // Decimal digits, as the number would be written back ("2500", "2.5").
    std::string description() const;

    // Same kind and value: 2500 and 2500.0 differ, as they did on the wire.
    bool operator==(const NumberValue& other) const = default;

private:
    std::variant<std::int64_t, std::uint64_t, double> value_;
};

}  // namespace orvanta

#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace orvanta::backend {

// Checks of single values that arrive from outside (query values, JSON strings). Each check
// throws ApiError(400) with a reason naming the value when it fails.
class InputCheck {
public:
    static constexpr std::size_t MaxIdentifierBytes = 256;

    // A non-empty identifier (consumer, brand, dialog, event id): valid UTF-8, no control
    // characters, at most MaxIdentifierBytes bytes. Returns the value.
    static const std::string& identifier(const std::string& value, std::string_view what);
    // A decimal integer ("-12", "0", "42") that fits in 64 bits.
    static std::int64_t integerText(const std::string& value, std::string_view what);
    // A decimal number, integer or with a fraction ("1500", "1500.25"), truncated toward zero.
    static std::int64_t numberText(const std::string& value, std::string_view what);
    // The upper- or lower-case 8-4-4-4-12 hexadecimal form.
    static bool isUuid(std::string_view value);
    static bool isUtf8(std::string_view value);
    // Lower-case hexadecimal digits, an even number of them, at least two.
    static bool isLowerHex(std::string_view value);
};

}  // namespace orvanta::backend

/*
 * Copies the small values out through getIf, so nullopt means that another kind is held:
 * integerValue() of a real 2.0 gives nullopt, and boolValue() of the integer 1 does too.
 */
#include "platform/foundation/PropertyValue.h"

namespace platform::foundation {

std::optional<bool> PropertyValue::boolValue() const {
    if (const bool* value = getIf<bool>()) return *value;
    return std::nullopt;
}

std::optional<std::int64_t> PropertyValue::integerValue() const {
    if (const std::int64_t* value = getIf<std::int64_t>()) return *value;
    return std::nullopt;
}

std::optional<double> PropertyValue::realValue() const {
    if (const double* value = getIf<double>()) return *value;
    return std::nullopt;
}

std::optional<Date> PropertyValue::dateValue() const {
    if (const Date* value = getIf<Date>()) return *value;
    return std::nullopt;
}

}  // namespace platform::foundation

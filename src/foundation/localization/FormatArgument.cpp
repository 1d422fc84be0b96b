/*
 * Reads an argument's value back: description() prints either kind, while integer() gives 0 for a
 * text, "12" included, because nothing is parsed.
 */
#include "foundation/localization/FormatArgument.h"

namespace orvanta {

std::string FormatArgument::description() const {
    if (const auto* number = std::get_if<std::int64_t>(&value_)) {
        return std::to_string(*number);
    }
    return std::get<std::string>(value_);
}

std::int64_t FormatArgument::integer() const {
    const auto* number = std::get_if<std::int64_t>(&value_);
    return number ? *number : 0;
}

}  // namespace orvanta

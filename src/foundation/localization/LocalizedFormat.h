#pragma once

#include "foundation/localization/FormatArgument.h"

#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace orvanta {

// Fills the placeholders of a text from a string table. Such texts come from outside the
// program (a host's table, a translation), so they are never handed to printf: the only
// placeholders are "%@" (any argument), "%d" and "%ld" (whole numbers), each also in the
// positional form "%n$@", "%n$d", "%n$ld", and "%%" for a percent sign.
class LocalizedFormat {
public:
    // The filled text, or nothing when the placeholders do not fit the arguments: an unknown
    // or unfinished placeholder, one past the last argument, "%d" for a text, an argument
    // that no placeholder uses, or positional and sequential placeholders mixed.
    static std::optional<std::string> apply(std::string_view format,
                                            std::span<const FormatArgument> arguments);
    static std::optional<std::string> apply(std::string_view format,
                                            std::initializer_list<FormatArgument> arguments) {
        return apply(format, std::span<const FormatArgument>(arguments.begin(), arguments.size()));
    }
};

}  // namespace orvanta

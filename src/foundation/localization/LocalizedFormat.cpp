/*
 * Fills a text in one pass from left to right: plain characters are copied, "%%" becomes one
 * percent sign, and at any other '%' readPlaceholder reads the form while apply picks the argument
 * and appends it. The two stay in step through the shared position, which the reader moves past
 * what it accepted. The first thing that does not fit ends the work with nullopt, so a caller
 * never gets a half-filled text. Whether every argument was used is known only at the end, so that
 * check comes last.
 */
#include "foundation/localization/LocalizedFormat.h"

#include <cstddef>
#include <vector>

namespace orvanta {

namespace {

enum class Conversion { object, integer };

struct Placeholder {
    std::size_t argumentIndex = 0;
    Conversion conversion = Conversion::object;
};

// Reads the placeholder that starts after a '%' at `position`; advances past it. Nothing
// for anything but the accepted forms.
std::optional<Placeholder> readPlaceholder(std::string_view format, std::size_t& position,
                                           std::optional<std::size_t>& explicitIndex) {
    explicitIndex.reset();
    std::size_t cursor = position;
    // A positional index: 1 to 3 digits then '$'. Longer runs cannot name an argument.
    std::size_t digits = 0;
    std::size_t index = 0;
    // The bound of four keeps index small however long the run is: "%12345$@" stops with digits at
    // 4 and is refused below.
    while (cursor < format.size() && format[cursor] >= '0' && format[cursor] <= '9' && digits < 4) {
        index = index * 10 + static_cast<std::size_t>(format[cursor] - '0');
        ++cursor;
        ++digits;
    }
    if (digits > 0) {
        // Digits without '$' would be a printf width, as in "%5d", which is not an accepted form.
        if (digits > 3 || cursor >= format.size() || format[cursor] != '$' || index == 0) {
            return std::nullopt;
        }
        ++cursor;
        // Texts count arguments from 1 and the span from 0, so "%2$@" gives index 1; refusing 0
        // above keeps this subtraction from wrapping.
        explicitIndex = index - 1;
    }
    if (cursor >= format.size()) {
        return std::nullopt;
    }
    Placeholder placeholder;
    const char c = format[cursor];
    if (c == '@') {
        placeholder.conversion = Conversion::object;
        ++cursor;
    } else if (c == 'd') {
        placeholder.conversion = Conversion::integer;
        ++cursor;
    } else if (c == 'l' && cursor + 1 < format.size() && format[cursor + 1] == 'd') {
        placeholder.conversion = Conversion::integer;
        cursor += 2;
    } else {
        return std::nullopt;
    }
    position = cursor;
    return placeholder;
}

}  // namespace

std::optional<std::string> LocalizedFormat::apply(std::string_view format,
                                                  std::span<const FormatArgument> arguments) {
    std::string result;
    result.reserve(format.size());
    std::vector<bool> used(arguments.size(), false);
    std::size_t nextSequential = 0;
    bool sawPositional = false;
    bool sawSequential = false;

    std::size_t position = 0;
    while (position < format.size()) {
        const char c = format[position++];
        if (c != '%') {
            result.push_back(c);
            continue;
        }
        if (position < format.size() && format[position] == '%') {
            result.push_back('%');
            ++position;
            continue;
        }
        std::optional<std::size_t> explicitIndex;
        auto placeholder = readPlaceholder(format, position, explicitIndex);
        if (!placeholder) {
            return std::nullopt;
        }
        if (explicitIndex) {
            sawPositional = true;
            placeholder->argumentIndex = *explicitIndex;
        } else {
            sawSequential = true;
            placeholder->argumentIndex = nextSequential++;
        }
        // Tested after the flags are set, so a mix is caught in either order: "%1$@ %@" and "%@
        // %1$@" both stop at their second placeholder.
        if (sawPositional && sawSequential) {
            return std::nullopt;
        }
        if (placeholder->argumentIndex >= arguments.size()) {
            return std::nullopt;
        }
        const FormatArgument& argument = arguments[placeholder->argumentIndex];
        if (placeholder->conversion == Conversion::integer) {
            if (!argument.isInteger()) {
                return std::nullopt;
            }
            result += std::to_string(argument.integer());
        } else {
            result += argument.description();
        }
        // A positional text may use one argument twice, as in "%1$@ %1$@"; marking it again
        // changes nothing.
        used[placeholder->argumentIndex] = true;
    }
    for (bool wasUsed : used) {
        if (!wasUsed) {
            return std::nullopt;
        }
    }
    return result;
}

}  // namespace orvanta

/*
 * Converts account environments between number, case and description. The position of a
 * description in the array is the environment's number, so both lookups depend on the array
 * keeping the enum's order.
 */
#include "foundation/constants/QVAccountEnviroment.h"

#include <array>
#include <cstddef>

namespace orvanta {

namespace {

constexpr std::array<std::string_view, 3> kEnvironmentDescriptions = {"Production", "Alpha", "QA"};

// Independent of the process locale, unlike std::tolower.
char asciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (asciiLower(a[i]) != asciiLower(b[i])) {
            return false;
        }
    }
    return true;
}

}  // namespace

template <>
std::optional<QVAccountEnviroment> fromRaw<QVAccountEnviroment>(std::int64_t value) {
    return caseInRange<QVAccountEnviroment>(value, 0, 2);
}

std::string_view description(QVAccountEnviroment environment) {
    const auto index = static_cast<std::size_t>(environment);
    // A value cast from an unknown number gives an empty text instead of reading past the array.
    return index < kEnvironmentDescriptions.size() ? kEnvironmentDescriptions[index] : std::string_view{};
}

// "qa" matches the third description and gives 2. "staging" matches none and gives 0, which a
// caller cannot tell from "Production".
std::int64_t accountEnvironmentRawValue(std::string_view forString) {
    // The descriptions are ASCII and no other character lower-cases onto their letters, so
    // ASCII folding answers as full lower-casing would.
    for (std::size_t i = 0; i < kEnvironmentDescriptions.size(); ++i) {
        if (equalsIgnoringAsciiCase(forString, kEnvironmentDescriptions[i])) {
            return static_cast<std::int64_t>(i);
        }
    }
    return 0;
}

}  // namespace orvanta

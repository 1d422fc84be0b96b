#pragma once

#include <string>
#include <string_view>

namespace platform::foundation {

// Case-insensitive comparison by Unicode full case folding (the same on every locale), so that
// the store's SQL and its in-memory tests agree. Mapping to upper or lower case for display
// follows a locale.
class CaseFolding {
public:
    CaseFolding() = delete;

    // The folded form: equal folded forms mean equal ignoring case ("Straße" and "STRASSE").
    static std::string fold(std::string_view text);
    static bool equalsIgnoringCase(std::string_view a, std::string_view b);
    // <0, 0, >0 by code point order of the folded forms.
    static int compareIgnoringCase(std::string_view a, std::string_view b);
    // True when the folded text contains the folded target (an empty target is contained).
    static bool containsIgnoringCase(std::string_view text, std::string_view target);

    // Case mapping with a locale's rules (an empty identifier: the root rules).
    static std::string lowercased(std::string_view text, std::string_view localeIdentifier = {});
    static std::string uppercased(std::string_view text, std::string_view localeIdentifier = {});
};

}  // namespace platform::foundation

/*
 * Folds and maps letter case in UTF-8 text. Equality, order and search all go through fold(), so
 * they agree with each other, while the upper and lower mappings follow a locale and use ICU
 * directly.
 */
#include "platform/foundation/CaseFolding.h"

#include "platform/foundation/IcuSupport.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>

namespace platform::foundation {

namespace {

bool isAscii(std::string_view text) {
    // char may be signed, and then a byte such as 0xC3 would be negative and pass the test without
    // the cast.
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

using icu_support::unicode;

std::string utf8Of(const icu::UnicodeString& text) {
    return icu_support::utf8(text);
}

}  // namespace

std::string CaseFolding::fold(std::string_view text) {
    // ASCII text skips the ICU conversion; for it full folding is just A-Z to a-z, so both paths
    // agree.
    if (isAscii(text)) {
        std::string out(text);
        std::transform(out.begin(), out.end(), out.begin(),
                       [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; });
        return out;
    }
    icu::UnicodeString folded = unicode(text);
    folded.foldCase(U_FOLD_CASE_DEFAULT);
    return utf8Of(folded);
}

bool CaseFolding::equalsIgnoringCase(std::string_view a, std::string_view b) {
    return compareIgnoringCase(a, b) == 0;
}

int CaseFolding::compareIgnoringCase(std::string_view a, std::string_view b) {
    // UTF-8 byte order is code point order.
    const int order = fold(a).compare(fold(b));
    return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

bool CaseFolding::containsIgnoringCase(std::string_view text, std::string_view target) {
    // Folding "ß" gives "ss", so "Straße" contains "SS".
    return fold(text).find(fold(target)) != std::string::npos;
}

// No ASCII shortcut here, since a locale can change even those letters: Turkish maps "I" to
// dotless "ı".
std::string CaseFolding::lowercased(std::string_view text, std::string_view localeIdentifier) {
    icu::UnicodeString mapped = unicode(text);
    mapped.toLower(localeIdentifier.empty() ? icu::Locale::getRoot() : icu_support::locale(localeIdentifier));
    return utf8Of(mapped);
}

std::string CaseFolding::uppercased(std::string_view text, std::string_view localeIdentifier) {
    icu::UnicodeString mapped = unicode(text);
    mapped.toUpper(localeIdentifier.empty() ? icu::Locale::getRoot() : icu_support::locale(localeIdentifier));
    return utf8Of(mapped);
}

}  // namespace platform::foundation

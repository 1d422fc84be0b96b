/*
 * Converts languages to codes and back, lists them and names them for display. Two tables are
 * needed because the directions are not mirror images: rawValue indexes kCodes by the enum's
 * number, while languageFromRaw searches kFromCode. Both Hebrew languages share the code "he", so
 * going to a code and back can change the enum value, and sameLanguage therefore compares codes.
 */
#include "foundation/constants/QVLanguage.h"

#include "foundation/settings/CoreSettings.h"
#include "platform/foundation/Locale.h"

#include <cstddef>
#include <utility>

namespace orvanta {

namespace {

// Indexed by the enum's number, so the order must follow the enum; positions 12 and 13 are the two
// Hebrew entries.
constexpr std::array<std::string_view, 41> kCodes = {
    "device-lang", "en", "en-GB", "pt", "pt-PT", "fr", "bg", "cs", "da", "sr", "de",
    "el",          "he", "he",    "es", "et",    "fi", "hi", "hr", "hu", "it", "ja",
    "ko",          "lt", "lv",    "mk", "nb",    "nl", "pl", "ro", "ru", "sl", "sk",
    "sv",          "th", "tr",    "uk", "vi",    "zh", "zh-Hans", "zh-Hant-HK",
};

// The conversion from a code: "he-IL" stands where hebrewIsrael's "he" would, and both
// Hebrew codes give hebrew.
constexpr std::array<std::pair<std::string_view, QVLanguage>, 40> kFromCode = {{
    {"en", QVLanguage::english},
    {"en-GB", QVLanguage::englishUK},
    {"pt", QVLanguage::portuguese},
    {"pt-PT", QVLanguage::portuguesePortugal},
    {"fr", QVLanguage::french},
    {"bg", QVLanguage::bulgarian},
    {"cs", QVLanguage::czech},
    {"da", QVLanguage::danish},
    {"sr", QVLanguage::serbian},
    {"de", QVLanguage::german},
    {"el", QVLanguage::greek},
    {"he", QVLanguage::hebrew},
    {"he-IL", QVLanguage::hebrew},
    {"es", QVLanguage::spanish},
    {"et", QVLanguage::estonian},
    {"fi", QVLanguage::finnish},
    {"hi", QVLanguage::hindi},
    {"hr", QVLanguage::croatian},
    {"hu", QVLanguage::hungarian},
    {"it", QVLanguage::italian},
    {"ja", QVLanguage::japanese},
    {"ko", QVLanguage::korean},
    {"lt", QVLanguage::lithuanian},
    {"lv", QVLanguage::latvian},
    {"mk", QVLanguage::macedonian},
    {"nb", QVLanguage::norwegianBokmal},
    {"nl", QVLanguage::dutch},
    {"pl", QVLanguage::polish},
    {"ro", QVLanguage::romanian},
    {"ru", QVLanguage::russian},
    {"sl", QVLanguage::slovenian},
    {"sk", QVLanguage::slovak},
    {"sv", QVLanguage::swedish},
    {"th", QVLanguage::thai},
    {"tr", QVLanguage::turkish},
    {"uk", QVLanguage::ukrainian},
    {"vi", QVLanguage::vietnamese},
    {"zh", QVLanguage::chinese},
    {"zh-Hans", QVLanguage::chineseSimplified},
    {"zh-Hant-HK", QVLanguage::chineseTraditionalHongKong},
}};

// Starts at 1, which leaves out the device language at 0. The swap puts 13 at index 11 and 12 at
// index 12; every other value sits at its number minus one.
constexpr std::array<QVLanguage, 40> makeAllRows() {
    std::array<QVLanguage, 40> rows{};
    std::size_t next = 0;
    for (std::int64_t value = 1; value <= 40; ++value) {
        // hebrewIsrael is listed before hebrew.
        std::int64_t listed = value == 12 ? 13 : value == 13 ? 12 : value;
        rows[next++] = static_cast<QVLanguage>(listed);
    }
    return rows;
}

constexpr std::array<QVLanguage, 40> kAllRows = makeAllRows();

}  // namespace

std::string_view rawValue(QVLanguage language) {
    const auto value = static_cast<std::int64_t>(language);
    if (value < 0 || value >= static_cast<std::int64_t>(kCodes.size())) {
        // A number outside the table reads as the device language instead of indexing past the
        // end.
        return kCodes[0];
    }
    return kCodes[static_cast<std::size_t>(value)];
}

QVLanguage languageFromRaw(std::string_view code) {
    for (const auto& [text, language] : kFromCode) {
        if (text == code) {
            return language;
        }
    }
    // Reached for "device-lang" itself, which kFromCode does not list, and for an unknown code or
    // other letter case, such as "EN".
    return QVLanguage::deviceLanguage;
}

const std::array<QVLanguage, 40>& qvLanguageAllRows() { return kAllRows; }

// Comparing the enum values directly would make hebrew and hebrewIsrael differ.
bool sameLanguage(QVLanguage lhs, QVLanguage rhs) { return rawValue(lhs) == rawValue(rhs); }

std::optional<std::string> description(QVLanguage language) {
    // The settings are read on each call, so the name comes in the language set at that moment:
    // with French set, German is named in French.
    const std::string displayLocale(rawValue(CoreSettings::shared().language));
    return platform::foundation::Locale(displayLocale).localizedStringForLanguageCode(rawValue(language));
}

}  // namespace orvanta

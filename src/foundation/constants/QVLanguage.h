#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orvanta {

// The language of the library's texts: 0 follows the device, the others name a language by
// its code (the raw value).
enum class QVLanguage : std::int64_t {
    deviceLanguage = 0,
    english = 1,
    englishUK = 2,
    portuguese = 3,
    portuguesePortugal = 4,
    french = 5,
    bulgarian = 6,
    czech = 7,
    danish = 8,
    serbian = 9,
    german = 10,
    greek = 11,
    hebrew = 12,
    hebrewIsrael = 13,
    spanish = 14,
    estonian = 15,
    finnish = 16,
    hindi = 17,
    croatian = 18,
    hungarian = 19,
    italian = 20,
    japanese = 21,
    korean = 22,
    lithuanian = 23,
    latvian = 24,
    macedonian = 25,
    norwegianBokmal = 26,
    dutch = 27,
    polish = 28,
    romanian = 29,
    russian = 30,
    slovenian = 31,
    slovak = 32,
    swedish = 33,
    thai = 34,
    turkish = 35,
    ukrainian = 36,
    vietnamese = 37,
    chinese = 38,
    chineseSimplified = 39,
    chineseTraditionalHongKong = 40,
};

inline constexpr const char* kDeviceLanguageCode = "device-lang";

// The code; "device-lang" for deviceLanguage and for any number outside 0..40.
std::string_view rawValue(QVLanguage language);

// The language of a code, compared exactly; "he" and "he-IL" both give hebrew, and any other
// text ("device-lang" included) gives deviceLanguage. Never fails.
QVLanguage languageFromRaw(std::string_view code);

// The 40 selectable languages: 1 to 40 ascending, except that 13 stands before 12.
const std::array<QVLanguage, 40>& qvLanguageAllRows();

// Languages are equal when their codes are: hebrew equals hebrewIsrael.
bool sameLanguage(QVLanguage lhs, QVLanguage rhs);

inline bool isDeviceLanguage(QVLanguage language) {
    return rawValue(language) == kDeviceLanguageCode;
}

// The language's name in the library's configured language; nothing when the platform has
// no name for the code.
std::optional<std::string> description(QVLanguage language);

}  // namespace orvanta

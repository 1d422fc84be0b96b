/*
 * Converts texts between UTF-8 and ICU's UTF-16 strings by way of Text, and turns locale names
 * into ICU locales.
 */
#include "platform/foundation/IcuSupport.h"

#include "platform/foundation/Text.h"

namespace platform::foundation::icu_support {

icu::UnicodeString unicode(std::string_view utf8) {
    const std::u16string units = Text::utf16(utf8);
    return icu::UnicodeString(units.data(), static_cast<int32_t>(units.size()));
}

std::string utf8(const icu::UnicodeString& text) {
    return Text::utf8(std::u16string_view(text.getBuffer(), static_cast<std::size_t>(text.length())));
}

icu::Locale locale(std::string_view identifier) {
    const std::string id(identifier);
    // A hyphen marks a language tag. "fr_CA", or a tag ICU cannot read, goes to the plain
    // constructor instead.
    if (id.find('-') != std::string::npos) {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale tagged = icu::Locale::forLanguageTag(id, status);
        if (U_SUCCESS(status) && !tagged.isBogus()) return tagged;
    }
    return icu::Locale(id.c_str());
}

}  // namespace platform::foundation::icu_support

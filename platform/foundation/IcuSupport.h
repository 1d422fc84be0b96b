#pragma once

// Conversions between our UTF-8 texts and ICU's types; for the ICU-backed sources of this folder
// only (headers elsewhere stay free of ICU).

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <string>
#include <string_view>

namespace platform::foundation::icu_support {

icu::UnicodeString unicode(std::string_view utf8);
std::string utf8(const icu::UnicodeString& text);
// An ICU locale from an identifier ("fr_CA") or a language tag ("zh-Hant-HK").
icu::Locale locale(std::string_view identifier);

}  // namespace platform::foundation::icu_support

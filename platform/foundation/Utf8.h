#pragma once

#include <string_view>

namespace platform::foundation {

// Whether text is well-formed UTF-8 (no overlong forms, surrogates or points past U+10FFFF).
bool isValidUtf8(std::string_view text);

}  // namespace platform::foundation

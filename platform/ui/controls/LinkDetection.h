#pragma once

#include "platform/ui/controls/AttributedLabel.h"

#include <cstddef>
#include <string>
#include <vector>

namespace platform::ui {

// The system's own detection of links in text, used by attributed labels unless a detector is
// installed. Links (TextCheckingTypeLink): addresses with an http or https scheme, addresses
// starting "www." (given an http scheme) and e-mail addresses (as "mailto:" links). Phone
// numbers (TextCheckingTypePhoneNumber): digits with the usual separators, 7 to 15 digits.
// Ranges count UTF-16 units; trailing punctuation stays out of a link. Only the first
// maxDetectedCharacters characters are searched (the rest of a longer text stays plain), and
// the search takes time linear in that part and constant stack.
inline constexpr std::size_t maxDetectedCharacters = 10000;
std::vector<AttributedLabel::Link> detectLinks(const std::string& text, unsigned types);

}  // namespace platform::ui

/*
 * Makes errors of the archiver's domain and class tags fit for their texts.
 */
#include "platform/foundation/KeyedArchiverError.h"

namespace platform::foundation {

Error makeKeyedArchiverError(KeyedArchiverError code, std::string text) {
    return Error(KeyedArchiverErrorDomain, static_cast<long>(code),
                 {{Error::LocalizedDescriptionKey, std::move(text)}});
}

std::string printableClassTag(std::string_view tag) {
    constexpr std::size_t kMaxShown = 64;
    std::string out;
    // Bytes outside printable ASCII become '?'; a tag of 70 bytes shows 64 characters and then
    // "...".
    for (char c : tag.substr(0, kMaxShown)) out.push_back(c >= 0x20 && c < 0x7f ? c : '?');
    if (tag.size() > kMaxShown) out += "...";
    return out;
}

}  // namespace platform::foundation

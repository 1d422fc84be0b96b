/*
 * Ties content types to their protocol texts through one table used in both directions. The texts
 * stand in the enum's order, so a new case needs its text at the matching position.
 */
#include "foundation/constants/ContentType.h"

#include "foundation/constants/RawTextTable.h"

namespace orvanta {

namespace {
constexpr RawTextTable<ContentType, 5> kContentTypeTexts({
    "text/plain",
    "hosted/file",
    "forms/secure-invitation",
    "forms/secure-submission",
    "structuredContent",
});
}  // namespace

std::string_view rawValue(ContentType type) { return kContentTypeTexts.text(type); }

template <>
std::optional<ContentType> fromRaw<ContentType>(std::string_view text) {
    return kContentTypeTexts.find(text);
}

}  // namespace orvanta

/*
 * Counts the filled preview fields; a title "A", an empty description and no image give 2 non-nil
 * but 1 non-empty.
 */
#include "persistence/services/HTMLParsedResponse.h"

namespace orvanta {

int HTMLParsedResponse::numberOfNonNil() const {
    return (title ? 1 : 0) + (description ? 1 : 0) + (imageURL ? 1 : 0);
}

int HTMLParsedResponse::numberOfNonEmpty() const {
    auto filled = [](const std::optional<std::string>& field) { return field && !field->empty() ? 1 : 0; };
    return filled(title) + filled(description) + filled(imageURL);
}

}  // namespace orvanta

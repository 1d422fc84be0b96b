/*
 * Builds, restores and archives the action that carries a text to publish. Decoding and encoding
 * mirror each other: the base class handles its fields, then the text goes under its own key.
 */
#include "content/model/StructuredContentPublishTextAction.h"

#include "content/archive/StructuredContentCoding.h"
#include "platform/foundation/KeyedArchiverEncoder.h"

namespace orvanta {

StructuredContentPublishTextAction::StructuredContentPublishTextAction(std::string text)
    : StructuredContentAction(StructuredContentActionType::publishText), text(std::move(text)) {}

std::shared_ptr<StructuredContentPublishTextAction> StructuredContentPublishTextAction::decode(platform::foundation::KeyedArchiverDecoder& coder) {
    using C = StructuredContentCoding;
    auto item = std::make_shared<StructuredContentPublishTextAction>(Decoding{});
    item->decodeFields(coder);
    // The text is mandatory here, unlike the optional text of a text item, so encode can write it
    // without a check.
    item->text = C::requiredString(coder, Keys::text, "StructuredContentPublishTextAction with no text to publish");
    return item;
}

void StructuredContentPublishTextAction::encode(platform::foundation::KeyedArchiverEncoder& coder) const {
    StructuredContentAction::encode(coder);
    coder.encodeString(Keys::text, text);
}

}  // namespace orvanta

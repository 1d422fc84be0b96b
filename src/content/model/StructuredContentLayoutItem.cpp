/*
 * Builds a layout and archives its list of children after the base fields.
 */
#include "content/model/StructuredContentLayoutItem.h"

#include "content/archive/StructuredContentCoding.h"
#include "platform/foundation/KeyedArchiverEncoder.h"

namespace orvanta {

// Layouts start with no tooltip, click or style, so their accessibility label is the type text.
// The rtl flag is set to false rather than left unset, so encode writes it.
StructuredContentLayoutItem::StructuredContentLayoutItem(
    StructuredContentItemType type, std::optional<std::vector<std::shared_ptr<StructuredContentItem>>> itemsArray)
    : StructuredContentItem(type, std::nullopt, false, nullptr, nullptr), itemsArray(std::move(itemsArray)) {}

std::shared_ptr<StructuredContentLayoutItem> StructuredContentLayoutItem::decode(platform::foundation::KeyedArchiverDecoder& coder) {
    using C = StructuredContentCoding;
    auto item = std::make_shared<StructuredContentLayoutItem>(Decoding{});
    item->decodeFields(coder);
    item->itemsArray = C::objects<StructuredContentItem>(coder, Keys::itemsArray, C::elementTags());
    return item;
}

void StructuredContentLayoutItem::encode(platform::foundation::KeyedArchiverEncoder& coder) const {
    StructuredContentItem::encode(coder);
    // An absent list writes no key, while an empty one is still passed on.
    if (itemsArray) coder.encodeObjects(Keys::itemsArray, *itemsArray);
}

}  // namespace orvanta

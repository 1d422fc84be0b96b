/*
 * Adds a title to the archived fields of a general content item. Both directions handle the base
 * item's fields first and then the title, which is optional throughout.
 */
#include "content/model/StructuredContentButtonItem.h"

#include "content/archive/StructuredContentCoding.h"
#include "platform/foundation/KeyedArchiverEncoder.h"
#include "content/model/StructuredContentClick.h"

namespace orvanta {

StructuredContentButtonItem::StructuredContentButtonItem(std::optional<std::string> title, std::optional<std::string> toolTip,
                                                         std::optional<bool> rtl, std::shared_ptr<StructuredContentClick> click)
    : StructuredContentItem(StructuredContentItemType::button, std::move(toolTip), rtl, std::move(click), nullptr),
      title(std::move(title)) {}

std::shared_ptr<StructuredContentButtonItem> StructuredContentButtonItem::decode(platform::foundation::KeyedArchiverDecoder& coder) {
    using C = StructuredContentCoding;
    auto item = std::make_shared<StructuredContentButtonItem>(Decoding{});
    item->decodeFields(coder);
    // A title that is missing or of another kind is left empty, and the button is still returned.
    item->title = C::optionalString(coder, Keys::title);
    return item;
}

void StructuredContentButtonItem::encode(platform::foundation::KeyedArchiverEncoder& coder) const {
    // Without this call the archive would lack the base fields that decodeFields looks for.
    StructuredContentItem::encode(coder);
    // No title writes no key, so it comes back as absent; an empty title is still written.
    if (title) coder.encodeString(Keys::title, *title);
}

}  // namespace orvanta

/*
 * Builds, restores and archives a text element. The base class takes the shared fields, and this
 * code adds the text, which may be absent after decoding.
 */
#include "content/model/StructuredContentTextItem.h"

#include "content/archive/StructuredContentCoding.h"
#include "platform/foundation/KeyedArchiverEncoder.h"
#include "content/model/StructuredContentStyle.h"

namespace orvanta {

StructuredContentTextItem::StructuredContentTextItem(std::string text, std::optional<std::string> toolTip,
                                                     std::optional<bool> rtl, std::shared_ptr<StructuredContentStyle> style)
    : StructuredContentItem(StructuredContentItemType::text, std::move(toolTip), rtl, nullptr, std::move(style)),
      text(std::move(text)) {}

std::shared_ptr<StructuredContentTextItem> StructuredContentTextItem::decode(platform::foundation::KeyedArchiverDecoder& coder) {
    using C = StructuredContentCoding;
    auto item = std::make_shared<StructuredContentTextItem>(Decoding{});
    item->decodeFields(coder);
    // An archive without the text still yields an item, with text unset, whereas the public
    // constructor always sets it.
    item->text = C::optionalString(coder, Keys::text);
    return item;
}

void StructuredContentTextItem::encode(platform::foundation::KeyedArchiverEncoder& coder) const {
    StructuredContentItem::encode(coder);
    // An unset text writes no key, so it decodes as unset again and not as an empty string.
    if (text) coder.encodeString(Keys::text, *text);
}

}  // namespace orvanta

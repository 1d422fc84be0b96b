/*
 * Builds, restores and archives a web page element, which adds a mandatory address to the fields
 * of the base item. It hands the base class null where a text item hands over its style.
 */
#include "content/model/StructuredContentWebviewItem.h"

#include "content/archive/StructuredContentCoding.h"
#include "platform/foundation/KeyedArchiverEncoder.h"

namespace orvanta {

StructuredContentWebviewItem::StructuredContentWebviewItem(std::string url, std::optional<std::string> toolTip,
                                                           std::optional<bool> rtl)
    : StructuredContentItem(StructuredContentItemType::webView, std::move(toolTip), rtl, nullptr, nullptr),
      url(std::move(url)) {}

std::shared_ptr<StructuredContentWebviewItem> StructuredContentWebviewItem::decode(platform::foundation::KeyedArchiverDecoder& coder) {
    using C = StructuredContentCoding;
    auto item = std::make_shared<StructuredContentWebviewItem>(Decoding{});
    item->decodeFields(coder);
    // Read as required, with the message for the failing case, so encode can write the address
    // unconditionally.
    item->url = C::requiredString(coder, Keys::url, "StructuredContentWebviewItem with no url");
    return item;
}

void StructuredContentWebviewItem::encode(platform::foundation::KeyedArchiverEncoder& coder) const {
    StructuredContentItem::encode(coder);
    coder.encodeString(Keys::url, url);
}

}  // namespace orvanta

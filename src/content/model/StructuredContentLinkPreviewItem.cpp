/*
 * Builds a link preview and archives its address and optional title after the base element's
 * fields.
 */
#include "content/model/StructuredContentLinkPreviewItem.h"

#include "content/archive/StructuredContentCoding.h"
#include "platform/foundation/KeyedArchiverEncoder.h"

namespace orvanta {

// Takes no click or style and passes null for both, so a new preview has neither unless they are
// assigned afterwards.
StructuredContentLinkPreviewItem::StructuredContentLinkPreviewItem(std::string url, std::optional<std::string> title,
                                                                   std::optional<std::string> toolTip, std::optional<bool> rtl)
    : StructuredContentItem(StructuredContentItemType::linkPreview, std::move(toolTip), rtl, nullptr, nullptr),
      url(std::move(url)),
      title(std::move(title)) {}

std::shared_ptr<StructuredContentLinkPreviewItem> StructuredContentLinkPreviewItem::decode(platform::foundation::KeyedArchiverDecoder& coder) {
    using C = StructuredContentCoding;
    auto item = std::make_shared<StructuredContentLinkPreviewItem>(Decoding{});
    item->decodeFields(coder);
    // Only the address is required of the preview's own fields; without a title the item is still
    // complete.
    item->url = C::requiredString(coder, Keys::url, "StructuredContentLinkPreviewItem with no url");
    item->title = C::optionalString(coder, Keys::title);
    return item;
}

void StructuredContentLinkPreviewItem::encode(platform::foundation::KeyedArchiverEncoder& coder) const {
    StructuredContentItem::encode(coder);
    coder.encodeString(Keys::url, url);
    // Writes no key for an unset title, matching the optional read in decode.
    if (title) coder.encodeString(Keys::title, *title);
}

}  // namespace orvanta

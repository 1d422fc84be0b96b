/*
 * Builds an image element and archives its address, relative path, state and caption on top of the
 * base fields. Encoding and decoding both run the base step first, then the image's own keys.
 * Neither touches the picture or the callbacks, so a decoded item starts with those empty.
 */
#include "content/model/StructuredContentImageItem.h"

#include "content/archive/StructuredContentCoding.h"
#include "platform/foundation/KeyedArchiverEncoder.h"
#include "content/model/StructuredContentClick.h"

namespace orvanta {

// The null passed to the base means a new image has no style; path, state and caption also start
// unset.
StructuredContentImageItem::StructuredContentImageItem(std::string imageUrl, std::optional<std::string> tooltip,
                                                       std::optional<bool> rtl, std::shared_ptr<StructuredContentClick> click)
    : StructuredContentItem(StructuredContentItemType::image, std::move(tooltip), rtl, std::move(click), nullptr),
      imageURL(std::move(imageUrl)) {}

std::shared_ptr<StructuredContentImageItem> StructuredContentImageItem::decode(platform::foundation::KeyedArchiverDecoder& coder) {
    using C = StructuredContentCoding;
    auto item = std::make_shared<StructuredContentImageItem>(Decoding{});
    item->decodeFields(coder);
    item->imageURL = C::requiredString(coder, Keys::imageURL, "StructuredContentImageItem with no imageURL");
    item->relativeImagePath = C::optionalString(coder, Keys::relativeImagePath);
    item->imageState = C::optionalString(coder, Keys::imageState);
    item->imageCaption = C::optionalString(coder, Keys::imageCaption);
    return item;
}

void StructuredContentImageItem::encode(platform::foundation::KeyedArchiverEncoder& coder) const {
    StructuredContentItem::encode(coder);
    coder.encodeString(Keys::imageURL, imageURL);
    // An unset value writes no key, which is why decode reads these three as optional.
    if (relativeImagePath) coder.encodeString(Keys::relativeImagePath, *relativeImagePath);
    if (imageState) coder.encodeString(Keys::imageState, *imageState);
    if (imageCaption) coder.encodeString(Keys::imageCaption, *imageCaption);
}

}  // namespace orvanta

/*
 * Builds a map element and archives its coordinates and optional snapshot after the base fields.
 * The snapshot is held as a plain picture in memory but travels in the archive inside a
 * StructuredContentImage.
 */
#include "content/model/StructuredContentMapItem.h"

#include "content/archive/StructuredContentCoding.h"
#include "platform/foundation/KeyedArchiverEncoder.h"
#include "content/archive/StructuredContentImage.h"
#include "content/model/Coordinates.h"
#include "content/model/StructuredContentClick.h"

namespace orvanta {

// The inner latitude and longitude are the parameters, not the members. Each is checked on its
// own, so a latitude of 95 becomes 0 while a longitude of 20 beside it is kept.
StructuredContentMapItem::StructuredContentMapItem(double latitude, double longitude, std::optional<std::string> toolTip,
                                                   std::optional<bool> rtl, std::shared_ptr<StructuredContentClick> click)
    : StructuredContentItem(StructuredContentItemType::map, std::move(toolTip), rtl, std::move(click), nullptr),
      latitude(coordinates::latitude(latitude)),
      longitude(coordinates::longitude(longitude)) {}

std::shared_ptr<StructuredContentMapItem> StructuredContentMapItem::decode(platform::foundation::KeyedArchiverDecoder& coder) {
    using C = StructuredContentCoding;
    auto item = std::make_shared<StructuredContentMapItem>(Decoding{});
    item->decodeFields(coder);
    item->latitude = C::doubleValue(coder, Keys::latitude);
    item->longitude = C::doubleValue(coder, Keys::longitude);
    // Unwraps the stored picture; a null result leaves snapShotImage unset.
    if (auto snapshot = C::object<StructuredContentImage>(coder, Keys::snapShotImage, StructuredContentImage::CLASS_TAG))
        item->snapShotImage = std::move(snapshot->image);
    return item;
}

void StructuredContentMapItem::encode(platform::foundation::KeyedArchiverEncoder& coder) const {
    StructuredContentItem::encode(coder);
    coder.encodeDouble(Keys::latitude, latitude);
    coder.encodeDouble(Keys::longitude, longitude);
    // The wrapper is made just for this call, and a map without a picture writes no key.
    if (snapShotImage) coder.encodeObject(Keys::snapShotImage, std::make_shared<StructuredContentImage>(snapShotImage));
}

}  // namespace orvanta

/*
 * Builds a navigate action and archives its two coordinates after the base action's fields.
 */
#include "content/model/StructuredContentNavigateAction.h"

#include "content/archive/StructuredContentCoding.h"
#include "platform/foundation/KeyedArchiverEncoder.h"
#include "content/model/Coordinates.h"

namespace orvanta {

// Each parameter hides the member of the same name and is range-checked separately: 48 and 200
// give latitude 48 and longitude 0.
StructuredContentNavigateAction::StructuredContentNavigateAction(double latitude, double longitude)
    : StructuredContentAction(StructuredContentActionType::navigate),
      latitude(coordinates::latitude(latitude)),
      longitude(coordinates::longitude(longitude)) {}

std::shared_ptr<StructuredContentNavigateAction> StructuredContentNavigateAction::decode(platform::foundation::KeyedArchiverDecoder& coder) {
    using C = StructuredContentCoding;
    auto item = std::make_shared<StructuredContentNavigateAction>(Decoding{});
    item->decodeFields(coder);
    item->latitude = C::doubleValue(coder, Keys::latitude);
    item->longitude = C::doubleValue(coder, Keys::longitude);
    return item;
}

void StructuredContentNavigateAction::encode(platform::foundation::KeyedArchiverEncoder& coder) const {
    StructuredContentAction::encode(coder);
    // Both numbers are written every time, zero included, so a zero coordinate is stored like any
    // other.
    coder.encodeDouble(Keys::latitude, latitude);
    coder.encodeDouble(Keys::longitude, longitude);
}

}  // namespace orvanta

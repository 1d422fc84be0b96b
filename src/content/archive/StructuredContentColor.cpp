/*
 * Stores a colour as four numbers and builds it back from them. Both directions use the same key
 * constants, so a renamed key stays in step between them but no longer matches archives already
 * written.
 */
#include "content/archive/StructuredContentColor.h"

#include "content/archive/StructuredContentCoding.h"
#include "platform/foundation/KeyedArchiverDecoder.h"
#include "platform/foundation/KeyedArchiverEncoder.h"

namespace orvanta {

namespace {
constexpr const char* kRed = "red";
constexpr const char* kGreen = "green";
constexpr const char* kBlue = "blue";
constexpr const char* kAlpha = "alpha";
}  // namespace

std::shared_ptr<StructuredContentColor> StructuredContentColor::decode(platform::foundation::KeyedArchiverDecoder& coder) {
    using C = StructuredContentCoding;
    // A missing alpha means opaque: doubleValue alone would give 0, fully transparent. An alpha
    // that is present but not a number still reads as 0.
    const double alpha = coder.containsValue(kAlpha) ? C::doubleValue(coder, kAlpha) : 1.0;
    return std::make_shared<StructuredContentColor>(platform::ui::Color(
        C::doubleValue(coder, kRed), C::doubleValue(coder, kGreen), C::doubleValue(coder, kBlue), alpha));
}

void StructuredContentColor::encode(platform::foundation::KeyedArchiverEncoder& coder) const {
    coder.encodeDouble(kRed, color.red);
    coder.encodeDouble(kGreen, color.green);
    coder.encodeDouble(kBlue, color.blue);
    coder.encodeDouble(kAlpha, color.alpha);
}

}  // namespace orvanta

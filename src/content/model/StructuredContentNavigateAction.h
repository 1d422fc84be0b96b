/*
 * Declares the action that carries the latitude and longitude of a place to show.
 */
#pragma once

#include "content/model/StructuredContentAction.h"

#include <memory>
#include <optional>
#include <string>

namespace orvanta {

// Shows a location.
class StructuredContentNavigateAction final : public StructuredContentAction {
public:
    static constexpr const char* CLASS_TAG = "StructuredContentNavigateAction";
    struct Keys {
        static constexpr const char* latitude = "latitude";
        static constexpr const char* longitude = "longitude";
    };

    StructuredContentNavigateAction(double latitude, double longitude);

    static std::shared_ptr<StructuredContentNavigateAction> decode(platform::foundation::KeyedArchiverDecoder& coder);
    std::string archiveClassTag() const override { return CLASS_TAG; }
    void encode(platform::foundation::KeyedArchiverEncoder& coder) const override;

    // Degrees; 0 when the value given was outside its range.
    double latitude = 0;
    // Zero is also a valid coordinate, so the value alone cannot tell a rejected input from a real
    // zero.
    double longitude = 0;

    // Leaves both coordinates at 0 until decode reads them, and does not go through the range
    // checks of the other constructor.
    explicit StructuredContentNavigateAction(Decoding decoding) : StructuredContentAction(decoding) {}
};

}  // namespace orvanta

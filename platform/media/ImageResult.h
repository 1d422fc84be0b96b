#pragma once

#include "platform/foundation/Error.h"
#include "platform/ui/Image.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace platform::media {

// A decoded image, or why there is none.
struct ImageDecodeResult {
    ui::Image image;
    std::optional<foundation::Error> error;

    bool ok() const { return !error.has_value(); }
};

// Encoded bytes, or why there are none.
struct ImageEncodeResult {
    std::vector<std::uint8_t> data;
    std::optional<foundation::Error> error;

    bool ok() const { return !error.has_value(); }
};

}  // namespace platform::media

#pragma once

#include "platform/foundation/Error.h"
#include "platform/maps/MapSnapshotOptions.h"
#include "platform/ui/Image.h"

#include <functional>
#include <optional>

namespace platform::maps {

// Whoever draws map pictures (the host's map provider, a test's fake). It answers each request
// once, from any thread, with a picture or an error.
class MapSnapshotService {
public:
    using Answer = std::function<void(std::optional<ui::Image> image, std::optional<foundation::Error> error)>;

    virtual ~MapSnapshotService() = default;
    virtual void snapshot(const MapSnapshotOptions& options, Answer answer) = 0;
};

}  // namespace platform::maps

#pragma once

#include "platform/foundation/Error.h"
#include "platform/maps/MapSnapshot.h"
#include "platform/maps/MapSnapshotOptions.h"

#include <functional>
#include <memory>
#include <optional>

namespace platform::maps {

class MapSnapshotService;

// Makes one map picture for its options through the installed service. The completion runs
// once, later, on the main queue, with a snapshot or an error; without a service the error
// says that no map is available.
class MapSnapshotter {
public:
    using Completion = std::function<void(std::optional<MapSnapshot> snapshot, std::optional<foundation::Error> error)>;

    static constexpr const char* errorDomain = "MapSnapshotter";
    static constexpr long noServiceErrorCode = 1;

    explicit MapSnapshotter(MapSnapshotOptions options) : options_(options) {}

    const MapSnapshotOptions& options() const { return options_; }
    void start(Completion completion) const;

    // The process-wide provider (none: every snapshot fails).
    static void setService(std::shared_ptr<MapSnapshotService> service);
    static std::shared_ptr<MapSnapshotService> service();

private:
    MapSnapshotOptions options_;
};

}  // namespace platform::maps

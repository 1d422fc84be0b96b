/*
 * Takes a map picture through a process-wide service and delivers the outcome on the main queue.
 * setService and service share one pointer behind one mutex; start works on a copy of that
 * pointer, so the lock is not held while the service works. With or without a service, start
 * answers through the queue and not from inside the call.
 */
#include "platform/maps/MapSnapshotter.h"

#include "platform/dispatch/Queue.h"
#include "platform/maps/MapSnapshotService.h"

#include <mutex>

namespace platform::maps {

namespace {

// A function-local static is built on first use, so other static initialisers may call in early.
std::mutex& serviceMutex() {
    static std::mutex mutex;
    return mutex;
}

std::shared_ptr<MapSnapshotService>& installed() {
    // Never destroyed: objects that go at exit may still use it.
    static std::shared_ptr<MapSnapshotService>& service = *new std::shared_ptr<MapSnapshotService>();
    return service;
}

foundation::Error snapshotError(const char* text) {
    return foundation::Error(MapSnapshotter::errorDomain, MapSnapshotter::noServiceErrorCode,
                             {{foundation::Error::LocalizedDescriptionKey, std::string(text)}});
}

}  // namespace

void MapSnapshotter::setService(std::shared_ptr<MapSnapshotService> service) {
    std::lock_guard lock(serviceMutex());
    installed() = std::move(service);
}

std::shared_ptr<MapSnapshotService> MapSnapshotter::service() {
    std::lock_guard lock(serviceMutex());
    return installed();
}

void MapSnapshotter::start(Completion completion) const {
    // This copy keeps the provider alive until snapshot returns, even if setService replaces it
    // meanwhile.
    auto provider = service();
    if (!provider) {
        dispatch::Queue::main().async([completion = std::move(completion)] {
            if (completion)
                completion(std::nullopt, snapshotError("No map service is available."));
        });
        return;
    }
    // The lambdas own copies, since this object may be gone when the answer comes.
    const auto options = options_;
    provider->snapshot(options, [options, completion = std::move(completion)](std::optional<ui::Image> image,
                                                                              std::optional<foundation::Error> error) {
        // One hop to the main queue, whichever thread the service answers on.
        dispatch::Queue::main().async([options, completion, image = std::move(image), error = std::move(error)] {
            if (!completion) return;
            if (error || !image) {
                // An error wins over an image that comes with it.
                completion(std::nullopt, error ? *error : snapshotError("The map gave no picture."));
                return;
            }
            completion(MapSnapshot(*image, options), std::nullopt);
        });
    });
}

}  // namespace platform::maps

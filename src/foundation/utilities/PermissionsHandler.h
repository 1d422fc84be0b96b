#pragma once

#include <functional>

namespace orvanta {

// Tells the photo-sharing actions whether the camera or the photo library may be used,
// letting the system ask the end user when that is undecided. Each completion runs later on
// the main queue, never inside the call, also when access is already granted.
class PermissionsHandler {
public:
    PermissionsHandler() = delete;

    static void checkCameraPermission(std::function<void(bool)> completion);
    // A restricted or denied photo library answers false, as the camera check does.
    static void checkPhotosPermission(std::function<void(bool)> completion);
};

}  // namespace orvanta

#pragma once

#include <functional>
#include <memory>
#include <mutex>

namespace platform::media {

enum class AuthorizationStatus {
    notDetermined,
    restricted,
    denied,
    authorized,
};

// Stands in for the system's camera and photo-library authorisation. The host (or a test)
// sets each status and the answer the end user would give when asked. As on a device, a
// request prompts only while the status is not determined; a prompt's answer becomes the
// status. Answers come on a queue of their own, never inside the request call.
class Permissions {
public:
    static Permissions& shared();

    Permissions() = default;
    Permissions(const Permissions&) = delete;
    Permissions& operator=(const Permissions&) = delete;

    AuthorizationStatus cameraStatus() const;
    void setCameraStatus(AuthorizationStatus status);
    // What the end user answers at the camera prompt (default: deny).
    void setCameraPromptAnswer(bool granted);

    AuthorizationStatus photoLibraryStatus() const;
    void setPhotoLibraryStatus(AuthorizationStatus status);
    // The status the end user chooses at the photo-library prompt (default: denied).
    void setPhotoLibraryPromptAnswer(AuthorizationStatus answer);

    // Answers true only when access is (or, after the prompt, becomes) authorized.
    void requestCameraAccess(std::function<void(bool granted)> handler);
    // Prompts when not determined; otherwise answers the current status.
    void requestPhotoLibraryAuthorization(std::function<void(AuthorizationStatus)> handler);

    int cameraPromptCount() const;
    int photoLibraryPromptCount() const;

    // Back to "never asked" with denying answers.
    void reset();

private:
    mutable std::mutex mutex_;
    AuthorizationStatus cameraStatus_ = AuthorizationStatus::notDetermined;
    bool cameraPromptAnswer_ = false;
    AuthorizationStatus photoStatus_ = AuthorizationStatus::notDetermined;
    AuthorizationStatus photoPromptAnswer_ = AuthorizationStatus::denied;
    int cameraPrompts_ = 0;
    int photoPrompts_ = 0;
};

}  // namespace platform::media

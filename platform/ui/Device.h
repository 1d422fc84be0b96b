#pragma once

#include <string>

namespace platform::ui {

enum class UserInterfaceIdiom { phone, pad };

enum class DeviceOrientation { unknown, portrait, portraitUpsideDown, landscapeLeft, landscapeRight };

// The device the host runs on. Tests set the idiom, the system version and the
// orientation; a change of orientation posts "UIDeviceOrientationDidChangeNotification".
class Device {
public:
    static Device& current();

    UserInterfaceIdiom userInterfaceIdiom() const { return idiom_; }
    void setUserInterfaceIdiom(UserInterfaceIdiom idiom) { idiom_ = idiom; }
    const std::string& systemVersion() const { return systemVersion_; }
    void setSystemVersion(std::string version) { systemVersion_ = std::move(version); }
    // The major number of systemVersion ("17.2" gives 17).
    int systemMajorVersion() const;
    const std::string& model() const { return model_; }
    DeviceOrientation orientation() const { return orientation_; }
    void setOrientation(DeviceOrientation orientation);

    void reset();

private:
    Device() { reset(); }
    UserInterfaceIdiom idiom_ = UserInterfaceIdiom::phone;
    std::string systemVersion_;
    std::string model_;
    DeviceOrientation orientation_ = DeviceOrientation::portrait;
};

}  // namespace platform::ui

#pragma once

#include <string>
#include <string_view>

namespace platform::ui {

enum class UserInterfaceIdiom { phone, pad };

enum class DeviceOrientation { unknown, portrait, portraitUpsideDown, landscapeLeft, landscapeRight };

// The device the host runs on. Tests set the idiom, the system version and the
// orientation; a change of orientation posts "UIDeviceOrientationDidChangeNotification".
// The system version is, unless the host sets another, the running kernel's release as
// "major.minor" (a release of "6.1.0-18-amd64" gives "6.1").
class Device {
public:
    static Device& current();

    UserInterfaceIdiom userInterfaceIdiom() const { return idiom_; }
    void setUserInterfaceIdiom(UserInterfaceIdiom idiom) { idiom_ = idiom; }
    const std::string& systemVersion() const { return systemVersion_; }
    // The host may report another version; reset() goes back to the kernel's.
    void setSystemVersion(std::string version) { systemVersion_ = std::move(version); }
    // The major number of systemVersion ("17.2" gives 17).
    int systemMajorVersion() const;
    const std::string& model() const { return model_; }
    DeviceOrientation orientation() const { return orientation_; }
    void setOrientation(DeviceOrientation orientation);

    void reset();

    // The running kernel's release as "major.minor"; "0.0" when it cannot be read.
    static std::string kernelSystemVersion();
    // "major.minor" of a release text: its leading digits, then the digits right after the
    // dot that follows them, each "0" when missing ("6.1.0-18-amd64" gives "6.1", "5" gives
    // "5.0", "6-rc1" gives "6.0").
    static std::string majorMinor(std::string_view release);

private:
    Device() { reset(); }
    UserInterfaceIdiom idiom_ = UserInterfaceIdiom::phone;
    std::string systemVersion_;
    std::string model_;
    DeviceOrientation orientation_ = DeviceOrientation::portrait;
};

}  // namespace platform::ui

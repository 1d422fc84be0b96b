#include "platform/ui/Device.h"

#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/app/UiNotifications.h"

#include <cstdlib>
#include <sys/utsname.h>

namespace platform::ui {

Device& Device::current() {
    static Device& device = *new Device();  // Never destroyed: objects that go at exit may still use it.
    return device;
}

int Device::systemMajorVersion() const { return std::atoi(systemVersion_.c_str()); }

void Device::setOrientation(DeviceOrientation orientation) {
    if (orientation == orientation_) {
        return;
    }
    orientation_ = orientation;
    foundation::NotificationCenter::defaultCenter().post(notifications::DeviceOrientationDidChange);
}

void Device::reset() {
    idiom_ = UserInterfaceIdiom::phone;
    systemVersion_ = kernelSystemVersion();
    model_ = "iPhone";
    orientation_ = DeviceOrientation::portrait;
}

std::string Device::kernelSystemVersion() {
    utsname names{};
    if (uname(&names) != 0) {
        return majorMinor({});
    }
    return majorMinor(names.release);
}

std::string Device::majorMinor(std::string_view release) {
    // The end of the run of digits that starts at start.
    const auto digitsEnd = [release](std::size_t start) {
        while (start < release.size() && release[start] >= '0' && release[start] <= '9') {
            ++start;
        }
        return start;
    };
    const auto numberOrZero = [release](std::size_t start, std::size_t end) {
        return end == start ? std::string("0") : std::string(release.substr(start, end - start));
    };
    const std::size_t majorEnd = digitsEnd(0);
    std::string version = numberOrZero(0, majorEnd) + ".";
    // The minor number only counts right after the major one and its dot ("6-rc1.2" is 6.0).
    if (majorEnd > 0 && majorEnd < release.size() && release[majorEnd] == '.') {
        return version + numberOrZero(majorEnd + 1, digitsEnd(majorEnd + 1));
    }
    return version + "0";
}

}  // namespace platform::ui

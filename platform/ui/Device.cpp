#include "platform/ui/Device.h"

#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/app/UiNotifications.h"

#include <cstdlib>

namespace platform::ui {

Device& Device::current() {
    static Device device;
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
    systemVersion_ = "17.0";
    model_ = "iPhone";
    orientation_ = DeviceOrientation::portrait;
}

}  // namespace platform::ui

#pragma once

#include "platform/foundation/PropertyValue.h"

#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

namespace orvanta {

// The kind of build the host application is, read from its embedded provisioning profile.
enum class UIApplicationReleaseMode : int {
    releaseModeUnknown = 0,      // the profile exists but cannot be read or parsed
    releaseModeSimulator = 1,    // no profile in the main bundle
    releaseModeDevelopment = 2,  // lists devices and allows debugging
    releaseModeAdHoc = 3,        // lists devices, no debugging
    releaseModeAppStore = 4,     // lists no devices
    releaseModeEnterprise = 5,   // provisions all devices
};

// Reads "embedded.mobileprovision" of the host (main) bundle once and classifies the build.
class ReleaseMode {
public:
    using Dictionary = platform::foundation::PropertyValue::Dictionary;
    // Gives the profile's path, or nothing when the bundle holds none.
    using ProfileLocator = std::function<std::optional<std::filesystem::path>()>;

    explicit ReleaseMode(ProfileLocator locator);

    // The host application's: the profile is looked up in the main bundle.
    static ReleaseMode& shared();
    // Finds "embedded.mobileprovision" in the main bundle as it is when called.
    static ProfileLocator mainBundleLocator();

    // The profile's dictionary; empty without a profile; nothing when it cannot be read or parsed
    // (then the next call tries again).
    std::optional<Dictionary> getMobileProvision();
    UIApplicationReleaseMode releaseMode();

    // Simulator and development builds are development builds; every other mode is a release.
    static bool isDevelopment(UIApplicationReleaseMode mode) {
        return mode == UIApplicationReleaseMode::releaseModeSimulator ||
               mode == UIApplicationReleaseMode::releaseModeDevelopment;
    }

    // Where the console notes of a failed parse go (standard error by default).
    void setConsole(std::function<void(const std::string&)> console) { console_ = std::move(console); }

private:
    ProfileLocator locator_;
    std::function<void(const std::string&)> console_;
    std::mutex mutex_;
    std::optional<Dictionary> mobileProvision_;
};

}  // namespace orvanta

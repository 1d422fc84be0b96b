#pragma once

#include "foundation/constants/QVUserDefaultsKey.h"

#include <memory>

namespace platform::foundation {
class UserDefaults;
}

namespace orvanta {

// The library's user-defaults suite, named QV_USER_DEFAULTS_SUITNAME: apart from the
// application's standard defaults.
class QVUserDefaults {
public:
    QVUserDefaults() = delete;

    // The shared object of the suite: the same one on every call until the shared suites are
    // reset (a new application container); a reset of the library empties it, and it stays
    // usable.
    static std::shared_ptr<platform::foundation::UserDefaults> standard();
};

// The same object, under the name hosts know it by.
std::shared_ptr<platform::foundation::UserDefaults> qvStandardUserDefaults();

}  // namespace orvanta

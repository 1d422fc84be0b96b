#include "foundation/constants/QVUserDefaults.h"

#include "platform/foundation/UserDefaults.h"

namespace orvanta {

std::shared_ptr<platform::foundation::UserDefaults> QVUserDefaults::standard() {
    // Asked of the shared suites each time, not kept here: a new application container (or
    // a reset of the shared suites) must not keep writing to the suite of the old one.
    return platform::foundation::UserDefaults::suite(QV_USER_DEFAULTS_SUITNAME);
}

std::shared_ptr<platform::foundation::UserDefaults> qvStandardUserDefaults() { return QVUserDefaults::standard(); }

}  // namespace orvanta

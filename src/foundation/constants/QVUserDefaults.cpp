#include "foundation/constants/QVUserDefaults.h"

#include "platform/foundation/UserDefaults.h"

namespace orvanta {

std::shared_ptr<platform::foundation::UserDefaults> QVUserDefaults::standard() {
    static const std::shared_ptr<platform::foundation::UserDefaults> suite =
        platform::foundation::UserDefaults::suite(QV_USER_DEFAULTS_SUITNAME);
    return suite;
}

std::shared_ptr<platform::foundation::UserDefaults> qvStandardUserDefaults() { return QVUserDefaults::standard(); }

}  // namespace orvanta

#include "foundation/settings/CoreSettings.h"

namespace orvanta {

CoreSettings& CoreSettings::shared() {
    static CoreSettings instance;
    return instance;
}

void CoreSettings::reset() { *this = CoreSettings(); }

}  // namespace orvanta

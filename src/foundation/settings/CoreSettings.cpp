#include "foundation/settings/CoreSettings.h"

namespace orvanta {

CoreSettings& CoreSettings::shared() {
    static CoreSettings& instance = *new CoreSettings();  // Never destroyed: objects that go at exit may still use it.
    return instance;
}

void CoreSettings::reset() { *this = CoreSettings(); }

}  // namespace orvanta

#pragma once

#include "platform/foundation/Date.h"

namespace orvanta {

// The account's configuration as one back-end answer gave it.
struct AccountConfiguration {
    // When it was taken from the answer; the cache age counts from here.
    platform::foundation::Date timestamp;
    // The account allows photo sharing; false unless the answer says true.
    bool fileSharingEnabled = false;
};

}  // namespace orvanta

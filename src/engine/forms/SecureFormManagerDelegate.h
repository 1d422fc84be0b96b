#pragma once

#include "platform/foundation/Error.h"

#include <memory>

namespace orvanta {

class QVFormEntity;

// Told of a secure form's outcome, on the main queue.
class SecureFormManagerDelegate {
public:
    virtual ~SecureFormManagerDelegate() = default;
    // The submission was stored and handed to the conversation engine.
    virtual void secureFormDidSubmit(const std::shared_ptr<QVFormEntity>& form) = 0;
    // isNotExpired is false exactly when the page's HTTP answer failed (code 400).
    virtual void secureFormDidFail(const std::shared_ptr<QVFormEntity>& form, const platform::foundation::Error& error,
                                   bool isNotExpired) = 0;
};

}  // namespace orvanta

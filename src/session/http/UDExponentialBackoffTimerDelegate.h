#pragma once

#include "session/http/BackoffStatus.h"

namespace orvanta {

// The owner of an exponential back-off timer: makes the next attempt when one is due and ends
// its work when the timer gives up.
class UDExponentialBackoffTimerDelegate {
public:
    virtual ~UDExponentialBackoffTimerDelegate() = default;

    // attempts: waits over so far (1 after the first); elapsedTime: the measured waits, in ms.
    virtual void backoffTimerFired(int attempts, double elapsedTime) = 0;
    virtual void backoffTimerStop(BackoffIvalidationType reason) = 0;
};

}  // namespace orvanta

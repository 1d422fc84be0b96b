#pragma once

#include "protocol/notifications/ExConversationChangeNotification.h"

#include <memory>

namespace orvanta {

class HandlerContext;

// The time to respond and the off-hours state of an open conversation's change, kept per brand
// by the manager and reported to the delegate and the host. Main queue only.
class TimeToRespond {
public:
    explicit TimeToRespond(HandlerContext& context) : context_(context) {}

    void handleTTRResponse(const std::shared_ptr<ExConversationChangeNotification::Result>& result);

private:
    HandlerContext& context_;
};

}  // namespace orvanta

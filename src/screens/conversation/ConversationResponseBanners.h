#pragma once

#include "platform/foundation/Date.h"

#include <optional>

namespace orvanta {

class ConversationViewController;

// The banners that tell the consumer when the brand answers: the time-to-respond banner
// (shortly, or the time left) and the off-hours banner (back today, tomorrow or on a date).
// The screen's time-to-respond pacer decides when one is due; this decides whether it shows and
// what it says. A brand served by a bot or controller gets neither. Main queue only.
class ConversationResponseBanners {
public:
    using Date = platform::foundation::Date;

    explicit ConversationResponseBanners(ConversationViewController& screen) : screen_(screen) {}

    // A banner needs a conversation to speak of.
    bool canShowToastInConversation();
    void presentTTRShiftNotification(Date ttr);
    void presentOffHoursNotification(Date ttr);

    // The pacer's calls.
    void shouldUpdateTTR(Date ttr);
    // With a date the off-hours banner is shown; without, every off-hours banner goes.
    void shouldUpdateOffHours(std::optional<Date> delay);

private:
    bool brandHasActiveController(const char* what);

    ConversationViewController& screen_;
};

}  // namespace orvanta

#pragma once

#include "platform/foundation/Date.h"

#include <memory>
#include <optional>

namespace orvanta {

class ConversationViewController;
class Toast;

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
    // With a date the off-hours banner is shown, until that time; without, every off-hours banner
    // goes.
    void shouldUpdateOffHours(std::optional<Date> delay);
    // The conversation was resolved: its off hours are over for the screen.
    void offHoursEnded();

    // While off hours hold, their banner is the one the screen rests on: whatever took its place
    // (a connection banner, a clearing of every banner) gone, or the screen shown again, it is
    // queued again when none is queued or on its way out. A banner the person swiped away comes
    // back only when the screen shows again.
    void restoreOffHoursBanner();
    void screenDidAppear();

private:
    bool brandHasActiveController(const char* what);
    bool offHoursHold() const;
    void offHoursBannerLeft(const Toast& banner);
    // The time an off-hours banner names has come.
    void offHoursBannerTimeCame(const std::shared_ptr<Toast>& banner);

    ConversationViewController& screen_;
    // The end of the off hours the pacer reported and has not reported over.
    std::optional<Date> offHoursUntil_;
    // The off-hours banner queued last.
    std::weak_ptr<Toast> offHoursBanner_;
    bool offHoursSwipedAway_ = false;
};

}  // namespace orvanta

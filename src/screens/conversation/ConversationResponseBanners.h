#pragma once

#include "platform/foundation/Date.h"

#include <memory>
#include <optional>

namespace platform::dispatch {
class Timer;
}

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
    ~ConversationResponseBanners();
    ConversationResponseBanners(const ConversationResponseBanners&) = delete;
    ConversationResponseBanners& operator=(const ConversationResponseBanners&) = delete;

    // A banner needs a conversation to speak of.
    bool canShowToastInConversation();
    void presentTTRShiftNotification(Date ttr);
    void presentOffHoursNotification(Date ttr);

    // The pacer's calls.
    void shouldUpdateTTR(Date ttr);
    // With a date the off-hours banner is shown, until that time: one banner, naming the end said
    // last, whether it moved earlier or later. Without, every off-hours banner goes.
    void shouldUpdateOffHours(std::optional<Date> delay);
    // The conversation was resolved, or the back end said the brand's off hours are over.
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
    // The off-hours banner queued last, while the toaster holds it and it is not on its way out.
    std::shared_ptr<Toast> liveOffHoursBanner();
    // The banner leaves when the end it names comes: the back end may report the end of the off
    // hours only long after, or never.
    void leaveAt(Date end);
    void offHoursEndCame();

    ConversationViewController& screen_;
    // The end of the off hours the pacer reported and has not reported over.
    std::optional<Date> offHoursUntil_;
    // The off-hours banner queued last.
    std::weak_ptr<Toast> offHoursBanner_;
    std::shared_ptr<platform::dispatch::Timer> offHoursEnd_;
    bool offHoursSwipedAway_ = false;
};

}  // namespace orvanta

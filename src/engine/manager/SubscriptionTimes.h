#pragma once

#include "platform/foundation/Date.h"

#include <map>
#include <memory>
#include <optional>
#include <string>

namespace platform::dispatch {
class Timer;
}

namespace orvanta {

// The manager's per-brand times: the subscription times (archived in the library's suite 10 s
// after the last accepted save), the off-hours ends (written at once) and the effective time to
// respond reported during off-hours. Loaded from the suite when made. Main queue only.
//
// It owns the off-hours ends: an end that comes by the clock, with no word from the back end,
// takes the brand's entry away and tells the followers (OFF_HOURS_STATE_CHANGED, false) at the
// time the conversation screen's banner leaves.
class SubscriptionTimes {
public:
    using Date = platform::foundation::Date;

    SubscriptionTimes() { load(); }
    ~SubscriptionTimes();
    SubscriptionTimes(const SubscriptionTimes&) = delete;
    SubscriptionTimes& operator=(const SubscriptionTimes&) = delete;

    // Per brand, the newest conversation-change time seen plus one millisecond (persisted).
    std::map<std::string, Date> lastSubscriptionsTimes;
    // Per brand, the end of the current off-hours delay (persisted).
    std::map<std::string, Date> offHoursTimes;
    // Per brand, the effective time-to-respond reported while the brand was in off-hours.
    std::map<std::string, Date> effectiveTTRTimes;

    // Keeps date + 1 ms for the brand unless a time at least that late is kept; the map is
    // archived 10 s after the last accepted save.
    void saveSubscriptionTime(Date date, const std::string& brandID);
    void performArchiveSubscriptionTime();
    bool isSubscriptionArchivePending() const;
    std::optional<Date> getEffectiveTTRTime(const std::string& brandID) const;
    // Without a date the brand's entry goes.
    void setEffectiveTTRTime(const std::optional<Date>& date, const std::string& brandID);
    // Without a date the brand's entry goes; the whole map is written to the suite every time.
    // A date to come is watched until it comes (see above).
    void setOffHoursTime(const std::optional<Date>& date, const std::string& brandID);
    std::optional<Date> getOffHoursTime(const std::string& brandID) const;

    // Back to the persisted state, without a pending archive (tests only).
    void reset();

private:
    void load();
    // Watches the brand's off-hours end, if it is still to come, instead of an earlier one.
    void watchOffHoursEnd(const std::string& brandID);
    void offHoursEndCame(const std::string& brandID, Date end);
    void stopWatchingOffHoursEnds();

    // The pending delayed archive of the subscription times.
    std::shared_ptr<platform::dispatch::Timer> archiveSubscriptionTimer_;
    // Per brand, the timer of its off-hours end to come.
    std::map<std::string, std::shared_ptr<platform::dispatch::Timer>> offHoursEnds_;
};

}  // namespace orvanta

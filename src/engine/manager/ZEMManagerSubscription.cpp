// ZEMManager: subscription, off-hours and time-to-respond times.

#include "engine/manager/ZEMManager.h"

#include "foundation/constants/QVUserDefaults.h"
#include "foundation/constants/QVUserDefaultsKey.h"
#include "foundation/logging/LogsManager.h"
#include "persistence/pacing/TTRModel.h"
#include "platform/dispatch/Queue.h"
#include "platform/dispatch/Timer.h"
#include "platform/foundation/UserDefaults.h"
#include "session/support/DescriptionText.h"

#include <cmath>
#include <cstdint>

namespace orvanta {

namespace {

// A burst of subscription answers costs one write of the map.
constexpr double kArchiveSubscriptionTimeDelay = 10.0;

// Turns either time map into the property values that user defaults store, with the brand id as
// key.
platform::foundation::PropertyValue::Dictionary asDictionary(const std::map<std::string, platform::foundation::Date>& map) {
    platform::foundation::PropertyValue::Dictionary out;
    for (const auto& [brandID, date] : map) out.emplace(brandID, date);
    return out;
}

std::string describe(const std::map<std::string, platform::foundation::Date>& map) {
    std::string out = "[";
    for (const auto& [brandID, date] : map) {
        if (out.size() > 1) out += ", ";
        out += brandID + ": " + DescriptionText::date(date.timeIntervalSince1970());
    }
    return out + "]";
}

}  // namespace

void ZEMManager::saveSubscriptionTime(Date date, const std::string& brandID) {
    // Compared in whole milliseconds (the server's unit): in floating point the stored time plus
    // one millisecond may read back a hair below itself and let the same time in again.
    const std::int64_t candidateMillis = std::llround(date.timeIntervalSince1970() * 1000.0) + 1;
    auto found = lastSubscriptionsTimes.find(brandID);
    // A date of 1000.000 s gives a candidate of 1000001 ms and is stored as 1000.001 s. The same
    // date again yields 1000001, which is not greater, and is dropped; 1000.001 s yields 1000002
    // and is accepted. Stored times thus only move forward.
    if (found != lastSubscriptionsTimes.end() &&
        candidateMillis <= std::llround(found->second.timeIntervalSince1970() * 1000.0)) {
        return;
    }
    // The map in memory is current at once; only the write to user defaults waits for the timer.
    lastSubscriptionsTimes.insert_or_assign(brandID, Date(static_cast<double>(candidateMillis) / 1000.0));

    // Each accepted save pushes the one pending archive back.
    if (archiveSubscriptionTimer_) archiveSubscriptionTimer_->invalidate();
    std::weak_ptr<ZEMManager> weakSelf = weak_from_this();
    // Fires once, on the main queue, and does nothing if the manager is gone by then. Accepted
    // saves at 0, 4 and 9 s lead to a single write at 19 s.
    archiveSubscriptionTimer_ = platform::dispatch::Timer::scheduled(
        kArchiveSubscriptionTimeDelay, false,
        [weakSelf](platform::dispatch::Timer&) {
            if (auto self = weakSelf.lock()) self->performArchiveSubscriptionTime();
        },
        platform::dispatch::Queue::main());
}

// The timer pointer is not cleared after firing, so its presence alone does not mean that a write
// is still due.
bool ZEMManager::isSubscriptionArchivePending() const {
    return archiveSubscriptionTimer_ && archiveSubscriptionTimer_->isValid();
}

// Writes the whole map as it stands when the timer fires, which is why one write covers the saves
// of all brands since the last one.
void ZEMManager::performArchiveSubscriptionTime() {
    QVLOG_TRACE("Archiving last subscription times: " + describe(lastSubscriptionsTimes));
    QVUserDefaults::standard()->set(asDictionary(lastSubscriptionsTimes), QVUserDefaultsKey::SUBSCRIPTION_TIMES);
}

std::optional<ZEMManager::Date> ZEMManager::getEffectiveTTRTime(const std::string& brandID) const {
    auto found = effectiveTTRTimes.find(brandID);
    if (found == effectiveTTRTimes.end()) return std::nullopt;
    return found->second;
}

// No date removes the brand's entry. Unlike subscription times, the full map is written at once on
// every call, so a removal is stored too.
void ZEMManager::setOffHoursTime(const std::optional<Date>& date, const std::string& brandID) {
    if (date) {
        offHoursTimes.insert_or_assign(brandID, *date);
    } else {
        offHoursTimes.erase(brandID);
    }
    QVUserDefaults::standard()->set(asDictionary(offHoursTimes), QVUserDefaultsKey::SAVED_OFF_HOURS);
}

std::optional<ZEMManager::Date> ZEMManager::getOffHoursTime(const std::string& brandID) const {
    auto found = offHoursTimes.find(brandID);
    if (found == offHoursTimes.end()) return std::nullopt;
    return found->second;
}

// Logs and forwards only: the effectiveTTRTimes map read by getEffectiveTTRTime is not changed
// here.
void ZEMManager::didReceiveTTRUpdate(const Conversation& conversation, const TTRModel& ttr) {
    QVLOG_TRACE("didReceiveTTRUpdate for conversation: " + (conversation ? conversation->handlerId() : std::string("nil")) +
                ", date: " + DescriptionText::date(ttr.effectiveTTR.timeIntervalSince1970()) + ", delay: " +
                (ttr.delay ? DescriptionText::date(ttr.delay->timeIntervalSince1970()) : std::string("nil")));
    if (auto target = forwardTarget()) target->didReceiveTTRUpdate(conversation, ttr);
}

}  // namespace orvanta

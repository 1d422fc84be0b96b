#include "engine/manager/SubscriptionTimes.h"

#include "foundation/constants/QVNotificationName.h"
#include "foundation/constants/QVUserDefaults.h"
#include "foundation/constants/QVUserDefaultsKey.h"
#include "foundation/logging/LogsManager.h"
#include "platform/dispatch/Queue.h"
#include "platform/dispatch/Timer.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "session/support/DescriptionText.h"

#include <any>
#include <cmath>
#include <cstdint>

namespace orvanta {

namespace {

using platform::foundation::PropertyValue;
using platform::foundation::UserDefaults;

// A burst of subscription answers costs one write of the map.
constexpr double kArchiveSubscriptionTimeDelay = 10.0;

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

// A stored map from brand id to date; nothing unless every value is a date.
std::optional<std::map<std::string, platform::foundation::Date>> datesMap(const std::optional<PropertyValue>& value) {
    if (!value) return std::nullopt;
    const auto* dictionary = value->dictionaryValue();
    if (!dictionary) return std::nullopt;
    std::map<std::string, platform::foundation::Date> out;
    for (const auto& [key, entry] : *dictionary) {
        const auto* date = entry.getIf<platform::foundation::Date>();
        if (!date) return std::nullopt;
        out.emplace(key, *date);
    }
    return out;
}

// The map under key: moved once from the application's standard defaults into the library's
// suite when it is there in the right shape, else read from the suite; empty otherwise.
std::map<std::string, platform::foundation::Date> loadDatesMap(const char* key) {
    const auto suite = QVUserDefaults::standard();
    const auto application = UserDefaults::standard();
    if (auto moved = datesMap(application->object(key))) {
        suite->set(*application->object(key), key);
        application->removeObject(key);
        return *moved;
    }
    if (auto kept = datesMap(suite->object(key))) return *kept;
    return {};
}

using Times = std::map<std::string, platform::foundation::Date>;

// Without a date the brand's entry goes.
void assignOrErase(Times& times, const std::optional<platform::foundation::Date>& date, const std::string& brandID) {
    if (date) {
        times.insert_or_assign(brandID, *date);
    } else {
        times.erase(brandID);
    }
}

std::optional<platform::foundation::Date> timeOf(const Times& times, const std::string& brandID) {
    const auto found = times.find(brandID);
    if (found == times.end()) return std::nullopt;
    return found->second;
}

}  // namespace

void SubscriptionTimes::saveSubscriptionTime(Date date, const std::string& brandID) {
    // Compared in whole milliseconds (the server's unit): in floating point the stored time plus
    // one millisecond may read back a hair below itself and let the same time in again.
    const std::int64_t candidateMillis = std::llround(date.timeIntervalSince1970() * 1000.0) + 1;
    auto found = lastSubscriptionsTimes.find(brandID);
    if (found != lastSubscriptionsTimes.end() &&
        candidateMillis <= std::llround(found->second.timeIntervalSince1970() * 1000.0)) {
        return;
    }
    lastSubscriptionsTimes.insert_or_assign(brandID, Date(static_cast<double>(candidateMillis) / 1000.0));

    // Each accepted save pushes the one pending archive back.
    if (archiveSubscriptionTimer_) archiveSubscriptionTimer_->invalidate();
    // The timer goes with this object (see the destructor), so it may call back into it.
    archiveSubscriptionTimer_ = platform::dispatch::Timer::scheduled(
        kArchiveSubscriptionTimeDelay, false, [this](platform::dispatch::Timer&) { performArchiveSubscriptionTime(); },
        platform::dispatch::Queue::main());
}

bool SubscriptionTimes::isSubscriptionArchivePending() const {
    return archiveSubscriptionTimer_ && archiveSubscriptionTimer_->isValid();
}

void SubscriptionTimes::performArchiveSubscriptionTime() {
    QVLOG_TRACE("Archiving last subscription times: " + describe(lastSubscriptionsTimes));
    QVUserDefaults::standard()->set(asDictionary(lastSubscriptionsTimes), QVUserDefaultsKey::SUBSCRIPTION_TIMES);
}

std::optional<SubscriptionTimes::Date> SubscriptionTimes::getEffectiveTTRTime(const std::string& brandID) const {
    return timeOf(effectiveTTRTimes, brandID);
}

void SubscriptionTimes::setOffHoursTime(const std::optional<Date>& date, const std::string& brandID) {
    assignOrErase(offHoursTimes, date, brandID);
    QVUserDefaults::standard()->set(asDictionary(offHoursTimes), QVUserDefaultsKey::SAVED_OFF_HOURS);
    watchOffHoursEnd(brandID);
}

void SubscriptionTimes::watchOffHoursEnd(const std::string& brandID) {
    if (const auto found = offHoursEnds_.find(brandID); found != offHoursEnds_.end()) {
        found->second->invalidate();
        offHoursEnds_.erase(found);
    }
    const auto end = timeOf(offHoursTimes, brandID);
    if (!end) return;
    const double left = end->timeIntervalSince1970() - Date::now().timeIntervalSince1970();
    if (!(left > 0)) return;
    // The timer goes with this object (see the destructor), so it may call back into it.
    offHoursEnds_[brandID] = platform::dispatch::Timer::scheduled(
        left, false, [this, brandID, end = *end](platform::dispatch::Timer&) { offHoursEndCame(brandID, end); },
        platform::dispatch::Queue::main());
}

void SubscriptionTimes::offHoursEndCame(const std::string& brandID, Date end) {
    offHoursEnds_.erase(brandID);
    // A later word of the back end moved or ended them meanwhile.
    const auto held = timeOf(offHoursTimes, brandID);
    if (!held || *held != end) return;
    offHoursTimes.erase(brandID);
    QVUserDefaults::standard()->set(asDictionary(offHoursTimes), QVUserDefaultsKey::SAVED_OFF_HOURS);
    QVLOG_TRACE("Off hours over by the clock");
    platform::foundation::NotificationCenter::defaultCenter().post(
        QVNotificationName::OFF_HOURS_STATE_CHANGED, {},
        {{"brandID", std::any(brandID)}, {"isOffHours", std::any(false)}});
}

void SubscriptionTimes::stopWatchingOffHoursEnds() {
    for (const auto& [brandID, timer] : offHoursEnds_) timer->invalidate();
    offHoursEnds_.clear();
}

std::optional<SubscriptionTimes::Date> SubscriptionTimes::getOffHoursTime(const std::string& brandID) const {
    return timeOf(offHoursTimes, brandID);
}

void SubscriptionTimes::setEffectiveTTRTime(const std::optional<Date>& date, const std::string& brandID) {
    assignOrErase(effectiveTTRTimes, date, brandID);
}

void SubscriptionTimes::load() {
    lastSubscriptionsTimes = loadDatesMap(QVUserDefaultsKey::SUBSCRIPTION_TIMES);
    offHoursTimes = loadDatesMap(QVUserDefaultsKey::SAVED_OFF_HOURS);
    for (const auto& [brandID, end] : offHoursTimes) watchOffHoursEnd(brandID);
}

void SubscriptionTimes::reset() {
    lastSubscriptionsTimes.clear();
    offHoursTimes.clear();
    effectiveTTRTimes.clear();
    stopWatchingOffHoursEnds();
    if (archiveSubscriptionTimer_) archiveSubscriptionTimer_->invalidate();
    archiveSubscriptionTimer_.reset();
    load();
}

SubscriptionTimes::~SubscriptionTimes() {
    if (archiveSubscriptionTimer_) archiveSubscriptionTimer_->invalidate();
    stopWatchingOffHoursEnds();
}

}  // namespace orvanta

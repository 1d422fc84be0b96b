/*
 * Turns incoming TTRModel values into paced calls on a weakly held delegate. ttrReceived passes
 * each model to received on the main queue, which settles off hours first and then starts the
 * first wait, announces at once or schedules a timer. Timers and immediate announcements both end
 * in updateTtr, which checks the pacing again and reads lastTTRValue, so a timer carries no value
 * of its own. Moves to the background and back cancel and restart the first wait only.
 */
#include "persistence/pacing/TTRUpdater.h"

#include "foundation/logging/LogsManager.h"
#include "foundation/settings/CoreSettings.h"
#include "persistence/pacing/TTRUpdaterDelegate.h"
#include "platform/dispatch/Queue.h"
#include "platform/dispatch/Timer.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/app/UiNotifications.h"
#include "protocol/DebugText.h"

#include <algorithm>
#include <cmath>

namespace orvanta {

namespace {

std::string nowText() { return DebugText::date(platform::foundation::Date::now().timeIntervalSince1970()); }

}  // namespace

TTRUpdater::TTRUpdater()
    : conversationStartDate(Date::now()), firstTimeDelay(CoreSettings::shared().ttrFirstTimeDelay) {}

TTRUpdater::TTRUpdater(std::weak_ptr<TTRUpdaterDelegate> delegate) : TTRUpdater() {
    this->delegate = std::move(delegate);
}

TTRUpdater::~TTRUpdater() {
    cancelTtrUpdates();
    removeObservers();
}

platform::foundation::Date TTRUpdater::conversationEnteredBackgroundDate() {
    if (!conversationEnteredBackgroundDate_) conversationEnteredBackgroundDate_ = Date::now();
    return *conversationEnteredBackgroundDate_;
}

// Call it once a shared_ptr owns the object: inside the constructor weak_from_this is still empty
// and the observers would never act. Dropping the old tokens first keeps a repeated call from
// handling each move twice.
void TTRUpdater::addObservers() {
    removeObservers();
    auto& center = platform::foundation::NotificationCenter::defaultCenter();
    const std::weak_ptr<TTRUpdater> weak = weak_from_this();
    observers_.push_back(center.addObserver(
        platform::ui::notifications::ApplicationDidEnterBackground,
        [weak](const platform::foundation::Notification& notification) {
            if (auto self = weak.lock()) self->applicationDidEnterBackground(notification);
        }));
    observers_.push_back(center.addObserver(
        platform::ui::notifications::ApplicationWillEnterForeground,
        [weak](const platform::foundation::Notification& notification) {
            if (auto self = weak.lock()) self->applicationWillEnterForeground(notification);
        }));
}

void TTRUpdater::removeObservers() {
    auto& center = platform::foundation::NotificationCenter::defaultCenter();
    for (const auto& token : observers_) center.removeObserver(token);
    observers_.clear();
}

void TTRUpdater::ttrReceived(const TTRModel& ttr) {
    isConversationActive = true;
    platform::dispatch::Queue::main().async([weak = weak_from_this(), ttr] {
        if (auto self = weak.lock()) self->received(ttr);
    });
}

void TTRUpdater::received(const TTRModel& ttr) {
    QVLOG_TRACE("TTRUpdater: RECEIVED NOTIFICATION: " + nowText());
    auto target = delegate.lock();
    if (ttr.delay) {
        // A model with a delay, ahead or already past, reopens the first wait, so the next notice
        // is held back by firstTimeDelay again.
        isFirstTime = true;
        if (*ttr.delay > Date::now()) {
            if (target) target->shouldUpdateOffHours(ttr.delay);
            return;
        }
    }
    if (target) target->shouldUpdateOffHours(std::nullopt);
    target.reset();

    if (isFirstTime) {
        updateFirstTtr(ttr.effectiveTTR);
        return;
    }
    // Until a notice has fired, a repeat of the value already waiting changes nothing.
    if (!lastTTRFired && lastTTRValue == ttr.effectiveTTR) return;
    if (canUpdateTTRImmediately()) {
        lastTTRValue = ttr.effectiveTTR;
        updateTtr();
        return;
    }
    // Replaced even when a timer is outstanding, so that timer announces the newest time.
    lastTTRValue = ttr.effectiveTTR;
    if (!pendingUpdate) performUpdateAfter(static_cast<double>(CoreSettings::shared().ttrShowFrequencyInSeconds));
}

// Each model during the first wait adds its own timer. With a firstTimeDelay of 10 and models at
// seconds 0 and 3, timers run at 10 and 13: the first announces the value from second 3, the
// second finds only 3 seconds passed and stays silent.
void TTRUpdater::updateFirstTtr(Date ttr) {
    lastTTRValue = ttr;
    performUpdateAfter(firstTimeDelay);
    pendingUpdate = true;
}

// A show frequency of 60 with a first wait of 10 gives 60; a frequency of 5 gives 10.
double TTRUpdater::pacingInterval() const {
    return std::max(static_cast<double>(CoreSettings::shared().ttrShowFrequencyInSeconds), firstTimeDelay);
}

bool TTRUpdater::canUpdateTTRImmediately() const {
    if (!isConversationActive) return false;
    if (!lastTTRFired) return true;
    return std::fabs(Date::now().timeIntervalSince(*lastTTRFired)) >= pacingInterval();
}

void TTRUpdater::updateTtr() {
    isFirstTime = false;
    if (!lastTTRValue || !canUpdateTTRImmediately()) return;
    QVLOG_TRACE("TTRUpdater: FIRED NOTIFICATION: " + nowText());
    lastTTRFired = Date::now();
    if (auto target = delegate.lock()) target->shouldUpdateTTR(*lastTTRValue);
    pendingUpdate = false;
}

void TTRUpdater::applicationDidEnterBackground(const platform::foundation::Notification&) {
    if (!isFirstTime) return;
    conversationEnteredBackgroundDate_ = Date::now();
    cancelTtrUpdates();
}

// Only the unspent part of the first wait is scheduled: with a firstTimeDelay of 10, leaving 4
// seconds after conversationStartDate puts 6 on the timer, however long the application was away.
void TTRUpdater::applicationWillEnterForeground(const platform::foundation::Notification&) {
    if (!isFirstTime) return;
    const double spent = std::fabs(conversationEnteredBackgroundDate().timeIntervalSince(conversationStartDate));
    performUpdateAfter(firstTimeDelay - spent);
}

// A negative wait, such as 10 - 12 when the first wait was already used up, becomes zero.
void TTRUpdater::performUpdateAfter(double delay) {
    std::erase_if(delayedUpdates_, [](const auto& timer) { return !timer->isValid(); });
    delayedUpdates_.push_back(platform::dispatch::Timer::scheduled(
        std::max(delay, 0.0), false,
        [weak = weak_from_this()](platform::dispatch::Timer&) {
            if (auto self = weak.lock()) self->updateTtr();
        },
        platform::dispatch::Queue::main()));
}

void TTRUpdater::cancelTtrUpdates() {
    for (const auto& timer : delayedUpdates_) timer->invalidate();
    delayedUpdates_.clear();
}

// Counts by isValid, not by size, because dead timers stay in the list until performUpdateAfter
// next erases them.
std::size_t TTRUpdater::outstandingUpdates() const {
    return static_cast<std::size_t>(
        std::count_if(delayedUpdates_.begin(), delayedUpdates_.end(), [](const auto& timer) { return timer->isValid(); }));
}

}  // namespace orvanta

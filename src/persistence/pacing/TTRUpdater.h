#pragma once

#include "persistence/pacing/TTRModel.h"
#include "platform/foundation/Date.h"

#include <memory>
#include <optional>
#include <vector>

namespace platform::dispatch {
class Timer;
}
namespace platform::foundation {
struct Notification;
struct ObserverToken;
}  // namespace platform::foundation

namespace orvanta {

class TTRUpdaterDelegate;

// Decides when the conversation screen shows its time-to-respond notice: the first notice waits
// firstTimeDelay seconds (a wait measured from the pacer's creation and suspended while the
// application is in the background), later ones come at most once per pacing interval, none
// while the conversation is not active, and off hours are announced at once.
//
// Made with std::make_shared: its delayed calls run on the main run loop's clock and hold the
// pacer weakly, and all of them are cancelled when it goes. Main thread only.
class TTRUpdater : public std::enable_shared_from_this<TTRUpdater> {
public:
    using Date = platform::foundation::Date;

    TTRUpdater();
    explicit TTRUpdater(std::weak_ptr<TTRUpdaterDelegate> delegate);
    ~TTRUpdater();
    TTRUpdater(const TTRUpdater&) = delete;
    TTRUpdater& operator=(const TTRUpdater&) = delete;

    std::weak_ptr<TTRUpdaterDelegate> delegate;
    // Start of the first wait.
    Date conversationStartDate;
    std::optional<Date> lastTTRFired;
    // The effective time to announce next.
    std::optional<Date> lastTTRValue;
    // The first notice has not been attempted yet.
    bool isFirstTime = true;
    // Fixed at creation from the settings.
    double firstTimeDelay;
    // A delayed call made by the first wait is outstanding.
    bool pendingUpdate = false;
    bool isConversationActive = false;

    // The last move to the background during the first wait; now (kept) when never set.
    Date conversationEnteredBackgroundDate();
    void setConversationEnteredBackgroundDate(Date date) { conversationEnteredBackgroundDate_ = date; }

    // Observes the application's moves to the background and back (once, however often called).
    void addObservers();
    // Marks the conversation active at once; the rest runs later on the main queue.
    void ttrReceived(const TTRModel& ttr);
    void applicationWillEnterForeground(const platform::foundation::Notification& notification);
    void applicationDidEnterBackground(const platform::foundation::Notification& notification);
    // Whether a notice may be given now: the conversation is active and the pacing interval has
    // passed since the last notice.
    bool canUpdateTTRImmediately() const;
    // Gives the notice when allowed; ends the first wait either way.
    void updateTtr();

    // The larger of the show frequency and the first wait, in seconds.
    double pacingInterval() const;
    // Delayed calls not yet run or cancelled.
    std::size_t outstandingUpdates() const;

private:
    void received(const TTRModel& ttr);
    void cancelTtrUpdates();
    void updateFirstTtr(Date ttr);
    void performUpdateAfter(double delay);
    void removeObservers();

    std::optional<Date> conversationEnteredBackgroundDate_;
    std::vector<std::shared_ptr<platform::dispatch::Timer>> delayedUpdates_;
    std::vector<platform::foundation::ObserverToken> observers_;
};

}  // namespace orvanta

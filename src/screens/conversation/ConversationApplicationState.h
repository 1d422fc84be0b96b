#pragma once

#include "platform/foundation/NotificationCenter.h"

namespace orvanta {

class ConversationViewController;

// The screen's following of the application: it leaves the session when the application
// resigns active and rejoins when it comes back (also after a brief interruption that never
// reached the background), forgets and recomputes the unseen messages, and keeps the newest
// message in view across rotations.
class ConversationApplicationState {
public:
    explicit ConversationApplicationState(ConversationViewController& screen) : screen_(screen) {}

    // Registers the screen's observers; a second call while they are registered adds none.
    void addObservers();
    void removeObservers();
    bool hasObservers() const { return added_; }

    void appWillEnterBackground(const platform::foundation::Notification& notification);
    void appWillEnterForeground(const platform::foundation::Notification& notification);
    void appBecomeActive(const platform::foundation::Notification& notification);
    void deviceRotated(const platform::foundation::Notification& notification);

private:
    ConversationViewController& screen_;
    bool added_ = false;
};

}  // namespace orvanta

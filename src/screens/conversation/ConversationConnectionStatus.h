#pragma once

#include "session/model/ConnectionState.h"

#include <memory>

namespace orvanta {

class ConversationViewController;
class Toast;

// How the screen shows its session: the connecting banner (made once and reused), the failed
// banner whose tap reconnects, the offline banner, and a composer that can send only while
// connected. Main queue only.
class ConversationConnectionStatus {
public:
    explicit ConversationConnectionStatus(ConversationViewController& screen) : screen_(screen) {}

    void connectionStateChanged(ConnectionState state);

private:
    void showConnecting();
    void showUnreachability();
    void hideUnreachability();
    void connectionFailed();

    ConversationViewController& screen_;
};

}  // namespace orvanta

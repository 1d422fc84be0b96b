#pragma once

#include "session/model/ConnectionState.h"

namespace orvanta {

class AllConversationsController;

// The list's connection banners, as the conversation screen shows them but without a composer
// or a greeting: offline, connecting (one banner made once and reused), still connecting (its
// text changed), connected (every banner dismissed), failed (a banner whose tap rejoins the
// session). Main queue only.
class AllConversationsConnectionStatus {
public:
    explicit AllConversationsConnectionStatus(AllConversationsController& list) : list_(list) {}

    void connectionStateChanged(ConnectionState state);

private:
    void showConnecting();
    void showUnreachability();
    void hideUnreachability();
    void connectionFailed();

    AllConversationsController& list_;
};

}  // namespace orvanta

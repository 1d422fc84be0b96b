#pragma once

#include "platform/foundation/NotificationCenter.h"
#include "session/model/ConnectionState.h"

#include <cstdint>
#include <memory>

namespace platform::dispatch {
class Timer;
}

namespace orvanta {

class ConnectionStateDelegate;

// Derives a connection state for the conversation screen from ZEM_STATE_CHANGED (a ZEMState
// readiness value under "state") and CONNECTION_PROCESS_FAILED, and reports every assignment
// to one weakly held delegate. Entering connectingSilently starts a 2 s timer to connecting;
// connecting starts an 8 s timer after which the delegate (only) hears stillConnecting.
// Process-wide, never released; lives on the main queue, where its notifications are posted.
class ConnectionStateManager {
public:
    static constexpr double SilentConnectionInterval = 2.0;
    static constexpr double ConnectingInterval = 8.0;

    static ConnectionStateManager& instance();
    ConnectionStateManager(const ConnectionStateManager&) = delete;
    ConnectionStateManager& operator=(const ConnectionStateManager&) = delete;

    std::shared_ptr<ConnectionStateDelegate> connectionDelegate() const;
    void setConnectionDelegate(std::weak_ptr<ConnectionStateDelegate> delegate);

    ConnectionState connectionState() const;
    // Logs, tells the delegate and arms the timers, also when the value does not change.
    void setConnectionState(ConnectionState state);

    void zemStateDidChange(const platform::foundation::Notification& notification);
    // The notification's object and user information are not read.
    void connectionProcessFailed(const platform::foundation::Notification* notification = nullptr);
    void handleZEMErrorState(std::int64_t errorState);
    void connectingSilentlyEnded();
    void connectingTakesTooLong();

private:
    ConnectionStateManager();
    void addObservers();

    std::weak_ptr<ConnectionStateDelegate> connectionDelegate_;
    std::shared_ptr<platform::dispatch::Timer> silentConnectionTimer_;
    std::shared_ptr<platform::dispatch::Timer> connectingTimer_;
    ConnectionState connectionState_ = ConnectionState::initial;
};

}  // namespace orvanta

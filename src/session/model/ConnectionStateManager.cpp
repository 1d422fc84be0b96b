/*
 * Turns readiness and failure notifications into one connection state. Both kinds end in
 * setConnectionState(), which stores the state, tells the delegate and arms the timer belonging to
 * it. The timers come back through the main queue and act only if the state they were started for
 * still holds. State, delegate and timers have no lock: the accessors assert the main queue
 * instead.
 */
#include "session/model/ConnectionStateManager.h"

#include "foundation/constants/QVNotificationName.h"
#include "foundation/constants/ZEMState.h"
#include "foundation/logging/LogsManager.h"
#include "platform/dispatch/Queue.h"
#include "platform/dispatch/Timer.h"
#include "session/model/ConnectionStateDelegate.h"

#include <any>
#include <optional>
#include <string>

namespace orvanta {

using platform::dispatch::Queue;
using platform::dispatch::Timer;

namespace {

// The notification's "state" when it is an integer (never a flag or a text).
std::optional<std::int64_t> stateValue(const platform::foundation::Notification& notification) {
    auto entry = notification.userInfo.find("state");
    if (entry == notification.userInfo.end()) return std::nullopt;
    const std::any& value = entry->second;
    // any_cast matches the exact stored type and converts nothing, so each integer type a poster
    // may use needs its own test.
    if (auto v = std::any_cast<int>(&value)) return *v;
    if (auto v = std::any_cast<long>(&value)) return *v;
    if (auto v = std::any_cast<long long>(&value)) return *v;
    if (auto v = std::any_cast<short>(&value)) return *v;
    if (auto v = std::any_cast<unsigned int>(&value)) return *v;
    return std::nullopt;
}

}  // namespace

ConnectionStateManager& ConnectionStateManager::instance() {
    // Never destroyed: objects that go at exit may still use it.
    static ConnectionStateManager& shared = *new ConnectionStateManager();
    return shared;
}

ConnectionStateManager::ConnectionStateManager() { addObservers(); }

void ConnectionStateManager::addObservers() {
    // Registered once, from the constructor, so nothing posted before the first instance() call is
    // heard. The callbacks may hold a plain this because the manager is never destroyed.
    auto& center = platform::foundation::NotificationCenter::defaultCenter();
    center.addObserver(this, QVNotificationName::ZEM_STATE_CHANGED,
                       [this](const platform::foundation::Notification& notification) { zemStateDidChange(notification); });
    center.addObserver(this, QVNotificationName::CONNECTION_PROCESS_FAILED,
                       [this](const platform::foundation::Notification& notification) {
                           connectionProcessFailed(&notification);
                       });
}

std::shared_ptr<ConnectionStateDelegate> ConnectionStateManager::connectionDelegate() const {
    platform::dispatch::assertMain("ConnectionStateManager.connectionDelegate");
    return connectionDelegate_.lock();
}

void ConnectionStateManager::setConnectionDelegate(std::weak_ptr<ConnectionStateDelegate> delegate) {
    platform::dispatch::assertMain("ConnectionStateManager.setConnectionDelegate");
    connectionDelegate_ = std::move(delegate);
}

ConnectionState ConnectionStateManager::connectionState() const {
    platform::dispatch::assertMain("ConnectionStateManager.connectionState");
    return connectionState_;
}

void ConnectionStateManager::setConnectionState(ConnectionState state) {
    platform::dispatch::assertMain("ConnectionStateManager.setConnectionState");
    connectionState_ = state;
    const auto delegate = connectionDelegate_.lock();
    // The other phase's timer is picked before the delegate is told, since the delegate may set a
    // state itself and so replace the member; the copy still names the timer that was running on
    // entry.
    std::shared_ptr<Timer> stopped;
    if (state == ConnectionState::connectingSilently) stopped = connectingTimer_;
    if (state == ConnectionState::connecting) stopped = silentConnectionTimer_;
    QVLOG_DEBUG("Connection State changed to: " + std::string(name(state)));
    if (delegate) delegate->connectionStateChanged(state);
    if (stopped) stopped->invalidate();
    // A timer started earlier is not stopped by a new one of its kind: it fires too and finds
    // the state as it is then.
    if (state == ConnectionState::connectingSilently) {
        silentConnectionTimer_ =
            Timer::scheduled(SilentConnectionInterval, false, [this](Timer&) { connectingSilentlyEnded(); });
    } else if (state == ConnectionState::connecting) {
        connectingTimer_ = Timer::scheduled(ConnectingInterval, false, [this](Timer&) { connectingTakesTooLong(); });
    }
}

void ConnectionStateManager::zemStateDidChange(const platform::foundation::Notification& notification) {
    const auto value = stateValue(notification);
    // A notification without an integer state, or with a number that is no ZEMState, leaves
    // everything as it was.
    if (!value) return;
    const auto state = fromRaw<ZEMState>(*value);
    if (!state) return;
    switch (*state) {
    case ZEMState::IN_PROCESS:
    case ZEMState::NETWORK_REACHABLE: {
        const ConnectionState current = connectionState();
        // Only a session at rest starts connecting. A repeated IN_PROCESS would otherwise restart
        // the silent wait, or take a connected screen back to connecting.
        if (current == ConnectionState::initial || current == ConnectionState::failed) {
            setConnectionState(ConnectionState::connectingSilently);
        }
        break;
    }
    case ZEMState::READY:
    case ZEMState::READY_WITH_DATA:
        setConnectionState(ConnectionState::connected);
        break;
    case ZEMState::NETWORK_UNREACHABLE:
    case ZEMState::NDRS_UNREACHABLE:
    case ZEMState::NO_TOKEN:
    case ZEMState::NO_USERID:
    case ZEMState::NO_SUBSCRIPTION:
        handleZEMErrorState(*value);
        break;
    default:
        break;
    }
}

void ConnectionStateManager::handleZEMErrorState(std::int64_t) {
    // Assigned without comparing, so a second error while already failed is reported to the
    // delegate again. The call after it then finds the state failed and adds no second report,
    // unless the delegate changed the state meanwhile.
    setConnectionState(ConnectionState::failed);
    connectionProcessFailed();
}

void ConnectionStateManager::connectionProcessFailed(const platform::foundation::Notification*) {
    // Unlike the error states above, a failed process is reported only when it changes the state.
    if (connectionState() != ConnectionState::failed) setConnectionState(ConnectionState::failed);
}

void ConnectionStateManager::connectingSilentlyEnded() {
    // The state is read inside the queued block, not when the timer fires: if READY is handled in
    // between, the block finds connected and does nothing.
    Queue::main().async([this] {
        if (connectionState() == ConnectionState::connectingSilently) setConnectionState(ConnectionState::connecting);
    });
}

void ConnectionStateManager::connectingTakesTooLong() {
    Queue::main().async([this] {
        // Undisturbed, this comes about 10 s after connectingSilently began: 2 s silent, then 8 s
        // connecting. As stillConnecting is never stored here, connectionState() goes on answering
        // connecting.
        if (connectionState() != ConnectionState::connecting) return;
        // Only the delegate hears it; the manager stays connecting.
        if (auto delegate = connectionDelegate()) delegate->connectionStateChanged(ConnectionState::stillConnecting);
    });
}

}  // namespace orvanta

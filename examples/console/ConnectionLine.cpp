/*
 * Turns connection events into the words kept on the status line. A present reason_ is what marks
 * the connection as down: failures set it, connected or closed clears it, and forms builds its
 * answer from it.
 */
#include "examples/console/ConnectionLine.h"

#include "examples/console/StatusText.h"

namespace orvanta::console {

void ConnectionLine::failed(std::string reason, std::string retryAt) {
    reason_ = std::move(reason);
    retryAt_ = std::move(retryAt);
    trying_ = false;
}

void ConnectionLine::stateChanged(ConnectionState state) {
    switch (state) {
    case ConnectionState::connected:
    case ConnectionState::closed:
        reason_.reset();
        // Cleared with the reason, since a later failed state can set a reason without a new time
        // and would show this one.
        retryAt_.clear();
        trying_ = false;
        return;
    case ConnectionState::connectingSilently:
    case ConnectionState::connecting:
    case ConnectionState::stillConnecting:
        // Without an earlier failure this stays false, so a first connect shows nothing.
        trying_ = reason_.has_value();
        return;
    case ConnectionState::failed:
    case ConnectionState::noNetwork:
        // The reason told with the failure stands; a state alone says less.
        if (!reason_) reason_ = state == ConnectionState::noNetwork ? "no network" : "the connection failed";
        trying_ = false;
        return;
    case ConnectionState::initial:
        return;
    }
}

std::vector<std::string> ConnectionLine::forms() const {
    if (!reason_) return {};
    auto line = trying_ ? StatusText::offlineConnecting(*reason_) : StatusText::offline(*reason_, retryAt_);
    std::vector<std::string> forms{std::move(line.line)};
    forms.insert(forms.end(), line.shorter.begin(), line.shorter.end());
    return forms;
}

}  // namespace orvanta::console

#include "examples/console/ConnectionLine.h"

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
        retryAt_.clear();
        trying_ = false;
        return;
    case ConnectionState::connectingSilently:
    case ConnectionState::connecting:
    case ConnectionState::stillConnecting:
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
    const std::string offline = "Offline: " + *reason_;
    if (trying_) return {offline + "; connecting again...", offline};
    if (retryAt_.empty()) return {offline};
    return {offline + "; trying again at " + retryAt_, offline + "; again at " + retryAt_, offline};
}

}  // namespace orvanta::console

/*
 * Keeps, per request id, the trail of addresses tried: sent() appends to it and sendOn() checks a
 * candidate against it without recording it, so sent() must follow each actual resend.
 */
#include "session/stream/RequestRoutes.h"

#include "session/stream/ServiceAddress.h"

#include <algorithm>

namespace orvanta {

void RequestRoutes::sent(const std::string& id, const platform::xmpp::Stanza& iq, const std::string& address) {
    auto& route = routes_[id];
    route.iq = iq;
    route.addresses.push_back(address);
}

std::string RequestRoutes::address(const std::string& id) const {
    const auto found = routes_.find(id);
    return found == routes_.end() || found->second.addresses.empty() ? std::string() : found->second.addresses.back();
}

std::optional<platform::xmpp::Stanza> RequestRoutes::sendOn(const std::string& id, const std::string& next) const {
    const auto found = routes_.find(id);
    if (found == routes_.end()) return std::nullopt;
    const auto& tried = found->second.addresses;
    // Resource and domain case are ignored: after a try at chat.example.org/a, a next of
    // Chat.example.org/b counts as visited and gives nullopt.
    const bool been = std::any_of(tried.begin(), tried.end(),
                                  [&](const std::string& address) { return ServiceAddress::isFromService(next, address); });
    if (!next.empty() && been) return std::nullopt;
    return found->second.iq;
}

}  // namespace orvanta

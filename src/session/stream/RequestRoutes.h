#pragma once

#include "platform/xmpp/Stanza.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace orvanta {

// Where each protocol request under way went: its stanza and the addresses it was sent to, so
// that a request refused by an address that turns out not to be the service can be sent on to
// the next one, within its own time-out, and never twice to the same address.
class RequestRoutes {
public:
    // The request went (again) to the address.
    void sent(const std::string& id, const platform::xmpp::Stanza& iq, const std::string& address);
    // The address it went to last; empty when it has not gone out.
    std::string address(const std::string& id) const;
    // The stanza to send on, when the request is under way and has not been to next yet (an empty
    // next: no address is known, the request is to wait for one).
    std::optional<platform::xmpp::Stanza> sendOn(const std::string& id, const std::string& next) const;
    void ended(const std::string& id) { routes_.erase(id); }
    void clear() { routes_.clear(); }

private:
    struct Route {
        platform::xmpp::Stanza iq;
        std::vector<std::string> addresses;
    };
    std::map<std::string, Route> routes_;
};

}  // namespace orvanta

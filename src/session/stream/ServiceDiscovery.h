#pragma once

#include "platform/xmpp/Stanza.h"

#include <map>
#include <string>
#include <vector>

namespace orvanta {

// Finds the messaging service's address on a connection by XMPP service discovery: the items of
// the domain, then, when it lists several, the information of each, looking for the one that
// speaks the protocol's JSON payloads. It only builds the queries and reads their answers; the
// stream sends and receives them. One object serves one connection.
class ServiceDiscovery {
public:
    static constexpr const char* ItemsNamespace = "http://jabber.org/protocol/disco#items";
    static constexpr const char* InfoNamespace = "http://jabber.org/protocol/disco#info";

    explicit ServiceDiscovery(std::string domain);

    // The first query (the domain's items); nothing once started.
    std::vector<platform::xmpp::Stanza> start();
    bool started() const { return started_; }
    // Reads an answer ("result" or "error") to one of its queries; false when the IQ answers none
    // of them (or comes from another sender than the one asked). Queries to send next go to next.
    bool take(const platform::xmpp::Stanza& iq, std::vector<platform::xmpp::Stanza>& next);
    // The service's address once found; empty before (and for good when the domain lists none
    // that fits: the service then has to speak first).
    const std::string& found() const { return found_; }
    // No query is waiting for its answer any more.
    bool finished() const { return started_ && pending_.empty(); }

private:
    platform::xmpp::Stanza query(const std::string& to, const char* xmlns);

    const std::string domain_;
    bool started_ = false;
    // Query id to the address asked.
    std::map<std::string, std::string> pending_;
    std::string itemsQuery_;
    std::string found_;
};

}  // namespace orvanta

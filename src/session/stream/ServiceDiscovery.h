#pragma once

#include "platform/xmpp/Stanza.h"

#include <map>
#include <string>
#include <vector>

namespace orvanta {

// Finds the messaging service's address on a connection by XMPP service discovery: the items of
// the domain, then, when it lists several, the information of each, looking for the one that
// speaks the protocol's JSON payloads. Where none says so (a service need not describe itself),
// the candidates are tried in turn: each keeps the turn until a request to it shows it is not the
// service. It only builds the queries and reads their answers; the stream sends and receives them.
// One object serves one connection.
class ServiceDiscovery {
public:
    static constexpr const char* ItemsNamespace = "http://jabber.org/protocol/disco#items";
    static constexpr const char* InfoNamespace = "http://jabber.org/protocol/disco#info";
    // The feature the messaging service lists: the namespace of the protocol's JSON payloads.
    static constexpr const char* ServiceFeature = "urn:xmpp:json:0";

    explicit ServiceDiscovery(std::string domain);

    // The first query (the domain's items); nothing once started.
    std::vector<platform::xmpp::Stanza> start();
    bool started() const { return started_; }
    // Reads an answer ("result" or "error") to one of its queries; false when the IQ answers none
    // of them (or comes from another sender than the one asked). Queries to send next go to next.
    bool take(const platform::xmpp::Stanza& iq, std::vector<platform::xmpp::Stanza>& next);
    // The service's address once found, or the candidate whose turn it is; empty before (and for
    // good when the domain lists none that fits: the service then has to speak first).
    const std::string& found() const { return found_; }
    // No query is waiting for its answer any more.
    bool finished() const { return started_ && pending_.empty(); }
    // How many candidates take turns: 0 when discovery chose (or found nothing).
    std::size_t candidatesInTurn() const { return turn_.size(); }
    // A request to the address showed that it is not the service: where candidates take turns
    // and it has the turn, the next one takes it. True when found() changed.
    bool passOver(const std::string& address);

    // Whether an "error" answer says that its sender is no service at all (nothing there, or
    // nothing there that takes such a request), rather than the service refusing the request.
    static bool showsNoService(const platform::xmpp::Stanza& error);

private:
    platform::xmpp::Stanza query(const std::string& to, const char* xmlns);
    // Every description is in and none chose: the candidates take turns.
    void takeTurns();

    const std::string domain_;
    bool started_ = false;
    // Query id to the address asked.
    std::map<std::string, std::string> pending_;
    std::string itemsQuery_;
    std::string found_;
    // The components the domain lists, when several; those that describe themselves as something
    // else come after those that do not.
    std::vector<std::string> candidates_;
    std::vector<std::string> describedOtherwise_;
    // The candidates in their turns, the current one first.
    std::vector<std::string> turn_;
};

}  // namespace orvanta

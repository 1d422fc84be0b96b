#pragma once

#include <string>

namespace orvanta {

// Where the messaging service of each XMPP domain was last heard from, kept in the library's
// user defaults so that a new connection, also in a later run, can address its first requests
// before the service has spoken on it. Only addresses a stream would take stanzas from are kept
// and given back: a component under the domain, without a user part (the domain itself is the
// server, not the service).
class ServiceAddressBook {
public:
    ServiceAddressBook() = delete;

    // The bare address last kept for the domain; empty when none (or what is stored is unusable).
    static std::string recall(const std::string& domain);
    // Keeps the address (its bare part) for the domain, when it is one of the domain's.
    static void remember(const std::string& domain, const std::string& address);
    // Drops what is kept for the domain.
    static void forget(const std::string& domain);
};

}  // namespace orvanta

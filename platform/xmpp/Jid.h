/*
 * Plain value holding three address parts, of which parse() requires only the domain.
 */
#pragma once

#include <optional>
#include <string>

namespace platform::xmpp {

// An XMPP address: user@domain/resource.
struct Jid {
    std::string user;
    std::string domain;
    std::string resource;

    std::string bare() const;
    std::string full() const;
    static std::optional<Jid> parse(const std::string& text);

    // The resource counts too, and so does letter case.
    bool operator==(const Jid&) const = default;
};

}  // namespace platform::xmpp

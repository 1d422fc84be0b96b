/*
 * Splits an address into user, domain and resource, and joins them again without the separators of
 * empty parts.
 */
#include "platform/xmpp/Jid.h"

namespace platform::xmpp {

std::string Jid::bare() const { return user.empty() ? domain : user + "@" + domain; }

std::string Jid::full() const { return resource.empty() ? bare() : bare() + "/" + resource; }

std::optional<Jid> Jid::parse(const std::string& text) {
    Jid jid;
    std::string rest = text;
    // The resource is cut off first, so an '@' inside it, as in a@b/c@d, does not end the user
    // part.
    if (auto slash = rest.find('/'); slash != std::string::npos) {
        jid.resource = rest.substr(slash + 1);
        rest.resize(slash);
    }
    if (auto at = rest.find('@'); at != std::string::npos) {
        jid.user = rest.substr(0, at);
        rest.erase(0, at + 1);
    }
    jid.domain = rest;
    if (jid.domain.empty()) return std::nullopt;
    return jid;
}

}  // namespace platform::xmpp

#include "session/stream/ServiceAddress.h"

#include "platform/xmpp/Jid.h"

namespace orvanta {

using platform::xmpp::Jid;

namespace {

std::string lowercased(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

}  // namespace

bool ServiceAddress::isFromService(const std::optional<std::string>& from, const std::string& serviceAddress) {
    if (!from || serviceAddress.empty()) return false;
    const auto sender = Jid::parse(*from);
    const auto service = Jid::parse(serviceAddress);
    if (!sender || !service) return false;
    // Domains compare without case; the user part exactly (an account is not its look-alike).
    return sender->user == service->user && lowercased(sender->domain) == lowercased(service->domain);
}

bool ServiceAddress::isFromDomainService(const std::optional<std::string>& from, const std::string& domain) {
    if (!from || domain.empty()) return false;
    const auto sender = Jid::parse(*from);
    // An address with a user part is another account, never the service.
    if (!sender || !sender->user.empty()) return false;
    const std::string senderDomain = lowercased(sender->domain);
    const std::string own = lowercased(domain);
    if (senderDomain == own) return true;
    return senderDomain.size() > own.size() + 1 && senderDomain.ends_with("." + own);
}

}  // namespace orvanta

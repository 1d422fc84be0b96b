#pragma once

#include <optional>
#include <string>

namespace orvanta {

// Which senders count as the messaging service. The stream takes stanzas by these rules, and the
// helpers that find and remember the service's address keep to them too.
class ServiceAddress {
public:
    ServiceAddress() = delete;

    // Whether a stanza's "from" is the service address (any resource of it).
    static bool isFromService(const std::optional<std::string>& from, const std::string& serviceAddress);
    // Whether a stanza's "from" is the domain or a component under it ("<name>.<domain>"), with no
    // user part.
    static bool isFromDomainService(const std::optional<std::string>& from, const std::string& domain);
};

}  // namespace orvanta

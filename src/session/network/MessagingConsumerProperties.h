#pragma once

#include <cstdint>
#include <string>

namespace orvanta {

// The host's consumer properties. The transport reads applicationID, providerID and baseDomain
// (the back end's host name, without scheme or path) and puts them into its URLs; the three name
// the consumer. referenceID is the brand id of a screen's copy, filled in by the library.
struct MessagingConsumerProperties {
    std::int64_t applicationID = 0;
    std::int64_t providerID = 0;
    std::string baseDomain;
    std::string referenceID;

    MessagingConsumerProperties() = default;
    MessagingConsumerProperties(std::int64_t applicationID, std::int64_t providerID, std::string baseDomain)
        : applicationID(applicationID), providerID(providerID), baseDomain(std::move(baseDomain)) {}
};

}  // namespace orvanta

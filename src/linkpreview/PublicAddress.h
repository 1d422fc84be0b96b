#pragma once

#include <sys/socket.h>

namespace orvanta {

// Whether an address that a link resolved to may be fetched for a preview: public unicast
// only. Loopback, private, shared, link-local, multicast, documentation, reserved and
// unspecified ranges are refused, also when they come embedded in an IPv6 address (mapped,
// NAT64, 6to4).
class PublicAddress {
public:
    PublicAddress() = delete;

    static bool isPublic(const sockaddr* address);
};

}  // namespace orvanta

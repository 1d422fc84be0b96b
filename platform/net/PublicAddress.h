#pragma once

#include <sys/socket.h>

namespace platform::net {

// Whether an address that a host name resolved to may be fetched for what a message names
// (link previews, card pictures, avatars): public unicast only. Loopback, private, shared,
// link-local, multicast, documentation, reserved and unspecified ranges are refused, also when
// they come embedded in an IPv6 address (mapped, translated, NAT64, 6to4).
class PublicAddress {
public:
    PublicAddress() = delete;

    static bool isPublic(const sockaddr* address);
};

}  // namespace platform::net

#include "platform/net/PublicAddress.h"

#include <netinet/in.h>

#include <cstdint>
#include <cstring>

namespace platform::net {

namespace {

bool isPublicV4(std::uint32_t a) {
    struct Range {
        std::uint32_t base;
        int bits;
    };
    static constexpr Range refused[] = {
        {0x00000000, 8},   // "this" network
        {0x0A000000, 8},   // private
        {0x64400000, 10},  // shared (carrier-grade NAT)
        {0x7F000000, 8},   // loopback
        {0xA9FE0000, 16},  // link-local
        {0xAC100000, 12},  // private
        {0xC0000000, 24},  // protocol assignments
        {0xC0000200, 24},  // documentation
        {0xC0586300, 24},  // 6to4 relay anycast
        {0xC0A80000, 16},  // private
        {0xC6120000, 15},  // benchmarking
        {0xC6336400, 24},  // documentation
        {0xCB007100, 24},  // documentation
        {0xE0000000, 4},   // multicast
        {0xF0000000, 4},   // reserved, broadcast
    };
    for (const auto& range : refused) {
        const std::uint32_t mask = 0xFFFFFFFFu << (32 - range.bits);
        if ((a & mask) == range.base) return false;
    }
    return true;
}

std::uint32_t v4At(const unsigned char* bytes) {
    return (std::uint32_t(bytes[0]) << 24) | (std::uint32_t(bytes[1]) << 16) | (std::uint32_t(bytes[2]) << 8) |
           std::uint32_t(bytes[3]);
}

bool isPublicV6(const unsigned char* b) {
    static constexpr unsigned char zeros[16] = {};
    // Unspecified and loopback.
    if (std::memcmp(b, zeros, 15) == 0 && (b[15] == 0 || b[15] == 1)) return false;
    // IPv4-mapped and IPv4-compatible: judged as the IPv4 address they carry.
    if (std::memcmp(b, zeros, 10) == 0 && ((b[10] == 0xFF && b[11] == 0xFF) || (b[10] == 0 && b[11] == 0))) {
        return isPublicV4(v4At(b + 12));
    }
    // IPv4-translated ::ffff:0:0:0/96 stands for a host behind a translator of the local
    // network, whatever address it carries.
    if (std::memcmp(b, zeros, 8) == 0 && b[8] == 0xFF && b[9] == 0xFF && b[10] == 0 && b[11] == 0) return false;
    // Local-use NAT64 64:ff9b:1::/48 translates into the local network.
    static constexpr unsigned char localNat64[6] = {0x00, 0x64, 0xFF, 0x9B, 0x00, 0x01};
    if (std::memcmp(b, localNat64, 6) == 0) return false;
    // NAT64 well-known prefix 64:ff9b::/96.
    static constexpr unsigned char nat64[12] = {0x00, 0x64, 0xFF, 0x9B};
    if (std::memcmp(b, nat64, 12) == 0) return isPublicV4(v4At(b + 12));
    // 6to4 2002::/16 carries an IPv4 address.
    if (b[0] == 0x20 && b[1] == 0x02) return isPublicV4(v4At(b + 2));
    if ((b[0] & 0xFE) == 0xFC) return false;                   // unique local fc00::/7
    if (b[0] == 0xFE && (b[1] & 0xC0) == 0x80) return false;   // link-local fe80::/10
    if (b[0] == 0xFE && (b[1] & 0xC0) == 0xC0) return false;   // site-local fec0::/10
    if (b[0] == 0xFF) return false;                            // multicast
    if (b[0] == 0x20 && b[1] == 0x01 && b[2] == 0x0D && b[3] == 0xB8) return false;  // documentation
    if (b[0] == 0x20 && b[1] == 0x01 && b[2] == 0x00 && b[3] == 0x00) return false;  // Teredo
    static constexpr unsigned char discard[8] = {0x01, 0x00};
    if (std::memcmp(b, discard, 8) == 0) return false;         // discard-only 100::/64
    return true;
}

}  // namespace

bool PublicAddress::isPublic(const sockaddr* address) {
    if (!address) return false;
    if (address->sa_family == AF_INET) {
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(address);
        return isPublicV4(ntohl(v4->sin_addr.s_addr));
    }
    if (address->sa_family == AF_INET6) {
        const auto* v6 = reinterpret_cast<const sockaddr_in6*>(address);
        return isPublicV6(v6->sin6_addr.s6_addr);
    }
    return false;
}

}  // namespace platform::net

/*
 * Checks two parts of link previews: the filter that tells public addresses from all others, and
 * the counters of a parsed page's fields. The address tables hold text, which a helper turns into
 * the binary socket address the filter takes. The page table leaves fields out to make them unset
 * and gives "" to make them set but empty.
 */
#include "linkpreview/PublicAddress.h"
#include "persistence/services/HTMLParsedResponse.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <string>

namespace orvanta::testing {
namespace {

// Tries IPv4 first, then IPv6, since inet_pton returns 1 only for text of the family asked for.
// Text that is neither fails the test by itself; the false alone would let a typing error pass in
// the refused list.
bool isPublic(const std::string& text) {
    sockaddr_in v4{};
    sockaddr_in6 v6{};
    if (inet_pton(AF_INET, text.c_str(), &v4.sin_addr) == 1) {
        v4.sin_family = AF_INET;
        return PublicAddress::isPublic(reinterpret_cast<const sockaddr*>(&v4));
    }
    if (inet_pton(AF_INET6, text.c_str(), &v6.sin6_addr) == 1) {
        v6.sin6_family = AF_INET6;
        return PublicAddress::isPublic(reinterpret_cast<const sockaddr*>(&v6));
    }
    ADD_FAILURE() << "not an address: " << text;
    return false;
}

TEST(PublicAddressTest, OnlyPublicUnicastPasses) {
    const char* refused[] = {"127.0.0.1",  "127.255.0.9", "10.0.0.1",      "172.16.0.1",      "172.31.255.255",
                             "192.168.1.1", "169.254.169.254", "100.64.0.1", "0.0.0.0",        "224.0.0.1",
                             "255.255.255.255", "192.0.2.1", "::1",         "::",              "fe80::1",
                             "fc00::1",    "fd12::1",     "ff02::1",       "::ffff:127.0.0.1", "::ffff:10.0.0.1",
                             "64:ff9b::a00:1", "2002:7f00:1::", "2001:db8::1",
                             // translated and local-use NAT64, whatever IPv4 address they carry
                             "::ffff:0:808:808", "::ffff:0:7f00:1", "64:ff9b:1::808:808", "64:ff9b:1:ffff::1"};
    for (const char* address : refused) EXPECT_FALSE(isPublic(address)) << address;
    const char* allowed[] = {"8.8.8.8", "93.184.216.34", "172.32.0.1", "2606:4700::1111", "::ffff:8.8.8.8",
                             "2002:808:808::"};
    for (const char* address : allowed) EXPECT_TRUE(isPublic(address)) << address;
    EXPECT_FALSE(PublicAddress::isPublic(nullptr));
}

TEST(HTMLParsedResponseTest, CountsTitleDescriptionAndImageOnly) {
    struct Case {
        HTMLParsedResponse page;
        int nonNil;
        int nonEmpty;
    };
    const Case cases[] = {
        {{.url = "u", .title = "", .description = "d", .imageURL = "i", .siteName = "s"}, 3, 2},
        {{.url = "u", .siteName = "s"}, 0, 0},
        {{.title = "t", .imageURL = ""}, 2, 1},
        {{.title = "", .description = "", .imageURL = ""}, 3, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.page.numberOfNonNil(), c.nonNil);
        EXPECT_EQ(c.page.numberOfNonEmpty(), c.nonEmpty);
    }
}

}  // namespace
}  // namespace orvanta::testing

/*
 * Checks how a store address is put together from host, path, signature and expiry, and how the
 * host is read back out of an address. Building gives either a complete https address or no value,
 * while reading the host gives empty text when it refuses. The functions are called without any
 * set-up, so the cases do not depend on each other.
 */
#include "files/objectstore/ObjectStoreURL.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

using orvanta::ObjectStoreURL;

namespace {

TEST(ObjectStoreURLTest, TheAddressIsTheHostThePathAndTheEncodedSignature) {
    EXPECT_EQ(ObjectStoreURL::build("store.example:8443", "/storage/uploads/A1.jpg", "abc123", "1700000000"),
              "https://store.example:8443/storage/uploads/A1.jpg?temp_url_sig=abc123&temp_url_expires=1700000000");
    // A signature cannot add query members or end the query.
    EXPECT_EQ(ObjectStoreURL::build("store.example", "/p.jpg", "s&x=1#f", "1+2"),
              "https://store.example/p.jpg?temp_url_sig=s%26x%3D1%23f&temp_url_expires=1%2B2");
    // Characters a URL may not hold are encoded, not refused.
    EXPECT_EQ(ObjectStoreURL::build("store.example", "/my photo.jpg", "s", "1"),
              "https://store.example/my%20photo.jpg?temp_url_sig=s&temp_url_expires=1");
}

TEST(ObjectStoreURLTest, PathsAndHostsThatCouldReachElsewhereAreRefused) {
    struct Case {
        const char* host;
        const char* path;
    } refused[] = {
        {"store.example", "@evil.example/x"},  // would become user information before another host
        {"store.example", ".evil.example/x"},  // would extend the host name
        {"store.example", "evil/x"},
        {"store.example", ""},
        {"store.example", "/a?b"},
        {"store.example", "/a#b"},
        {"store.example", "/../x"},
        {"store.example", "/storage/..%2f/x"},
        {"store.example", "/a@evil.example"},
        {"store.example", "/a\\b"},
        {"store.example", "/a\r\nHost: evil"},
        {"", "/x"},
        {"evil.example/", "/x"},
        {"user@evil.example", "/x"},
        {"store.example:0", "/x"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(std::string(c.host) + " " + c.path);
        // The signature and expiry are plain in every case, so a refusal can come just from the
        // host or the path. The input is refused whole, not repaired.
        EXPECT_EQ(ObjectStoreURL::build(c.host, c.path, "sig", "1"), std::nullopt);
    }
}

// Text before an "@" is user information, so the second address yields the name after it. A port
// stays part of the result, and a scheme other than https, here http, yields empty text.
TEST(ObjectStoreURLTest, TheHostOfAnAddressIsWhatAParserWouldConnectTo) {
    EXPECT_EQ(ObjectStoreURL::hostOf("https://a.example:1/x?y"), "a.example:1");
    EXPECT_EQ(ObjectStoreURL::hostOf("https://a.example@evil.example/x"), "evil.example");
    EXPECT_EQ(ObjectStoreURL::hostOf("https://a.example"), "a.example");
    EXPECT_EQ(ObjectStoreURL::hostOf("http://a.example/x"), "");
}

}  // namespace

/*
 * Exercises the backend's object store directly, without a server: signing a request, authorizing
 * it later, and keeping bodies within a size limit. What sign() returns is handed back to
 * authorize() as text, and the store takes its time from the ServiceClock it was built with, so
 * expiry can be tested without waiting. Outcomes are compared through refusal(), where 0 means the
 * call went through and another number is the error's status.
 */
#include "tools/backend/ApiError.h"
#include "tools/backend/ObjectStore.h"
#include "tools/backend/ServiceClock.h"
#include "Refusal.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

using namespace orvanta::backend;
using orvanta::testing::refusal;

namespace {

TEST(BackendObjectStoreTest, ASignatureServesOneMethodOnOnePathUntilItExpires) {
    ServiceClock clock;
    ObjectStore store(clock, 1024);
    const auto expires = clock.nowSeconds() + 60;
    const auto put = store.sign("PUT", "/storage/brand-1/photo.jpg", expires);
    EXPECT_EQ(put.expires, std::to_string(expires));
    EXPECT_EQ(put.signature.size(), 64u);

    EXPECT_EQ(refusal([&] { store.authorize("PUT", put.relativePath, put.signature, put.expires); }), 0);
    // An upload signature neither downloads nor reaches another path, and its expiry is signed.
    EXPECT_EQ(refusal([&] { store.authorize("GET", put.relativePath, put.signature, put.expires); }), 401);
    EXPECT_EQ(refusal([&] { store.authorize("PUT", "/storage/brand-1/other.jpg", put.signature, put.expires); }), 401);
    EXPECT_EQ(refusal([&] { store.authorize("PUT", put.relativePath, put.signature, std::to_string(expires + 3600)); }),
              401);
    // Dropping the first character leaves 63 of the 64, so a signature that matches only in part
    // is refused like an empty one.
    EXPECT_EQ(refusal([&] { store.authorize("PUT", put.relativePath, put.signature.substr(1), put.expires); }), 401);
    EXPECT_EQ(refusal([&] { store.authorize("PUT", put.relativePath, "", put.expires); }), 401);
    EXPECT_EQ(refusal([&] { store.authorize("PUT", put.relativePath, put.signature, "soon"); }), 401);

    // The signature lasts 60 seconds, so moving the clock by 61 puts it past its expiry. The store
    // has to see this change although it was constructed earlier.
    clock.setOffsetMillis(61 * 1000);
    EXPECT_EQ(refusal([&] { store.authorize("PUT", put.relativePath, put.signature, put.expires); }), 401);
}

TEST(BackendObjectStoreTest, KeepsObjectsWithinTheSizeLimit) {
    ServiceClock clock;
    ObjectStore store(clock, 8);
    // The result tells whether an object was replaced: false for the first body at a path, true
    // for the second. This body is exactly 8 bytes, the limit itself; the 9 bytes further down get
    // 413 and leave nothing stored.
    EXPECT_FALSE(store.put("/storage/a", "12345678", "image/jpeg"));
    EXPECT_TRUE(store.put("/storage/a", "1234", "image/png"));
    EXPECT_EQ(refusal([&] { store.put("/storage/b", "123456789", "image/png"); }), 413);
    const auto object = store.get("/storage/a");
    ASSERT_TRUE(object);
    EXPECT_EQ(object->body, "1234");
    EXPECT_EQ(object->contentType, "image/png");
    EXPECT_FALSE(store.get("/storage/b"));
}

TEST(BackendObjectStoreTest, OnlyPlainPathsUnderTheStoreCanBeSigned) {
    struct Case {
        const char* path;
        bool valid;
    };
    const Case cases[] = {
        {"/storage/brand-1/2024/photo_1.jpg", true},
        {"/storage/x", true},
        {"/storage/", false},
        {"/storage", false},
        {"/other/x", false},
        {"/storage/../etc/passwd", false},
        {"/storage/./x", false},
        {"/storage//x", false},
        {"/storage/x/", false},
        {"/storage/a b", false},
        {"/storage/a%2Fb", false},
        {"/storage/a?b", false},
    };
    ServiceClock clock;
    ObjectStore store(clock, 8);
    for (const auto& c : cases) {
        EXPECT_EQ(ObjectStore::isValidPath(c.path), c.valid) << c.path;
        // An expiry of 1 is long past, yet signing a valid path succeeds: sign() judges the method
        // and path here, not the time.
        EXPECT_EQ(refusal([&] { store.sign("GET", c.path, 1); }) == 0, c.valid) << c.path;
    }
    EXPECT_EQ(refusal([&] { store.sign("DELETE", "/storage/x", 1); }), 400);
}

}  // namespace

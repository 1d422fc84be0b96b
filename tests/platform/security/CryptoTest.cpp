/*
 * Checks that values sealed with a password and a salt open again, that altered blobs are refused
 * with the right error, and that keys are derived no more often than needed. A blob is a version
 * byte, the salt, the nonce, the encrypted body and a tag, and several tests cut or change it at
 * those borders. The helpers make fixed data and salts, so the nonce is what differs between two
 * equal calls. The key cache and the derivation counter are shared by the process, so tests that
 * count clear the cache and compare with an earlier reading.
 */
#include "platform/security/Crypto.h"

#include "support/FirstVersionBlob.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

using platform::security::Crypto;
using Bytes = Crypto::Bytes;
using orvanta::testing::bytesOf;

Bytes pattern(std::size_t size) {
    Bytes out(size);
    // The cast keeps the low eight bits: the bytes run 7, 38, 69 and so on, and index 9 gives 286
    // - 256 = 30. Equal sizes give equal data.
    for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<std::uint8_t>(i * 31 + 7);
    return out;
}

Crypto::Salt salt(std::uint8_t seed) {
    Crypto::Salt out{};
    // Bytes count up from the seed and wrap after 255, so different seeds give different salts.
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<std::uint8_t>(seed + i);
    return out;
}

// Skips the version byte. The blob must hold at least 1 + SaltBytes bytes, or the range runs past
// its end.
Bytes saltOf(const Bytes& blob) { return Bytes(blob.begin() + 1, blob.begin() + 1 + Crypto::SaltBytes); }

Bytes firstVersionBlob(const Bytes& data, const std::string& password, const Crypto::Salt& withSalt) {
    auto blob = orvanta::testing::firstVersionBlob(data, password, withSalt);
    // An empty result is how the helper's failure shows, since a real blob has at least a header
    // and a tag.
    EXPECT_FALSE(blob.empty());
    return blob;
}

Bytes fromHex(std::string_view hex) {
    Bytes out;
    // Takes two digits for each byte, so "0110" gives 0x01 and 0x10. The bound i + 1 drops a lone
    // last digit.
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<std::uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    return out;
}

TEST(CryptoTest, RoundTripsValuesOfEverySize) {
    const struct {
        const char* name;
        Bytes data;
        std::string password;
    } cases[] = {
        {"empty value", {}, "5A0E1D6C-2B7F-4E1A-9C33-0D6F1E2A3B4C"},
        {"one byte", {0x00}, "password"},
        {"200 bytes", pattern(200), "password"},
        {"1 MiB", pattern(1u << 20), "password"},
        {"empty password", pattern(64), ""},
        {"non-ASCII password", bytesOf("grüße"), "пароль-密码"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto sealed = Crypto::encrypt(c.data, c.password, salt(1));
        ASSERT_TRUE(sealed.ok());
        // The size grows by a fixed amount, so an empty value gives a blob of just a header and a
        // tag.
        EXPECT_EQ(sealed.value.size(), Crypto::HeaderBytes + c.data.size() + Crypto::TagBytes);
        EXPECT_EQ(sealed.value[0], Crypto::CurrentVersion);
        auto opened = Crypto::decrypt(sealed.value, c.password);
        ASSERT_TRUE(opened.ok()) << opened.error->localizedDescription();
        EXPECT_EQ(opened.value, c.data);

        // The forms that work in place make and read the same blobs.
        Bytes buffer(Crypto::HeaderBytes);
        // The caller lays out the buffer for the in-place form: room for the header, then the
        // plain data, then room for the tag. Encryption fills in both ends and does not change the
        // size.
        buffer.insert(buffer.end(), c.data.begin(), c.data.end());
        buffer.resize(buffer.size() + Crypto::TagBytes);
        ASSERT_FALSE(Crypto::encryptInPlace(buffer, c.password, salt(1)).has_value());
        EXPECT_EQ(buffer[0], Crypto::CurrentVersion);
        auto openedElsewhere = Crypto::decrypt(buffer, c.password);
        ASSERT_TRUE(openedElsewhere.ok());
        EXPECT_EQ(openedElsewhere.value, c.data);
        // Decrypting in place writes over its input, so it gets a copy.
        Bytes blob = sealed.value;
        const auto inPlace = Crypto::decryptInPlace(blob, c.password);
        ASSERT_TRUE(inPlace.ok()) << inPlace.error->localizedDescription();
        EXPECT_EQ(Bytes(inPlace.value.begin(), inPlace.value.end()), c.data);
        // The result is a view into blob that starts just after the header, so blob must stay
        // alive and unchanged in size while the view is used. An empty view is exempt, as its
        // pointer need not point there.
        EXPECT_TRUE(c.data.empty() || inPlace.value.data() == blob.data() + Crypto::HeaderBytes);
    }
    // One byte under Overhead has no room even for an empty value, so the call must return an
    // error.
    Bytes tooSmall(Crypto::Overhead - 1);
    EXPECT_TRUE(Crypto::encryptInPlace(tooSmall, "password", salt(1)).has_value());
}

TEST(CryptoTest, EachBlobHasItsOwnNonceAndTheGivenSalt) {
    const auto data = bytesOf("same text");
    // Data, password and salt are the same in both calls, which leaves the nonce as the reason why
    // the blobs differ.
    auto first = Crypto::encrypt(data, "pw", salt(7));
    auto second = Crypto::encrypt(data, "pw", salt(7));
    ASSERT_TRUE(first.ok() && second.ok());
    EXPECT_NE(first.value, second.value);
    EXPECT_EQ(saltOf(first.value), saltOf(second.value));
    const auto given = salt(7);
    EXPECT_EQ(saltOf(first.value), Bytes(given.begin(), given.end()));
    // Compares the nonces alone: the bytes from the end of the salt to the end of the header.
    EXPECT_FALSE(std::equal(first.value.begin() + 1 + Crypto::SaltBytes, first.value.begin() + Crypto::HeaderBytes,
                            second.value.begin() + 1 + Crypto::SaltBytes));
    // Another salt gives another key: a blob's salt cannot be swapped for another.
    Bytes swapped = first.value;
    const auto other = salt(8);
    // Replaces only the salt and keeps the version, nonce, body and tag.
    std::copy(other.begin(), other.end(), swapped.begin() + 1);
    EXPECT_FALSE(Crypto::decrypt(swapped, "pw").ok());
    // Fresh salts are random.
    EXPECT_NE(Crypto::makeSalt(), Crypto::makeSalt());
}

TEST(CryptoTest, ReadsBlobsOfTheFirstVersion) {
    // Written by an earlier build: password 0F6A1E53-..., salt 10..1f, nonce a0..b7.
    const Bytes stored = fromHex(
        "01101112131415161718191a1b1c1d1e1fa0a1a2a3a4a5a6a7a8a9aaabacadaeafb0b1b2b3b4b5b6b7a726f0b2ad630de48317519f"
        "5de61191186ed7a0b7065587424502afe43e0d31ae2de462671851b3a95efaac0a");
    // These are fixed bytes and not the output of a helper, so a change to the format shows up
    // here even if writer and reader change together.
    auto opened = Crypto::decrypt(stored, "0F6A1E53-8C2B-4D7E-9A41-5B3C2D1E0F99");
    ASSERT_TRUE(opened.ok()) << opened.error->localizedDescription();
    EXPECT_EQ(opened.value, bytesOf("written by an earlier version"));
    // The password differs only in its last character, 8 in place of 9.
    EXPECT_FALSE(Crypto::decrypt(stored, "0F6A1E53-8C2B-4D7E-9A41-5B3C2D1E0F98").ok());
}

TEST(CryptoTest, AReadAfterManyRunsSaltsNeedsNoPasswordHash) {
    // Twenty runs, each of which wrote under a salt of its own, read back with nothing cached.
    constexpr int kRuns = 20;
    const auto data = pattern(200);
    std::vector<Bytes> current;
    for (int run = 0; run < kRuns; ++run) {
        auto sealed = Crypto::encrypt(data, "store password", salt(static_cast<std::uint8_t>(run * 16)));
        ASSERT_TRUE(sealed.ok());
        current.push_back(std::move(sealed.value));
    }
    Crypto::clearKeyCache();
    // Clearing the cache does not have to reset the counter, so the checks below compare with this
    // reading.
    const auto derivations = Crypto::keyDerivationCount();
    const auto start = std::chrono::steady_clock::now();
    for (const auto& blob : current) ASSERT_EQ(Crypto::decrypt(blob, "store password").value, data);
    const std::chrono::duration<double, std::micro> elapsed = std::chrono::steady_clock::now() - start;
    // The cache was empty, yet the reads added no derivation, so the current version gets its keys
    // without the slow password hash.
    EXPECT_EQ(Crypto::keyDerivationCount(), derivations);

    // The same reads of first-version blobs, for comparison: one Argon2id run per salt.
    std::vector<Bytes> old;
    for (int run = 0; run < 3; ++run)
        old.push_back(firstVersionBlob(data, "store password", salt(static_cast<std::uint8_t>(run * 16))));
    Crypto::clearKeyCache();
    const auto oldStart = std::chrono::steady_clock::now();
    for (const auto& blob : old) ASSERT_EQ(Crypto::decrypt(blob, "store password").value, data);
    const std::chrono::duration<double, std::micro> oldElapsed = std::chrono::steady_clock::now() - oldStart;
    // Three blobs with three salts cost three derivations. The reading dates from before the blobs
    // were made, so making them must not count either.
    EXPECT_EQ(Crypto::keyDerivationCount(), derivations + old.size());
    // The times are averages for one read. They are printed and not checked, since they depend on
    // the machine.
    std::printf("[ measure  ] cold read of a 200-byte value: %.2f us (current version), %.0f us (first version)\n",
                elapsed.count() / kRuns, oldElapsed.count() / static_cast<double>(old.size()));
}

TEST(CryptoTest, RefusesEveryDamagedOrForeignBlob) {
    const std::string password = "correct horse";
    const auto sealed = Crypto::encrypt(pattern(200), password, salt(3));
    ASSERT_TRUE(sealed.ok());
    const Bytes& good = sealed.value;
    const std::size_t nonceAt = 1 + Crypto::SaltBytes;
    const std::size_t bodyAt = Crypto::HeaderBytes;
    const std::size_t tagAt = good.size() - Crypto::TagBytes;

    auto flipped = [&](std::size_t index) {
        Bytes out = good;
        // Flips the lowest bit of one byte in a copy, so each case starts from the intact blob.
        out[index] ^= 0x01;
        return out;
    };
    auto cut = [&](std::size_t size) { return Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(size)); };
    auto versioned = [&](std::uint8_t version) {
        Bytes out = good;
        out[0] = version;
        return out;
    };
    using Code = Crypto::ErrorCode;
    // A blob of just a header and a tag has a valid length, so it fails authentication, while one
    // byte less is malformed. Marking the blob as version 1 does not open it either. The plain
    // text starts with 'n', which is no known version, and it is also too short for a header and a
    // tag. It still reports the version, so that is judged before the length.
    const struct {
        const char* name;
        Bytes blob;
        std::string password;
        Code code;
    } cases[] = {
        {"wrong password", good, "Correct horse", Code::AuthenticationFailed},
        {"empty password", good, "", Code::AuthenticationFailed},
        {"salt byte changed", flipped(1), password, Code::AuthenticationFailed},
        {"nonce byte changed", flipped(nonceAt + 3), password, Code::AuthenticationFailed},
        {"ciphertext byte changed", flipped(bodyAt + 100), password, Code::AuthenticationFailed},
        {"tag byte changed", flipped(tagAt + 15), password, Code::AuthenticationFailed},
        {"last byte cut", cut(good.size() - 1), password, Code::AuthenticationFailed},
        {"byte appended", [&] { Bytes b = good; b.push_back(0); return b; }(), password, Code::AuthenticationFailed},
        {"header and tag only", cut(Crypto::HeaderBytes + Crypto::TagBytes), password, Code::AuthenticationFailed},
        {"one byte short of a tag", cut(Crypto::HeaderBytes + Crypto::TagBytes - 1), password, Code::MalformedBlob},
        {"header only", cut(Crypto::HeaderBytes), password, Code::MalformedBlob},
        {"version byte only", cut(1), password, Code::MalformedBlob},
        {"empty blob", {}, password, Code::MalformedBlob},
        {"next version", versioned(3), password, Code::UnsupportedVersion},
        {"read as the first version", versioned(1), password, Code::AuthenticationFailed},
        {"version zero", versioned(0), password, Code::UnsupportedVersion},
        {"plain text", bytesOf("not encrypted at all, just text"), password, Code::UnsupportedVersion},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto opened = Crypto::decrypt(c.blob, c.password);
        ASSERT_FALSE(opened.ok());
        // A failed call must hand out no part of the data.
        EXPECT_TRUE(opened.value.empty());
        EXPECT_EQ(opened.error->domain(), Crypto::ErrorDomain);
        EXPECT_EQ(opened.error->code(), Crypto::code(c.code));
        EXPECT_FALSE(opened.error->localizedDescription().empty());
        // The in-place form needs a buffer it may write to, and the cases are const.
        Bytes blob = c.blob;
        const auto inPlace = Crypto::decryptInPlace(blob, c.password);
        ASSERT_FALSE(inPlace.ok());
        EXPECT_TRUE(inPlace.value.empty());
        EXPECT_EQ(inPlace.error->code(), Crypto::code(c.code));
    }
    // The good blob still opens after all that.
    EXPECT_TRUE(Crypto::decrypt(good, password).ok());
}

TEST(CryptoTest, DerivesEachFirstVersionKeyOnceAndKeepsTheCacheBounded) {
    const auto data = pattern(200);
    const auto sealed = firstVersionBlob(data, "first", salt(0));
    Crypto::clearKeyCache();
    // Read after the blob is made and the cache is cleared, so the first decrypt below has to
    // derive.
    const auto before = Crypto::keyDerivationCount();
    for (int i = 0; i < 20; ++i) ASSERT_TRUE(Crypto::decrypt(sealed, "first").ok());
    // The first of the twenty reads derives the key and the other nineteen find it in the cache.
    EXPECT_EQ(Crypto::keyDerivationCount(), before + 1);

    // Filling the cache with other passwords pushes the least recently used key out.
    for (std::size_t i = 0; i < Crypto::KeyCacheCapacity; ++i) {
        const std::string other = "other-" + std::to_string(i);
        // Each password is new and adds one key. After KeyCacheCapacity of them, the key for
        // "first" is the one unused for longest and has to go.
        ASSERT_TRUE(Crypto::decrypt(firstVersionBlob(data, other, salt(0)), other).ok());
    }
    EXPECT_EQ(Crypto::keyDerivationCount(), before + 1 + Crypto::KeyCacheCapacity);
    ASSERT_TRUE(Crypto::decrypt(sealed, "first").ok());
    // One more derivation than before shows that the key for "first" had really left the cache.
    EXPECT_EQ(Crypto::keyDerivationCount(), before + 2 + Crypto::KeyCacheCapacity);

    // After clearing, the next use derives again.
    Crypto::clearKeyCache();
    auto opened = Crypto::decrypt(sealed, "first");
    ASSERT_TRUE(opened.ok());
    EXPECT_EQ(opened.value, data);
    EXPECT_EQ(Crypto::keyDerivationCount(), before + 3 + Crypto::KeyCacheCapacity);
}

TEST(CryptoTest, ThreadsShareTheCacheSafely) {
    const auto data = pattern(200);
    const auto old = firstVersionBlob(data, "shared", salt(9));
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int t = 0; t < 4; ++t) {
        // t is captured by value because the loop changes it while the threads run.
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) {
                auto opened = Crypto::decrypt(old, "shared");
                // Threads only count failures, and the test checks the sum after joining them, so
                // one bad read does not end a thread's loop early.
                if (!opened.ok() || opened.value != data) ++failures;
                // Each thread seals under a salt of its own, while the first-version blob makes
                // all four ask for the same key.
                auto own = Crypto::encrypt(data, "shared", salt(static_cast<std::uint8_t>(t)));
                if (!own.ok() || Crypto::decrypt(own.value, "shared").value != data) ++failures;
                // The first thread clears the cache at rounds 0, 50, 100 and 150, while the others
                // may be in the middle of a read. They must still get a correct key, derived again
                // if need be.
                if (t == 0 && i % 50 == 0) Crypto::clearKeyCache();
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(failures.load(), 0);
}

}  // namespace

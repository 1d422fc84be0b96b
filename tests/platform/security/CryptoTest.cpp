#include "platform/security/Crypto.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

using platform::security::Crypto;
using Bytes = Crypto::Bytes;

Bytes bytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

Bytes pattern(std::size_t size) {
    Bytes out(size);
    for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<std::uint8_t>(i * 31 + 7);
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
        auto sealed = Crypto::encrypt(c.data, c.password);
        ASSERT_TRUE(sealed.ok());
        EXPECT_EQ(sealed.value.size(), Crypto::HeaderBytes + c.data.size() + Crypto::TagBytes);
        EXPECT_EQ(sealed.value[0], Crypto::CurrentVersion);
        auto opened = Crypto::decrypt(sealed.value, c.password);
        ASSERT_TRUE(opened.ok()) << opened.error->localizedDescription();
        EXPECT_EQ(opened.value, c.data);
    }
}

TEST(CryptoTest, EachBlobHasItsOwnNonceAndTheProcessSalt) {
    const auto data = bytesOf("same text");
    auto first = Crypto::encrypt(data, "pw");
    auto second = Crypto::encrypt(data, "pw");
    ASSERT_TRUE(first.ok() && second.ok());
    EXPECT_NE(first.value, second.value);
    // Same salt (one derivation per process and password), different nonces.
    EXPECT_TRUE(std::equal(first.value.begin() + 1, first.value.begin() + 1 + Crypto::SaltBytes,
                           second.value.begin() + 1));
    EXPECT_FALSE(std::equal(first.value.begin() + 1 + Crypto::SaltBytes, first.value.begin() + Crypto::HeaderBytes,
                            second.value.begin() + 1 + Crypto::SaltBytes));
}

TEST(CryptoTest, RefusesEveryDamagedOrForeignBlob) {
    const std::string password = "correct horse";
    const auto sealed = Crypto::encrypt(pattern(200), password);
    ASSERT_TRUE(sealed.ok());
    const Bytes& good = sealed.value;
    const std::size_t nonceAt = 1 + Crypto::SaltBytes;
    const std::size_t bodyAt = Crypto::HeaderBytes;
    const std::size_t tagAt = good.size() - Crypto::TagBytes;

    auto flipped = [&](std::size_t index) {
        Bytes out = good;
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
        {"next version", versioned(2), password, Code::UnsupportedVersion},
        {"version zero", versioned(0), password, Code::UnsupportedVersion},
        {"plain text", bytesOf("not encrypted at all, just text"), password, Code::UnsupportedVersion},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto opened = Crypto::decrypt(c.blob, c.password);
        ASSERT_FALSE(opened.ok());
        EXPECT_TRUE(opened.value.empty());
        EXPECT_EQ(opened.error->domain(), Crypto::ErrorDomain);
        EXPECT_EQ(opened.error->code(), Crypto::code(c.code));
        EXPECT_FALSE(opened.error->localizedDescription().empty());
    }
    // The good blob still opens after all that.
    EXPECT_TRUE(Crypto::decrypt(good, password).ok());
}

TEST(CryptoTest, DerivesEachKeyOnceAndKeepsTheCacheBounded) {
    const auto data = pattern(200);
    const auto before = Crypto::keyDerivationCount();
    auto sealed = Crypto::encrypt(data, "first");
    ASSERT_TRUE(sealed.ok());
    EXPECT_EQ(Crypto::keyDerivationCount(), before + 1);
    for (int i = 0; i < 20; ++i) {
        ASSERT_TRUE(Crypto::decrypt(sealed.value, "first").ok());
        ASSERT_TRUE(Crypto::encrypt(data, "first").ok());
    }
    EXPECT_EQ(Crypto::keyDerivationCount(), before + 1);

    // Filling the cache with other passwords pushes the least recently used key out.
    for (std::size_t i = 0; i < Crypto::KeyCacheCapacity; ++i)
        ASSERT_TRUE(Crypto::encrypt(data, "other-" + std::to_string(i)).ok());
    EXPECT_EQ(Crypto::keyDerivationCount(), before + 1 + Crypto::KeyCacheCapacity);
    ASSERT_TRUE(Crypto::decrypt(sealed.value, "first").ok());
    EXPECT_EQ(Crypto::keyDerivationCount(), before + 2 + Crypto::KeyCacheCapacity);

    // After clearing, the next use derives again.
    Crypto::clearKeyCache();
    auto opened = Crypto::decrypt(sealed.value, "first");
    ASSERT_TRUE(opened.ok());
    EXPECT_EQ(opened.value, data);
    EXPECT_EQ(Crypto::keyDerivationCount(), before + 3 + Crypto::KeyCacheCapacity);
}

TEST(CryptoTest, ThreadsShareTheCacheSafely) {
    const auto data = pattern(200);
    auto sealed = Crypto::encrypt(data, "shared");
    ASSERT_TRUE(sealed.ok());
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) {
                auto opened = Crypto::decrypt(sealed.value, "shared");
                if (!opened.ok() || opened.value != data) ++failures;
                auto own = Crypto::encrypt(data, "shared");
                if (!own.ok() || Crypto::decrypt(own.value, "shared").value != data) ++failures;
                if (t == 0 && i % 50 == 0) Crypto::clearKeyCache();
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(failures.load(), 0);
}

}  // namespace

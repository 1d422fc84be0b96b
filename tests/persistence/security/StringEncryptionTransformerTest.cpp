/*
 * Tests StringEncryptionTransformer, which turns text into an encrypted blob and back, together
 * with its process-wide cache from ciphertext to plain text. A write fills the cache, and a read
 * asks it first and decrypts only on a miss. To see which path answered, the tests change the
 * password: a cached blob still reads, while an uncached one fails. Clearing the transformer drops
 * the cache and clearing the EncryptionManager drops the password in memory, so a test that wants
 * a fresh process clears both.
 */
#include "persistence/security/StringEncryptionTransformer.h"

#include "SecurityTestFixture.h"
#include "foundation/constants/QVKeychainKey.h"
#include "persistence/security/KeychainHandler.h"

#include <algorithm>
#include <fstream>

namespace orvanta {
namespace {

using platform::store::Bytes;
using platform::store::Value;

class StringEncryptionTransformerTest : public testing::SecurityTest {
protected:
    StringEncryptionTransformer transformer;  // any object shares the one cache

    // Keeps two results apart: nullopt when the transformer gives no value, and "" when it gives
    // an empty text.
    std::optional<std::string> read(const Bytes& blob) {
        auto value = transformer.reverseTransformedValue(blob);
        if (!value) return std::nullopt;
        EXPECT_TRUE(value->string());
        return *value->string();
    }

    // Another password in the keychain and none in memory: old blobs no longer decrypt.
    void changePassword() {
        // The ASSERT macros return from the function they stand in, which must therefore be void.
        // A failure here ends this helper, not the calling test.
        ASSERT_TRUE(KeychainHandler::setString("another password", QVKeychainKey::ENCRYPTION));
        EncryptionManager::instance().clearManager();
    }
};

TEST_F(StringEncryptionTransformerTest, TextIsStoredEncryptedAndReadBack) {
    const std::string text = "Meet me at 10, the code is 4711";
    auto blob = transformer.transformedValue(Value(text));
    ASSERT_TRUE(blob);
    EXPECT_EQ(std::search(blob->begin(), blob->end(), text.begin(), text.end()), blob->end());
    EXPECT_EQ(read(*blob), text);

    // A fresh process (empty cache) decrypts it with the same password.
    StringEncryptionTransformer::instance()->clearManager();
    EncryptionManager::instance().clearManager();
    EXPECT_EQ(read(*blob), text);
    EXPECT_FALSE(logs->mentions(text));
    EXPECT_EQ(StringEncryptionTransformer::transformedValueClass(), Value::Kind::String);
    EXPECT_TRUE(StringEncryptionTransformer::allowsReverseTransformation());
}

TEST_F(StringEncryptionTransformerTest, EmptyTextIsAnEmptyBlobAndNeverCached) {
    auto blob = transformer.transformedValue(Value(std::string()));
    ASSERT_TRUE(blob);
    EXPECT_TRUE(blob->empty());
    // The way back mirrors this: an empty blob reads as an empty text and is not treated as a
    // failed decryption.
    EXPECT_EQ(read(Bytes{}), "");
    EXPECT_EQ(StringEncryptionTransformer::cacheCount(), 0u);
    // Nothing was encrypted, so no password was needed.
    EXPECT_FALSE(KeychainHandler::dataForKey(QVKeychainKey::ENCRYPTION));
}

TEST_F(StringEncryptionTransformerTest, ValuesSeenInThisProcessComeFromTheCache) {
    auto blob = transformer.transformedValue(Value("cached text"));
    ASSERT_TRUE(blob);
    // The write itself made this entry; nothing has been read yet.
    EXPECT_EQ(StringEncryptionTransformer::cacheCount(), 1u);

    changePassword();
    EXPECT_EQ(read(*blob), "cached text");  // no decryption needed
    EXPECT_TRUE(logs->lines(LogLevel::INFO, "decryption object error: ").empty());

    // After clearManager the blob is decrypted again (and fails with the new password).
    StringEncryptionTransformer::instance()->clearManager();
    EXPECT_EQ(StringEncryptionTransformer::cacheCount(), 0u);
    EXPECT_FALSE(read(*blob));
    EXPECT_EQ(logs->lines(LogLevel::INFO, "decryption object error: ").size(), 1u);
    // A failed read leaves no entry behind, so the next read of the same blob tries to decrypt
    // again.
    EXPECT_EQ(StringEncryptionTransformer::cacheCount(), 0u);
}

TEST_F(StringEncryptionTransformerTest, ADecryptedReadIsCachedUnderItsCiphertext) {
    auto blob = transformer.transformedValue(Value("read once"));
    ASSERT_TRUE(blob);
    // Removes the entry made by the write, so the one counted below can only come from the read.
    StringEncryptionTransformer::instance()->clearManager();
    EXPECT_EQ(read(*blob), "read once");
    EXPECT_EQ(StringEncryptionTransformer::cacheCount(), 1u);
    changePassword();
    EXPECT_EQ(read(*blob), "read once");
}

TEST_F(StringEncryptionTransformerTest, AChangedBlobIsNeverAnsweredFromTheCache) {
    auto blob = transformer.transformedValue(Value("original"));
    ASSERT_TRUE(blob);
    // Picks the first byte, one near the start, the middle and the last byte, so a cache key taken
    // from only one end of the blob would be noticed. XOR with 0x80 flips one bit, so the byte
    // surely differs, and each round changes a new copy.
    for (std::size_t index : {std::size_t{0}, std::size_t{5}, blob->size() / 2, blob->size() - 1}) {
        SCOPED_TRACE(index);
        Bytes changed = *blob;
        changed[index] ^= 0x80;
        EXPECT_FALSE(read(changed));
    }
    Bytes longer = *blob;
    // The original bytes are all there as a prefix, so the length has to count as well.
    longer.push_back(0);
    EXPECT_FALSE(read(longer));
    // The one entry is the original's; the five altered blobs added none and did not displace it.
    EXPECT_EQ(StringEncryptionTransformer::cacheCount(), 1u);
    EXPECT_EQ(read(*blob), "original");
}

TEST_F(StringEncryptionTransformerTest, ReadsThatFailAddNothing) {
    // Decrypts, but not to text.
    auto binary = EncryptionManager::instance().encryptData(Bytes{0xff, 0xfe, 0xfd});
    ASSERT_TRUE(binary);
    logs->clear();
    EXPECT_FALSE(transformer.reverseTransformedValue(*binary));
    // Decryption succeeded here, so there is no error line. Bytes that are not UTF-8 just read as
    // no value.
    EXPECT_TRUE(logs->records().empty());
    // Does not decrypt at all.
    EXPECT_FALSE(transformer.reverseTransformedValue(Bytes{1, 2, 3}));
    EXPECT_EQ(StringEncryptionTransformer::cacheCount(), 0u);
}

TEST_F(StringEncryptionTransformerTest, TheCacheHoldsAtMost250Entries) {
    std::vector<Bytes> blobs;
    for (int i = 0; i < 260; ++i) {
        auto blob = transformer.transformedValue(Value("value " + std::to_string(i)));
        ASSERT_TRUE(blob);
        blobs.push_back(*blob);
        // The count grows by one per value and then stops: i = 0 gives 1, i = 249 gives 250, and i
        // = 250 gives min(251, 250) = 250.
        EXPECT_EQ(StringEncryptionTransformer::cacheCount(), std::min<std::size_t>(i + 1, 250));
    }
    // Every value still reads correctly, from the cache or by decrypting (which evicts one).
    for (int i = 0; i < 260; ++i) EXPECT_EQ(read(blobs[i]), "value " + std::to_string(i));
    // Ten of the 260 values cannot be in the cache at a time, so this loop had to decrypt some of
    // them, and the limit held for entries added by reads too.
    EXPECT_EQ(StringEncryptionTransformer::cacheCount(), 250u);
}

TEST_F(StringEncryptionTransformerTest, ValuesThatAreNotTextAreRefusedWithoutShowingThem) {
    const struct {
        Value value;
        const char* printed;
    } cases[] = {
        {Value(), "nil"},
        {Value(4711), "Optional(<Integer>)"},
        {Value(true), "Optional(<Boolean>)"},
        {Value(2.5), "Optional(<Double>)"},
        {Value(Bytes{1, 2, 3}), "Optional(<Data: 3 bytes>)"},
        {Value::object(std::string("hidden")), "Optional(<Object>)"},
    };
    // The printed form shows the type and, for bytes, their number: three bytes give "<Data: 3
    // bytes>". The value itself must not reach the log, since it may be private.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.printed);
        logs->clear();
        EXPECT_FALSE(transformer.transformedValue(c.value));
        auto lines = logs->lines(LogLevel::INFO, "encryption string error - value is not a string. value: ");
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0], std::string("encryption string error - value is not a string. value: ") + c.printed);
    }
    EXPECT_FALSE(logs->mentions("4711"));
    EXPECT_EQ(StringEncryptionTransformer::cacheCount(), 0u);
}

TEST_F(StringEncryptionTransformerTest, NoPasswordMeansNothingIsStored) {
    // Nothing has been written yet in this test, and an ofstream does not create missing folders,
    // so the folder is made first.
    std::filesystem::create_directories(keychainFolder());
    std::ofstream(keychainFile(), std::ios::binary | std::ios::trunc) << "damaged";
    // With the keychain unreadable there is no password to encrypt with. The write then gives no
    // value rather than falling back to plain text.
    EXPECT_FALSE(transformer.transformedValue(Value("text")));
    EXPECT_FALSE(transformer.reverseTransformedValue(Bytes{1, 2, 3}));
    EXPECT_EQ(StringEncryptionTransformer::cacheCount(), 0u);
}

}  // namespace
}  // namespace orvanta

/*
 * Takes objects through ObjectEncryptionTransformer in both directions: an archivable object is
 * archived and encrypted to a blob, and the blob is decrypted and decoded to a new object.
 * Decoding depends on the shared KeyedArchiverRegistry, so the fixture registers a small test
 * class before each test and removes it afterwards. The remaining tests cover the ways to get no
 * value: another password, values that are not archivable objects, classes that are not
 * registered, and decrypted bytes that are no archive.
 */
#include "persistence/security/ObjectEncryptionTransformer.h"

#include "SecurityTestFixture.h"
#include "foundation/constants/QVKeychainKey.h"
#include "persistence/security/KeychainHandler.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/KeyedArchiverCoding.h"
#include "platform/foundation/KeyedArchiverDecoder.h"
#include "platform/foundation/KeyedArchiverEncoder.h"
#include "platform/foundation/KeyedArchiverRegistry.h"
#include "platform/security/Crypto.h"

#include <algorithm>

namespace orvanta {
namespace {

using platform::foundation::ArchiveValue;
using platform::foundation::KeyedArchiver;
using platform::foundation::KeyedArchiverCoding;
using platform::foundation::KeyedArchiverDecoder;
using platform::foundation::KeyedArchiverEncoder;
using platform::foundation::KeyedArchiverRegistry;
using platform::store::Bytes;
using platform::store::Value;

// Smallest archivable class with both a plain field and a list. The tag returned by
// archiveClassTag has to equal the one used in registerClass, since the archive names the class by
// it and decoding finds the class through it.
struct Card : KeyedArchiverCoding {
    std::string id;
    std::vector<std::string> lines;
    std::string archiveClassTag() const override { return "TestCard"; }
    void encode(KeyedArchiverEncoder& coder) const override {
        coder.encodeString("id", id);
        auto list = ArchiveValue::array();
        for (const auto& line : lines) list.append(ArchiveValue::string(line));
        coder.encodeValue("lines", list);
    }
    // Tolerates incomplete archives: a missing id becomes "", a missing list leaves lines empty,
    // and list elements that are not strings are skipped. Decoding a Card therefore never fails on
    // its fields.
    static std::shared_ptr<Card> decode(KeyedArchiverDecoder& coder) {
        auto card = std::make_shared<Card>();
        card->id = coder.decodeString("id").value_or("");
        if (const auto* list = coder.decodeValue("lines")) {
            for (const auto& line : list->elements())
                if (const auto* text = line.asString()) card->lines.push_back(*text);
        }
        return card;
    }
};

// Archivable by its interface but never registered, so a refusal can only come from the allow-list
// and not from the type of the value.
struct Unregistered : KeyedArchiverCoding {
    std::string archiveClassTag() const override { return "NotOnTheList"; }
    void encode(KeyedArchiverEncoder&) const override {}
};

class ObjectEncryptionTransformerTest : public testing::SecurityTest {
protected:
    void SetUp() override {
        SecurityTest::SetUp();
        KeyedArchiverRegistry::shared().registerClass<Card>("TestCard");
    }
    // The registry is shared by the whole process, so the registration is undone here or it would
    // reach later tests. The base class goes last, mirroring SetUp.
    void TearDown() override {
        KeyedArchiverRegistry::shared().unregisterClass("TestCard");
        SecurityTest::TearDown();
    }

    // Builds the value as a pointer to the base class on purpose. The tests take it out again with
    // std::any_cast, which matches the exact type only: a held shared_ptr<Card> would not be found
    // as a shared_ptr<KeyedArchiverCoding>.
    static Value cardValue() {
        auto card = std::make_shared<Card>();
        card->id = "card-1";
        card->lines = {"Title", "secret line"};
        return Value::object(std::shared_ptr<KeyedArchiverCoding>(card));
    }

    ObjectEncryptionTransformer transformer;
};

TEST_F(ObjectEncryptionTransformerTest, AnObjectComesBackWithTheSameContent) {
    auto blob = transformer.transformedValue(cardValue());
    ASSERT_TRUE(blob);
    const std::string secret = "secret line";
    // std::search returns the end of the range when nothing matches, so equality with end() means
    // that the plain text does not occur in the blob.
    EXPECT_EQ(std::search(blob->begin(), blob->end(), secret.begin(), secret.end()), blob->end());

    auto value = transformer.reverseTransformedValue(*blob);
    ASSERT_TRUE(value);
    ASSERT_EQ(value->kind(), Value::Kind::Object);
    // Two casts are needed: any_cast recovers the base pointer exactly as it was stored, then the
    // dynamic cast checks that decoding chose the class Card.
    auto object = std::any_cast<std::shared_ptr<KeyedArchiverCoding>>(*value->object());
    auto card = std::dynamic_pointer_cast<Card>(object);
    ASSERT_TRUE(card);
    EXPECT_EQ(card->id, "card-1");
    EXPECT_EQ(card->lines, (std::vector<std::string>{"Title", "secret line"}));

    // Each read decodes anew: a second read gives another object with the same content.
    auto again = transformer.reverseTransformedValue(*blob);
    ASSERT_TRUE(again);
    auto second = std::any_cast<std::shared_ptr<KeyedArchiverCoding>>(*again->object());
    // Compares the pointers, so this asks for a separate object. The line after it compares the
    // content through the archived bytes, as the coding interface offers no equality.
    EXPECT_NE(second, object);
    EXPECT_EQ(KeyedArchiver::archivedData(*second).value, KeyedArchiver::archivedData(*object).value);

    // A pointer to a const object is accepted too.
    auto constant = Value::object(std::shared_ptr<const KeyedArchiverCoding>(std::make_shared<Card>()));
    EXPECT_TRUE(transformer.transformedValue(constant));
    EXPECT_EQ(ObjectEncryptionTransformer::transformedValueClass(), Value::Kind::Object);
    EXPECT_TRUE(ObjectEncryptionTransformer::allowsReverseTransformation());
}

TEST_F(ObjectEncryptionTransformerTest, BytesOfAnotherPasswordReadAsNothingWithOneLogLine) {
    auto blob = transformer.transformedValue(cardValue());
    ASSERT_TRUE(blob);
    ASSERT_TRUE(KeychainHandler::setString("another password", QVKeychainKey::ENCRYPTION));
    // Without this the manager could go on using the password it holds in memory, and the blob
    // would still decrypt. The keychain entry is replaced first, so that the next use finds the
    // new password.
    EncryptionManager::instance().clearManager();
    logs->clear();
    EXPECT_FALSE(transformer.reverseTransformedValue(*blob));
    EXPECT_EQ(logs->lines(LogLevel::INFO, "decryption object error: ").size(), 1u);
}

// Covers no value, a string, an object of a type that cannot be archived, and a null pointer of
// the right type. The log line may name only the kind of the value, never its content, because
// that content is what should have been encrypted.
TEST_F(ObjectEncryptionTransformerTest, ValuesThatAreNotArchivableObjectsAreRefused) {
    const struct {
        Value value;
        const char* printed;
    } cases[] = {
        {Value(), "nil"},
        {Value("secret line"), "Optional(<String>)"},
        {Value::object(std::string("secret line")), "Optional(<Object>)"},
        {Value::object(std::shared_ptr<KeyedArchiverCoding>()), "Optional(<Object>)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.printed);
        // Cleared for each case, so that exactly one line per refused value is expected below.
        logs->clear();
        EXPECT_FALSE(transformer.transformedValue(c.value));
        auto lines = logs->lines(LogLevel::INFO, "encryption object error - value is not an NSObject. value: ");
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0], std::string("encryption object error - value is not an NSObject. value: ") + c.printed);
    }
    EXPECT_FALSE(logs->mentions("secret line"));

    // An object whose class is not on the allow-list is not written either.
    EXPECT_FALSE(transformer.transformedValue(Value::object(std::shared_ptr<KeyedArchiverCoding>(
        std::make_shared<Unregistered>()))));
}

TEST_F(ObjectEncryptionTransformerTest, DecryptedBytesMakeOnlyRegisteredClasses) {
    // A well-encrypted archive that names a class nobody registered.
    auto foreign = ArchiveValue::object("NotOnTheList");
    foreign.set("payload", ArchiveValue::string("x"));
    auto archive = KeyedArchiver::encodeValue(foreign);
    ASSERT_TRUE(archive.ok());
    // Encrypts with the same manager that the transformer uses, so decryption succeeds and the
    // refusal has to come from decoding the archive.
    auto blob = EncryptionManager::instance().encryptData(archive.value);
    ASSERT_TRUE(blob);
    EXPECT_FALSE(transformer.reverseTransformedValue(*blob));

    // Encrypted bytes that are no archive at all.
    auto junk = EncryptionManager::instance().encryptString("just text");
    ASSERT_TRUE(junk);
    EXPECT_FALSE(transformer.reverseTransformedValue(*junk));

    // The class leaves the allow-list: its stored values no longer make objects.
    auto stored = transformer.transformedValue(cardValue());
    ASSERT_TRUE(stored);
    // The blob was written while the class was still registered, so the write above succeeds and
    // only the read is affected. TearDown unregisters the tag a second time.
    KeyedArchiverRegistry::shared().unregisterClass("TestCard");
    EXPECT_FALSE(transformer.reverseTransformedValue(*stored));
}

}  // namespace
}  // namespace orvanta

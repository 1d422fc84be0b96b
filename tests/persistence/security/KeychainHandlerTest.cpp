/*
 * Runs the static calls of KeychainHandler against a keychain file in the fixture's private
 * folder. The tests write through the handler and read back through it; two of them also open a
 * second Keychain on the same folder, to see which service the items belong to. The last test
 * overwrites the file with junk, which separates an item that is missing (NotFound) from a
 * keychain that cannot be read (Failed).
 */
#include "persistence/security/KeychainHandler.h"

#include "SecurityTestFixture.h"

#include <fstream>

namespace orvanta {
namespace {

using platform::security::Keychain;
using platform::security::KeychainStatus;
using Bytes = KeychainHandler::Bytes;
using testing::bytesOf;

class KeychainHandlerTest : public testing::SecurityTest {};

TEST_F(KeychainHandlerTest, StoresBytesAndTextUnderTheLibrarysService) {
    EXPECT_FALSE(KeychainHandler::dataForKey("never written"));
    EXPECT_FALSE(KeychainHandler::stringForKey("never written"));

    EXPECT_TRUE(KeychainHandler::setData(bytesOf("first"), "key"));
    // A second write to the same key replaces the first value and still reports success.
    EXPECT_TRUE(KeychainHandler::setData(bytesOf("second"), "key"));
    EXPECT_EQ(KeychainHandler::dataForKey("key"), bytesOf("second"));

    EXPECT_TRUE(KeychainHandler::setString("grüße", "text"));
    EXPECT_EQ(KeychainHandler::stringForKey("text"), "grüße");
    EXPECT_TRUE(KeychainHandler::setString("", "empty"));
    // An empty text is a stored value: it reads back as "", whereas a key never written gives no
    // value at all.
    EXPECT_EQ(KeychainHandler::stringForKey("empty"), "");

    // The items are the service's, found by the key's bytes.
    Keychain direct(keychainFolder());
    EXPECT_EQ(direct.read(KeychainHandler::Constants::SERVICE, "key").data, bytesOf("second"));
    EXPECT_EQ(direct.read("another service", "key").status, KeychainStatus::NotFound);
    EXPECT_FALSE(KeychainHandler::dataForKey("Key"));
}

TEST_F(KeychainHandlerTest, TextThatIsNotUtf8) {
    // Bytes that are not UTF-8 exist as an item but read as no text.
    ASSERT_TRUE(KeychainHandler::setData(Bytes{0xff, 0xfe, 0x41}, "binary"));
    EXPECT_TRUE(KeychainHandler::dataForKey("binary"));
    EXPECT_FALSE(KeychainHandler::stringForKey("binary"));
    auto read = KeychainHandler::readString("binary");
    EXPECT_EQ(read.status, KeychainStatus::Success);
    // Success without a value is the third outcome of readString: the item is there, but its bytes
    // are not text.
    EXPECT_FALSE(read.value);

    // Text that cannot be encoded is refused without touching the keychain.
    EXPECT_FALSE(KeychainHandler::setString(std::string("\xc3\x28", 2), "broken"));
    // NotFound rather than Success shows that the refused write left no item behind. The byte c3
    // opens a two-byte sequence and 28 cannot continue it.
    EXPECT_EQ(KeychainHandler::readString("broken").status, KeychainStatus::NotFound);
}

TEST_F(KeychainHandlerTest, RemoveAllObjectsDeletesEveryKeyOfTheServiceOnly) {
    EXPECT_TRUE(KeychainHandler::removeAllObjects());  // nothing there: still true
    ASSERT_TRUE(KeychainHandler::setString("a", "one"));
    ASSERT_TRUE(KeychainHandler::setString("b", "two"));
    Keychain direct(keychainFolder());
    ASSERT_EQ(direct.set("another service", "one", bytesOf("kept")), KeychainStatus::Success);

    // Drops what the first removeAllObjects logged, so that the count of 1 below belongs to the
    // second call.
    logs->clear();
    EXPECT_TRUE(KeychainHandler::removeAllObjects());
    EXPECT_EQ(logs->lines(LogLevel::TRACE, "removeAllObjects called").size(), 1u);
    EXPECT_FALSE(KeychainHandler::stringForKey("one"));
    EXPECT_FALSE(KeychainHandler::stringForKey("two"));
    EXPECT_EQ(direct.read("another service", "one").data, bytesOf("kept"));
}

TEST_F(KeychainHandlerTest, AFailedReadIsToldApartFromAMissingItem) {
    ASSERT_TRUE(KeychainHandler::setString("value", "key"));
    std::ofstream(keychainFile(), std::ios::binary | std::ios::trunc) << "damaged";

    EXPECT_FALSE(KeychainHandler::dataForKey("key"));
    EXPECT_FALSE(KeychainHandler::stringForKey("key"));
    EXPECT_EQ(KeychainHandler::readString("key").status, KeychainStatus::Failed);
    // This key was never written, yet the answer is Failed: with the file unreadable, nobody can
    // say that the item is missing.
    EXPECT_EQ(KeychainHandler::readString("other").status, KeychainStatus::Failed);
    EXPECT_FALSE(KeychainHandler::setString("new", "key"));

    // The reset's wipe still succeeds, and leaves a usable, empty keychain.
    EXPECT_TRUE(KeychainHandler::removeAllObjects());
    EXPECT_EQ(KeychainHandler::readString("key").status, KeychainStatus::NotFound);
    EXPECT_TRUE(KeychainHandler::setString("new", "key"));
    EXPECT_EQ(KeychainHandler::stringForKey("key"), "new");
}

}  // namespace
}  // namespace orvanta

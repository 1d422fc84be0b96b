#include "persistence/security/EncryptionManager.h"

#include "SecurityTestFixture.h"
#include "foundation/constants/QVKeychainKey.h"
#include "persistence/security/KeychainHandler.h"
#include "platform/foundation/UUID.h"
#include "platform/security/Crypto.h"

#include <barrier>
#include <fstream>
#include <thread>

namespace orvanta {
namespace {

namespace fs = std::filesystem;
using platform::security::KeychainStatus;
using Bytes = EncryptionManager::Bytes;
using testing::bytesOf;

class EncryptionManagerTest : public testing::SecurityTest {
protected:
    EncryptionManager& manager = EncryptionManager::instance();

    // A folder where the keychain file would be written: the next write fails, reads still
    // find no item.
    void blockKeychainWrites() {
        fs::create_directories(keychainFolder() / platform::security::Keychain::TemporaryFileName / "blocker");
    }
    void unblockKeychainWrites() { fs::remove_all(keychainFolder() / platform::security::Keychain::TemporaryFileName); }
    void damageKeychainFile() { std::ofstream(keychainFile(), std::ios::binary | std::ios::trunc) << "damaged"; }
};

TEST_F(EncryptionManagerTest, MakesAndSavesAPasswordWhenTheKeychainHasNone) {
    auto key = manager.getEncryptionKey();
    ASSERT_TRUE(key);
    EXPECT_EQ(key->size(), 36u);
    auto parsed = platform::foundation::UUID::parse(*key);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->uuidString(), *key);  // upper-case form
    EXPECT_EQ(KeychainHandler::stringForKey(QVKeychainKey::ENCRYPTION), key);

    // Held in memory: the second use does not touch the keychain.
    fs::remove_all(keychainFolder());
    EXPECT_EQ(manager.getEncryptionKey(), key);
    EXPECT_FALSE(fs::exists(keychainFolder()));
    EXPECT_FALSE(logs->mentions(*key));
}

TEST_F(EncryptionManagerTest, UsesThePasswordTheKeychainHolds) {
    ASSERT_TRUE(KeychainHandler::setString("stored password", QVKeychainKey::ENCRYPTION));
    EXPECT_EQ(manager.getEncryptionKey(), "stored password");
    auto blob = manager.encryptString("hello");
    ASSERT_TRUE(blob);
    auto plain = platform::security::Crypto::decrypt(*blob, "stored password");
    ASSERT_TRUE(plain.ok());
    EXPECT_EQ(plain.value, bytesOf("hello"));

    // After clearManager the keychain is read again.
    ASSERT_TRUE(KeychainHandler::setString("rotated", QVKeychainKey::ENCRYPTION));
    EXPECT_EQ(manager.getEncryptionKey(), "stored password");
    manager.clearManager();
    EXPECT_EQ(manager.getEncryptionKey(), "rotated");
}

TEST_F(EncryptionManagerTest, ReplacesAnItemThatIsNotText) {
    ASSERT_TRUE(KeychainHandler::setData(Bytes{0xff, 0x00, 0xfe}, QVKeychainKey::ENCRYPTION));
    auto key = manager.getEncryptionKey();
    ASSERT_TRUE(key);
    EXPECT_EQ(key->size(), 36u);
    EXPECT_EQ(KeychainHandler::stringForKey(QVKeychainKey::ENCRYPTION), key);
}

TEST_F(EncryptionManagerTest, AKeychainReadErrorNeverMakesANewPassword) {
    ASSERT_TRUE(KeychainHandler::setString("the real password", QVKeychainKey::ENCRYPTION));
    const auto sealed = platform::security::Crypto::encrypt(bytesOf("stored value"), "the real password", *platform::security::Crypto::makeSalt());
    ASSERT_TRUE(sealed.ok());
    damageKeychainFile();

    EXPECT_FALSE(manager.getEncryptionKey());
    EXPECT_FALSE(manager.encryptString("x"));
    EXPECT_FALSE(manager.decryptData(sealed.value));
    EXPECT_GE(logs->lines(LogLevel::ERROR, "Failed to read encryption key from keychain!").size(), 1u);
    // The damaged file was left as it was: no new password was written over it.
    std::ifstream in(keychainFile(), std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "damaged");

    // Once the keychain reads again, the old password (and the stored values) come back.
    fs::remove(keychainFile());
    ASSERT_TRUE(KeychainHandler::setString("the real password", QVKeychainKey::ENCRYPTION));
    EXPECT_EQ(manager.getEncryptionKey(), "the real password");
    EXPECT_EQ(manager.decryptData(sealed.value), bytesOf("stored value"));
}

TEST_F(EncryptionManagerTest, ANewPasswordThatCannotBeSavedIsNotUsed) {
    fs::create_directories(keychainFolder());
    blockKeychainWrites();

    EXPECT_FALSE(manager.getEncryptionKey());
    EXPECT_FALSE(manager.encryptString("value"));
    EXPECT_EQ(logs->lines(LogLevel::ERROR, "Failed to save encryption key in keychain!").size(), 2u);
    EXPECT_EQ(KeychainHandler::readString(QVKeychainKey::ENCRYPTION).status, KeychainStatus::NotFound);

    // Nothing was kept in memory: once the keychain takes writes, a password is made and saved.
    unblockKeychainWrites();
    auto key = manager.getEncryptionKey();
    ASSERT_TRUE(key);
    EXPECT_EQ(KeychainHandler::stringForKey(QVKeychainKey::ENCRYPTION), key);
}

TEST_F(EncryptionManagerTest, CallersArrivingTogetherShareOnePassword) {
    constexpr int kThreads = 8;
    std::barrier start(kThreads);
    std::vector<std::optional<std::string>> keys(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] {
            start.arrive_and_wait();
            keys[i] = manager.getEncryptionKey();
        });
    }
    for (auto& thread : threads) thread.join();
    ASSERT_TRUE(keys[0]);
    for (const auto& key : keys) EXPECT_EQ(key, keys[0]);
    EXPECT_EQ(KeychainHandler::stringForKey(QVKeychainKey::ENCRYPTION), keys[0]);
}

TEST_F(EncryptionManagerTest, DecryptionFailuresAreLoggedAndGiveNothing) {
    auto blob = manager.encryptString("private message text");
    ASSERT_TRUE(blob);
    EXPECT_EQ(manager.decryptData(*blob), bytesOf("private message text"));

    const auto foreign = platform::security::Crypto::encrypt(bytesOf("other"), "another password", *platform::security::Crypto::makeSalt());
    ASSERT_TRUE(foreign.ok());
    Bytes tampered = *blob;
    tampered.back() ^= 0x01;
    const Bytes cases[] = {foreign.value, tampered, Bytes{}, bytesOf("plain bytes, never encrypted")};
    for (const auto& bytes : cases) {
        logs->clear();
        EXPECT_FALSE(manager.decryptData(bytes));
        EXPECT_EQ(logs->lines(LogLevel::INFO, "decryption object error: ").size(), 1u);
    }
    EXPECT_FALSE(logs->mentions("private message text"));
    EXPECT_FALSE(logs->mentions(*manager.getEncryptionKey()));
}

// A value written before stored-text keys were derived once per store: version byte 1, an
// Argon2id key of this password and salt 10..1f.
constexpr const char* kOldPassword = "0F6A1E53-8C2B-4D7E-9A41-5B3C2D1E0F99";
constexpr const char* kOldBlobHex =
    "01101112131415161718191a1b1c1d1e1fa0a1a2a3a4a5a6a7a8a9aaabacadaeafb0b1b2b3b4b5b6b7a726f0b2ad630de48317519f"
    "5de61191186ed7a0b7065587424502afe43e0d31ae2de462671851b3a95efaac0a";

Bytes fromHex(std::string_view hex) {
    Bytes out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<std::uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    return out;
}

Bytes saltOf(const Bytes& blob) { return Bytes(blob.begin() + 1, blob.begin() + 17); }

TEST_F(EncryptionManagerTest, EveryRunWritesUnderOneStoreKeyThatCostsNoPasswordHash) {
    using platform::security::Crypto;
    // Each run starts with nothing in memory, as a new process does.
    auto newRun = [&] {
        manager.clearManager();
        Crypto::clearKeyCache();
    };
    std::vector<Bytes> blobs;
    for (int run = 0; run < 12; ++run) {
        newRun();
        auto blob = manager.encryptString("value of run " + std::to_string(run));
        ASSERT_TRUE(blob);
        blobs.push_back(*blob);
    }
    for (const auto& blob : blobs) {
        EXPECT_EQ(blob[0], 2);
        EXPECT_EQ(saltOf(blob), saltOf(blobs.front()));  // one salt for the store, kept across runs
    }

    newRun();
    const auto derivations = Crypto::keyDerivationCount();
    for (std::size_t run = 0; run < blobs.size(); ++run)
        EXPECT_EQ(manager.decryptData(blobs[run]), bytesOf("value of run " + std::to_string(run)));
    EXPECT_EQ(Crypto::keyDerivationCount(), derivations);

    // The salt is no secret, but it goes when the library's keychain items go, with the password.
    ASSERT_TRUE(KeychainHandler::removeAllObjects());
    newRun();
    auto afterReset = manager.encryptString("after reset");
    ASSERT_TRUE(afterReset);
    EXPECT_NE(saltOf(*afterReset), saltOf(blobs.front()));
}

TEST_F(EncryptionManagerTest, ValuesOfTheFirstVersionStillRead) {
    ASSERT_TRUE(KeychainHandler::setString(kOldPassword, QVKeychainKey::ENCRYPTION));
    EXPECT_EQ(manager.decryptData(fromHex(kOldBlobHex)), bytesOf("written by an earlier version"));
    // New values of that store are written in the current version beside the old ones.
    auto blob = manager.encryptString("new");
    ASSERT_TRUE(blob);
    EXPECT_EQ((*blob)[0], platform::security::Crypto::CurrentVersion);
    EXPECT_EQ(manager.decryptData(*blob), bytesOf("new"));
}

}  // namespace
}  // namespace orvanta

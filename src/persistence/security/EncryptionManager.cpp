#include "persistence/security/EncryptionManager.h"

#include "foundation/constants/QVKeychainKey.h"
#include "foundation/logging/LogsManager.h"
#include "persistence/security/KeychainHandler.h"
#include "platform/foundation/UUID.h"

#include <algorithm>

namespace orvanta {

using platform::security::Crypto;
using platform::security::KeychainStatus;

EncryptionManager& EncryptionManager::instance() {
    // Never destroyed: objects that go at exit may still use it.
    static EncryptionManager& manager = *new EncryptionManager();
    return manager;
}

std::shared_ptr<const EncryptionManager::StoreSecret> EncryptionManager::secret() {
    // Held while loading, so that only one caller ever reads or makes the password.
    std::lock_guard lock(mutex_);
    if (savedEncryptionKey_) return savedEncryptionKey_;

    auto stored = KeychainHandler::readString(QVKeychainKey::ENCRYPTION);
    if (stored.status == KeychainStatus::Failed) {
        QVLOG_ERROR("Failed to read encryption key from keychain!");
        return nullptr;
    }
    std::string password;
    if (stored.value) {
        password = std::move(*stored.value);
    } else {
        // No item, or one whose bytes are not text (no value could ever have been encrypted with it).
        password = platform::foundation::UUID().uuidString();
        if (!KeychainHandler::setString(password, QVKeychainKey::ENCRYPTION) &&
            !KeychainHandler::setString(password, QVKeychainKey::ENCRYPTION)) {
            // Values written with a password the keychain does not keep would be lost at the next start.
            QVLOG_ERROR("Failed to save encryption key in keychain!");
            return nullptr;
        }
    }
    savedEncryptionKey_ = std::make_shared<const StoreSecret>(StoreSecret{std::move(password), storeSalt()});
    return savedEncryptionKey_;
}

Crypto::Salt EncryptionManager::storeSalt() {
    if (auto stored = KeychainHandler::dataForKey(QVKeychainKey::ENCRYPTION_SALT);
        stored && stored->size() == Crypto::SaltBytes) {
        Crypto::Salt salt{};
        std::copy(stored->begin(), stored->end(), salt.begin());
        return salt;
    }
    // Without the library nothing is encrypted anyway; encrypt reports it.
    const Crypto::Salt salt = Crypto::makeSalt().value_or(Crypto::Salt{});
    // Unsaved, the salt still serves this run: each blob carries its own.
    if (!KeychainHandler::setData(salt, QVKeychainKey::ENCRYPTION_SALT))
        QVLOG_WARNING("Failed to save encryption salt in keychain");
    return salt;
}

std::optional<std::string> EncryptionManager::getEncryptionKey() {
    auto key = secret();
    if (!key) return std::nullopt;
    return key->password;
}

std::optional<EncryptionManager::Bytes> EncryptionManager::encryptData(std::span<const std::uint8_t> data) {
    auto key = secret();
    if (!key) return std::nullopt;
    auto result = Crypto::encrypt(data, key->password, key->salt);
    if (!result.ok()) {
        QVLOG_ERROR("encryption object error: " + result.error->localizedDescription());
        return std::nullopt;
    }
    return std::move(result.value);
}

std::optional<EncryptionManager::Bytes> EncryptionManager::encryptString(std::string_view text) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    return encryptData(std::span<const std::uint8_t>(bytes, text.size()));
}

std::optional<EncryptionManager::Bytes> EncryptionManager::decryptData(std::span<const std::uint8_t> data) {
    auto key = secret();
    if (!key) return std::nullopt;
    auto result = Crypto::decrypt(data, key->password);
    if (!result.ok()) {
        QVLOG_INFO("decryption object error: " + result.error->localizedDescription());
        return std::nullopt;
    }
    return std::move(result.value);
}

bool EncryptionManager::encryptInPlace(std::span<std::uint8_t> buffer) {
    auto key = secret();
    if (!key) return false;
    if (auto error = Crypto::encryptInPlace(buffer, key->password, key->salt)) {
        QVLOG_ERROR("encryption object error: " + error->localizedDescription());
        return false;
    }
    return true;
}

std::optional<std::span<std::uint8_t>> EncryptionManager::decryptInPlace(std::span<std::uint8_t> blob) {
    auto key = secret();
    if (!key) return std::nullopt;
    auto result = Crypto::decryptInPlace(blob, key->password);
    if (!result.ok()) {
        QVLOG_INFO("decryption object error: " + result.error->localizedDescription());
        return std::nullopt;
    }
    return result.value;
}

namespace {
constexpr std::string_view kPasswordCheck = "The store's password";
}

std::optional<EncryptionManager::Bytes> EncryptionManager::passwordCheck() { return encryptString(kPasswordCheck); }

bool EncryptionManager::opens(std::span<const std::uint8_t> check, std::string_view password) {
    const auto opened = Crypto::decrypt(check, password);
    return opened.ok() &&
           std::string_view(reinterpret_cast<const char*>(opened.value.data()), opened.value.size()) == kPasswordCheck;
}

void EncryptionManager::clearManager() {
    std::lock_guard lock(mutex_);
    savedEncryptionKey_.reset();
}

bool EncryptionManager::clearKeychain(std::string* problem) {
    // Under the lock that loading takes: no caller gets the old password after the wipe.
    std::lock_guard lock(mutex_);
    if (!KeychainHandler::removeAllObjects(problem)) return false;
    savedEncryptionKey_.reset();
    return true;
}

}  // namespace orvanta

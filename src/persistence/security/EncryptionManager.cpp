#include "persistence/security/EncryptionManager.h"

#include "foundation/constants/QVKeychainKey.h"
#include "foundation/logging/LogsManager.h"
#include "persistence/security/KeychainHandler.h"
#include "platform/foundation/UUID.h"
#include "platform/security/Crypto.h"

namespace orvanta {

using platform::security::Crypto;
using platform::security::KeychainStatus;

EncryptionManager& EncryptionManager::instance() {
    static EncryptionManager manager;
    return manager;
}

std::shared_ptr<const std::string> EncryptionManager::password() {
    // Held while loading, so that only one caller ever reads or makes the password.
    std::lock_guard lock(mutex_);
    if (savedEncryptionKey_) return savedEncryptionKey_;

    auto stored = KeychainHandler::readString(QVKeychainKey::ENCRYPTION);
    if (stored.status == KeychainStatus::Failed) {
        QVLOG_ERROR("Failed to read encryption key from keychain!");
        return nullptr;
    }
    if (stored.value) {
        savedEncryptionKey_ = std::make_shared<const std::string>(std::move(*stored.value));
        return savedEncryptionKey_;
    }

    // No item, or one whose bytes are not text (no value could ever have been encrypted with it).
    auto created = std::make_shared<const std::string>(platform::foundation::UUID().uuidString());
    if (!KeychainHandler::setString(*created, QVKeychainKey::ENCRYPTION) &&
        !KeychainHandler::setString(*created, QVKeychainKey::ENCRYPTION)) {
        // Values written with a password the keychain does not keep would be lost at the next start.
        QVLOG_ERROR("Failed to save encryption key in keychain!");
        return nullptr;
    }
    savedEncryptionKey_ = std::move(created);
    return savedEncryptionKey_;
}

std::optional<std::string> EncryptionManager::getEncryptionKey() {
    auto key = password();
    if (!key) return std::nullopt;
    return *key;
}

std::optional<EncryptionManager::Bytes> EncryptionManager::encryptData(std::span<const std::uint8_t> data) {
    auto key = password();
    if (!key) return std::nullopt;
    auto result = Crypto::encrypt(data, *key);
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
    auto key = password();
    if (!key) return std::nullopt;
    auto result = Crypto::decrypt(data, *key);
    if (!result.ok()) {
        QVLOG_INFO("decryption object error: " + result.error->localizedDescription());
        return std::nullopt;
    }
    return std::move(result.value);
}

void EncryptionManager::clearManager() {
    std::lock_guard lock(mutex_);
    savedEncryptionKey_.reset();
}

}  // namespace orvanta

/*
 * Reads and writes byte and text items under one keychain service through the shared Keychain.
 * Text is stored as its bytes by way of setData and checked as UTF-8 both on writing and on
 * reading. The optional-returning reads fold a missing item and a failed read into nothing;
 * readString also returns the status, which EncryptionManager needs before it may make a new
 * password.
 */
#include "persistence/security/KeychainHandler.h"

#include "foundation/logging/LogsManager.h"
#include "platform/foundation/Utf8.h"

namespace orvanta {

using platform::security::Keychain;
using platform::security::KeychainStatus;

bool KeychainHandler::setData(std::span<const std::uint8_t> value, std::string_view key) {
    return Keychain::shared().set(Constants::SERVICE, key, value) == KeychainStatus::Success;
}

std::optional<KeychainHandler::Bytes> KeychainHandler::dataForKey(std::string_view key) {
    auto result = Keychain::shared().read(Constants::SERVICE, key);
    if (result.status != KeychainStatus::Success) return std::nullopt;
    return std::move(result.data);
}

bool KeychainHandler::setString(std::string_view value, std::string_view key) {
    if (!platform::foundation::isValidUtf8(value)) return false;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(value.data());
    return setData(std::span<const std::uint8_t>(bytes, value.size()), key);
}

std::optional<std::string> KeychainHandler::stringForKey(std::string_view key) { return readString(key).value; }

KeychainHandler::StringReadResult KeychainHandler::readString(std::string_view key) {
    auto result = Keychain::shared().read(Constants::SERVICE, key);
    if (result.status != KeychainStatus::Success) return {result.status, std::nullopt, std::move(result.problem)};
    std::string text(result.data.begin(), result.data.end());
    // Success without a value means the item exists but is not text: EncryptionManager::secret
    // then makes a new password, where on Failed it gives up.
    if (!platform::foundation::isValidUtf8(text)) return {KeychainStatus::Success, std::nullopt, {}};
    return {KeychainStatus::Success, std::move(text), {}};
}

bool KeychainHandler::removeAllObjects(std::string* problem) {
    QVLOG_TRACE("removeAllObjects called");
    return Keychain::shared().removeAll(Constants::SERVICE, problem) == KeychainStatus::Success;
}

}  // namespace orvanta

#pragma once

#include "platform/security/Crypto.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orvanta {

// Holder of the store password and the one place that encrypts and decrypts blobs with it.
//
// The password is a random UUID text kept in the keychain under QVKeychainKey::ENCRYPTION. It
// is made only when the keychain answers that there is no such item: a keychain that cannot
// be read never leads to a new password (that would make every stored value unreadable), and
// a new password that cannot be saved (after one retry) is not used. Either way there is no
// password, and start-up must fail. The password is never logged.
//
// Beside the password the keychain keeps the store's salt: every value is written under the one
// key of that password and salt, so no run adds a key to derive. Each blob also carries its
// salt, so a lost salt item costs nothing but a new salt, and values of earlier builds (whose
// version byte names another derivation) still read.
class EncryptionManager {
public:
    using Bytes = std::vector<std::uint8_t>;

    static EncryptionManager& instance();

    EncryptionManager(const EncryptionManager&) = delete;
    EncryptionManager& operator=(const EncryptionManager&) = delete;

    // The store password, loaded (or made and saved) on first use; callers that arrive
    // together all get the same one. Nothing when the keychain failed (logged at ERROR).
    std::optional<std::string> getEncryptionKey();

    // The blob encrypted with the store password; nothing without a password.
    std::optional<Bytes> encryptData(std::span<const std::uint8_t> data);
    // encryptData of the text's bytes.
    std::optional<Bytes> encryptString(std::string_view text);
    // The plain blob; nothing (logged at INFO) for a wrong password or a damaged blob.
    std::optional<Bytes> decryptData(std::span<const std::uint8_t> data);
    // The same for values too large to hold twice (Crypto's in-place forms): buffer holds
    // Crypto::HeaderBytes of room, the data and Crypto::TagBytes of room, and becomes the blob;
    // false without a password.
    bool encryptInPlace(std::span<std::uint8_t> buffer);
    // The value, written over the blob; nothing (logged at INFO) as decryptData.
    std::optional<std::span<std::uint8_t>> decryptInPlace(std::span<std::uint8_t> blob);

    // A value sealed with the store password, kept beside the store (in the settings) to tell
    // later whether a keychain's password is the one the store was written with; nothing
    // without a password.
    std::optional<Bytes> passwordCheck();
    // Whether check was sealed with password.
    static bool opens(std::span<const std::uint8_t> check, std::string_view password);

    // Forgets the password held in memory; the next use reads the keychain again.
    void clearManager();
    // Empties the library's keychain and forgets the password with it, in one step: from the
    // moment the keychain no longer keeps the password nothing is sealed with it (that value
    // would read at no later start). False, and the password kept, when the keychain could not
    // be emptied; problem (when given) then says why.
    bool clearKeychain(std::string* problem = nullptr);

private:
    EncryptionManager() = default;

    struct StoreSecret {
        std::string password;
        platform::security::Crypto::Salt salt{};
    };

    std::shared_ptr<const StoreSecret> secret();
    // The salt kept beside the password, made and saved when there is none.
    static platform::security::Crypto::Salt storeSalt();

    std::mutex mutex_;
    std::shared_ptr<const StoreSecret> savedEncryptionKey_;
};

}  // namespace orvanta

#pragma once

namespace orvanta {

namespace QVKeychainKey {

// The name of the keychain item that holds the store's encryption password: a key name,
// not a secret.
inline constexpr const char* ENCRYPTION = "XY_LXPJLQIHKM_HZU";
// The item beside it with the salt of the store's key (no secret; it goes and comes with the password).
inline constexpr const char* ENCRYPTION_SALT = "XY_LXPJLQIHKM_HZU_SALT";

}  // namespace QVKeychainKey

}  // namespace orvanta

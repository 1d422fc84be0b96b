#pragma once

namespace orvanta {

namespace QVKeychainKey {

// The name of the keychain item that holds the store's encryption password: a key name,
// not a secret.
inline constexpr const char* ENCRYPTION = "XY_LXPJLQIHKM_HZU";

}  // namespace QVKeychainKey

}  // namespace orvanta

#pragma once

#include "platform/security/Crypto.h"

#include <sodium.h>

#include <algorithm>
#include <array>
#include <span>
#include <string_view>

namespace orvanta::testing {

// A stored value as builds before the per-store key wrote it: version 1, an Argon2id key
// (t = 2, m = 19 MiB) of the password and salt. Header-only: the tests and the benchmarks read
// such values back. Empty when the cryptographic library cannot run.
inline platform::security::Crypto::Bytes firstVersionBlob(std::span<const std::uint8_t> data,
                                                          std::string_view password,
                                                          const platform::security::Crypto::Salt& salt) {
    using platform::security::Crypto;
    std::array<std::uint8_t, Crypto::KeyBytes> key{};
    if (sodium_init() < 0 || crypto_pwhash(key.data(), key.size(), password.data(), password.size(), salt.data(), 2,
                                           19u << 20, crypto_pwhash_ALG_ARGON2ID13) != 0)
        return {};
    Crypto::Bytes blob(Crypto::HeaderBytes + data.size() + Crypto::TagBytes);
    blob[0] = Crypto::PasswordHashVersion;
    std::copy(salt.begin(), salt.end(), blob.begin() + 1);
    std::uint8_t* nonce = blob.data() + 1 + Crypto::SaltBytes;
    randombytes_buf(nonce, Crypto::NonceBytes);
    crypto_aead_xchacha20poly1305_ietf_encrypt(blob.data() + Crypto::HeaderBytes, nullptr, data.data(), data.size(),
                                               blob.data(), 1 + Crypto::SaltBytes, nullptr, nonce, key.data());
    sodium_memzero(key.data(), key.size());
    return blob;
}

}  // namespace orvanta::testing

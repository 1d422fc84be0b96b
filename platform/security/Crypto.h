#pragma once

#include "platform/foundation/Error.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace platform::security {

// Password-based authenticated encryption of byte blobs.
//
// A blob is: version byte, salt, nonce, then the XChaCha20-Poly1305 ciphertext with its tag;
// the version byte and the salt are authenticated too. The key comes from the password and the
// salt through Argon2id with interactive parameters; it is derived once per (password, salt) and
// kept in a small bounded cache, so after the first use a value costs microseconds. New blobs
// of this process share one random salt (and so one derivation) and each carries its own salt.
// A wrong password, a changed byte or a cut blob gives an Error, never garbage.
class Crypto {
public:
    using Bytes = std::vector<std::uint8_t>;

    struct Result {
        Bytes value;
        std::optional<foundation::Error> error;
        bool ok() const { return !error.has_value(); }
    };

    static constexpr const char* ErrorDomain = "platform.security.Crypto";
    enum class ErrorCode : long {
        MalformedBlob = 1,         // too short to hold a header and a tag
        UnsupportedVersion = 2,    // a version byte this build cannot read
        AuthenticationFailed = 3,  // wrong password, or the blob was changed
        KeyDerivationFailed = 4,   // Argon2id could not run (memory)
        Unavailable = 5,           // the cryptographic library could not start
    };

    static constexpr std::uint8_t CurrentVersion = 1;
    static constexpr std::size_t SaltBytes = 16;
    static constexpr std::size_t NonceBytes = 24;
    static constexpr std::size_t KeyBytes = 32;
    static constexpr std::size_t TagBytes = 16;
    static constexpr std::size_t HeaderBytes = 1 + SaltBytes + NonceBytes;
    static constexpr std::size_t KeyCacheCapacity = 8;

    static Result encrypt(std::span<const std::uint8_t> data, std::string_view password);
    static Result decrypt(std::span<const std::uint8_t> blob, std::string_view password);

    // Forgets every derived key (and wipes it from memory).
    static void clearKeyCache();
    // How many keys have been derived in this process (for tests of the cache).
    static std::size_t keyDerivationCount();

    static long code(ErrorCode value) { return static_cast<long>(value); }
};

}  // namespace platform::security

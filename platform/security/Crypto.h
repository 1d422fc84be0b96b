#pragma once

#include "platform/foundation/Error.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform::security {

// Password-based authenticated encryption of byte blobs.
//
// A blob is: version byte, salt, nonce, then the XChaCha20-Poly1305 ciphertext with its tag;
// the version byte and the salt are authenticated too. The version byte says how the key comes
// from the password and the salt:
// - 2 (written today): keyed BLAKE2b. The store password is a random value, not something a
//   person chose, so a slow password hash buys nothing; the caller keeps one salt per store, and
//   a key costs well under a microsecond, whichever salt a blob carries.
// - 1 (written by earlier builds, still read): Argon2id with interactive parameters, tens of
//   milliseconds per key; those keys are kept in a small bounded cache.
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
        KeyDerivationFailed = 4,   // the key could not be derived (Argon2id: memory)
        Unavailable = 5,           // the cryptographic library could not start
    };

    static constexpr std::uint8_t PasswordHashVersion = 1;
    static constexpr std::uint8_t CurrentVersion = 2;
    static constexpr std::size_t SaltBytes = 16;
    static constexpr std::size_t NonceBytes = 24;
    static constexpr std::size_t KeyBytes = 32;
    static constexpr std::size_t TagBytes = 16;
    static constexpr std::size_t HeaderBytes = 1 + SaltBytes + NonceBytes;
    // What a blob holds besides its value.
    static constexpr std::size_t Overhead = HeaderBytes + TagBytes;
    static constexpr std::size_t KeyCacheCapacity = 8;

    using Salt = std::array<std::uint8_t, SaltBytes>;

    // A fresh random salt (an error only when the cryptographic library cannot start).
    static std::optional<Salt> makeSalt();

    // A blob of the current version under password and salt.
    static Result encrypt(std::span<const std::uint8_t> data, std::string_view password, const Salt& salt);
    // Any readable version.
    static Result decrypt(std::span<const std::uint8_t> blob, std::string_view password);

    // The same blobs without a second buffer, for values too large to hold twice.
    // encryptInPlace: buffer holds HeaderBytes of room, the data, then TagBytes of room, and
    // becomes the blob.
    static std::optional<foundation::Error> encryptInPlace(std::span<std::uint8_t> buffer, std::string_view password,
                                                           const Salt& salt);
    // decryptInPlace: the value is written over the blob's ciphertext and is the part of the blob
    // given back; after a failure the blob holds nothing of use.
    struct InPlace {
        std::span<std::uint8_t> value;
        std::optional<foundation::Error> error;
        bool ok() const { return !error.has_value(); }
    };
    static InPlace decryptInPlace(std::span<std::uint8_t> blob, std::string_view password);

    // Forgets every cached password-hash key (and wipes it from memory).
    static void clearKeyCache();
    // How many password-hash (version 1) keys have been derived in this process.
    static std::size_t keyDerivationCount();

    static long code(ErrorCode value) { return static_cast<long>(value); }

    // The SHA-256 digest of bytes as 64 lower-case hexadecimal digits.
    static std::string sha256Hex(std::string_view bytes);
};

}  // namespace platform::security

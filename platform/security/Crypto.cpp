/*
 * Seals byte values under a password into versioned blobs and opens them again. Both encrypt calls
 * go through seal, and both decrypt calls through open, which picks the key derivation from the
 * blob's version byte. Keys of version 2 come from one hash and are recomputed each time, while
 * the slow version 1 keys pass through a cache shared by the whole process. That cache, the
 * derivation counter and the result of sodium_init live in the State that state() builds on its
 * first call, so sealing, opening and salt making ask it whether the library is ready before they
 * go on.
 */
#include "platform/security/Crypto.h"

#include <sodium.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <mutex>
#include <string>

namespace platform::security {

namespace {

using Salt = Crypto::Salt;
using Key = std::array<std::uint8_t, Crypto::KeyBytes>;
using Digest = std::array<std::uint8_t, 32>;

// libsodium takes the salt, nonce and key as bare pointers with no length, so a constant that
// disagreed with it would make it read or write past an array.
static_assert(Crypto::SaltBytes == crypto_pwhash_SALTBYTES);
static_assert(Crypto::NonceBytes == crypto_aead_xchacha20poly1305_ietf_NPUBBYTES);
static_assert(Crypto::KeyBytes == crypto_aead_xchacha20poly1305_ietf_KEYBYTES);
static_assert(Crypto::TagBytes == crypto_aead_xchacha20poly1305_ietf_ABYTES);

// Argon2id cost of version 1 blobs (t = 2, m = 19 MiB: the usual recommendation for
// interactive logins), written out so that another libsodium still derives the same keys.
#ifdef ORVANTA_FUZZ_CHEAP_KEY_DERIVATION
// The fuzz build only: the least work Argon2id allows, so that inputs run by the thousand.
// Nothing it stores is ever read by another build.
constexpr unsigned long long kOpsLimitV1 = crypto_pwhash_OPSLIMIT_MIN;
constexpr std::size_t kMemLimitV1 = crypto_pwhash_MEMLIMIT_MIN;
#else
constexpr unsigned long long kOpsLimitV1 = 2;
// 19 * 1,048,576 = 19,922,944 bytes. Changing this or the operation limit gives another key for
// the same password and salt, and stored version 1 blobs would then fail authentication.
constexpr std::size_t kMemLimitV1 = 19u << 20;
#endif
// One blob salt feeds either derivation, so it has to fit BLAKE2b's salt parameter as well as
// Argon2id's.
static_assert(Crypto::SaltBytes == crypto_generichash_blake2b_SALTBYTES);
// Keeps version 2 keys apart from any other BLAKE2b use of the same password.
constexpr std::array<std::uint8_t, crypto_generichash_blake2b_PERSONALBYTES> kPersonalV2{
    'o', 'r', 'v', 'a', 'n', 't', 'a', '.', 's', 't', 'o', 'r', 'e', '.', 'v', '2'};
// The version byte and the salt are authenticated with the ciphertext.
constexpr std::size_t kAssociatedBytes = 1 + Crypto::SaltBytes;

foundation::Error makeError(Crypto::ErrorCode code, const char* text) {
    return foundation::Error(Crypto::ErrorDomain, Crypto::code(code),
                             {{foundation::Error::LocalizedDescriptionKey, std::string(text)}});
}

// Wipes the key material it holds when it goes.
struct SecretKey {
    // Copying is deleted so that the key stays in this one place, which the destructor wipes on
    // each way out of seal and open.
    Key bytes{};
    SecretKey() = default;
    SecretKey(const SecretKey&) = delete;
    SecretKey& operator=(const SecretKey&) = delete;
    ~SecretKey() { sodium_memzero(bytes.data(), bytes.size()); }
};

// A default-constructed entry is a free slot. The password itself is not kept, just its digest.
struct CacheEntry {
    bool used = false;
    Salt salt{};
    Digest passwordDigest{};
    Key key{};
    std::uint64_t lastUse = 0;
};

// Derived keys by (salt, keyed digest of the password); least recently used goes first.
class KeyCache {
public:
    // A random digest key for each process: the stored digests mean nothing outside it and cannot
    // be matched against a table computed beforehand.
    KeyCache() { randombytes_buf(digestKey_.data(), digestKey_.size()); }
    ~KeyCache() { clear(); }

    // Needs no lock, because digestKey_ does not change after construction.
    Digest digestOf(std::string_view password) const {
        Digest digest{};
        crypto_generichash(digest.data(), digest.size(), reinterpret_cast<const unsigned char*>(password.data()),
                           password.size(), digestKey_.data(), digestKey_.size());
        return digest;
    }

    // Writes out only on a hit, and a hit also makes the entry the newest. The digests are
    // compared in constant time; the salt is not secret, since blobs carry it in the clear.
    bool find(const Salt& salt, const Digest& digest, Key& out) {
        std::lock_guard lock(mutex_);
        for (auto& entry : entries_) {
            if (entry.used && entry.salt == salt && sodium_memcmp(entry.passwordDigest.data(), digest.data(),
                                                                   digest.size()) == 0) {
                entry.lastUse = ++clock_;
                out = entry.key;
                return true;
            }
        }
        return false;
    }

    // Takes the entry that already matches, else the first free slot, else the one with the
    // smallest lastUse. With lastUse 5, 9, 3, 7, 8, 10, 6, 4 the scan moves from slot 0 to slot 2
    // and replaces it, and the new entry gets 11. Stopping at a free slot misses no match: slots
    // fill from the front and are freed only all together.
    void insert(const Salt& salt, const Digest& digest, const Key& key) {
        std::lock_guard lock(mutex_);
        CacheEntry* slot = &entries_[0];
        for (auto& entry : entries_) {
            if (entry.used && entry.salt == salt && entry.passwordDigest == digest) {
                slot = &entry;  // another thread derived it meanwhile
                break;
            }
            if (!entry.used) {
                slot = &entry;
                break;
            }
            if (entry.lastUse < slot->lastUse) slot = &entry;
        }
        sodium_memzero(slot->key.data(), slot->key.size());
        slot->used = true;
        slot->salt = salt;
        slot->passwordDigest = digest;
        slot->key = key;
        slot->lastUse = ++clock_;
    }

    void clear() {
        std::lock_guard lock(mutex_);
        for (auto& entry : entries_) {
            // Wiped explicitly first, as a plain assignment to memory about to be dropped may be
            // optimised away.
            sodium_memzero(entry.key.data(), entry.key.size());
            entry = CacheEntry{};
        }
    }

private:
    // Guards entries_ and clock_. Argon2id runs without it.
    std::mutex mutex_;
    std::array<std::uint8_t, crypto_generichash_KEYBYTES> digestKey_{};
    std::array<CacheEntry, Crypto::KeyCacheCapacity> entries_{};
    std::uint64_t clock_ = 0;
};

struct State {
    bool ready = false;
    KeyCache cache;
    std::atomic<std::size_t> derivations{0};
};

State* state() {
    // Built on first use, after sodium_init, and never destroyed: a value read while objects go
    // at exit still finds its key in the cache.
    static State* instance = [] {
        auto* value = new State;
        // sodium_init gives 1 when the library was already set up, for instance by the keychain,
        // so any result from 0 up counts as ready.
        value->ready = sodium_init() >= 0;
        return value;
    }();
    return instance;
}

// Two threads that miss on the same salt and password may both derive the key; they get equal
// results, and insert keeps a single entry.
std::optional<foundation::Error> passwordHashKey(State& s, const Salt& salt, std::string_view password, Key& out) {
    const auto digest = s.cache.digestOf(password);
    if (s.cache.find(salt, digest, out)) return std::nullopt;
    // Derived outside the cache lock: other values keep flowing while Argon2id runs.
    if (crypto_pwhash(out.data(), out.size(), password.data(), password.size(), salt.data(), kOpsLimitV1,
                      kMemLimitV1, crypto_pwhash_ALG_ARGON2ID13) != 0)
        return makeError(Crypto::ErrorCode::KeyDerivationFailed, "The encryption key could not be derived.");
    // Counts finished derivations only, not cache hits or failures. Relaxed order is enough, as no
    // other data is published through the counter.
    s.derivations.fetch_add(1, std::memory_order_relaxed);
    s.cache.insert(salt, digest, out);
    return std::nullopt;
}

// The password is the hashed message, while the salt and kPersonalV2 go in as BLAKE2b parameters.
// It is cheap enough to skip the cache.
std::optional<foundation::Error> storeKey(const Salt& salt, std::string_view password, Key& out) {
    if (crypto_generichash_blake2b_salt_personal(out.data(), out.size(),
                                                 reinterpret_cast<const unsigned char*>(password.data()),
                                                 password.size(), nullptr, 0, salt.data(), kPersonalV2.data()) != 0)
        return makeError(Crypto::ErrorCode::KeyDerivationFailed, "The encryption key could not be derived.");
    return std::nullopt;
}

foundation::Error unavailable() {
    return makeError(Crypto::ErrorCode::Unavailable, "The cryptographic library is unavailable.");
}

// Writes the header, the ciphertext of the size bytes at plain after it and the tag after that.
// plain may be where the ciphertext goes (the stream cipher works in place).
std::optional<foundation::Error> seal(std::uint8_t* blob, const std::uint8_t* plain, std::size_t size,
                                      std::string_view password, const Salt& salt) {
    if (!state()->ready) return unavailable();
    SecretKey key;
    if (auto error = storeKey(salt, password, key.bytes)) return error;
    // The version and salt must be in place before encryption, which reads these first 17 bytes
    // back as associated data. Layout: version at 0, salt at 1 to 16, nonce at 17 to 40,
    // ciphertext from 41.
    blob[0] = Crypto::CurrentVersion;
    std::copy(salt.begin(), salt.end(), blob + 1);
    std::uint8_t* nonce = blob + 1 + Crypto::SaltBytes;
    // A new nonce for each blob matters because callers reuse the salt, and so the key. At 24
    // bytes, random nonces do not collide in practice, so no counter has to be stored.
    randombytes_buf(nonce, Crypto::NonceBytes);
    std::uint8_t* text = blob + Crypto::HeaderBytes;
    crypto_aead_xchacha20poly1305_ietf_encrypt(text, nullptr, plain, size, blob, kAssociatedBytes, nullptr, nonce,
                                               key.bytes.data());
    return std::nullopt;
}

// Checks the blob and writes its value to plain, which may be where its ciphertext is; the
// value's length.
std::optional<foundation::Error> open(std::span<const std::uint8_t> blob, std::string_view password, std::uint8_t* plain,
                                      std::size_t& length) {
    if (blob.empty()) return makeError(Crypto::ErrorCode::MalformedBlob, "The encrypted value is empty.");
    // Checked before the length, so a short blob with an unknown version byte is reported as
    // unsupported, not malformed.
    if (blob[0] != Crypto::CurrentVersion && blob[0] != Crypto::PasswordHashVersion)
        return makeError(Crypto::ErrorCode::UnsupportedVersion, "The encrypted value has an unknown format version.");
    // Everything below reads fixed offsets and relies on this. A blob of exactly 57 bytes passes
    // and holds an empty value.
    if (blob.size() < Crypto::Overhead) return makeError(Crypto::ErrorCode::MalformedBlob, "The encrypted value is too short.");
    State& s = *state();
    if (!s.ready) return unavailable();

    Salt salt{};
    std::copy_n(blob.begin() + 1, Crypto::SaltBytes, salt.begin());
    SecretKey key;
    auto error = blob[0] == Crypto::CurrentVersion ? storeKey(salt, password, key.bytes)
                                                   : passwordHashKey(s, salt, password, key.bytes);
    if (error) return error;

    const std::uint8_t* nonce = blob.data() + 1 + Crypto::SaltBytes;
    unsigned long long written = 0;
    // The length passed includes the tag: a 100-byte blob passes 59 bytes and yields a 43-byte
    // value. A changed nonce fails here too, although it is not associated data, because the tag
    // depends on it.
    if (crypto_aead_xchacha20poly1305_ietf_decrypt(plain, &written, nullptr, blob.data() + Crypto::HeaderBytes,
                                                   blob.size() - Crypto::HeaderBytes, blob.data(), kAssociatedBytes,
                                                   nonce, key.bytes.data()) != 0) {
        return makeError(Crypto::ErrorCode::AuthenticationFailed,
                         "The encrypted value could not be authenticated (wrong password or damaged data).");
    }
    length = static_cast<std::size_t>(written);
    return std::nullopt;
}

}  // namespace

std::optional<Crypto::Salt> Crypto::makeSalt() {
    if (!state()->ready) return std::nullopt;
    Salt salt{};
    randombytes_buf(salt.data(), salt.size());
    return salt;
}

Crypto::Result Crypto::encrypt(std::span<const std::uint8_t> data, std::string_view password, const Salt& salt) {
    Bytes blob(Overhead + data.size());
    if (auto error = seal(blob.data(), data.data(), data.size(), password, salt)) return {{}, std::move(error)};
    return {std::move(blob), std::nullopt};
}

Crypto::Result Crypto::decrypt(std::span<const std::uint8_t> blob, std::string_view password) {
    // The comparison keeps the subtraction from wrapping on a short blob, which open then rejects.
    Bytes plain(blob.size() > Overhead ? blob.size() - Overhead : 0);
    std::size_t length = 0;
    if (auto error = open(blob, password, plain.data(), length)) return {{}, std::move(error)};
    plain.resize(length);
    return {std::move(plain), std::nullopt};
}

std::optional<foundation::Error> Crypto::encryptInPlace(std::span<std::uint8_t> buffer, std::string_view password,
                                                        const Salt& salt) {
    // Guards the subtraction below. When seal fails, the data is still intact, since seal writes
    // nothing until it has the key.
    if (buffer.size() < Overhead) return makeError(ErrorCode::MalformedBlob, "The buffer has no room for a blob.");
    return seal(buffer.data(), buffer.data() + HeaderBytes, buffer.size() - Overhead, password, salt);
}

Crypto::InPlace Crypto::decryptInPlace(std::span<std::uint8_t> blob, std::string_view password) {
    std::size_t length = 0;
    // A null pointer is harmless for a short blob: open returns an error before it uses plain.
    std::uint8_t* plain = blob.size() >= Overhead ? blob.data() + HeaderBytes : nullptr;
    if (auto error = open(blob, password, plain, length)) return {{}, std::move(error)};
    // The span points into the caller's buffer, from byte 41 on, and is valid only as long as that
    // buffer.
    return {blob.subspan(HeaderBytes, length), std::nullopt};
}

// The derivation count is not reset, so keys derived again afterwards add to it.
void Crypto::clearKeyCache() { state()->cache.clear(); }

std::size_t Crypto::keyDerivationCount() { return state()->derivations.load(std::memory_order_relaxed); }

std::string Crypto::sha256Hex(std::string_view bytes) {
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    static constexpr char hexDigits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(sizeof digest * 2);
    for (const unsigned char byte : digest) {
        // High half first: 0xA7 gives "a", then "7".
        hex.push_back(hexDigits[byte >> 4]);
        hex.push_back(hexDigits[byte & 0x0F]);
    }
    return hex;
}

}  // namespace platform::security

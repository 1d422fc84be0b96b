// Decrypting a 200-byte stored value once the key is known, against a bare AEAD decryption of
// the same blob with the key already in hand.
#include "persistence/security/EncryptionManager.h"
#include "platform/security/Crypto.h"
#include "platform/security/Keychain.h"

#include <benchmark/benchmark.h>
#include <sodium.h>

#include <array>
#include <cstdlib>
#include <unistd.h>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using platform::security::Crypto;

const std::string kPassword = "0F6A1E53-8C2B-4D7E-9A41-5B3C2D1E0F99";

const Crypto::Bytes& plaintext() {
    static const Crypto::Bytes bytes = [] {
        Crypto::Bytes out(200);
        for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<std::uint8_t>('a' + i % 26);
        return out;
    }();
    return bytes;
}

const Crypto::Bytes& blob() {
    static const Crypto::Bytes bytes = Crypto::encrypt(plaintext(), kPassword).value;
    return bytes;
}

void BM_CryptoDecrypt200(benchmark::State& state) {
    const auto& sealed = blob();
    if (!Crypto::decrypt(sealed, kPassword).ok()) state.SkipWithError("decryption failed");  // first use: derives
    for (auto _ : state) {
        auto opened = Crypto::decrypt(sealed, kPassword);
        benchmark::DoNotOptimize(opened.value.data());
    }
}
BENCHMARK(BM_CryptoDecrypt200);

void BM_EncryptionManagerDecrypt200(benchmark::State& state) {
    // The library's path: the store password held by the manager, loaded from a keychain.
    const auto folder = std::filesystem::temp_directory_path() / ("orvanta-bench-keychain-" + std::to_string(::getpid()));
    platform::security::Keychain::shared().setDirectory(folder);
    auto& manager = orvanta::EncryptionManager::instance();
    auto sealed = manager.encryptData(plaintext());
    if (!sealed) {
        state.SkipWithError("no store password");
    } else {
        for (auto _ : state) {
            auto opened = manager.decryptData(*sealed);
            benchmark::DoNotOptimize(opened);
        }
    }
    manager.clearManager();
    platform::security::Keychain::shared().setDirectory({});
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}
BENCHMARK(BM_EncryptionManagerDecrypt200);

void BM_ReferenceBareAeadDecrypt200(benchmark::State& state) {
    const auto& sealed = blob();
    if (sodium_init() < 0) {
        state.SkipWithError("libsodium unavailable");
        return;
    }
    // The key of the blob, derived the way version 1 blobs derive it.
    std::array<unsigned char, Crypto::KeyBytes> key{};
    if (crypto_pwhash(key.data(), key.size(), kPassword.data(), kPassword.size(), sealed.data() + 1, 2, 19u << 20,
                      crypto_pwhash_ALG_ARGON2ID13) != 0) {
        state.SkipWithError("key derivation failed");
        return;
    }
    const unsigned char* nonce = sealed.data() + 1 + Crypto::SaltBytes;
    const std::size_t associated = 1 + Crypto::SaltBytes;
    std::vector<unsigned char> out(sealed.size());
    for (auto _ : state) {
        unsigned long long written = 0;
        const int rc = crypto_aead_xchacha20poly1305_ietf_decrypt(
            out.data(), &written, nullptr, sealed.data() + Crypto::HeaderBytes, sealed.size() - Crypto::HeaderBytes,
            sealed.data(), associated, nonce, key.data());
        benchmark::DoNotOptimize(rc);
        benchmark::DoNotOptimize(out.data());
    }
    if (crypto_aead_xchacha20poly1305_ietf_decrypt(out.data(), nullptr, nullptr, sealed.data() + Crypto::HeaderBytes,
                                                   sealed.size() - Crypto::HeaderBytes, sealed.data(), associated,
                                                   nonce, key.data()) != 0)
        state.SkipWithError("reference does not open the blob");
}
BENCHMARK(BM_ReferenceBareAeadDecrypt200);

}  // namespace

BENCHMARK_MAIN();

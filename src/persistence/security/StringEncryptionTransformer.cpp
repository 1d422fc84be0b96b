#include "persistence/security/StringEncryptionTransformer.h"

#include "foundation/logging/LogsManager.h"
#include "persistence/security/EncryptionManager.h"
#include "persistence/security/PrintedValue.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/Utf8.h"

#include <sodium.h>

#include <array>
#include <cstring>
#include <string>
#include <unordered_map>

namespace orvanta {

namespace {

using Digest = std::array<std::uint8_t, 32>;

struct DigestHash {
    std::size_t operator()(const Digest& digest) const noexcept {
        std::size_t out = 0;
        std::memcpy(&out, digest.data(), sizeof out);
        return out;
    }
};

// The whole ciphertext decides the entry: two blobs share one only if their digests collide.
Digest digestOf(const platform::store::Bytes& blob) {
    Digest digest{};
    crypto_generichash(digest.data(), digest.size(), blob.data(), blob.size(), nullptr, 0);
    return digest;
}

// Read and written by the store's values, on the main queue: no lock.
struct PlaintextCache {
    PlaintextCache() {
        // The digests need the library started even before the first encryption.
        [[maybe_unused]] const int started = sodium_init();
    }

    std::unordered_map<Digest, std::string, DigestHash> entries;

    std::optional<std::string> find(const Digest& key) {
        auto it = entries.find(key);
        if (it == entries.end()) return std::nullopt;
        return it->second;
    }

    // Full: one entry (whichever the map yields first) makes room before each insertion.
    void admit(const Digest& key, std::string text) {
        if (entries.size() >= StringEncryptionTransformer::CACHE_CAPACITY) entries.erase(entries.begin());
        entries.insert_or_assign(key, std::move(text));
    }

    void clear() {
        entries.clear();
    }

    std::size_t size() {
        return entries.size();
    }
};

PlaintextCache& cache() {
    static PlaintextCache& shared = *new PlaintextCache();  // Never destroyed: objects that go at exit may still use it.
    return shared;
}

}  // namespace

const std::shared_ptr<StringEncryptionTransformer>& StringEncryptionTransformer::instance() {
    // Never destroyed: objects that go at exit may still use it.
    static const auto& shared = *new auto(std::make_shared<StringEncryptionTransformer>());
    return shared;
}

std::optional<platform::store::Bytes> StringEncryptionTransformer::transformedValue(
    const platform::store::Value& value) const {
    platform::dispatch::assertMain("StringEncryptionTransformer.transformedValue");
    const std::string* text = value.string();
    if (!text) {
        QVLOG_INFO("encryption string error - value is not a string. value: " + printedValue(value));
        return std::nullopt;
    }
    if (text->empty()) return platform::store::Bytes{};
    auto blob = EncryptionManager::instance().encryptString(*text);
    if (!blob) return std::nullopt;
    cache().admit(digestOf(*blob), *text);
    return blob;
}

std::optional<platform::store::Value> StringEncryptionTransformer::reverseTransformedValue(
    const platform::store::Bytes& data) const {
    platform::dispatch::assertMain("StringEncryptionTransformer.reverseTransformedValue");
    if (data.empty()) return platform::store::Value(std::string());
    const Digest key = digestOf(data);
    if (auto hit = cache().find(key)) return platform::store::Value(std::move(*hit));

    auto plain = EncryptionManager::instance().decryptData(data);
    if (!plain) return std::nullopt;
    std::string text(plain->begin(), plain->end());
    sodium_memzero(plain->data(), plain->size());
    if (!platform::foundation::isValidUtf8(text)) return std::nullopt;
    cache().admit(key, text);
    return platform::store::Value(std::move(text));
}

void StringEncryptionTransformer::clearManager() { cache().clear(); }

std::size_t StringEncryptionTransformer::cacheCount() { return cache().size(); }

}  // namespace orvanta

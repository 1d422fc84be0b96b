// Feeds arbitrary bytes as an encrypted blob (a stored value) and as the keychain file, as a
// damaged or hostile file on disk would reach them. Neither may crash or take garbage for data.
#include "fuzz/FuzzFolder.h"
#include "platform/security/Crypto.h"
#include "platform/security/Keychain.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>

namespace {

const std::filesystem::path& folder() { return fuzzFolder("keychain"); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    // Each blob names its own salt: the key cache must not grow with the inputs.
    platform::security::Crypto::clearKeyCache();
    (void)platform::security::Crypto::decrypt(bytes, "fuzz-password");

    platform::security::Keychain keychain(folder());
    {
        std::ofstream file(keychain.filePath(), std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    (void)keychain.read("service", "key");
    (void)keychain.remove("other", "key");
    return 0;
}

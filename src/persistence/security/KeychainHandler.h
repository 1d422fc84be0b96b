#pragma once

#include "platform/security/Keychain.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orvanta {

// The library's small secrets in the platform keychain: one generic item per key name, all
// under the service "QVKeychainHandler". Values are opaque bytes and never logged.
class KeychainHandler {
public:
    using Bytes = std::vector<std::uint8_t>;

    struct Constants {
        static constexpr const char* SERVICE = "QVKeychainHandler";
    };

    // A read that keeps "no item" (NotFound) apart from "the keychain could not be read"
    // (Failed). With Success, value is the item's text, or nothing when its bytes are not UTF-8.
    struct StringReadResult {
        platform::security::KeychainStatus status = platform::security::KeychainStatus::Failed;
        std::optional<std::string> value;
        // Why, when the keychain could not be read.
        std::string problem;
    };

    KeychainHandler() = delete;

    // Adds the item, or replaces the value of an existing one; true on success.
    static bool setData(std::span<const std::uint8_t> value, std::string_view key);
    // The stored bytes; nothing when there is no item or the read fails.
    static std::optional<Bytes> dataForKey(std::string_view key);
    // The text's UTF-8 bytes through setData; false (keychain untouched) for text that is not UTF-8.
    static bool setString(std::string_view value, std::string_view key);
    // dataForKey decoded as UTF-8; nothing when there is no item, the read fails or the bytes are not UTF-8.
    static std::optional<std::string> stringForKey(std::string_view key);
    static StringReadResult readString(std::string_view key);
    // Deletes every item of the service; true when they were deleted or none existed. Else
    // problem (when given) says what failed and the system's reason.
    static bool removeAllObjects(std::string* problem = nullptr);
};

}  // namespace orvanta

#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform::security {

// Outcome of a keychain operation. A read tells "there is no such item" (NotFound) apart from
// "the keychain could not be read" (Failed): callers that would make a new secret on NotFound
// must never do so on Failed.
enum class KeychainStatus { Success, NotFound, Failed };

// Small secrets (generic items by service and key) kept in one file of mode 0600 inside a
// folder of mode 0700 of their own, apart from the store. Every change rewrites the file
// atomically (temporary file, fsync, rename), so a crash leaves the old or the new contents.
// A file that cannot be parsed or fails its checksum reads as Failed, never as NotFound, and so
// does anything in the file's place that is not a regular file (a FIFO is never waited on).
class Keychain {
public:
    using Bytes = std::vector<std::uint8_t>;

    struct ReadResult {
        KeychainStatus status = KeychainStatus::Failed;
        Bytes data;  // the item's value when status is Success
        // Why, when status is Failed: the system's reason, or what is wrong with the file.
        std::string problem;
    };

    static constexpr const char* FileName = "items.keychain";
    static constexpr const char* TemporaryFileName = "items.keychain.tmp";
    static constexpr const char* CorruptFileName = "items.keychain.corrupt";
    // The largest keychain file read; anything bigger is treated as damaged.
    static constexpr std::size_t MaxFileBytes = 4u << 20;

    static constexpr const char* DirectoryName = "Keychain";

    // The process's keychain. Its folder is DirectoryName under the application container's
    // root (followed when the root changes) unless setDirectory() chose another.
    static Keychain& shared();

    // A keychain in directory; an empty path follows the application container.
    explicit Keychain(std::filesystem::path directory);
    Keychain(const Keychain&) = delete;
    Keychain& operator=(const Keychain&) = delete;

    std::filesystem::path directory() const;
    // An empty path goes back to following the application container.
    void setDirectory(std::filesystem::path directory);
    std::filesystem::path filePath() const;

    // Adds the item or replaces its value: Success or Failed.
    KeychainStatus set(std::string_view service, std::string_view key, std::span<const std::uint8_t> value);
    ReadResult read(std::string_view service, std::string_view key) const;
    // Success, NotFound when there was no such item, or Failed.
    KeychainStatus remove(std::string_view service, std::string_view key);
    // Removes every item of the service: Success (also when there was none) or Failed.
    // A damaged file cannot be sorted by service; it is moved aside as CorruptFileName and
    // an empty keychain takes its place, so that a reset can always start afresh. On Failed,
    // problem (when given) says what failed and the system's reason.
    KeychainStatus removeAll(std::string_view service, std::string* problem = nullptr);

private:
    mutable std::mutex mutex_;
    std::filesystem::path directory_;
};

}  // namespace platform::security

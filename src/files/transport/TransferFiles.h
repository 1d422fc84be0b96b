#pragma once

#include "platform/foundation/Error.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <system_error>
#include <vector>

namespace orvanta {

// The file-system steps of transfers, reported as platform errors.
class TransferFiles {
public:
    static constexpr const char* PosixErrorDomain = "NSPOSIXErrorDomain";

    TransferFiles() = delete;

    // Moves a file to a path where nothing stands yet: an item that appeared there meanwhile
    // is left untouched and the move fails. Works across file systems.
    static std::optional<platform::foundation::Error> moveItem(const std::filesystem::path& from,
                                                               const std::filesystem::path& to);
    // The file's bytes after headroom bytes and before tailroom bytes of room, in one allocation
    // of that size: a large file is never copied as its buffer grows.
    static std::optional<std::vector<std::uint8_t>> readAll(const std::filesystem::path& file,
                                                            std::optional<platform::foundation::Error>& error,
                                                            std::size_t headroom = 0, std::size_t tailroom = 0);
    static std::optional<platform::foundation::Error> writeAll(const std::filesystem::path& file,
                                                               std::span<const std::uint8_t> bytes);
    static platform::foundation::Error error(const std::error_code& code);
    static platform::foundation::Error error(int errnoValue);
};

}  // namespace orvanta

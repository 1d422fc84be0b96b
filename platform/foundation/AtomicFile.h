#pragma once

#include "platform/foundation/Error.h"

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace platform::foundation {

// Whole-file writes that readers see either entirely old or entirely new: the bytes go to a
// temporary file in the same folder, are flushed to disk, and the file is renamed over the
// target. A crash leaves at most a stray temporary file, which removeStaleTemporaries clears.
class AtomicFile {
public:
    static constexpr const char* ErrorDomain = "platform.foundation.AtomicFile";
    // The temporary files of target are named target's file name + this + six characters.
    static constexpr const char* TemporarySuffix = ".tmp-";

    // Writes bytes to path with mode (creating or replacing it). Error codes are errno values.
    static std::optional<Error> write(const std::filesystem::path& path, std::string_view bytes, mode_t mode = 0600);
    // The whole file; nullopt when it is missing, unreadable or longer than maxBytes.
    static std::optional<std::string> read(const std::filesystem::path& path, std::size_t maxBytes);
    // The same, with the reason when there are no bytes (an errno code, EFBIG past maxBytes,
    // EISDIR or EINVAL for something that is not a plain file).
    struct ReadResult {
        std::optional<std::string> bytes;
        std::optional<Error> error;
    };
    static ReadResult readReporting(const std::filesystem::path& path, std::size_t maxBytes);
    // Removes temporary files that an interrupted write of path left behind.
    static void removeStaleTemporaries(const std::filesystem::path& path);
};

}  // namespace platform::foundation

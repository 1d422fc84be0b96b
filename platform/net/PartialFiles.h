#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace platform::net {

// The files downloads write while their bodies arrive. Each is locked for as long as its writer
// keeps it open, so that what a process that ended mid-download left (locked no more) is told
// apart from what a live one, this process or another, still writes. Where the file system has
// no locks, files are written unlocked and the sweep leaves them alone.
class PartialFiles {
public:
    PartialFiles() = delete;

    // As mkstemp: pattern ends in "XXXXXX" and becomes the file's path. The descriptor, open for
    // writing with mode 0600 and locked (unless the file system has no locks); -1 (errno set)
    // when no file can be made, and then none is left behind.
    static int create(std::string& pattern);
    // Removes the files directly in folder whose names isPartial accepts and that no writer
    // holds (links, anything but plain files and files that cannot be locked are left alone);
    // how many went.
    static std::size_t removeAbandoned(const std::filesystem::path& folder,
                                       const std::function<bool(std::string_view name)>& isPartial);
};

}  // namespace platform::net

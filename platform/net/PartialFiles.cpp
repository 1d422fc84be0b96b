#include "platform/net/PartialFiles.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace platform::net {

namespace {

// Whether the name still leads to the open file, as fstat described it (a sweeper or the writer
// may have removed it).
bool nameLeadsTo(const std::string& path, const struct stat& opened) {
    struct stat named {};
    return ::lstat(path.c_str(), &named) == 0 && opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

}  // namespace

int PartialFiles::create(std::string& pattern) {
    for (int attempt = 0; attempt < 8; ++attempt) {
        std::string path = pattern;
        const int fd = ::mkostemp(path.data(), O_CLOEXEC);
        if (fd < 0) return -1;
        // A sweeper may take a new file in the moment before it is locked: it counts once its
        // name still leads to it under the lock, and another is made otherwise.
        struct stat opened {};
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &opened) == 0 && nameLeadsTo(path, opened)) {
            pattern = std::move(path);
            return fd;
        }
        ::close(fd);
    }
    errno = EAGAIN;
    return -1;
}

std::size_t PartialFiles::removeAbandoned(const std::filesystem::path& folder,
                                          const std::function<bool(std::string_view name)>& isPartial) {
    std::size_t removed = 0;
    std::error_code error;
    std::filesystem::directory_iterator it(folder, error);
    for (; !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (!isPartial(name)) continue;
        const std::string path = it->path().string();
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (fd < 0) continue;
        struct stat info {};
        if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
            nameLeadsTo(path, info) && ::unlink(path.c_str()) == 0) {
            ++removed;
        }
        ::close(fd);
    }
    return removed;
}

}  // namespace platform::net

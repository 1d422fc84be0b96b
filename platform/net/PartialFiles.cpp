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

// Whether flock failed because the file system offers no locks, not because another holds one.
bool hasNoLocks(int error) {
    return error == ENOLCK || error == EINVAL || error == EOPNOTSUPP || error == ENOTSUP;
}

}  // namespace

int PartialFiles::create(std::string& pattern) {
    for (int attempt = 0; attempt < 8; ++attempt) {
        std::string path = pattern;
        const int fd = ::mkostemp(path.data(), O_CLOEXEC);
        if (fd < 0) return -1;
        struct stat opened {};
        if (::fstat(fd, &opened) != 0) {
            const int error = errno;
            ::unlink(path.c_str());
            ::close(fd);
            errno = error;
            return -1;
        }
        const bool locked = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
        const int lockError = locked ? 0 : errno;
        // A sweeper may take a new file in the moment before it is locked: it counts once its
        // name still leads to it under the lock, and another is made otherwise. Where the file
        // system has no locks (some network and FUSE ones) it is written unlocked, as no sweeper
        // can lock it either.
        const bool ours = nameLeadsTo(path, opened);
        if (ours && (locked || hasNoLocks(lockError))) {
            pattern = std::move(path);
            return fd;
        }
        // A file not kept goes now, not left for a sweep that may never lock it.
        if (ours) ::unlink(path.c_str());
        ::close(fd);
        // Only a file that another holds, a sweeper testing it, is worth another try.
        if (!locked && lockError != EWOULDBLOCK && !hasNoLocks(lockError)) {
            errno = lockError;
            return -1;
        }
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

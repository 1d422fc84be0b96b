/*
 * Moves, reads and writes whole files through system calls and hands their failures back as Error
 * values. A move tries a no-replace rename, then a hard link, then an exclusive copy, and each of
 * these refuses a target that already exists. Nothing is kept between calls.
 */
#include "files/transport/TransferFiles.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvanta {

using platform::foundation::Error;

Error TransferFiles::error(int errnoValue) {
    return Error(PosixErrorDomain, errnoValue, {{Error::LocalizedDescriptionKey, std::string(std::strerror(errnoValue))}});
}

Error TransferFiles::error(const std::error_code& code) {
    return Error(PosixErrorDomain, code.value(), {{Error::LocalizedDescriptionKey, code.message()}});
}

namespace {

// Copies into a file that must not exist yet, then removes the source.
std::optional<Error> copyExclusive(const std::filesystem::path& from, const std::filesystem::path& to) {
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return TransferFiles::error(errno);
    // O_EXCL fails when the target already exists, so the unlink after a failed copy can only
    // concern a file created here. The new file is readable and writable by its owner alone; the
    // source's mode is not carried over.
    const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (out < 0) {
        // close() may overwrite errno, so the cause is kept first.
        const int saved = errno;
        ::close(in);
        return TransferFiles::error(saved);
    }
    char buffer[65536];
    int failure = 0;
    for (;;) {
        const ssize_t n = ::read(in, buffer, sizeof buffer);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            failure = errno;
            break;
        }
        // write() may take less than asked: of 65536 bytes it may accept 40000, and the next round
        // sends the other 25536 from buffer + 40000.
        ssize_t written = 0;
        while (written < n) {
            const ssize_t w = ::write(out, buffer + written, static_cast<std::size_t>(n - written));
            if (w < 0) {
                if (errno == EINTR) continue;
                failure = errno;
                break;
            }
            written += w;
        }
        // The break above leaves only the inner loop; this one stops the copy.
        if (failure) break;
    }
    ::close(in);
    // Closing can be the first call to report a failed write, so it counts too, but never hides an
    // earlier cause. The source is removed only after this check, so a failed copy leaves it in
    // place.
    if (::close(out) != 0 && !failure) failure = errno;
    if (failure) {
        ::unlink(to.c_str());
        return TransferFiles::error(failure);
    }
    ::unlink(from.c_str());
    return std::nullopt;
}

}  // namespace

std::optional<Error> TransferFiles::moveItem(const std::filesystem::path& from, const std::filesystem::path& to) {
    // The flag makes the existence check and the rename one step, leaving no gap in which another
    // item could appear and be replaced.
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return std::nullopt;
    const int first = errno;
    if (first == EXDEV) return copyExclusive(from, to);
    // EINVAL and ENOSYS are taken as "no such rename here" and go on to the link; any other cause,
    // an existing target (EEXIST) among them, is final.
    if (first != EINVAL && first != ENOSYS) return error(first);
    // A file system without no-replace renames: a hard link refuses an existing target too.
    if (::link(from.c_str(), to.c_str()) == 0) {
        ::unlink(from.c_str());
        return std::nullopt;
    }
    const int second = errno;
    // EPERM is what link() gives on a file system without hard links, so the copy takes over.
    if (second == EXDEV || second == EPERM) return copyExclusive(from, to);
    return error(second);
}

// failure is written only when nothing is returned; on success it keeps whatever it held before.
std::optional<std::vector<std::uint8_t>> TransferFiles::readAll(const std::filesystem::path& file,
                                                                std::optional<Error>& failure, std::size_t headroom,
                                                                std::size_t tailroom) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        failure = error(errno);
        return std::nullopt;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        failure = error(errno);
        ::close(fd);
        return std::nullopt;
    }
    const auto size = static_cast<std::size_t>(info.st_size);
    // The room on both sides starts as zeros. With headroom 16, a file of 100 bytes and tailroom
    // 16, the buffer has 132 bytes and the file fills 16 to 115. An empty file gives just the
    // room.
    std::vector<std::uint8_t> bytes(headroom + size + tailroom);
    std::size_t filled = 0;
    int failed = 0;
    while (filled < size) {
        const ssize_t n = ::read(fd, bytes.data() + headroom + filled, size - filled);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // An error, or a file that changed under the read: its length no longer holds.
            failed = n < 0 ? errno : EIO;
            break;
        }
        filled += static_cast<std::size_t>(n);
    }
    ::close(fd);
    if (failed) {
        failure = error(failed);
        return std::nullopt;
    }
    return bytes;
}

std::optional<Error> TransferFiles::writeAll(const std::filesystem::path& file, std::span<const std::uint8_t> bytes) {
    std::FILE* stream = std::fopen(file.c_str(), "wb");
    if (!stream) return error(errno);
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), stream) == bytes.size();
    // The stream is closed even after a short write. Buffered bytes may reach the file only now,
    // so a full fwrite count alone does not prove success.
    const bool closed = std::fclose(stream) == 0;
    if (!written || !closed) return error(EIO);
    return std::nullopt;
}

}  // namespace orvanta

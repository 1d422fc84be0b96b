/*
 * Replaces and reads whole files through POSIX descriptors, reporting failures as errors that
 * carry errno codes. A write fills a temporary file in the target's folder, flushes and closes it,
 * and only then renames it over the target; that order is what keeps a half-written file from
 * appearing under the real name. A read opens first and then checks type and size on the open
 * descriptor, so the checks and the bytes concern the same file. Clean-up of leftovers recognizes
 * them by the name pattern that the write uses.
 */
#include "platform/foundation/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

namespace platform::foundation {

namespace {

Error errnoError(int code, const std::string& what) {
    return Error(AtomicFile::ErrorDomain, code,
                 {{Error::LocalizedDescriptionKey, what + ": " + std::string(std::strerror(code))}});
}

// Sole owner of a descriptor, closed on every way out of a scope. A negative value means there is
// nothing to close. Copying is disabled because two owners would close the same number twice,
// perhaps after it had been reused.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }
    // Gives up ownership, for a caller that needs the result of close itself.
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_;
};

// One write may take only part of the bytes: if 4 of 10 are accepted, the next round sends the
// other 6. An interrupted call is repeated; other errors leave errno for the caller.
bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

}  // namespace

std::optional<Error> AtomicFile::write(const std::filesystem::path& path, std::string_view bytes, mode_t mode) {
    // A bare file name has no parent, so the current folder is used. The temporary file must share
    // the target's folder because rename does not work across file systems.
    const auto folder = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
    std::string temporary = (folder / (path.filename().string() + TemporarySuffix + "XXXXXX")).string();
    // mkostemp overwrites the six X characters in place, so it needs a writable buffer ending in a
    // null character.
    std::vector<char> name(temporary.begin(), temporary.end());
    name.push_back('\0');

    FileDescriptor file(::mkostemp(name.data(), O_CLOEXEC));
    if (file.get() < 0) return errnoError(errno, "cannot create a temporary file beside " + path.string());
    temporary.assign(name.data());

    auto fail = [&](const std::string& what) {
        // Read first, since unlink may change errno.
        const int code = errno;
        ::unlink(temporary.c_str());
        return errnoError(code, what + " " + path.string());
    };
    // mkostemp creates the file with mode 0600. fchmod sets the requested mode exactly, without
    // the umask, and does so before the file appears under its final name.
    if (::fchmod(file.get(), mode) != 0) return fail("cannot set the mode of");
    if (!writeAll(file.get(), bytes)) return fail("cannot write");
    // Must precede the rename, or a crash could leave the new name on contents that never reached
    // the disk.
    if (::fsync(file.get()) != 0) return fail("cannot flush");
    // Released first so that the destructor does not close it again; closed explicitly because
    // close can report a write error.
    if (::close(file.release()) != 0) return fail("cannot close");
    if (::rename(temporary.c_str(), path.c_str()) != 0) return fail("cannot replace");

    // Make the rename itself durable.
    FileDescriptor directory(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // A failure here is not reported: the new contents are already in place.
    if (directory.get() >= 0) ::fsync(directory.get());
    return std::nullopt;
}

std::optional<std::string> AtomicFile::read(const std::filesystem::path& path, std::size_t maxBytes) {
    return readReporting(path, maxBytes).bytes;
}

AtomicFile::ReadResult AtomicFile::readReporting(const std::filesystem::path& path, std::size_t maxBytes) {
    const auto failed = [&path](int code) { return ReadResult{std::nullopt, errnoError(code, "cannot read " + path.string())}; };
    // Without O_NONBLOCK a FIFO put in the file's place holds the open until someone writes to
    // it; with it the open returns at once and the type check below refuses it.
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (file.get() < 0) return failed(errno);
    struct stat info {};
    if (::fstat(file.get(), &info) != 0) return failed(errno);
    if (S_ISDIR(info.st_mode)) return failed(EISDIR);
    if (!S_ISREG(info.st_mode)) {
        return ReadResult{std::nullopt, Error(AtomicFile::ErrorDomain, EINVAL,
                                              {{Error::LocalizedDescriptionKey,
                                                "cannot read " + path.string() + ": not a regular file"}})};
    }
    // Checked before allocating, so an oversized file costs no memory. A file of exactly maxBytes
    // is accepted.
    if (static_cast<std::uint64_t>(info.st_size) > maxBytes) return failed(EFBIG);

    // One allocation of the file's size: a large file is never copied as its buffer grows.
    std::string bytes(static_cast<std::size_t>(info.st_size), '\0');
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        const ssize_t got = ::read(file.get(), bytes.data() + filled, bytes.size() - filled);
        if (got < 0) {
            if (errno == EINTR) continue;
            return failed(errno);
        }
        if (got == 0) {
            bytes.resize(filled);  // shorter than it was measured
            return ReadResult{std::move(bytes), std::nullopt};
        }
        filled += static_cast<std::size_t>(got);
    }
    // Whatever was added since it was measured, within the bound.
    char buffer[16384];
    // Also reads files that report a size of 0 yet have contents, as many under /proc do.
    for (;;) {
        const ssize_t got = ::read(file.get(), buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) continue;
            return failed(errno);
        }
        if (got == 0) break;
        // Tested before appending, so the result never exceeds the limit: with maxBytes 100 and 90
        // bytes held, 10 more are accepted and 11 give EFBIG.
        if (bytes.size() + static_cast<std::size_t>(got) > maxBytes) return failed(EFBIG);
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
    return ReadResult{std::move(bytes), std::nullopt};
}

// Call it only when no write of the same path is under way: it would delete that write's temporary
// file too, and the rename would then fail.
void AtomicFile::removeStaleTemporaries(const std::filesystem::path& path) {
    const std::string prefix = path.filename().string() + TemporarySuffix;
    std::error_code error;
    std::filesystem::directory_iterator it(path.has_parent_path() ? path.parent_path() : ".", error);
    for (; !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
        const std::string name = it->path().filename().string();
        // For a.txt the prefix is a.txt.tmp- with 10 characters, so only 16-character names
        // starting with it are removed.
        if (name.size() == prefix.size() + 6 && name.compare(0, prefix.size(), prefix) == 0) {
            // One file that cannot be removed does not stop the loop.
            std::error_code ignored;
            std::filesystem::remove(it->path(), ignored);
        }
    }
}

}  // namespace platform::foundation

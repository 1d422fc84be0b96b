/*
 * Keeps small byte values under a service and a key in one checksummed file inside a private
 * folder. Nothing is held in memory between calls: each operation loads the whole file, and a
 * change rewrites it whole through a temporary file and a rename. Operations resolve the folder
 * first, then take the process-wide fileMutex, then open the folder and work relative to its
 * descriptor. Those that change the file also hold a lock on the folder from before the load until
 * after the store, so that writers in other processes cannot lose each other's changes.
 */
#include "platform/security/Keychain.h"

#include "platform/foundation/ApplicationContainer.h"
#include "platform/foundation/PlatformLog.h"

#include <sodium.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <optional>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::security {

namespace {

// File layout: magic, format version, item count, then per item the service, key and value
// (each a 32-bit little-endian length and its bytes), then a BLAKE2b-256 digest of everything
// before it. The digest turns a torn or damaged file into a read failure.
constexpr std::array<std::uint8_t, 4> kMagic{'O', 'V', 'K', 'C'};
// parse accepts this value alone, so raising it makes existing files load as Failed unless parse
// learns to read both.
constexpr std::uint8_t kFormatVersion = 1;
constexpr std::size_t kDigestBytes = 32;

// set keeps one item for each pair of service and key. Lookups take the first match.
struct Item {
    std::string service;
    std::string key;
    Keychain::Bytes value;
};

// Missing counts as an empty keychain, while Failed makes set and remove stop rather than
// overwrite a file they could not read.
enum class Load { Loaded, Missing, Failed };

// A file descriptor closed on scope exit.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd = -1) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    // The source is left at -1, so the descriptor is closed once.
    FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.release()) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    FileDescriptor& operator=(FileDescriptor&&) = delete;
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    // Hands the descriptor to the caller, who must close it. storeItems does so to see the result
    // of close.
    int release() {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_;
};

void appendUint32(Keychain::Bytes& out, std::uint32_t value) {
    // Lowest byte first: 0x01020304 is written as 04 03 02 01.
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

template <typename Range>
void appendField(Keychain::Bytes& out, const Range& field) {
    appendUint32(out, static_cast<std::uint32_t>(field.size()));
    out.insert(out.end(), field.begin(), field.end());
}

// An empty keychain takes 4 + 1 + 4 + 32 = 41 bytes. An item with service "ab", key "k" and a
// 3-byte value adds 6 + 5 + 7 = 18, for 59 in all. The order here has to match the order in which
// parse reads.
Keychain::Bytes serialize(const std::vector<Item>& items) {
    Keychain::Bytes out(kMagic.begin(), kMagic.end());
    out.push_back(kFormatVersion);
    appendUint32(out, static_cast<std::uint32_t>(items.size()));
    for (const auto& item : items) {
        appendField(out, item.service);
        appendField(out, item.key);
        appendField(out, item.value);
    }
    std::array<std::uint8_t, kDigestBytes> digest{};
    crypto_generichash(digest.data(), digest.size(), out.data(), out.size(), nullptr, 0);
    out.insert(out.end(), digest.begin(), digest.end());
    return out;
}

// Reads forward through the bytes without copying; the fields it gives out point into them.
// offset_ does not pass the end, so the subtractions that work out what is left cannot wrap.
class Reader {
public:
    explicit Reader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    std::optional<std::uint32_t> uint32() {
        if (bytes_.size() - offset_ < 4) return std::nullopt;
        std::uint32_t value = 0;
        for (int i = 0; i < 4; ++i) value |= static_cast<std::uint32_t>(bytes_[offset_ + i]) << (8 * i);
        offset_ += 4;
        return value;
    }

    std::optional<std::span<const std::uint8_t>> field() {
        auto length = uint32();
        // Compared with what is left rather than by adding to offset_, so a huge length cannot
        // overflow the check.
        if (!length || *length > bytes_.size() - offset_) return std::nullopt;
        auto out = bytes_.subspan(offset_, *length);
        offset_ += *length;
        return out;
    }

    bool atEnd() const { return offset_ == bytes_.size(); }

private:
    std::span<const std::uint8_t> bytes_;
    std::size_t offset_ = 0;
};

// Gives items only when the whole file is sound; one bad field rejects everything.
std::optional<std::vector<Item>> parse(std::span<const std::uint8_t> bytes) {
    // 41 bytes, the size of an empty keychain. The digest split and the header checks below depend
    // on it.
    if (bytes.size() < kMagic.size() + 1 + 4 + kDigestBytes) return std::nullopt;
    const auto body = bytes.first(bytes.size() - kDigestBytes);
    std::array<std::uint8_t, kDigestBytes> digest{};
    crypto_generichash(digest.data(), digest.size(), body.data(), body.size(), nullptr, 0);
    // The digest comes before any field is interpreted, so a torn write is caught here and not as
    // an odd length later.
    if (sodium_memcmp(digest.data(), bytes.data() + body.size(), kDigestBytes) != 0) return std::nullopt;
    if (!std::equal(kMagic.begin(), kMagic.end(), body.begin()) || body[kMagic.size()] != kFormatVersion)
        return std::nullopt;

    Reader reader(body.subspan(kMagic.size() + 1));
    auto count = reader.uint32();
    if (!count) return std::nullopt;
    std::vector<Item> items;
    // The count is not used to reserve memory. A count that is too large just runs out of fields
    // and fails.
    for (std::uint32_t i = 0; i < *count; ++i) {
        auto service = reader.field();
        // Once a field fails, the later ones are not read and stay empty, so the single test of
        // value covers all three.
        auto key = service ? reader.field() : std::nullopt;
        auto value = key ? reader.field() : std::nullopt;
        if (!value) return std::nullopt;
        items.push_back({std::string(service->begin(), service->end()), std::string(key->begin(), key->end()),
                         Keychain::Bytes(value->begin(), value->end())});
    }
    // Bytes left after the last item mean that the count and the contents disagree.
    if (!reader.atEnd()) return std::nullopt;
    return items;
}

// Opens the keychain folder without following a link; -1 with errno set on failure.
int openDirectory(const std::filesystem::path& directory) {
    // O_NOFOLLOW covers the last part of the path only; links among its parents are still
    // followed.
    return ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// Creates the folder (mode 0700) and its parents when missing, and narrows an existing one to 0700.
FileDescriptor prepareDirectory(const std::filesystem::path& directory) {
    std::error_code error;
    // The error is not looked at, because if a parent is still missing, mkdir fails next and
    // reports it.
    if (directory.has_parent_path()) std::filesystem::create_directories(directory.parent_path(), error);
    // Created with 0700 from the start, so it is at no moment open to other users. EEXIST may also
    // mean a file or a link, which openDirectory then refuses.
    if (::mkdir(directory.c_str(), 0700) != 0 && errno != EEXIST) return FileDescriptor();
    FileDescriptor fd(openDirectory(directory));
    if (!fd.valid()) return fd;
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) return FileDescriptor();
    // The mask takes in the set-id and sticky bits, so 01700 is reset just as 0755 is. A folder
    // that cannot be narrowed is not used.
    if ((info.st_mode & 07777) != 0700 && ::fchmod(fd.get(), 0700) != 0) return FileDescriptor();
    return fd;
}

// Replaces items only when it returns Loaded. problem, when given, is set only on Failed.
Load loadItems(int directoryFd, std::vector<Item>& items, std::string* problem = nullptr) {
    const auto failed = [problem](std::string why) {
        if (problem) *problem = std::move(why);
        return Load::Failed;
    };
    // Not blocking: a FIFO in the file's place would wait for a writer for good.
    FileDescriptor fd(::openat(directoryFd, Keychain::FileName, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    if (!fd.valid()) return errno == ENOENT ? Load::Missing : failed(std::strerror(errno));
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) return failed(std::strerror(errno));
    // Checked on the open descriptor, so the file examined is the one that is read.
    if (!S_ISREG(info.st_mode)) return failed("not a regular file");
    // Tested before the buffer is allocated, so an oversized file costs no memory.
    if (static_cast<std::uint64_t>(info.st_size) > Keychain::MaxFileBytes)
        return failed("larger than " + std::to_string(Keychain::MaxFileBytes) + " bytes");
    Keychain::Bytes bytes(static_cast<std::size_t>(info.st_size));
    std::size_t done = 0;
    // read may give fewer bytes than asked for. A 0 before the expected size means that the file
    // shrank after fstat.
    while (done < bytes.size()) {
        ssize_t n = ::read(fd.get(), bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return failed(std::strerror(errno));
        if (n == 0) return failed("cut short");
        done += static_cast<std::size_t>(n);
    }
    auto parsed = parse(bytes);
    if (!parsed) return failed("damaged (no keychain, or its checksum fails)");
    items = std::move(*parsed);
    return Load::Loaded;
}

bool writeAll(int fd, const Keychain::Bytes& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        // A write of 0 bytes counts as a failure, as retrying it could loop without end.
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Replaces the keychain file with items: a fresh 0600 temporary file, flushed to disk, renamed
// over the old one, then the folder flushed so the rename itself survives a crash.
bool storeItems(int directoryFd, const std::vector<Item>& items) {
    // The temporary name is fixed, so callers must hold both fileMutex and the folder lock, or two
    // writers would remove each other's file.
    const auto bytes = serialize(items);
    // A temporary file left by an interrupted write is stale: replace it.
    ::unlinkat(directoryFd, Keychain::TemporaryFileName, 0);
    FileDescriptor fd(::openat(directoryFd, Keychain::TemporaryFileName,
                               O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd.valid()) return false;
    // fchmod sets exactly 0600 whatever the umask took away. The flush has to come before the
    // rename, or a crash could leave the final name on a file whose contents never reached the
    // disk.
    bool ok = ::fchmod(fd.get(), 0600) == 0 && writeAll(fd.get(), bytes) && ::fsync(fd.get()) == 0;
    // close stands first so that it runs even after an earlier failure; its own failure also stops
    // the rename.
    ok = ::close(fd.release()) == 0 && ok;
    if (!ok || ::renameat(directoryFd, Keychain::TemporaryFileName, directoryFd, Keychain::FileName) != 0) {
        // The caller names the reason the write failed, not the clean-up's.
        const int reason = errno;
        ::unlinkat(directoryFd, Keychain::TemporaryFileName, 0);
        errno = reason;
        return false;
    }
    ::fsync(directoryFd);
    // The new file is already in place here, so the result of the folder flush does not change the
    // answer.
    return true;
}

// Serialises writers of other processes on the same folder; released when fd closes.
bool lockDirectory(int directoryFd) {
    // The folder is locked and not the file, because each store replaces the file and a lock on
    // the old one would no longer hold back anyone opening the new one.
    while (::flock(directoryFd, LOCK_EX) != 0) {
        if (errno != EINTR) return false;
    }
    return true;
}

bool sodiumReady() {
    // Tried once; a failure stands for the rest of the process.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

std::mutex& fileMutex() {
    // One lock for every keychain of the process: two objects may name the same folder.
    static std::mutex mutex;
    return mutex;
}

}  // namespace

Keychain& Keychain::shared() {
    static Keychain& keychain = *new Keychain({});  // Never destroyed: objects that go at exit may still use it.
    return keychain;
}

Keychain::Keychain(std::filesystem::path directory) : directory_(std::move(directory)) {}

std::filesystem::path Keychain::directory() const {
    {
        // The inner scope frees mutex_ before the application container is asked for its root. An
        // empty directory_ means that default, which is looked up on each call.
        std::lock_guard lock(mutex_);
        if (!directory_.empty()) return directory_;
    }
    return foundation::ApplicationContainer::shared().root() / DirectoryName;
}

// Applies to later calls; an operation already running keeps the folder it copied at its start.
// Nothing is moved from the old folder.
void Keychain::setDirectory(std::filesystem::path directory) {
    std::lock_guard lock(mutex_);
    directory_ = std::move(directory);
}

std::filesystem::path Keychain::filePath() const { return directory() / FileName; }

KeychainStatus Keychain::set(std::string_view service, std::string_view key, std::span<const std::uint8_t> value) {
    if (!sodiumReady()) return KeychainStatus::Failed;
    // Resolved before fileMutex is taken, so that the two mutexes are not held together.
    const auto folder = directory();
    std::lock_guard lock(fileMutex());
    auto directoryFd = prepareDirectory(folder);
    if (!directoryFd.valid() || !lockDirectory(directoryFd.get())) return KeychainStatus::Failed;
    std::vector<Item> items;
    // Missing passes and leaves items empty, which is how the first set creates the file.
    if (loadItems(directoryFd.get(), items) == Load::Failed) return KeychainStatus::Failed;
    auto it = std::find_if(items.begin(), items.end(),
                           [&](const Item& item) { return item.service == service && item.key == key; });
    if (it != items.end()) {
        it->value.assign(value.begin(), value.end());
    } else {
        items.push_back({std::string(service), std::string(key), Bytes(value.begin(), value.end())});
    }
    return storeItems(directoryFd.get(), items) ? KeychainStatus::Success : KeychainStatus::Failed;
}

Keychain::ReadResult Keychain::read(std::string_view service, std::string_view key) const {
    if (!sodiumReady()) return {};
    const auto folder = directory();
    std::lock_guard lock(fileMutex());
    // Takes no folder lock and creates nothing: a store swaps files by rename, so a reader in
    // another process sees either the whole old file or the whole new one.
    FileDescriptor directoryFd(openDirectory(folder));
    if (!directoryFd.valid()) {
        if (errno == ENOENT) return {KeychainStatus::NotFound, {}, {}};
        return {KeychainStatus::Failed, {}, std::strerror(errno)};
    }
    std::vector<Item> items;
    std::string problem;
    switch (loadItems(directoryFd.get(), items, &problem)) {
    case Load::Missing: return {KeychainStatus::NotFound, {}, {}};
    case Load::Failed: return {KeychainStatus::Failed, {}, std::move(problem)};
    case Load::Loaded: break;
    }
    for (auto& item : items) {
        if (item.service == service && item.key == key) return {KeychainStatus::Success, std::move(item.value), {}};
    }
    return {KeychainStatus::NotFound, {}, {}};
}

KeychainStatus Keychain::remove(std::string_view service, std::string_view key) {
    if (!sodiumReady()) return KeychainStatus::Failed;
    const auto folder = directory();
    std::lock_guard lock(fileMutex());
    // Opened without being created, so removing from a keychain that does not exist leaves no
    // folder behind.
    FileDescriptor directoryFd(openDirectory(folder));
    if (!directoryFd.valid()) return errno == ENOENT ? KeychainStatus::NotFound : KeychainStatus::Failed;
    if (!lockDirectory(directoryFd.get())) return KeychainStatus::Failed;
    std::vector<Item> items;
    switch (loadItems(directoryFd.get(), items)) {
    case Load::Missing: return KeychainStatus::NotFound;
    case Load::Failed: return KeychainStatus::Failed;
    case Load::Loaded: break;
    }
    auto it = std::find_if(items.begin(), items.end(),
                           [&](const Item& item) { return item.service == service && item.key == key; });
    // Returns before the store, so the file is not rewritten when nothing changes.
    if (it == items.end()) return KeychainStatus::NotFound;
    items.erase(it);
    return storeItems(directoryFd.get(), items) ? KeychainStatus::Success : KeychainStatus::Failed;
}

// Succeeds when there is nothing to remove. Unlike set and remove, it gets past an unreadable file
// by starting afresh, and that drops the items of the other services too; their bytes remain only
// in the file moved aside. problem is written only on failure.
KeychainStatus Keychain::removeAll(std::string_view service, std::string* problem) {
    const auto failed = [problem](std::string why) {
        if (problem) *problem = std::move(why);
        return KeychainStatus::Failed;
    };
    if (!sodiumReady()) return failed("the encryption library cannot be set up");
    const auto folder = directory();
    std::lock_guard lock(fileMutex());
    FileDescriptor directoryFd(openDirectory(folder));
    if (!directoryFd.valid()) {
        if (errno == ENOENT) return KeychainStatus::Success;
        return failed("its folder " + folder.string() + " cannot be opened: " + std::strerror(errno));
    }
    if (!lockDirectory(directoryFd.get())) return failed("its folder cannot be locked: " + std::string(std::strerror(errno)));
    std::vector<Item> items;
    std::string unreadable;
    switch (loadItems(directoryFd.get(), items, &unreadable)) {
    case Load::Missing: return KeychainStatus::Success;
    case Load::Failed:
        // Keep the damaged bytes for inspection, out of the way of the fresh keychain.
        if (::renameat(directoryFd.get(), FileName, directoryFd.get(), CorruptFileName) != 0)
            return failed("it cannot be read (" + unreadable + ") nor moved aside: " + std::strerror(errno));
        foundation::platformLog(foundation::PlatformLogLevel::Warning,
                                "Keychain file was unreadable: moved aside, an empty keychain replaces it");
        // The switch ends here and goes on to the store, which writes an empty keychain under the
        // usual name.
        items.clear();
        break;
    case Load::Loaded: {
        // Kept items move to the front in their old order and the leftover tail is erased. An
        // unchanged end means that no item matched.
        auto removed = std::remove_if(items.begin(), items.end(),
                                      [&](const Item& item) { return item.service == service; });
        if (removed == items.end()) return KeychainStatus::Success;
        items.erase(removed, items.end());
        break;
    }
    }
    if (storeItems(directoryFd.get(), items)) return KeychainStatus::Success;
    // errno still gives the reason for the failed write, because storeItems restores it after its
    // clean-up.
    return failed("it cannot be written: " + std::string(std::strerror(errno)));
}

}  // namespace platform::security

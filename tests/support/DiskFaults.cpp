/*
 * Makes file operations fail for real in tests: one class takes away the thread's right to pass
 * over file modes, the other mounts a tmpfs and fills it. Each undoes its change in its
 * destructor, and does nothing there when its constructor could not make the change or had none to
 * make.
 */
#include "support/DiskFaults.h"

#include <linux/capability.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <vector>

namespace orvanta::testing {

namespace {

constexpr const char* fillerName = ".filler";

// Pid 0 means the calling thread; version 3 of the interface spreads each set over two 32-bit
// words, hence the array.
bool capabilities(__user_cap_data_struct (&data)[2]) {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    return ::syscall(SYS_capget, &header, data) == 0;
}

bool setCapabilities(__user_cap_data_struct (&data)[2]) {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    return ::syscall(SYS_capset, &header, data) == 0;
}

constexpr std::uint32_t overrides = (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH);

}  // namespace

FileModesObeyed::FileModesObeyed() {
    __user_cap_data_struct data[2]{};
    if (!capabilities(data) || (data[0].effective & overrides) == 0) return;
    effective_[0] = data[0].effective;
    effective_[1] = data[1].effective;
    // Only the effective set shrinks; the permitted set keeps both bits, which is what lets the
    // destructor raise them again on the same thread.
    data[0].effective &= ~overrides;
    restore_ = setCapabilities(data);
}

FileModesObeyed::~FileModesObeyed() {
    if (!restore_) return;
    __user_cap_data_struct data[2]{};
    if (!capabilities(data)) return;
    data[0].effective = effective_[0];
    data[1].effective = effective_[1];
    setCapabilities(data);
}

SmallDisk::SmallDisk(std::filesystem::path mountPoint, std::size_t bytes) : mountPoint_(std::move(mountPoint)) {
    std::error_code error;
    std::filesystem::create_directories(mountPoint_, error);
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0700";
    if (::mount("tmpfs", mountPoint_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
        skipReason_ = "cannot mount a small tmpfs on " + mountPoint_.string() + ": " + std::strerror(errno) +
                      " (needs root or a mount namespace)";
        return;
    }
    mounted_ = true;
}

SmallDisk::~SmallDisk() {
    if (!mounted_) return;
    // Detached even while a file on it is still open: nothing of it outlives the test.
    if (::umount2(mountPoint_.c_str(), 0) != 0) ::umount2(mountPoint_.c_str(), MNT_DETACH);
}

std::size_t SmallDisk::freeBytes() const {
    struct statvfs info {};
    if (::statvfs(mountPoint_.c_str(), &info) != 0) return 0;
    // Free blocks are counted in units of f_frsize: 16 blocks of 4096 bytes give 65536.
    return static_cast<std::size_t>(info.f_bavail) * info.f_frsize;
}

void SmallDisk::fill(std::size_t leftBytes) {
    const auto free = freeBytes();
    if (free <= leftBytes) return;
    std::ofstream filler(mountPoint_ / fillerName, std::ios::binary | std::ios::app);
    const std::vector<char> zeros(64 * 1024, '\0');
    // With 150000 bytes free and 20000 to leave, 130000 are written as 65536 and then 64464; a
    // failed write ends the loop early.
    std::size_t remaining = free - leftBytes;
    while (remaining > 0 && filler) {
        const std::size_t chunk = std::min(remaining, zeros.size());
        filler.write(zeros.data(), static_cast<std::streamsize>(chunk));
        remaining -= chunk;
    }
}

void SmallDisk::unfill() {
    std::error_code error;
    std::filesystem::remove(mountPoint_ / fillerName, error);
}

}  // namespace orvanta::testing

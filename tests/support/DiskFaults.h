#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace orvanta::testing {

// While it lives, the calling thread obeys file modes as any user does: a test run as root
// otherwise reads a file of mode 0000 and writes in a folder of mode 0500. Only the calling
// thread (the main queue's, in the tests that use it).
class FileModesObeyed {
public:
    FileModesObeyed();
    ~FileModesObeyed();
    FileModesObeyed(const FileModesObeyed&) = delete;
    FileModesObeyed& operator=(const FileModesObeyed&) = delete;

private:
    bool restore_ = false;
    std::uint32_t effective_[2] = {0, 0};
};

// A small disk of its own: a tmpfs of the given size mounted on a folder, as full as a test
// makes it (fill()), unmounted when the object goes, whatever the test did. Where mounting is
// not permitted, mounted() is false and skipReason() says why.
class SmallDisk {
public:
    SmallDisk(std::filesystem::path mountPoint, std::size_t bytes);
    ~SmallDisk();
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool mounted() const { return mounted_; }
    const std::string& skipReason() const { return skipReason_; }
    const std::filesystem::path& path() const { return mountPoint_; }

    // Bytes still free for files.
    std::size_t freeBytes() const;
    // Takes all the room but leftBytes with a file of zeros (a byte-exact fill: the disk is
    // as full as an application's data would make it).
    void fill(std::size_t leftBytes);
    // Gives the room that fill() took back.
    void unfill();

private:
    std::filesystem::path mountPoint_;
    bool mounted_ = false;
    std::string skipReason_;
};

}  // namespace orvanta::testing

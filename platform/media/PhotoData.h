#pragma once

#include "platform/media/ImageSource.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

namespace platform::media {

// A picture's encoded data as a photo library hands it over: bytes in memory, or a file kept
// open and read as a decoder needs it, so that a large file is never held whole.
class PhotoData {
public:
    explicit PhotoData(std::vector<std::uint8_t> bytes);
    // The file opened for reading; none when it cannot be, or when it holds more than maxBytes.
    static std::optional<PhotoData> openFile(const std::filesystem::path& path, std::size_t maxBytes);

    std::size_t size() const { return size_; }
    // A reader from the first byte. Readers of one file share its position: one at a time.
    ImageSource source() const;
    // Every byte in memory (meant for small data); none when the file cannot be read whole.
    std::optional<std::vector<std::uint8_t>> bytes() const;

private:
    PhotoData(std::shared_ptr<std::FILE> file, std::size_t size) : file_(std::move(file)), size_(size) {}

    std::vector<std::uint8_t> bytes_;
    std::shared_ptr<std::FILE> file_;
    std::size_t size_ = 0;
};

}  // namespace platform::media

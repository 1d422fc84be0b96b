#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>

namespace platform::media {

// Encoded picture data that a decoder reads front to back as it needs it, from memory or from
// an open file: what follows the picture in a file is never read, so trailing bytes cost
// nothing. A file is borrowed, not closed here.
class ImageSource {
public:
    explicit ImageSource(std::span<const std::uint8_t> bytes);
    // size: the file's length, for the refusal of one beyond the limits.
    ImageSource(std::FILE* file, std::size_t size);

    // Up to length bytes into out; fewer only at the end of the data.
    std::size_t read(std::uint8_t* out, std::size_t length);
    // Back to the first byte, for a decoder that reads the data twice; false when it cannot.
    bool rewind();

    std::size_t size() const { return size_; }
    // The whole data when it is in memory; empty for a file.
    std::span<const std::uint8_t> bytes() const { return bytes_; }
    std::FILE* file() const { return file_; }
    // Up to the first 16 bytes (signatures and the start of a header), the position kept.
    std::span<const std::uint8_t> head() const { return {head_, headSize_}; }

private:
    std::span<const std::uint8_t> bytes_;
    std::FILE* file_ = nullptr;
    std::size_t size_ = 0;
    std::size_t at_ = 0;
    std::uint8_t head_[16] = {};
    std::size_t headSize_ = 0;
};

}  // namespace platform::media

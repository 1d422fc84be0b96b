/*
 * Serves encoded bytes front to back from memory or a borrowed file, with at_ as the position in
 * memory and the stream's own position for a file.
 */
#include "platform/media/ImageSource.h"

#include <algorithm>
#include <cstring>

namespace platform::media {

ImageSource::ImageSource(std::span<const std::uint8_t> bytes) : bytes_(bytes), size_(bytes.size()) {
    headSize_ = std::min(bytes.size(), sizeof head_);
    if (headSize_ > 0) std::memcpy(head_, bytes.data(), headSize_);
}

ImageSource::ImageSource(std::FILE* file, std::size_t size) : file_(file), size_(size) {
    // Whatever read the file before, the head is its first bytes.
    if (!file_ || std::fseek(file_, 0, SEEK_SET) != 0) return;
    headSize_ = std::fread(head_, 1, sizeof head_, file_);
    // With an empty head a signature check such as JpegCodec::matches fails, so a file left off
    // its start is refused.
    if (std::fseek(file_, 0, SEEK_SET) != 0) headSize_ = 0;
}

std::size_t ImageSource::read(std::uint8_t* out, std::size_t length) {
    if (file_) return std::fread(out, 1, length, file_);
    // at_ never passes the size, so the subtraction cannot wrap: at 8 of 10 bytes, a request for 4
    // gives 2, the next 0.
    const std::size_t taken = std::min(length, bytes_.size() - at_);
    if (taken > 0) std::memcpy(out, bytes_.data() + at_, taken);
    at_ += taken;
    return taken;
}

bool ImageSource::rewind() {
    at_ = 0;
    if (!file_) return true;
    std::clearerr(file_);
    return std::fseek(file_, 0, SEEK_SET) == 0;
}

}  // namespace platform::media

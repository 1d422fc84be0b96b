/*
 * Holds encoded picture data in one of two forms, told apart by whether file_ is set, with size_
 * fixed at construction for both.
 */
#include "platform/media/PhotoData.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::media {

PhotoData::PhotoData(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)), size_(bytes_.size()) {}

std::optional<PhotoData> PhotoData::openFile(const std::filesystem::path& path, std::size_t maxBytes) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct stat info {};
    // Asking the open descriptor rather than the path ties these checks to the very file that will
    // be read. A size equal to maxBytes passes.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || static_cast<std::uint64_t>(info.st_size) > maxBytes) {
        ::close(fd);
        return std::nullopt;
    }
    // On success the stream owns fd and fclose closes both; on failure fd must still be closed by
    // hand.
    std::FILE* file = ::fdopen(fd, "rb");
    if (!file) {
        ::close(fd);
        return std::nullopt;
    }
    return PhotoData(std::shared_ptr<std::FILE>(file, [](std::FILE* open) { std::fclose(open); }), static_cast<std::size_t>(info.st_size));
}

ImageSource PhotoData::source() const {
    // The reader gets a bare pointer with no share in ownership, so a PhotoData holding the file
    // must outlive it.
    if (file_) return ImageSource(file_.get(), size_);
    return ImageSource(bytes_);
}

std::optional<std::vector<std::uint8_t>> PhotoData::bytes() const {
    if (!file_) return bytes_;
    std::vector<std::uint8_t> whole(size_);
    // Earlier readers may have left the shared position anywhere.
    if (std::fseek(file_.get(), 0, SEEK_SET) != 0) return std::nullopt;
    if (std::fread(whole.data(), 1, whole.size(), file_.get()) != whole.size()) return std::nullopt;
    return whole;
}

}  // namespace platform::media

#include "persistence/services/FileThumbnailSource.h"

#include <mutex>

namespace orvanta {

namespace {

class NoThumbnails final : public FileThumbnailSource {
public:
    std::optional<platform::ui::Image> getThumbnailFromFile(const QVFileEntity&) override { return std::nullopt; }
};

std::mutex& sourceMutex() {
    static std::mutex mutex;
    return mutex;
}

std::shared_ptr<FileThumbnailSource>& installedSource() {
    static std::shared_ptr<FileThumbnailSource> source = std::make_shared<NoThumbnails>();
    return source;
}

}  // namespace

void FileThumbnailSource::install(std::shared_ptr<FileThumbnailSource> source) {
    std::lock_guard lock(sourceMutex());
    installedSource() = source ? std::move(source) : std::make_shared<NoThumbnails>();
}

std::shared_ptr<FileThumbnailSource> FileThumbnailSource::current() {
    std::lock_guard lock(sourceMutex());
    return installedSource();
}

}  // namespace orvanta

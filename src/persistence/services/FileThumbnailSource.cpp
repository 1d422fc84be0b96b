/*
 * Keeps one replaceable thumbnail source for the process, starting with one that finds nothing.
 * Both access points assert the main queue, which is what guards the unlocked shared pointer.
 */
#include "persistence/services/FileThumbnailSource.h"

#include "platform/dispatch/Queue.h"

namespace orvanta {

namespace {

class NoThumbnails final : public FileThumbnailSource {
public:
    std::optional<platform::ui::Image> getThumbnailFromFile(const QVFileEntity&) override { return std::nullopt; }
};

std::shared_ptr<FileThumbnailSource>& installedSource() {
    // Never destroyed: objects that go at exit may still use it.
    static std::shared_ptr<FileThumbnailSource>& source =
        *new std::shared_ptr<FileThumbnailSource>(std::make_shared<NoThumbnails>());
    return source;
}

}  // namespace

void FileThumbnailSource::install(std::shared_ptr<FileThumbnailSource> source) {
    platform::dispatch::assertMain("FileThumbnailSource.install");
    // Null becomes a fresh NoThumbnails, so current() never returns null and its callers can use
    // the result unchecked.
    installedSource() = source ? std::move(source) : std::make_shared<NoThumbnails>();
}

std::shared_ptr<FileThumbnailSource> FileThumbnailSource::current() {
    platform::dispatch::assertMain("FileThumbnailSource.current");
    return installedSource();
}

}  // namespace orvanta

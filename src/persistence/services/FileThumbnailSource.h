#pragma once

#include "platform/ui/Image.h"

#include <memory>
#include <optional>

namespace orvanta {

class QVFileEntity;

// What a file record asks of the file store for its thumbnail: the image at the file's
// relativeThumbnailPath inside the library's files folder. The file manager installs itself
// as the source; until then no thumbnail is found.
class FileThumbnailSource {
public:
    virtual ~FileThumbnailSource() = default;

    // The thumbnail of the file, or nothing.
    virtual std::optional<platform::ui::Image> getThumbnailFromFile(const QVFileEntity& file) = 0;

    // Null restores the source that finds nothing.
    static void install(std::shared_ptr<FileThumbnailSource> source);
    static std::shared_ptr<FileThumbnailSource> current();
};

}  // namespace orvanta

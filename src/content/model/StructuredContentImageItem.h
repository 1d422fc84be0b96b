/*
 * Declares the image element, which pairs archived text fields with a picture and callbacks that
 * exist only at run time.
 */
#pragma once

#include "content/model/StructuredContentItem.h"
#include "platform/foundation/Error.h"
#include "platform/ui/Image.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace orvanta {

// A remote picture. The picture itself and the two download callbacks live in memory only.
class StructuredContentImageItem final : public StructuredContentItem {
public:
    static constexpr const char* CLASS_TAG = "StructuredContentImageItem";
    // Hides the base Keys inside this class, so base names need StructuredContentItem::Keys. Both
    // sets go through the same coder, so a new name here must not repeat a base one such as type
    // or click.
    struct Keys {
        static constexpr const char* imageURL = "imageURL";
        static constexpr const char* relativeImagePath = "relativeImagePath";
        static constexpr const char* imageState = "imageState";
        static constexpr const char* imageCaption = "imageCaption";
    };

    StructuredContentImageItem(std::string imageUrl, std::optional<std::string> tooltip, std::optional<bool> rtl,
                               std::shared_ptr<StructuredContentClick> click);

    static std::shared_ptr<StructuredContentImageItem> decode(platform::foundation::KeyedArchiverDecoder& coder);
    std::string archiveClassTag() const override { return CLASS_TAG; }
    void encode(platform::foundation::KeyedArchiverEncoder& coder) const override;

    std::optional<platform::ui::Image> image;
    // Has to be present in an archive, unlike the three optional strings after it.
    std::string imageURL;
    std::optional<std::string> relativeImagePath;
    std::optional<std::string> imageState;
    std::optional<std::string> imageCaption;
    // Unset until someone assigns it, and calling an empty std::function throws, so test it first.
    // The picture arrives as an optional, so a handler must allow for none.
    std::function<void(const std::optional<platform::ui::Image>&)> imageDownloadCompleted;
    std::function<void(const platform::foundation::Error&)> imageDownloadFailed;

    explicit StructuredContentImageItem(Decoding decoding) : StructuredContentItem(decoding) {}
};

}  // namespace orvanta

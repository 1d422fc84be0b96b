#pragma once

#include "foundation/constants/RawValue.h"
#include "platform/foundation/Error.h"
#include "platform/store/ManagedObject.h"
#include "platform/ui/Image.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace orvanta {

class QVCustomBoardEntity;
struct HTMLParsedResponse;

// One link-preview item of a board under a message: the linked page's captions, the address
// of its image, the image file kept on disk and the state of the image's download. The
// link-preview manager downloads the image and reports through the two callbacks; the cells
// read the image from memory, from its file, or wait for the download.
class QVLinkPreviewEntity : public platform::store::ManagedObject {
public:
    static constexpr const char* ENTITY_NAME = "QVLinkPreviewEntity";

    enum class CustomItemType { button, image, map, linkPreview };
    enum class ImageState { downloading, downloaded, failed };

    static constexpr long NO_IMAGE_URL_ERROR_CODE = 5601;
    static constexpr const char* NO_IMAGE_URL_ERROR_MESSAGE = "LinkPreview has no imageURL";

    using ImageCompletion = std::function<void(const std::optional<platform::ui::Image>&)>;
    using ImageFailure = std::function<void(const platform::foundation::Error&)>;

    explicit QVLinkPreviewEntity(const platform::store::ManagedObjectInit& init);

    // A new item of the kind, inserted into the store's context (not saved), with the page's
    // fields that are present; nothing for a link preview of a page that gives fewer than two
    // of title, description and image address.
    static std::shared_ptr<QVLinkPreviewEntity> createNewCustomItem(CustomItemType type,
                                                                    const HTMLParsedResponse& htmlParsedObject);

    std::optional<std::string> uid() const;
    void setUid(std::optional<std::string> value);
    // The raw text of a CustomItemType.
    std::optional<std::string> type() const;
    void setType(std::optional<std::string> value);
    std::optional<std::string> url() const;
    void setUrl(std::optional<std::string> value);
    std::optional<std::string> captionTitle() const;
    void setCaptionTitle(std::optional<std::string> value);
    std::optional<std::string> captionDescription() const;
    void setCaptionDescription(std::optional<std::string> value);
    std::optional<std::string> captionSiteName() const;
    void setCaptionSiteName(std::optional<std::string> value);
    // The image file's name inside the preview-image folder.
    std::optional<std::string> relativeImagePath() const;
    void setRelativeImagePath(std::optional<std::string> value);
    std::optional<std::string> imageURL() const;
    void setImageURL(std::optional<std::string> value);
    // The raw text of an ImageState; unset until a download is queued or an image recorded.
    std::optional<std::string> imageState() const;
    void setImageState(std::optional<std::string> value);

    std::shared_ptr<QVCustomBoardEntity> ownerCustomBoard() const;
    void setOwnerCustomBoard(const std::shared_ptr<QVCustomBoardEntity>& value);

    // Set by getImage; the link-preview manager calls them when the download ends. In memory
    // only.
    ImageCompletion imageDownloadCompleted;
    ImageFailure imageDownloadFailed;

    // The image from memory, else from its file (kept in memory and recorded as downloaded);
    // nothing without a file. A file that does not decode as an image marks the item failed.
    std::optional<platform::ui::Image> savedImage();
    std::optional<platform::ui::Image> getImageFromCache() { return savedImage(); }
    // Records the image (and its file name) and schedules a save: downloaded with an image,
    // failed without one.
    void setImage(std::optional<platform::ui::Image> image, std::optional<std::string> relativePath);
    // Hands the image over at once when there is one; otherwise, with an image address, waits
    // for the link-preview manager's download (replacing earlier callbacks); without one,
    // calls failure at once with error 5601.
    void getImage(ImageCompletion completion, ImageFailure failure);

    // Told when getImage waits for a download, so that an item whose download never comes
    // (the process ended, or the manager was cleared, mid-download) gets one. The link-preview
    // manager installs it; on the main queue.
    using ImageRequester = std::function<void(const std::shared_ptr<QVLinkPreviewEntity>&)>;
    static void setImageRequester(ImageRequester requester);

    // Entity, uid, kind and image state for log lines; never a caption or an address.
    std::string description() const;

protected:
    bool holdsStateInMemory() const override;

private:
    static ImageRequester& imageRequester();

    std::optional<platform::ui::Image> image_;
};

std::string_view rawValue(QVLinkPreviewEntity::CustomItemType type);
std::string_view rawValue(QVLinkPreviewEntity::ImageState state);

template <>
std::optional<QVLinkPreviewEntity::CustomItemType> fromRaw<QVLinkPreviewEntity::CustomItemType>(std::string_view text);
template <>
std::optional<QVLinkPreviewEntity::ImageState> fromRaw<QVLinkPreviewEntity::ImageState>(std::string_view text);

}  // namespace orvanta

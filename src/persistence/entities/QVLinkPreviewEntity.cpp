/*
 * Stores one board item and brings its picture from disk or from a download to whoever asks.
 * getImage tries savedImage first, which looks in memory and then decodes the file; failing that,
 * it keeps the caller's callbacks on the item and hands the item to the requester shared by all
 * items. setImage is the place where picture, path and state change together, and it requests the
 * save. Set the requester before the first getImage that has to download, since without one the
 * callbacks are kept but nothing is requested.
 */
#include "persistence/entities/QVLinkPreviewEntity.h"

#include "foundation/constants/RawTextTable.h"
#include "foundation/logging/LogsManager.h"
#include "foundation/utilities/PictureBounds.h"
#include "foundation/utilities/Utils.h"
#include "persistence/entities/QVCustomBoardEntity.h"
#include "persistence/services/HTMLParsedResponse.h"
#include "persistence/services/LinkPreviewImagesDirectory.h"
#include "persistence/stack/DataManager.h"
#include "persistence/stack/ManagedObjectAdditions.h"
#include "platform/foundation/UUID.h"
#include "platform/media/ImageCodec.h"
#include "platform/store/EntityDescription.h"

#include <system_error>

namespace orvanta {

using platform::ui::Image;

namespace {

// Only the position ties a text to its enumerator, so keep this list and the enum in the same
// order; the image states below follow the same rule.
constexpr RawTextTable<QVLinkPreviewEntity::CustomItemType, 4> kItemTypes({
    "button",
    "image",
    "map",
    "linkPreview",
});

constexpr RawTextTable<QVLinkPreviewEntity::ImageState, 3> kImageStates({
    "DOWNLOADING",
    "DOWNLOADED",
    "FAILED",
});

// Gives the size in pixels for log lines, such as "<Image 640x480>", and "nil" without an image.
std::string printed(const std::optional<Image>& image) {
    if (!image) return "nil";
    return "<Image " + std::to_string(image->pixelWidth()) + "x" + std::to_string(image->pixelHeight()) + ">";
}

}  // namespace

std::string_view rawValue(QVLinkPreviewEntity::CustomItemType type) { return kItemTypes.text(type); }
std::string_view rawValue(QVLinkPreviewEntity::ImageState state) { return kImageStates.text(state); }

template <>
std::optional<QVLinkPreviewEntity::CustomItemType> fromRaw<QVLinkPreviewEntity::CustomItemType>(std::string_view text) {
    return kItemTypes.find(text);
}

template <>
std::optional<QVLinkPreviewEntity::ImageState> fromRaw<QVLinkPreviewEntity::ImageState>(std::string_view text) {
    return kImageStates.find(text);
}

QVLinkPreviewEntity::QVLinkPreviewEntity(const platform::store::ManagedObjectInit& init) : ManagedObject(init) {}

std::shared_ptr<QVLinkPreviewEntity> QVLinkPreviewEntity::createNewCustomItem(
    CustomItemType type, const HTMLParsedResponse& htmlParsedObject) {
    // A link preview needs at least two filled fields: a count of 1 gives null, 2 goes on. The
    // other item types skip this test. It comes before createObject so that a refused response
    // leaves no object behind in the context.
    if (type == CustomItemType::linkPreview && htmlParsedObject.numberOfNonNil() < 2) return nullptr;

    auto item = DataManager::instance().createObject<QVLinkPreviewEntity>(true);
    if (!item) return nullptr;
    item->setType(std::string(rawValue(type)));
    item->setUid(platform::foundation::UUID().uuidString());
    // Only fields the page supplied are written. No image state is set and no save is requested
    // here, so the caller saves once the item is complete.
    if (htmlParsedObject.url) item->setUrl(htmlParsedObject.url);
    if (htmlParsedObject.title) item->setCaptionTitle(htmlParsedObject.title);
    if (htmlParsedObject.description) item->setCaptionDescription(htmlParsedObject.description);
    if (htmlParsedObject.imageURL) item->setImageURL(htmlParsedObject.imageURL);
    if (htmlParsedObject.siteName) item->setCaptionSiteName(htmlParsedObject.siteName);
    return item;
}

std::optional<std::string> QVLinkPreviewEntity::uid() const { return string("uid"); }
void QVLinkPreviewEntity::setUid(std::optional<std::string> value) { setString("uid", std::move(value)); }
std::optional<std::string> QVLinkPreviewEntity::type() const { return string("type"); }
void QVLinkPreviewEntity::setType(std::optional<std::string> value) { setString("type", std::move(value)); }
std::optional<std::string> QVLinkPreviewEntity::url() const { return string("url"); }
void QVLinkPreviewEntity::setUrl(std::optional<std::string> value) { setString("url", std::move(value)); }
std::optional<std::string> QVLinkPreviewEntity::captionTitle() const { return string("captionTitle"); }
void QVLinkPreviewEntity::setCaptionTitle(std::optional<std::string> value) {
    setString("captionTitle", std::move(value));
}
std::optional<std::string> QVLinkPreviewEntity::captionDescription() const { return string("captionDescription"); }
void QVLinkPreviewEntity::setCaptionDescription(std::optional<std::string> value) {
    setString("captionDescription", std::move(value));
}
std::optional<std::string> QVLinkPreviewEntity::captionSiteName() const { return string("captionSiteName"); }
void QVLinkPreviewEntity::setCaptionSiteName(std::optional<std::string> value) {
    setString("captionSiteName", std::move(value));
}
std::optional<std::string> QVLinkPreviewEntity::relativeImagePath() const { return string("relativeImagePath"); }
void QVLinkPreviewEntity::setRelativeImagePath(std::optional<std::string> value) {
    setString("relativeImagePath", std::move(value));
}
std::optional<std::string> QVLinkPreviewEntity::imageURL() const { return string("imageURL"); }
void QVLinkPreviewEntity::setImageURL(std::optional<std::string> value) { setString("imageURL", std::move(value)); }
std::optional<std::string> QVLinkPreviewEntity::imageState() const { return string("imageState"); }
void QVLinkPreviewEntity::setImageState(std::optional<std::string> value) {
    setString("imageState", std::move(value));
}

std::shared_ptr<QVCustomBoardEntity> QVLinkPreviewEntity::ownerCustomBoard() const {
    return toOneAs<QVCustomBoardEntity>("ownerCustomBoard");
}

void QVLinkPreviewEntity::setOwnerCustomBoard(const std::shared_ptr<QVCustomBoardEntity>& value) {
    setToOne("ownerCustomBoard", value);
}

// Looks in memory, then at the stored path, then at the file. A missing path or file returns
// nothing and leaves the image state alone; only a file that exists but doesn't decode marks the
// item as failed.
std::optional<Image> QVLinkPreviewEntity::savedImage() {
    if (image_) return image_;
    const auto relativePath = relativeImagePath();
    if (!relativePath) return std::nullopt;
    const auto path = LinkPreviewImagesDirectory::imagePath(*relativePath);
    if (!path) return std::nullopt;
    std::error_code ec;
    // With the error code passed in, a file system error doesn't throw; it gives false and reads
    // as a missing file.
    if (!std::filesystem::is_regular_file(*path, ec)) return std::nullopt;

    // Decoded to fit the bounds used in a message, so the copy kept in memory is not held at the
    // full size of a large picture.
    const auto bounds = PictureBounds::inMessage();
    auto decoded = platform::media::ImageCodec::decodeFileFitting(*path, bounds.width, bounds.height);
    if (decoded.ok()) {
        // Keeps the image for the next call and writes the same path back. It also sets the state
        // to "DOWNLOADED", so an item marked as failed recovers once its file decodes.
        setImage(decoded.image, relativePath);
        return decoded.image;
    }
    // A file that is not an image is no downloaded image: the cells show the failure, and a
    // later read tries the file again.
    QVLOG_DEBUG("Link preview image file does not decode: " + description());
    const std::string failed(rawValue(ImageState::failed));
    // Saves only on the change to failed; otherwise each further read of the same bad file would
    // request another save.
    if (imageState() != failed) {
        setImageState(failed);
        ManagedObjectAdditions::saveContext(shared_from_this());
    }
    return std::nullopt;
}

// Passing no image is how a failure is recorded: the state becomes "FAILED", and the stored path
// is replaced by the one given, even when that is absent. The item must already be owned by a
// shared_ptr, because shared_from_this throws otherwise.
void QVLinkPreviewEntity::setImage(std::optional<Image> image, std::optional<std::string> relativePath) {
    // Read before the move, so the choice of state below doesn't depend on a moved-from object.
    const bool hasImage = image.has_value();
    image_ = std::move(image);
    setRelativeImagePath(std::move(relativePath));
    setImageState(std::string(rawValue(hasImage ? ImageState::downloaded : ImageState::failed)));
    ManagedObjectAdditions::saveContext(shared_from_this());
}

// Returns a reference to the single stored function, so what setImageRequester assigns is what
// getImage calls, for all items.
QVLinkPreviewEntity::ImageRequester& QVLinkPreviewEntity::imageRequester() {
    // Never destroyed: objects that go at exit may still use it.
    static ImageRequester& requester = *new ImageRequester();
    return requester;
}

void QVLinkPreviewEntity::setImageRequester(ImageRequester requester) { imageRequester() = std::move(requester); }

// A saved image or a missing image URL is answered before this returns, so callers must be ready
// for a callback during the call. A file that doesn't decode falls through to a new download when
// there is an image URL. Either callback may be empty.
void QVLinkPreviewEntity::getImage(ImageCompletion completion, ImageFailure failure) {
    if (auto image = savedImage()) {
        if (completion) completion(image);
        return;
    }
    if (imageURL()) {
        // The item stores the lambda that captures this pointer; a shared pointer would make the
        // item keep itself alive. It is used for the log line only, so completion runs even when
        // the item is gone.
        std::weak_ptr<ManagedObject> weakSelf = weak_from_this();
        // An item holds one pair of callbacks, so a later call that needs a download replaces the
        // pair set by an earlier one.
        imageDownloadCompleted = [weakSelf, completion = std::move(completion)](const std::optional<Image>& image) {
            // Tested first so that the lock and the description are skipped when debug lines
            // aren't logged.
            if (LogsManager::passes(LogLevel::DEBUG)) {
                auto self = std::dynamic_pointer_cast<QVLinkPreviewEntity>(weakSelf.lock());
                QVLOG_DEBUG("Custom Item image download completed fired with image: " + printed(image) +
                            ", self: " + (self ? self->description() : std::string("nil")));
            }
            if (completion) completion(image);
        };
        imageDownloadFailed = [failure = std::move(failure)](const platform::foundation::Error& error) {
            QVLOG_DEBUG("Custom Item image download failed");
            if (failure) failure(error);
        };
        // Called after both callbacks are stored, so a requester that answers at once already
        // finds them.
        if (const auto& requester = imageRequester()) {
            requester(std::static_pointer_cast<QVLinkPreviewEntity>(shared_from_this()));
        }
        return;
    }
    if (failure) {
        failure(Utils::createError("QVLinkPreviewEntity", NO_IMAGE_URL_ERROR_CODE,
                                   std::string(NO_IMAGE_URL_ERROR_MESSAGE)));
    }
}

std::string QVLinkPreviewEntity::description() const {
    return "<" + entity().name() + " uid: " + uid().value_or("nil") + ", type: " + type().value_or("nil") +
           ", imageState: " + imageState().value_or("nil") + ">";
}

bool QVLinkPreviewEntity::holdsStateInMemory() const {
    // getImage wraps the caller's functions in lambdas, so both callbacks count as held after a
    // download request even when the caller passed empty ones.
    return imageDownloadCompleted || imageDownloadFailed || image_;
}

}  // namespace orvanta

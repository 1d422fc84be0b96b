#pragma once

#include "linkpreview/ParsedPage.h"
#include "linkpreview/QVLinkPreview.h"
#include "persistence/services/HTMLParsedResponse.h"
#include "persistence/services/LinkPreviewImagesDirectory.h"
#include "platform/foundation/Error.h"
#include "platform/ui/Image.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform::operation {
class OperationQueue;
}

namespace orvanta {

class QVCustomBoardEntity;
class QVLinkPreviewEntity;

// Turns a web address into link-preview data: the boards stored with a message that carries a
// link, and the composer's live preview of the link being typed. Everything is called and
// answered on the main queue.
class LinkPreviewManager {
public:
    using Boards = std::vector<std::shared_ptr<QVCustomBoardEntity>>;
    using BoardsReady = std::function<void(const Boards&)>;
    using BoardsFailed = std::function<void(const std::optional<platform::foundation::Error>&)>;
    using PreviewReady = std::function<void(const std::shared_ptr<QVLinkPreview>& linkPreview, bool isNewURL)>;
    using PreviewFailed = BoardsFailed;
    using ParsedPage = orvanta::ParsedPage;

    struct Constants {
        static constexpr const char* IMAGES_DIRECTORY_NAME = LinkPreviewImagesDirectory::IMAGES_DIRECTORY_NAME;
    };

    static constexpr long IMAGE_DOWNLOAD_FAILED_CODE = 5602;
    static constexpr long NOT_ENOUGH_INFO_CODE = 5606;
    static constexpr long NO_HTML_CODE = 5607;

    static LinkPreviewManager& instance();
    static std::string previewImagesDirectoryPath();

    // The boards of a message's link: exactly one of the closures is called, on the main
    // queue, possibly before this returns (the link of the current live preview).
    void getMessageBoards(const std::string& url, BoardsReady completion, BoardsFailed failure);
    // The composer's preview of its first link: at once with the current preview for the same
    // link, else after a page parse that cancels the earlier one.
    void getRealTimeLinkPreviewData(const std::string& url, PreviewReady completion, PreviewFailed failure);

    // Makes and stores one board with one item from the page, and starts or joins the item's
    // image download unless the image is given.
    Boards buildCustomBoardsWith(const HTMLParsedResponse& htmlParsedResponseObject,
                                 std::optional<platform::ui::Image> image);
    static HTMLParsedResponse buildHTMLParsedResponseObjectWith(const ParsedPage& data);

    // Removes the preview-image folder on the image queue; exactly one closure is called, on
    // that queue.
    void deleteAllPreviewImagesFromDisk(std::function<void()> completion,
                                        std::function<void(const platform::foundation::Error&)> failure);
    // Forgets the live preview and the waiting items, and cancels all page parses and image
    // downloads.
    void clearManager();
    // Cancels all page parses and image downloads; their fetches under way stop. Any thread.
    void cancelAllOperations();
    // Removes, beside the main queue, the images that processes which ended mid-download left
    // half-written in the preview-image folder; downloads under way and whole images stay.
    static void removeAbandonedDownloads();

    // Tests of the message factory stand in for the page fetch: the responder gets every
    // message-board request instead.
    using Responder = std::function<void(const std::string& url, BoardsReady, BoardsFailed)>;
    void setResponderForTesting(Responder responder) { responder_ = std::move(responder); }

    // The preview image's file name for an image address: the hex SHA-256 of the address.
    static std::string previewImageFileName(const std::string& imageURL);

private:
    using Queue = std::shared_ptr<platform::operation::OperationQueue>;
    using Items = std::vector<std::shared_ptr<QVLinkPreviewEntity>>;

    LinkPreviewManager();

    // Queues one page parse; completion gets a page that says enough for a preview, failure
    // gets 5606, 5607 or the parse's own error. On the main queue; nothing once cancelled.
    void parseLinkPreviewHtml(const std::string& url, bool isRealTimePreview,
                              std::function<void(const HTMLParsedResponse&)> completion, BoardsFailed failure);
    void downloadImage(const std::string& imageURL, const std::string& relativePath, bool isRealTimePreview,
                       std::function<void(const std::optional<platform::ui::Image>&)> completion,
                       std::function<void(const platform::foundation::Error&)> failure);
    void getCustomBoardsMetadata(const Boards& boards);
    // Starts or joins the download of one item's image.
    void fetchItemImage(const std::shared_ptr<QVLinkPreviewEntity>& item);
    // A shown item that waits for an image no download brings (the process ended or the
    // manager was cleared mid-download) gets one started or joined; a failed one hears so.
    void itemWaitsForImage(const std::shared_ptr<QVLinkPreviewEntity>& item);
    void cancelAllRealTimeLinkPreviewOperations();
    bool isNewURL(const std::string& url) const;

    Queue& parseHTMLOprerationsQueue();
    Queue& previewImagesOprerationsQueue();
    Queue& parseRealTimeURLHTMLOprerationsQueue();
    Queue& previewRealTimeURLImagesOprerationsQueue();

    Queue parseHTMLOprerationsQueue_;
    Queue previewImagesOprerationsQueue_;
    Queue parseRealTimeURLHTMLOprerationsQueue_;
    Queue previewRealTimeURLImagesOprerationsQueue_;
    // Items waiting for an image download under way, by image address, in the order they asked.
    std::map<std::string, Items> customItemImagePendingDownload_;
    // The current live preview of the composer.
    std::shared_ptr<QVLinkPreview> linkPreview_;
    Responder responder_;
};

}  // namespace orvanta

/*
 * Builds link previews by parsing a page for its tags and then downloading the image they name.
 * Message boards take one path and the live preview of a URL another, each with its own pair of
 * operation queues, so live work can be cancelled alone. The paths meet in linkPreview_: a board
 * for the URL it holds reuses its page data, and its image if that has arrived.
 * customItemImagePendingDownload_ lists the items waiting for each image URL, so one download
 * serves them all. The entry points that touch this state assert the main queue, while folder
 * clean-up runs on a serial queue of its own.
 */
#include "linkpreview/LinkPreviewManager.h"

#include "foundation/logging/LogsManager.h"
#include "foundation/utilities/Utils.h"
#include "linkpreview/OGTag.h"
#include "linkpreview/ParseHtmlOperation.h"
#include "linkpreview/PreviewImageDownloadOperation.h"
#include "persistence/entities/QVCustomBoardEntity.h"
#include "persistence/entities/QVLinkPreviewEntity.h"
#include "persistence/stack/ManagedObjectAdditions.h"
#include "platform/dispatch/Queue.h"
#include "platform/net/PartialFiles.h"
#include "platform/operation/OperationQueue.h"
#include "platform/security/Crypto.h"
#include "session/support/DescriptionText.h"

#include <algorithm>
#include <filesystem>
#include <string_view>
#include <system_error>

namespace orvanta {

using platform::foundation::Error;
using platform::operation::OperationQueue;
using platform::ui::Image;

namespace {

// Applies to the two message board queues only; the real-time ones pass 0 to makeQueue.
constexpr int MESSAGE_BOARD_QUEUE_WIDTH = 5;

std::shared_ptr<OperationQueue> makeQueue(int width) {
    auto queue = OperationQueue::create();
    // A width of 0 leaves the queue's own default limit in place.
    if (width > 0) queue->setMaxConcurrentOperationCount(width);
    return queue;
}

void scheduleSave(const std::shared_ptr<platform::store::ManagedObject>& object) {
    // Called on the main queue, this saves only after the current block has ended, so changes made
    // later in that block are saved too. The block holds the object until then.
    platform::dispatch::Queue::main().async([object] { ManagedObjectAdditions::saveContext(object); });
}

std::string describe(const Error& error) {
    return error.domain() + " " + std::to_string(error.code()) + " " +
           error.stringValue("Message").value_or(error.localizedDescription());
}

// Removing the folder is the library reset's business: a queue of its own that clearing the
// manager does not touch, so the reset always hears back.
platform::dispatch::Queue& folderQueue() {
    // Never destroyed: objects that go at exit may still use it.
    static platform::dispatch::Queue& queue =
        *new platform::dispatch::Queue(platform::dispatch::Queue::serial("orvanta.linkpreview.folder"));
    return queue;
}

}  // namespace

LinkPreviewManager& LinkPreviewManager::instance() {
    // Never destroyed: objects that go at exit may still use it.
    static LinkPreviewManager& manager = *new LinkPreviewManager();
    return manager;
}

// Entities ask for their images through this hook, which is installed when instance() is first
// called. It goes through instance() and captures nothing.
LinkPreviewManager::LinkPreviewManager() {
    QVLinkPreviewEntity::setImageRequester(
        [](const std::shared_ptr<QVLinkPreviewEntity>& item) { instance().itemWaitsForImage(item); });
}

std::string LinkPreviewManager::previewImagesDirectoryPath() {
    return LinkPreviewImagesDirectory::previewImagesDirectoryPath().string();
}

std::string LinkPreviewManager::previewImageFileName(const std::string& imageURL) {
    // The digest gives a fixed 64 lowercase hex characters, so no part of the URL reaches the file
    // system, and the same URL maps to the same file. removeAbandonedDownloads relies on this
    // shape.
    return platform::security::Crypto::sha256Hex(imageURL);
}

void LinkPreviewManager::removeAbandonedDownloads() {
    // Sharing folderQueue with deleteAllPreviewImagesFromDisk means the clean-up and the removal
    // of the folder never run at the same time.
    folderQueue().async([folder = LinkPreviewImagesDirectory::previewImagesDirectoryPath()] {
        // An image on its way is written beside its file: the image's name, a dot and six characters.
        platform::net::PartialFiles::removeAbandoned(folder, [](std::string_view name) {
            constexpr std::size_t digits = 64;
            // A partial file has 64 + 1 + 6 = 71 characters. A finished image has 64 and is
            // therefore never matched. The length test comes first because it makes the index and
            // the iterator range valid.
            return name.size() == digits + 7 && name[digits] == '.' &&
                   std::all_of(name.begin(), name.begin() + digits,
                               [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
        });
    });
}

// MARK: - Queues

LinkPreviewManager::Queue& LinkPreviewManager::parseHTMLOprerationsQueue() {
    // The queues are made on first use, and the getter returns a reference to the member itself,
    // so later calls share the one queue.
    if (!parseHTMLOprerationsQueue_) parseHTMLOprerationsQueue_ = makeQueue(MESSAGE_BOARD_QUEUE_WIDTH);
    return parseHTMLOprerationsQueue_;
}

LinkPreviewManager::Queue& LinkPreviewManager::previewImagesOprerationsQueue() {
    if (!previewImagesOprerationsQueue_) previewImagesOprerationsQueue_ = makeQueue(MESSAGE_BOARD_QUEUE_WIDTH);
    return previewImagesOprerationsQueue_;
}

LinkPreviewManager::Queue& LinkPreviewManager::parseRealTimeURLHTMLOprerationsQueue() {
    // Kept apart from the board queue so that a new live URL can cancel earlier live work without
    // stopping boards that are being built.
    if (!parseRealTimeURLHTMLOprerationsQueue_) parseRealTimeURLHTMLOprerationsQueue_ = makeQueue(0);
    return parseRealTimeURLHTMLOprerationsQueue_;
}

LinkPreviewManager::Queue& LinkPreviewManager::previewRealTimeURLImagesOprerationsQueue() {
    if (!previewRealTimeURLImagesOprerationsQueue_) previewRealTimeURLImagesOprerationsQueue_ = makeQueue(0);
    return previewRealTimeURLImagesOprerationsQueue_;
}

// MARK: - Page parse and image download

HTMLParsedResponse LinkPreviewManager::buildHTMLParsedResponseObjectWith(const ParsedPage& data) {
    HTMLParsedResponse response;
    // A missing tag leaves its field empty as an absent optional, which is different from a tag
    // present with empty text.
    auto take = [&data](const char* key) -> std::optional<std::string> {
        const auto found = data.find(key);
        return found == data.end() ? std::nullopt : std::optional<std::string>(found->second);
    };
    response.url = take("url");
    response.title = take("title");
    response.description = take("description");
    response.imageURL = take("image");
    response.siteName = take("site_name");
    return response;
}

void LinkPreviewManager::parseLinkPreviewHtml(const std::string& url, bool isRealTimePreview,
                                              std::function<void(const HTMLParsedResponse&)> completion,
                                              BoardsFailed failure) {
    // failure is copied here and moved only into the operation below, because both need it: this
    // callback for a page without usable data, the operation for errors of its own.
    auto onParsed = [url, completion = std::move(completion), failure](const std::optional<ParsedPage>& data) {
        if (!data) {
            QVLOG_DEBUG("No html data for parsing url: " + DescriptionText::urlForLog(url));
            if (failure) {
                failure(Utils::createError("LinkPreviewManager", NO_HTML_CODE,
                                           "Link preview data does NOT contain html for url " + DescriptionText::urlForLog(url)));
            }
            return;
        }
        const auto response = buildHTMLParsedResponseObjectWith(*data);
        // Both counts have to reach 2. A page below that is reported as NOT_ENOUGH_INFO_CODE,
        // which callers can tell apart from NO_HTML_CODE.
        if (response.numberOfNonNil() >= 2 && response.numberOfNonEmpty() >= 2) {
            if (completion) completion(response);
            return;
        }
        QVLOG_TRACE("Link preview data does NOT contain enough info");
        if (failure) {
            failure(Utils::createError("LinkPreviewManager", NOT_ENOUGH_INFO_CODE,
                                       std::string("Link preview data does NOT contain enough info")));
        }
    };
    auto operation = std::make_shared<ParseHtmlOperation>(url, OGTag::linkPreviewTags(), LinkPreviewTagType::og,
                                                          std::move(onParsed), std::move(failure));
    (isRealTimePreview ? parseRealTimeURLHTMLOprerationsQueue() : parseHTMLOprerationsQueue())
        ->addOperation(std::move(operation));
}

void LinkPreviewManager::downloadImage(const std::string& imageURL, const std::string& relativePath,
                                       bool isRealTimePreview,
                                       std::function<void(const std::optional<Image>&)> completion,
                                       std::function<void(const Error&)> failure) {
    // Logs before forwarding, so a download that fails leaves a trace even when the caller passed
    // no failure callback.
    auto wrapped = [imageURL, failure = std::move(failure)](const Error& error) {
        QVLOG_DEBUG("Error in downloading custom image image for url: " + DescriptionText::urlForLog(imageURL) +
                    ", error: " + describe(error));
        if (failure) failure(error);
    };
    const auto path = LinkPreviewImagesDirectory::imagePath(relativePath);
    // Reported through the main queue rather than directly, so the caller's failure callback does
    // not run inside this call and the caller can finish its own bookkeeping first.
    if (!path) {
        // Names are made here from a digest; anything else never reaches the disk.
        platform::dispatch::Queue::main().async([wrapped] {
            wrapped(Utils::createError("LinkPreviewManager", IMAGE_DOWNLOAD_FAILED_CODE,
                                       std::string("LinkPreview image download failed")));
        });
        return;
    }
    auto operation = std::make_shared<PreviewImageDownloadOperation>(imageURL, *path, std::move(completion),
                                                                     [](double) {}, std::move(wrapped));
    (isRealTimePreview ? previewRealTimeURLImagesOprerationsQueue() : previewImagesOprerationsQueue())
        ->addOperation(std::move(operation));
}

// MARK: - Message boards

void LinkPreviewManager::getMessageBoards(const std::string& url, BoardsReady completion, BoardsFailed failure) {
    platform::dispatch::assertMain("LinkPreviewManager::getMessageBoards");
    // A responder that has been set takes over the whole request: neither the stored preview nor
    // the network is used.
    if (responder_) {
        responder_(url, std::move(completion), std::move(failure));
        return;
    }
    // For the URL of the live preview the page is not parsed again, and completion runs before
    // this method returns. For another URL it runs later, once the parse is done.
    if (!isNewURL(url)) {
        // The local copy keeps the preview alive even if linkPreview_ is replaced while the boards
        // are being built.
        const auto preview = linkPreview_;
        auto boards = buildCustomBoardsWith(*preview, preview->image);
        if (completion) completion(boards);
        return;
    }
    parseLinkPreviewHtml(
        url, false,
        [this, completion = std::move(completion)](const HTMLParsedResponse& page) {
            // No image is passed, so buildCustomBoardsWith starts a download for the new item.
            auto boards = buildCustomBoardsWith(page, std::nullopt);
            if (completion) completion(boards);
        },
        std::move(failure));
}

LinkPreviewManager::Boards LinkPreviewManager::buildCustomBoardsWith(const HTMLParsedResponse& htmlParsedResponseObject,
                                                                     std::optional<Image> image) {
    platform::dispatch::assertMain("LinkPreviewManager::buildCustomBoardsWith");
    auto item = QVLinkPreviewEntity::createNewCustomItem(QVLinkPreviewEntity::CustomItemType::linkPreview,
                                                         htmlParsedResponseObject);
    // An empty list tells the caller that the entities could not be created; nothing has been
    // scheduled for saving by then.
    if (!item) return {};
    auto board = QVCustomBoardEntity::createNewCustomBoard();
    if (!board) return {};
    // The owner has to be set before getCustomBoardsMetadata runs, because that method reaches the
    // item through the board.
    item->setOwnerCustomBoard(board);
    Boards boards{board};
    // An image is reused only together with its file name, which the live download stores in
    // linkPreview_. If that download has not finished there is no image yet, and the item fetches
    // its own.
    if (image && linkPreview_ && linkPreview_->relativeImagePath) {
        item->setImage(std::move(image), linkPreview_->relativeImagePath);
    } else {
        getCustomBoardsMetadata(boards);
    }
    scheduleSave(item);
    scheduleSave(board);
    return boards;
}

void LinkPreviewManager::getCustomBoardsMetadata(const Boards& boards) {
    for (const auto& board : boards) {
        if (!board) continue;
        for (const auto& item : board->linkPreviewItems()) {
            if (item) fetchItemImage(item);
        }
    }
}

// Starts a download for the item's image or joins one already under way. Three items with the same
// URL cause one download, and the three get its result together. Only the item that starts it is
// marked as downloading here.
void LinkPreviewManager::fetchItemImage(const std::shared_ptr<QVLinkPreviewEntity>& item) {
    const auto imageURL = item->imageURL();
    // Without a URL the failure is reported at once, inside this call, and the item's stored image
    // state is left alone.
    if (!imageURL) {
        QVLOG_DEBUG("Custom item doesn't have a valid image url");
        const auto error = Utils::createError("LinkPreviewManager", IMAGE_DOWNLOAD_FAILED_CODE,
                                              std::string("LinkPreview image download failed"));
        if (item->imageDownloadFailed) item->imageDownloadFailed(error);
        return;
    }
    if (auto pending = customItemImagePendingDownload_.find(*imageURL);
        pending != customItemImagePendingDownload_.end()) {
        pending->second.push_back(item);
        return;
    }
    // Recorded before the download starts, so that the callbacks find the entry and items arriving
    // meanwhile join it. The table holds the items strongly, which keeps them alive while they
    // wait.
    customItemImagePendingDownload_[*imageURL] = {item};
    const std::string fileName = previewImageFileName(*imageURL);
    item->setImageState(std::string(rawValue(QVLinkPreviewEntity::ImageState::downloading)));
    scheduleSave(item);
    const std::string starter = item->uid().value_or("nil");
    downloadImage(
        *imageURL, fileName, false,
        [this, url = *imageURL, fileName, starter](const std::optional<Image>& image) {
            QVLOG_DEBUG("Finished downloading custom image image for url: " + DescriptionText::urlForLog(url) +
                        ", custom item: " + starter);
            const auto pending = customItemImagePendingDownload_.find(url);
            // The entry is gone if clearManager ran in the meantime; the late result is then
            // dropped.
            if (pending == customItemImagePendingDownload_.end()) return;
            // The list is taken out and its entry erased before any callback runs. A callback that
            // asks for the same URL then starts a fresh entry and cannot change the list being
            // walked.
            const Items waiting = std::move(pending->second);
            customItemImagePendingDownload_.erase(pending);
            for (const auto& waiter : waiting) {
                waiter->setImage(image, fileName);
                if (waiter->imageDownloadCompleted) waiter->imageDownloadCompleted(image);
            }
        },
        [this, url = *imageURL, weakStarter = std::weak_ptr<QVLinkPreviewEntity>(item)](const Error& error) {
            Items waiting;
            // Normally the whole waiting list fails together. If clearManager has emptied the
            // table, only the item that started the download is marked as failed, and only if it
            // still exists, since it is held weakly.
            if (const auto pending = customItemImagePendingDownload_.find(url);
                pending != customItemImagePendingDownload_.end()) {
                waiting = std::move(pending->second);
                customItemImagePendingDownload_.erase(pending);
            } else if (auto first = weakStarter.lock()) {
                waiting = {first};
            }
            for (const auto& waiter : waiting) {
                waiter->setImageState(std::string(rawValue(QVLinkPreviewEntity::ImageState::failed)));
                scheduleSave(waiter);
                if (waiter->imageDownloadFailed) waiter->imageDownloadFailed(error);
            }
        });
}

// Called through the hook set in the constructor. It ignores an item that is already waiting,
// answers a failed one with an error and passes the others to fetchItemImage, which joins a
// running download of the same URL if there is one.
void LinkPreviewManager::itemWaitsForImage(const std::shared_ptr<QVLinkPreviewEntity>& item) {
    platform::dispatch::assertMain("LinkPreviewManager::itemWaitsForImage");
    const auto imageURL = item->imageURL();
    if (!imageURL) return;
    if (const auto pending = customItemImagePendingDownload_.find(*imageURL);
        pending != customItemImagePendingDownload_.end()) {
        for (const auto& waiter : pending->second) {
            if (waiter == item) return;
        }
    }
    // A failed image is not downloaded again from here; the item hears of the failure at once and
    // keeps its state.
    if (item->imageState() == rawValue(QVLinkPreviewEntity::ImageState::failed)) {
        if (item->imageDownloadFailed) {
            item->imageDownloadFailed(Utils::createError("LinkPreviewManager", IMAGE_DOWNLOAD_FAILED_CODE,
                                                         std::string("LinkPreview image download failed")));
        }
        return;
    }
    fetchItemImage(item);
}

// MARK: - Real-time preview

bool LinkPreviewManager::isNewURL(const std::string& url) const {
    if (!linkPreview_) return true;
    return !linkPreview_->originalURL || *linkPreview_->originalURL != url;
}

void LinkPreviewManager::cancelAllRealTimeLinkPreviewOperations() {
    QVLOG_TRACE("cancelAllRealTimeLinkPreviewOperations");
    // The two message board queues are left running.
    parseRealTimeURLHTMLOprerationsQueue()->cancelAllOperations();
    previewRealTimeURLImagesOprerationsQueue()->cancelAllOperations();
}

void LinkPreviewManager::getRealTimeLinkPreviewData(const std::string& url, PreviewReady completion,
                                                    PreviewFailed failure) {
    platform::dispatch::assertMain("LinkPreviewManager::getRealTimeLinkPreviewData");
    if (!isNewURL(url)) {
        // false says that the preview is the one already held; a freshly parsed one is delivered
        // with true.
        if (completion) completion(linkPreview_, false);
        return;
    }
    // Work for the previous URL is dropped first, as there is room for a single live preview.
    cancelAllRealTimeLinkPreviewOperations();
    parseLinkPreviewHtml(
        url, true,
        [this, url, completion = std::move(completion)](const HTMLParsedResponse& page) {
            // Stored before the image download is queued, because the image callbacks look the
            // preview up in linkPreview_.
            linkPreview_ = std::make_shared<QVLinkPreview>(url, page);
            const auto preview = linkPreview_;
            if (preview->imageURL) {
                const std::string imageURL = *preview->imageURL;
                const std::string fileName = previewImageFileName(imageURL);
                std::weak_ptr<QVLinkPreview> weakPreview = preview;
                downloadImage(
                    imageURL, fileName, true,
                    [this, fileName](const std::optional<Image>& image) {
                        const auto current = linkPreview_;
                        // There is no preview any more after clearManager or a failed parse, and
                        // the image is then ignored.
                        if (!current) return;
                        // The file name and the image are set together; buildCustomBoardsWith
                        // needs both to reuse them.
                        current->relativeImagePath = fileName;
                        current->image = image;
                        if (current->imageDownloadCompleted) current->imageDownloadCompleted(image);
                    },
                    [this](const Error&) {
                        const auto current = linkPreview_;
                        // A failed image is reported as a completed download without an image. The
                        // preview itself stays valid with its text.
                        if (current && current->imageDownloadCompleted) current->imageDownloadCompleted(std::nullopt);
                    });
            }
            // Does not wait for the image, which arrives later through the preview's
            // imageDownloadCompleted.
            if (completion) completion(preview, true);
        },
        [this, failure = std::move(failure)](const std::optional<Error>& error) {
            // Forgets the previous preview as well, so asking again for either URL parses the page
            // anew.
            linkPreview_.reset();
            if (failure) failure(error);
        });
}

// MARK: - Reset

void LinkPreviewManager::deleteAllPreviewImagesFromDisk(std::function<void()> completion,
                                                        std::function<void(const Error&)> failure) {
    // Both callbacks run on folderQueue, not on the main queue, so a caller that touches
    // main-queue state has to switch back itself.
    folderQueue().async([completion = std::move(completion), failure = std::move(failure)] {
        const auto path = LinkPreviewImagesDirectory::previewImagesDirectoryPath();
        std::error_code error;
        // A folder that is not there counts as success, so the removal can be repeated.
        if (!std::filesystem::exists(path, error)) {
            QVLOG_DEBUG("deleteAllPreviewImagesFromDisk fileExists false path: " + path.string());
            if (completion) completion();
            return;
        }
        // Removes the folder itself along with its contents.
        std::filesystem::remove_all(path, error);
        if (!error) {
            if (completion) completion();
            return;
        }
        const Error failed("NSCocoaErrorDomain", error.value(),
                           {{Error::LocalizedDescriptionKey,
                             "The link preview images folder " + path.string() + " cannot be removed: " + error.message()}});
        if (failure) failure(failed);
        QVLOG_WARNING(failed.localizedDescription());
    });
}

void LinkPreviewManager::clearManager() {
    platform::dispatch::assertMain("LinkPreviewManager::clearManager");
    QVLOG_DEBUG("Clear link preview manager - cancel all operations");
    // The state is emptied before the operations are cancelled, so a success that still arrives
    // finds neither a preview nor waiting items. Items that were waiting are released without
    // hearing of a success. Files on disk stay; deleteAllPreviewImagesFromDisk is the separate
    // step for those.
    linkPreview_.reset();
    customItemImagePendingDownload_.clear();
    cancelAllOperations();
}

void LinkPreviewManager::cancelAllOperations() {
    // Covers the four operation queues but not folderQueue, so a pending removal of the folder
    // still completes and calls back.
    parseHTMLOprerationsQueue()->cancelAllOperations();
    previewImagesOprerationsQueue()->cancelAllOperations();
    parseRealTimeURLHTMLOprerationsQueue()->cancelAllOperations();
    previewRealTimeURLImagesOprerationsQueue()->cancelAllOperations();
}

}  // namespace orvanta

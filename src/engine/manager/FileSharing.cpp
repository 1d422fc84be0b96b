/*
 * Sends photos from a conversation and fetches them back. A new photo gets its message row and its
 * place in the publish order at once; the file is then prepared, an upload address is requested,
 * the bytes go up and the message is published, each step started from the success callback of the
 * one before. A resend enters the same chain at the address request. Since a reset can give a
 * message up between steps, onItsWay is asked again after the waits. A download runs address
 * request, transfer and decoding, and hands the picture over on the main queue. A background task
 * id travels along the chain in a shared cell.
 */
#include "engine/manager/FileSharing.h"

#include "engine/factory/BaseConversationManager.h"
#include "engine/handler/QVMessagingSDKErrorCode.h"
#include "engine/handler/ZEMConversationHandler.h"
#include "engine/manager/CallbackForwarder.h"
#include "engine/manager/SendEntry.h"
#include "engine/publish/ContentPublishQueue.h"
#include "files/QVFileManager.h"
#include "foundation/constants/QVNotificationName.h"
#include "foundation/logging/LogsManager.h"
#include "foundation/utilities/PictureBounds.h"
#include "foundation/utilities/Utils.h"
#include "persistence/entities/QVBrandEntity.h"
#include "persistence/entities/QVConversationEntity.h"
#include "persistence/entities/QVFileEntity.h"
#include "persistence/entities/QVMessageEntity.h"
#include "persistence/stack/DataManager.h"
#include "persistence/stack/ManagedObjectAdditions.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UUID.h"
#include "platform/media/ImageCodec.h"
#include "platform/ui/app/Application.h"
#include "protocol/responses/RequestStovraURL.h"
#include "session/support/DescriptionText.h"

#include <optional>

namespace orvanta {

namespace {

using FileState = QVFileEntity::FileState;
using MessageStatus = QVMessageEntity::MessageStatus;
using platform::ui::Application;

// For errors raised by this code itself, in its own domain; errors from the handler and the file
// manager are passed on unchanged.
platform::foundation::Error sharingError(long code, const std::string& message) {
    return Utils::createError(FileSharing::ErrorDomain, code, message);
}

std::string describe(const platform::foundation::Error& error) { return DescriptionText::error(error); }

}  // namespace

// MARK: - Background tasks

FileSharing::TaskCell FileSharing::beginBackgroundTask(const std::string& name) {
    // The id is known only when the begin call returns, yet the handler has to be passed into that
    // call. The shared cell bridges this: it starts as the invalid id, is filled on return, and
    // the callbacks of the chain read the same cell later.
    auto cell = std::make_shared<long>(Application::invalidBackgroundTask);
    // The handler ends whichever task the begin call gave, read when it runs.
    *cell = Application::shared().beginBackgroundTask(name, [cell] { endBackgroundTask(*cell); });
    return cell;
}

void FileSharing::endBackgroundTask(long identifier) { Application::shared().endBackgroundTask(identifier); }

// MARK: - Requests

void FileSharing::requestUploadURL(const Conversation& conversation, double fileSize, const std::string& fileExtention,
                                   URLCompletion completion, Failure failure) {
    ZEMConversationHandler::instance().requestUploadURL(conversation, fileSize, fileExtention, std::move(completion),
                                                        std::move(failure));
}

void FileSharing::requestDownloadURL(const Conversation& conversation, const File& file, URLCompletion completion,
                                     Failure failure) {
    ZEMConversationHandler::instance().requestDownloadURL(conversation, file, std::move(completion), std::move(failure));
}

// MARK: - Sending a photo

void FileSharing::uploadFileFromImageInfo(const UploadInfo::ImageInfo& imageInfo, const std::string& caption,
                                          const Conversation& conversation, Completion completion, Failure failure) {
    platform::dispatch::assertMain("FileSharing::uploadFileFromImageInfo");
    // A null conversation is allowed this far and gives an empty brand id; it is turned down
    // below, when no message can be made for it.
    const auto brand = conversation ? conversation->ownerBrand() : nullptr;
    const UploadInfo uploadInfo(imageInfo, brand ? brand->uid() : std::string());
    const auto cell = beginBackgroundTask(platform::foundation::UUID().uuidString());
    // The photo is a message from its Send, as a text is: listed "sending" at once, in its place
    // among the conversation's messages on their way (what is written after it waits until it is
    // published or given up), and given up with them by a reset while it is prepared and goes up.
    // Its file fills it in once prepared.
    auto& handler = ZEMConversationHandler::instance();
    // The place is taken before the row is made, so that nothing written in between gets ahead of
    // the photo. From here on, a path that stops before publishing has to release it: letGo while
    // no message is bound to it, givePublishPlaceUp once one is.
    auto place = handler.holdPublishPlace(conversation);
    const auto message =
        factory_.createTextMessage(conversation, caption, std::nullopt, QVMessageEntity::MessageType::userPhoto);
    if (!message) {
        // No conversation to hold the photo: nothing can be sent.
        ContentPublishQueue::letGo(place);
        const auto error = sharingError(MissingFile, "Cannot send photo message without a conversation");
        QVLOG_TRACE("Could not handleFileForUpload: " + describe(error));
        // Reported in a later turn, so the caller's own call has returned before its failure
        // handler runs.
        if (failure) platform::dispatch::Queue::main().async([failure, error] { failure(error); });
        return;
    }
    // The row is saved before the place is tied to it. From then on the handler finds the place by
    // the message, which is why the later callbacks capture the message and not the place.
    ManagedObjectAdditions::saveContext(message);
    handler.keepPublishPlaceFor(message, place);

    // The callbacks may run long after this method has returned. They capture handler by
    // reference, which is sound because it refers to the object instance() gave and not to a
    // local, and they hold message by shared pointer, so testing it with onItsWay works even after
    // its row was deleted.
    prepareFileForUpload(
        *cell, uploadInfo,
        [this, &handler, cell, message, conversation, completion, failure](const File& file) {
            // Neither completion nor failure is called on this path; the reset has already
            // reported the photo. What is left is to free the place, remove the prepared file from
            // disk and its entity from the store, and end the background task.
            if (!onItsWay(*message)) {
                // Given up, or forgotten, while it was prepared (a reset told it): the file serves no row.
                handler.givePublishPlaceUp(message);
                QVFileManager::instance().deleteFileFromDisk(file);
                if (ManagedObjectAdditions::isValid(*file)) DataManager::instance().deleteManagedObject(file);
                endBackgroundTask(*cell);
                return;
            }
            // The file is attached and saved before the upload starts. handleFileForUpload is
            // given no message and looks for it through file->ownerMessage(), for instance to mark
            // it as failed.
            message->setFile(file);
            ManagedObjectAdditions::saveContext(message);
            handleFileForUpload(
                *cell, file, conversation,
                [this, &handler, cell, message, conversation, completion, failure] {
                    // Asked a second time because the address request and the upload took time, in
                    // which a reset may have given the message up. Without this check a photo
                    // already reported as failed would still be published.
                    if (!onItsWay(*message)) {
                        handler.givePublishPlaceUp(message);
                        endBackgroundTask(*cell);
                        return;
                    }
                    // The task id is passed on, because publishFileMessageEvent ends the task when
                    // the send succeeds or fails. didSend follows as soon as publishing was asked
                    // for and does not wait for its result.
                    publishFileMessageEvent(*cell, message, conversation, completion, failure);
                    callbacks_.didSend({message}, conversation);
                },
                [&handler, message, failure](const Error& error) {
                    QVLOG_TRACE("Could not handleFileForUpload: " + describe(error));
                    // Frees the place so that messages written after the photo stop waiting for
                    // it. The row itself stays, unlike after a failed preparation, where it is
                    // deleted.
                    handler.givePublishPlaceUp(message);
                    if (failure) failure(error);
                });
        },
        [&handler, message, failure, brandID = uploadInfo.brandID](const Error& error) {
            QVLOG_TRACE("Could not prepareFileForUpload: " + describe(error));
            // The place is released before the early return below, so it is freed whether or not
            // the row is still there.
            handler.givePublishPlaceUp(message);
            // A photo the reset gave up was told then.
            if (!onItsWay(*message)) return;
            // Nothing to show or send: the row listed at its Send goes, and the host hears the
            // photo was not sent under the id that row had.
            const auto eventID = message->eventId();
            // The event id was read just above because the row must not be read once it is
            // deleted. The notification can then still name the row the host had listed.
            DataManager::instance().deleteManagedObject(message);
            reportPhotoNotSent(brandID, error, eventID);
            if (failure) failure(error);
        });
}

bool FileSharing::onItsWay(const QVMessageEntity& message) {
    // Validity is tested first, so the status of a deleted row is not read. A row in error counts
    // as given up; one with any other status is still on its way.
    return ManagedObjectAdditions::isValid(message) && message.status() != MessageStatus::error;
}

void FileSharing::reportPhotoNotSent(const std::string& brandID, const Error& cause,
                                     const std::optional<std::string>& eventID) {
    // Domain and code only: a preparation error's text may name the picked file.
    QVLOG_WARNING("Photo not sent: " + cause.domain() + " " + std::to_string(cause.code()));
    // Named by its brand as a text's is, it reaches the hosts that follow or show the conversation.
    platform::foundation::NotificationCenter::UserInfo about;
    // A key is left out when its value is missing, so observers must check for it and not expect
    // an empty string.
    if (!brandID.empty()) about["brandID"] = brandID;
    if (eventID) about["eventID"] = *eventID;
    // The posted error has a fixed text and the general send-failure code, whatever the cause was.
    // The cause itself goes to the caller's failure handler, and its domain and code go to the
    // log.
    platform::foundation::NotificationCenter::defaultCenter().post(
        QVNotificationName::SDK_ERROR,
        Utils::createError(MessagingErrorDomain, static_cast<long>(QVMessagingSDKErrorCode::messageSentError),
                           "Photo send failure: the picked photo could not be used"),
        std::move(about));
}

void FileSharing::uploadFileFromDisk(const Message& message, const Conversation& conversation, Completion completion,
                                     Failure failure) {
    // Covers a null message as well as one without a file. The handler is moved into the queued
    // block, which is fine because the method returns right after.
    if (!message || !message->file()) {
        QVLOG_TRACE("uploadFileFromDisk failed because lack of file");
        const auto error = sharingError(MissingFile, "Cannot uploadFileFromDisk due to lack of file");
        if (failure) {
            platform::dispatch::Queue::main().async([failure = std::move(failure), error] { failure(error); });
        }
        return;
    }
    QVLOG_TRACE("uploadFileFromDisk");
    const auto cell = beginBackgroundTask(platform::foundation::UUID().uuidString());
    // The same chain as for a new photo, without the preparation. A message that is resent after a
    // failure has to leave the error status before its upload ends: the onItsWay test below drops
    // a message in error without calling either handler.
    handleFileForUpload(
        *cell, message->file(), conversation,
        [this, cell, message, conversation, completion, failure] {
            QVLOG_TRACE("Finished handling file for upload");
            // Given up by a reset while it went up: told then, and never sent.
            if (!onItsWay(*message)) {
                endBackgroundTask(*cell);
                return;
            }
            // The message was reported as sent when it was made; a resend does not report it again.
            publishFileMessageEvent(*cell, message, conversation, completion, failure);
        },
        [failure](const Error& error) {
            QVLOG_TRACE("Could not handleFileForUpload: " + describe(error));
            if (failure) failure(error);
        });
}

void FileSharing::prepareFileForUpload(long, const UploadInfo& uploadInfo, std::function<void(const File&)> completion,
                                       Failure failure) {
    QVLOG_TRACE("Prepare file for upload");
    // A failed preparation is logged and handed on as it is. Cleaning up the row and the publish
    // place is left to uploadFileFromImageInfo, which knows them.
    QVFileManager::instance().prepareFile(uploadInfo, std::move(completion), [failure](const Error& error) {
        QVLOG_TRACE("QVFileManager could not prepare file beacuse: " + describe(error));
        if (failure) failure(error);
    });
}

void FileSharing::handleFileForUpload(long backgroundUploadTask, const File& file, const Conversation& conversation,
                                      Completion completion, Failure failure) {
    // Both values go into the address request below, where they are dereferenced without another
    // check. A file lacking either one is therefore turned down here, before any request is made.
    if (!file->fileSize() || !file->fileExtension()) {
        if (const auto message = file->ownerMessage()) message->setStatus(MessageStatus::error);
        // Told later, like a resend without a file: the caller's call has returned by then.
        if (failure) {
            platform::dispatch::Queue::main().async([failure] {
                failure(sharingError(CorruptedFile, "handleFileForUpload failed due to corrupted file"));
            });
        }
        return;
    }
    // The state is saved before the file's observer is called, so an observer that reads the file
    // sees PreUpload. The observer slots on the file may be empty and are tested before each call.
    file->setState(FileState::PreUpload);
    ManagedObjectAdditions::saveContext(file);
    if (file->preUpload) file->preUpload();

    ZEMConversationHandler::instance().requestUploadURL(
        conversation, *file->fileSize(), *file->fileExtension(),
        [this, backgroundUploadTask, file, conversation, completion, failure](const RequestStovraURL& answer) {
            // This test must come before handleResponseForUploadURLRequest, which dereferences the
            // body without a check of its own.
            if (!answer.body) {
                const auto error = sharingError(InvalidUploadURLResponse, "Invalid RequestUploadURL response");
                if (failure) failure(error);
                QVLOG_TRACE("QVFileManager could not prepare file beacuse: " + describe(error));
                return;
            }
            file->setStovraRelativePath(answer.body->relativePath);
            ManagedObjectAdditions::saveContext(file);
            handleResponseForUploadURLRequest(backgroundUploadTask, file, conversation, answer, completion, failure);
        },
        [this, backgroundUploadTask, file, conversation, failure](const Error& error) {
            // The order matters to listeners: the file's state is saved first, then its observer
            // hears of the error, then the message is marked and reported, and last the caller's
            // handler runs. Each of them finds the state left by the steps before it.
            file->setState(FileState::UploadError);
            ManagedObjectAdditions::saveContext(file);
            if (file->failure) file->failure(error);
            // A photo a reset gave up (or forgot) was told then.
            if (const auto message = file->ownerMessage(); message && onItsWay(*message)) {
                // Marking is limited to a message still on its way, so one that a reset gave up is
                // not reported a second time and a deleted row is not written to.
                message->setStatus(MessageStatus::error);
                ManagedObjectAdditions::saveContext(message);
                if (const auto receiver = callbacks_.delegate.lock()) {
                    receiver->messagesStatusDidChange(conversation, {message});
                }
            }
            if (failure) failure(error);
            // The task ends after the failure handler, so whatever the handler does in that call
            // still runs under the background task.
            endBackgroundTask(backgroundUploadTask);
            QVLOG_TRACE("QVFileManager could not prepare file beacuse: " + describe(error));
        });
}

void FileSharing::handleResponseForUploadURLRequest(long backgroundUploadTask, const File& file,
                                                    const Conversation&, const RequestStovraURL& responseBody,
                                                    Completion completion, Failure failure) {
    const auto& body = *responseBody.body;
    // The log gets the name, size and relative path; the signature and expiry passed to the upload
    // are left out of it.
    QVLOG_DEBUG("Upload file: " + file->fileName().value_or("nil") + " with size: " +
                DescriptionText::number(file->fileSize().value_or(0)) + " to: " + body.relativePath);
    QVFileManager::instance().uploadFile(
        file, body.relativePath, body.tempURLSig, body.tempURLExpiry,
        [completion](const File&) {
            QVLOG_TRACE("Upload file succeeded");
            // The background task is left running here, because the message still has to be
            // published. The caller's completion ends it when it drops the message; otherwise
            // publishFileMessageEvent does, once the send is over.
            if (completion) completion();
        },
        [backgroundUploadTask, file, failure](const Error& error) {
            QVLOG_TRACE("Upload file failed with error: " + error.localizedDescription());
            // The message stays pending; the upload operation has told the file's observer.
            file->setState(FileState::UploadError);
            // The file's own failure slot is not called here, since that would tell the observer
            // twice.
            ManagedObjectAdditions::saveContext(file);
            if (failure) failure(error);
            endBackgroundTask(backgroundUploadTask);
            QVLOG_TRACE("QVFileManager could not upload file because: " + describe(error));
        });
}

void FileSharing::publishFileMessageEvent(long backgroundUploadTask, const Message& message,
                                          const Conversation& conversation, Completion completion, Failure failure) {
    send_.sendMessage(
        conversation, message,
        [backgroundUploadTask, message, completion](const Message&) {
            QVLOG_TRACE("send photo message succeeded");
            // The update goes to the captured message and not to the one handed to this callback.
            // It is saved before the caller's completion runs, so the caller reads the distributed
            // status from the store as well.
            message->setStatus(MessageStatus::distributed);
            ManagedObjectAdditions::saveContext(message);
            endBackgroundTask(backgroundUploadTask);
            if (completion) completion();
        },
        [backgroundUploadTask, message, failure](const Error& error) {
            // Saved as error before the handler runs. From then on onItsWay is false for this
            // message until its status is changed again.
            message->setStatus(MessageStatus::error);
            ManagedObjectAdditions::saveContext(message);
            if (failure) failure(error);
            endBackgroundTask(backgroundUploadTask);
            QVLOG_TRACE("send photo message failed: " + describe(error));
        });
}

// MARK: - Downloading a photo

void FileSharing::downloadFile(const Conversation& conversation, const File& file, ImageCompletion completion,
                               Failure failure) {
    platform::dispatch::assertMain("FileSharing::downloadFile");
    // The task is named after the file's uid; a null file gives an empty name and then fails the
    // path check below like a file without a path.
    const auto cell = beginBackgroundTask(file ? file->uid() : std::string());
    const auto relativeFilePath = file ? file->relativeFilePath() : std::nullopt;
    if (!relativeFilePath) {
        const auto error = sharingError(MissingRelativeFilePath, "Can't download file without relativeFilePath! for file: " +
                                                                     (file ? file->description() : std::string("nil")));
        QVLOG_WARNING(error.localizedDescription());
        // Called directly, before downloadFile has returned, unlike a resend without a file, which
        // is reported later. A caller must have its own state ready before it calls.
        if (failure) failure(error);
        return;
    }
    // Read once: the decode uses the path the file had when the download began.
    const auto fullPath = QVFileManager::filesDirectoryPath() / *relativeFilePath;
    // Saved first, then announced, as for an upload: an observer called here already reads
    // PreDownload.
    file->setState(FileState::PreDownload);
    ManagedObjectAdditions::saveContext(file);
    if (file->preDownload) file->preDownload();

    // No address: the file's download has ended in error, and everyone waiting on it hears so once.
    auto addressFailed = [cell, file, failure](const Error& error) {
        // Shared by the two ways an address can be missing: the request fails, or it answers
        // without a body. State, observer, background task and caller are thus handled alike in
        // both cases.
        file->setState(FileState::DownloadError);
        ManagedObjectAdditions::saveContext(file);
        if (file->failure) file->failure(error);
        endBackgroundTask(*cell);
        QVLOG_TRACE("Didn't receive download url: " + describe(error));
        if (failure) failure(error);
    };

    requestDownloadURL(
        conversation, file,
        [cell, file, fullPath, completion, failure, addressFailed](const RequestStovraURL& answer) {
            if (!answer.body) {
                QVLOG_WARNING("General response is corrupted");
                addressFailed(sharingError(InvalidUploadURLResponse, "Invalid RequestDownloadURL response"));
                return;
            }
            // The signature stays out of the log.
            QVLOG_DEBUG("Download url received for path: " + answer.body->relativePath);
            // The body is known to be present from here on. These callbacks capture fullPath,
            // worked out before the request, so a path changed on the file in the meantime does
            // not affect the decoding.
            QVFileManager::instance().downloadFile(
                file, answer.body->relativePath, answer.body->tempURLSig, answer.body->tempURLExpiry,
                [cell, fullPath, completion, failure](const File&) {
                    // Decoding a photo is slow, so it is kept off the main queue. The picture is
                    // decoded to fit the screen bounds, which means the caller gets one sized for
                    // showing and not necessarily the full size of the file.
                    Utils::backgroundThread([fullPath, completion, failure] {
                        const auto bounds = PictureBounds::screen();
                        auto decoded =
                            platform::media::ImageCodec::decodeFileFitting(fullPath, bounds.width, bounds.height);
                        auto main = platform::dispatch::Queue::main();
                        // A photo that arrived but cannot be decoded is a failure for the caller,
                        // while the file's state is left alone: DownloadError is set for a failed
                        // address or transfer.
                        if (!decoded.ok()) {
                            const auto error = sharingError(UndecodablePhoto,
                                                            "Failed to get UIImage from path: " + fullPath.string());
                            main.async([error, failure] {
                                QVLOG_WARNING(error.localizedDescription());
                                if (failure) failure(error);
                            });
                            return;
                        }
                        // The decoded picture is moved into the block instead of copied, and the
                        // completion runs on the main queue, where callers may touch the
                        // interface.
                        main.async([image = std::move(decoded.image), completion] {
                            QVLOG_TRACE("Download File Completed");
                            if (completion) completion(image);
                        });
                    });
                    endBackgroundTask(*cell);
                },
                [cell, file, failure](const Error& error) {
                    // The download operation has told the file's observer already.
                    file->setState(FileState::DownloadError);
                    ManagedObjectAdditions::saveContext(file);
                    endBackgroundTask(*cell);
                    // The caller hears of a failed transfer in a later turn of the main queue,
                    // after the state is saved and the task has ended. A missing address is
                    // reported directly from addressFailed instead.
                    platform::dispatch::Queue::main().async([failure, error] {
                        QVLOG_TRACE("Download File Failed");
                        if (failure) failure(error);
                    });
                });
        },
        addressFailed);
}

}  // namespace orvanta

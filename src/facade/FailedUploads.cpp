/*
 * Tracks which listed photos have a failed upload and tells the host when that changes. Both the
 * host's reads and the store's change notifications write to one map keyed by file id, so a state
 * the host has already read is not announced to it again.
 */
#include "facade/FailedUploads.h"

#include "persistence/entities/QVFileEntity.h"
#include "persistence/entities/QVMessageEntity.h"
#include "platform/store/Context.h"

#include <any>

namespace orvanta {

using platform::foundation::Notification;
using platform::foundation::NotificationCenter;
using platform::store::Context;
using platform::store::ManagedObject;

FailedUploads::FailedUploads(std::function<bool(const QVMessageEntity&)> isListed, std::function<void()> changed)
    : isListed_(std::move(isListed)), changed_(std::move(changed)) {
    // The callback captures this, so the destructor has to remove the observer. Inserted and
    // updated objects are handled as separate batches, and one notification can therefore call
    // changed_ twice.
    observer_ = NotificationCenter::defaultCenter().addObserver(
        Context::ObjectsDidChangeNotification, [this](const Notification& notification) {
            for (const char* key : {Context::InsertedObjectsKey, Context::UpdatedObjectsKey}) {
                const auto found = notification.userInfo.find(key);
                if (found == notification.userInfo.end()) continue;
                if (const auto* objects = std::any_cast<std::vector<std::shared_ptr<ManagedObject>>>(&found->second))
                    storeChanged(*objects);
            }
        });
}

FailedUploads::~FailedUploads() { NotificationCenter::defaultCenter().removeObserver(observer_); }

bool FailedUploads::hasFailed(const QVMessageEntity& message) {
    // Only a message still waiting for its photo: one refused later reads failed by its own status.
    const auto status = message.status();
    if (status != QVMessageEntity::MessageStatus::pending && status != QVMessageEntity::MessageStatus::created) return false;
    const auto file = message.file();
    return file && file->hasState(QVFileEntity::FileState::UploadError);
}

bool FailedUploads::read(const QVMessageEntity& message) {
    const bool failed = hasFailed(message);
    // A message without a file reads as not failed and leaves no entry.
    if (const auto file = message.file()) failed_[file->uid()] = failed;
    return failed;
}

// With the entries gone, a photo that still has a failed upload is announced again at its next
// store change.
void FailedUploads::forget() { failed_.clear(); }

void FailedUploads::storeChanged(const std::vector<std::shared_ptr<ManagedObject>>& objects) {
    bool changed = false;
    for (const auto& object : objects) {
        const auto file = std::dynamic_pointer_cast<QVFileEntity>(object);
        if (!file || file->isDeleted()) continue;
        const auto message = file->ownerMessage();
        if (!message || !message->isUserMessage() || !isListed_(*message)) continue;
        const bool failed = hasFailed(*message);
        // A photo never read before was read as on its way.
        auto [known, added] = failed_.emplace(file->uid(), failed);
        if (!added && known->second == failed) continue;
        known->second = failed;
        // A photo first seen while uploading is recorded silently (added, not failed); one first
        // seen as failed counts as a change. A known entry gets here only when its state flipped,
        // so true to false, a retry, counts too.
        changed = changed || failed || !added;
    }
    // Called after the loop, so a host that reads from inside the callback finds the whole batch
    // recorded.
    if (changed && changed_) changed_();
}

}  // namespace orvanta

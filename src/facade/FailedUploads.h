#pragma once

#include "platform/foundation/NotificationCenter.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace platform::store {
class ManagedObject;
}  // namespace platform::store

namespace orvanta {

class QVMessageEntity;

// The consumer's photos whose upload failed, as a host last read or heard of them. Such a photo's
// message stays pending, to be published once its file goes up, while the screen marks the photo
// as failed: its row reads as failed too, and the host hears of it when the upload fails and when
// the library tries it again. Main queue only.
class FailedUploads {
public:
    // isListed: whether the host's list holds the message. changed: a listed photo's upload failed,
    // or went again after it had failed; called once for each batch of the store's changes.
    FailedUploads(std::function<bool(const QVMessageEntity&)> isListed, std::function<void()> changed);
    ~FailedUploads();
    FailedUploads(const FailedUploads&) = delete;
    FailedUploads& operator=(const FailedUploads&) = delete;

    // Whether the message's photo has failed to go up, remembered as what the host read.
    bool read(const QVMessageEntity& message);
    // The store was wiped: nothing read before stands.
    void forget();

    static bool hasFailed(const QVMessageEntity& message);

private:
    void storeChanged(const std::vector<std::shared_ptr<platform::store::ManagedObject>>& objects);

    std::function<bool(const QVMessageEntity&)> isListed_;
    std::function<void()> changed_;
    // By the file's id: whether its upload had failed when last read or told.
    std::map<std::string, bool> failed_;
    platform::foundation::ObserverToken observer_;
};

}  // namespace orvanta

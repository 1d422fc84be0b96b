#include "facade/MessagingDelegateForwarder.h"

#include "facade/MessagingDelegate.h"
#include "facade/MessagingNotificationDelegate.h"
#include "foundation/constants/QVNotificationName.h"
#include "foundation/logging/LogsManager.h"
#include "platform/foundation/Error.h"
#include "session/support/DescriptionText.h"

#include <any>
#include <utility>

namespace orvanta {

using platform::foundation::Error;
using platform::foundation::Notification;
using platform::foundation::NotificationCenter;

MessagingDelegateForwarder::MessagingDelegateForwarder() {
    auto& center = NotificationCenter::defaultCenter();
    obseleteVersionToken_ = center.addObserver(
        QVNotificationName::SDK_OBSELETE_VERSION, [this](const Notification& notification) { obseleteVersion(notification); });
    sdkErrorToken_ = center.addObserver(QVNotificationName::SDK_ERROR,
                                        [this](const Notification& notification) { sdkError(notification); });
}

MessagingDelegateForwarder::~MessagingDelegateForwarder() {
    // After these return no observer runs any more, so the handlers never see a dead object.
    auto& center = NotificationCenter::defaultCenter();
    center.removeObserver(obseleteVersionToken_);
    center.removeObserver(sdkErrorToken_);
}

std::shared_ptr<MessagingDelegate> MessagingDelegateForwarder::delegate() const {
    std::lock_guard lock(mutex_);
    return delegate_.lock();
}

void MessagingDelegateForwarder::setDelegate(std::weak_ptr<MessagingDelegate> delegate) {
    std::lock_guard lock(mutex_);
    delegate_ = std::move(delegate);
}

std::shared_ptr<MessagingNotificationDelegate> MessagingDelegateForwarder::notificationDelegate() const {
    std::lock_guard lock(mutex_);
    return notificationDelegate_.lock();
}

void MessagingDelegateForwarder::setNotificationDelegate(std::weak_ptr<MessagingNotificationDelegate> delegate) {
    std::lock_guard lock(mutex_);
    notificationDelegate_ = std::move(delegate);
}

void MessagingDelegateForwarder::obseleteVersion(const Notification& notification) const {
    const auto* error = std::any_cast<Error>(&notification.object);
    if (error == nullptr) {
        return;
    }
    if (const auto target = delegate()) {
        target->MessagingObseleteVersion(*error);
    }
}

void MessagingDelegateForwarder::sdkError(const Notification& notification) const {
    const auto* error = std::any_cast<Error>(&notification.object);
    if (error == nullptr) {
        return;
    }
    QVLOG_ERROR("Send to delegate: MessagingError " + DescriptionText::error(*error));
    if (const auto target = delegate()) {
        target->MessagingError(*error);
    }
}

}  // namespace orvanta

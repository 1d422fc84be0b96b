#include "facade/MessagingDelegateForwarder.h"

#include "facade/MessagingDelegate.h"
#include "facade/MessagingNotificationDelegate.h"
#include "foundation/constants/QVNotificationName.h"
#include "foundation/logging/LogsManager.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/Error.h"
#include "session/support/DescriptionText.h"

#include <any>
#include <optional>
#include <utility>

namespace orvanta {

using platform::foundation::Error;
using platform::foundation::Notification;
using platform::foundation::NotificationCenter;

struct MessagingDelegateForwarder::Delegates {
    std::weak_ptr<MessagingDelegate> delegate;
    std::weak_ptr<MessagingNotificationDelegate> notificationDelegate;
    std::function<bool(const std::string&)> concerns;
};

namespace {

// Calls the host's delegate on the main queue with the delegate set when the hop lands.
// brandID, when there is one, is the brand the error is about.
void deliver(const std::weak_ptr<MessagingDelegateForwarder::Delegates>& delegates, Error error,
             void (MessagingDelegate::*callback)(const Error&), std::optional<std::string> brandID = std::nullopt) {
    platform::dispatch::Queue::main().async([delegates, error = std::move(error), callback, brandID = std::move(brandID)] {
        const auto held = delegates.lock();
        if (!held) return;
        if (brandID && held->concerns && !held->concerns(*brandID)) return;
        if (const auto target = held->delegate.lock()) ((*target).*callback)(error);
    });
}

std::optional<std::string> brandOf(const Notification& notification) {
    const auto found = notification.userInfo.find("brandID");
    if (found == notification.userInfo.end()) return std::nullopt;
    const auto* brandID = std::any_cast<std::string>(&found->second);
    return brandID ? std::optional<std::string>(*brandID) : std::nullopt;
}

}  // namespace

MessagingDelegateForwarder::MessagingDelegateForwarder() : delegates_(std::make_shared<Delegates>()) {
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
    platform::dispatch::assertMain("MessagingDelegateForwarder::delegate");
    return delegates_->delegate.lock();
}

void MessagingDelegateForwarder::setDelegate(std::weak_ptr<MessagingDelegate> delegate) {
    platform::dispatch::assertMain("MessagingDelegateForwarder::setDelegate");
    delegates_->delegate = std::move(delegate);
}

std::shared_ptr<MessagingNotificationDelegate> MessagingDelegateForwarder::notificationDelegate() const {
    platform::dispatch::assertMain("MessagingDelegateForwarder::notificationDelegate");
    return delegates_->notificationDelegate.lock();
}

void MessagingDelegateForwarder::setNotificationDelegate(std::weak_ptr<MessagingNotificationDelegate> delegate) {
    platform::dispatch::assertMain("MessagingDelegateForwarder::setNotificationDelegate");
    delegates_->notificationDelegate = std::move(delegate);
}

void MessagingDelegateForwarder::setConcerns(std::function<bool(const std::string&)> concerns) {
    platform::dispatch::assertMain("MessagingDelegateForwarder::setConcerns");
    delegates_->concerns = std::move(concerns);
}

void MessagingDelegateForwarder::obseleteVersion(const Notification& notification) const {
    const auto* error = std::any_cast<Error>(&notification.object);
    if (error == nullptr) return;
    deliver(delegates_, *error, &MessagingDelegate::MessagingObseleteVersion);
}

void MessagingDelegateForwarder::tell(std::weak_ptr<MessagingDelegate> delegate, Error error) {
    QVLOG_ERROR("Send to delegate: MessagingError " + DescriptionText::error(error));
    platform::dispatch::Queue::main().async([delegate = std::move(delegate), error = std::move(error)] {
        if (const auto target = delegate.lock()) target->MessagingError(error);
    });
}

void MessagingDelegateForwarder::sdkError(const Notification& notification) const {
    const auto* error = std::any_cast<Error>(&notification.object);
    if (error == nullptr) return;
    QVLOG_ERROR("Send to delegate: MessagingError " + DescriptionText::error(*error));
    deliver(delegates_, *error, &MessagingDelegate::MessagingError, brandOf(notification));
}

}  // namespace orvanta

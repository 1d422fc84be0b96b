#pragma once

#include "platform/foundation/NotificationCenter.h"

#include <memory>
#include <mutex>

namespace orvanta {

class MessagingDelegate;

// Hands the library's SDK_OBSELETE_VERSION and SDK_ERROR notifications to the host's delegate:
// a notification whose object is an Error goes to MessagingObseleteVersion or MessagingError,
// on the posting thread; any other object, or no delegate, goes nowhere. Observes the default
// notification centre from construction to destruction; holds the delegate weakly.
class MessagingDelegateForwarder {
public:
    MessagingDelegateForwarder();
    ~MessagingDelegateForwarder();
    MessagingDelegateForwarder(const MessagingDelegateForwarder&) = delete;
    MessagingDelegateForwarder& operator=(const MessagingDelegateForwarder&) = delete;

    std::shared_ptr<MessagingDelegate> delegate() const;
    void setDelegate(std::weak_ptr<MessagingDelegate> delegate);

private:
    void obseleteVersion(const platform::foundation::Notification& notification) const;
    void sdkError(const platform::foundation::Notification& notification) const;

    mutable std::mutex mutex_;  // guards delegate_
    std::weak_ptr<MessagingDelegate> delegate_;
    platform::foundation::ObserverToken obseleteVersionToken_;
    platform::foundation::ObserverToken sdkErrorToken_;
};

}  // namespace orvanta

#pragma once

#include "platform/foundation/NotificationCenter.h"

#include <functional>
#include <memory>
#include <string>

namespace orvanta {

class MessagingDelegate;
class MessagingNotificationDelegate;

// The host's two delegates, held weakly so the library never keeps the host's objects alive,
// and the hand-over of the library's SDK_OBSELETE_VERSION and SDK_ERROR notifications to the
// first: a notification whose object is an Error goes to MessagingObseleteVersion or
// MessagingError. Whichever thread posts, the host is called later on the main queue, with the
// delegate of that moment; any other object, or no delegate, goes nowhere. Observes the default
// notification centre from construction to destruction.
//
// Lives on the main queue: the delegates are set and read there.
class MessagingDelegateForwarder {
public:
    MessagingDelegateForwarder();
    ~MessagingDelegateForwarder();
    MessagingDelegateForwarder(const MessagingDelegateForwarder&) = delete;
    MessagingDelegateForwarder& operator=(const MessagingDelegateForwarder&) = delete;

    std::shared_ptr<MessagingDelegate> delegate() const;
    void setDelegate(std::weak_ptr<MessagingDelegate> delegate);
    // The delegate asked about push notifications; none once the host released it.
    std::shared_ptr<MessagingNotificationDelegate> notificationDelegate() const;
    void setNotificationDelegate(std::weak_ptr<MessagingNotificationDelegate> delegate);
    // Which brands' errors concern this host: an SDK_ERROR whose user info names a brand
    // ("brandID", an error about a message of that brand) goes on when concerns answers yes at
    // the hop, when the message is a text this host sent ("eventID", see sentTexts), or when no
    // live host is concerned (an error nobody would hear reaches every host); one naming none
    // goes on as before. Everyone is concerned when it is empty.
    void setConcerns(std::function<bool(const std::string& brandID)> concerns);
    // The record of the texts this host sends, by event id: sent when made, delivered once the
    // back end took it. Used on the main queue; a record that outlives the forwarder does nothing.
    struct SentTexts {
        std::function<void(const std::string& eventID)> sent;
        std::function<void(const std::string& eventID)> delivered;
    };
    SentTexts sentTexts() const;

    // The keys of an error's user information that name the brand and the message it is about.
    static constexpr const char* BrandIDKey = "brandID";
    static constexpr const char* EventIDKey = "eventID";

    // Tells delegate of error later on the main queue, after the ERROR line every error the host
    // hears has; nobody when the host has let it go by then.
    static void tell(std::weak_ptr<MessagingDelegate> delegate, platform::foundation::Error error);

    // The delegates as the hops in flight see them.
    struct Delegates;

private:
    void obseleteVersion(const platform::foundation::Notification& notification) const;
    void sdkError(const platform::foundation::Notification& notification) const;

    // Shared with the hops in flight, which hold it weakly: a hop that lands after the
    // forwarder is gone calls nobody.
    std::shared_ptr<Delegates> delegates_;
    platform::foundation::ObserverToken obseleteVersionToken_;
    platform::foundation::ObserverToken sdkErrorToken_;
};

}  // namespace orvanta

#pragma once

#include "facade/MessagingNotification.h"

namespace orvanta {

// The host's part in the handling of push notifications. Held weakly. Every requirement has a
// default: banners show, taps and receipts are ignored.
class MessagingNotificationDelegate {
public:
    virtual ~MessagingNotificationDelegate() = default;

    // Whether the in-app banner of this push may show (it still shows only while the
    // application is active and toast banners are enabled).
    virtual bool shouldShowMessagingNotification(const MessagingNotification& /*notification*/) { return true; }
    // The end user tapped the in-app banner of this push.
    virtual void messagingNotificationTapped(const MessagingNotification& /*notification*/) {}
    // A push was parsed as a messaging notification, after the banner decision.
    virtual void didReceiveMessagingNotification(const MessagingNotification& /*notification*/) {}

protected:
    MessagingNotificationDelegate() = default;
    MessagingNotificationDelegate(const MessagingNotificationDelegate&) = default;
    MessagingNotificationDelegate& operator=(const MessagingNotificationDelegate&) = default;
};

}  // namespace orvanta

/*
 * Checks how the library's errors and log lines reach a host. A posted error passes through the
 * forwarder to a delegate it holds weakly, and a log line passes through the tap to a
 * subscription's closure. Delivery is queued, so the tests run the main loop until idle before
 * they read what was heard. The notification center, the main loop and the tap are shared by the
 * process, while each forwarder lives only within its test. The defaults of the delegates and the
 * consumer properties are checked as well.
 */
#include "facade/MessagingDelegate.h"
#include "facade/MessagingDelegateForwarder.h"
#include "facade/MessagingLogTap.h"
#include "facade/MessagingNotification.h"
#include "facade/MessagingNotificationDelegate.h"
#include "foundation/constants/QVNotificationName.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/foundation/NotificationCenter.h"
#include "session/network/MessagingConsumerProperties.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvanta {
namespace {

using platform::foundation::Error;
using platform::foundation::NotificationCenter;

// Overriding nothing, these two compile only while each delegate method has a default, which is
// what lets a host implement just the ones it wants.
class SilentDelegate : public MessagingDelegate {};
class SilentNotificationDelegate : public MessagingNotificationDelegate {};

// Keeps the codes in one list per method, so an error handed to the wrong method shows up.
class RecordingDelegate : public MessagingDelegate {
public:
    void MessagingObseleteVersion(const Error& error) override { obsolete.push_back(error.code()); }
    void MessagingError(const Error& error) override { errors.push_back(error.code()); }

    std::vector<long> obsolete;
    std::vector<long> errors;
};

TEST(DelegatesTest, DefaultsDoNothingShowBannersAndGiveNoImage) {
    SilentDelegate delegate;
    delegate.MessagingObseleteVersion(Error("x", 101));
    delegate.MessagingError(Error("x", 103));
    EXPECT_FALSE(delegate.noConversationsImage({320, 480}).has_value());

    SilentNotificationDelegate notificationDelegate;
    const MessagingNotification notification("Hello", "brand-7");
    EXPECT_TRUE(notificationDelegate.shouldShowMessagingNotification(notification));
    notificationDelegate.messagingNotificationTapped(notification);
    notificationDelegate.didReceiveMessagingNotification(notification);
    EXPECT_EQ(notification.text(), "Hello");
    EXPECT_EQ(notification.referenceID(), "brand-7");
}

TEST(DelegatesTest, ForwarderHandsErrorsToTheDelegate) {
    MessagingDelegateForwarder forwarder;
    auto delegate = std::make_shared<RecordingDelegate>();
    forwarder.setDelegate(delegate);
    auto& center = NotificationCenter::defaultCenter();

    // The two notifications carry different codes, 103 and 101, so swapped routes would fail the
    // comparisons below.
    center.post(QVNotificationName::SDK_ERROR, Error("com.tidewell.qvmessagingsdk", 103));
    center.post(QVNotificationName::SDK_OBSELETE_VERSION, Error("com.tidewell.qvmessagingsdk", 101));
    // Objects that are not errors reach nobody.
    center.post(QVNotificationName::SDK_ERROR, std::string("not an error"));
    center.post(QVNotificationName::SDK_OBSELETE_VERSION);
    // The host hears of them on the main queue.
    EXPECT_TRUE(delegate->errors.empty());
    platform::dispatch::RunLoop::main().runUntilIdle();

    EXPECT_EQ(delegate->errors, std::vector<long>{103});
    EXPECT_EQ(delegate->obsolete, std::vector<long>{101});
}

TEST(DelegatesTest, ForwarderHoldsBothDelegatesWeakly) {
    MessagingDelegateForwarder forwarder;
    auto delegate = std::make_shared<RecordingDelegate>();
    auto notificationDelegate = std::make_shared<SilentNotificationDelegate>();
    // These watches do not keep the objects alive: they expire after the resets below only if the
    // forwarder holds no strong reference of its own.
    std::weak_ptr<RecordingDelegate> watch = delegate;
    std::weak_ptr<SilentNotificationDelegate> notificationWatch = notificationDelegate;
    forwarder.setDelegate(delegate);
    forwarder.setNotificationDelegate(notificationDelegate);
    EXPECT_EQ(forwarder.delegate(), delegate);
    EXPECT_EQ(forwarder.notificationDelegate(), notificationDelegate);

    delegate.reset();
    notificationDelegate.reset();
    EXPECT_TRUE(watch.expired());
    EXPECT_TRUE(notificationWatch.expired());
    EXPECT_EQ(forwarder.delegate(), nullptr);
    EXPECT_EQ(forwarder.notificationDelegate(), nullptr);
    // A released delegate is not called.
    NotificationCenter::defaultCenter().post(QVNotificationName::SDK_ERROR, Error("x", 103));
    platform::dispatch::RunLoop::main().runUntilIdle();
}

// Lines go to the host's closure of the newest object still alive, whichever object went first.
TEST(DelegatesTest, TheLogTapHandsLinesToTheNewestLiveObjectsClosure) {
    const auto& tap = MessagingLogTap::shared();
    std::vector<std::string> heard;
    // The caller must keep the returned pointer, since releasing it is how the test ends a
    // subscription. The closure copies the name, because the parameter may be gone when a line
    // arrives, and refers to heard, which is declared first and so outlives the subscriptions.
    const auto subscribe = [&](const std::string& who) {
        auto subscription = std::make_shared<MessagingLogTap::Subscription>();
        subscription->logEvent = [&heard, who](const QVLog& line) { heard.push_back(who + ": " + line.text.value_or("")); };
        tap->follow(subscription);
        return subscription;
    };
    // Runs the main loop after each line, so that a line is delivered before the next step
    // releases or adds a subscription.
    const auto log = [&](const std::string& text) {
        tap->logInvoked(text, LogLevel::ERROR, std::nullopt, std::nullopt, std::nullopt);
        platform::dispatch::RunLoop::main().runUntilIdle();
    };
    // With both alive the newer one hears the line; once it goes, the older one takes over again.
    // The newest then joins and the older goes, so the newest hears the third line. The fourth
    // finds nobody, which leaves three entries for four lines.
    auto older = subscribe("older");
    auto newer = subscribe("newer");
    log("both live");
    newer.reset();
    log("the newer went");
    auto newest = subscribe("newest");
    older.reset();
    log("the older went");
    newest.reset();
    log("none lives");
    EXPECT_EQ(heard, (std::vector<std::string>{"newer: both live", "older: the newer went", "newest: the older went"}));
}

TEST(DelegatesTest, ForwarderStopsObservingWhenGone) {
    auto delegate = std::make_shared<RecordingDelegate>();
    {
        // The inner scope destroys the forwarder while the delegate lives on, so an empty list
        // afterwards is due to the forwarder's end and not to a released delegate.
        MessagingDelegateForwarder forwarder;
        forwarder.setDelegate(delegate);
    }
    NotificationCenter::defaultCenter().post(QVNotificationName::SDK_ERROR, Error("x", 103));
    platform::dispatch::RunLoop::main().runUntilIdle();
    EXPECT_TRUE(delegate->errors.empty());
}

TEST(DelegatesTest, ConsumerPropertiesKeepTheirValuesAndAnEmptyReferenceId) {
    const MessagingConsumerProperties properties(1, 2, "messaging.example.test");
    EXPECT_EQ(properties.applicationID, 1);
    EXPECT_EQ(properties.providerID, 2);
    EXPECT_EQ(properties.baseDomain, "messaging.example.test");
    // The constructor was given no reference id, and it reads as an empty string.
    EXPECT_EQ(properties.referenceID, "");
}

}  // namespace
}  // namespace orvanta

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
#include <set>
#include <vector>
#include <utility>

namespace orvanta {

using platform::foundation::Error;
using platform::foundation::Notification;
using platform::foundation::NotificationCenter;

struct MessagingDelegateForwarder::Delegates {
    std::weak_ptr<MessagingDelegate> delegate;
    std::weak_ptr<MessagingNotificationDelegate> notificationDelegate;
    std::function<bool(const std::string&)> concerns;
    // The texts this host sent that the back end has not taken yet, by event id.
    std::set<std::string> sentTexts;
};

namespace {

using Delegates = MessagingDelegateForwarder::Delegates;

// What an error is about: a message's brand and the message itself, when it names them.
struct About {
    std::optional<std::string> brandID;
    std::optional<std::string> eventID;
};

// Every live host's delegates, asked when an error concerns none of a host's own. Main queue only;
// never destroyed, as a host may let its objects go at exit.
std::vector<std::weak_ptr<Delegates>>& liveDelegates() {
    static auto& live = *new std::vector<std::weak_ptr<Delegates>>();
    return live;
}

bool concerns(const Delegates& held, const About& about) {
    if (about.eventID && held.sentTexts.contains(*about.eventID)) return true;
    return !about.brandID || !held.concerns || held.concerns(*about.brandID);
}

// Whether a live host other than this one is concerned.
bool anotherConcerned(const Delegates& self, const About& about) {
    auto& live = liveDelegates();
    std::erase_if(live, [](const auto& held) { return held.expired(); });
    for (const auto& held : live) {
        const auto other = held.lock();
        if (other && other.get() != &self && concerns(*other, about)) return true;
    }
    return false;
}

// Calls the host's delegate on the main queue with the delegate set when the hop lands. An error
// about a message reaches the hosts it concerns, or every host when it concerns none.
void deliver(const std::weak_ptr<Delegates>& delegates, Error error, void (MessagingDelegate::*callback)(const Error&),
             About about = {}) {
    platform::dispatch::Queue::main().async([delegates, error = std::move(error), callback, about = std::move(about)] {
        const auto held = delegates.lock();
        if (!held) return;
        if (!concerns(*held, about) && anotherConcerned(*held, about)) return;
        if (const auto target = held->delegate.lock()) ((*target).*callback)(error);
    });
}

// The error as the host hears it: its user information also names the brand ("brandID") and the
// message ("eventID", the id MessagingMessage::eventID gives its row) that it is about.
Error naming(const Error& error, const About& about) {
    auto userInfo = error.userInfo();
    if (about.brandID) userInfo.emplace(MessagingDelegateForwarder::BrandIDKey, *about.brandID);
    if (about.eventID) userInfo.emplace(MessagingDelegateForwarder::EventIDKey, *about.eventID);
    return Error(error.domain(), error.code(), std::move(userInfo));
}

std::optional<std::string> textOf(const Notification& notification, const char* key) {
    const auto found = notification.userInfo.find(key);
    if (found == notification.userInfo.end()) return std::nullopt;
    const auto* text = std::any_cast<std::string>(&found->second);
    return text ? std::optional<std::string>(*text) : std::nullopt;
}

}  // namespace

MessagingDelegateForwarder::MessagingDelegateForwarder() : delegates_(std::make_shared<Delegates>()) {
    platform::dispatch::assertMain("MessagingDelegateForwarder");
    liveDelegates().push_back(delegates_);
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

MessagingDelegateForwarder::SentTexts MessagingDelegateForwarder::sentTexts() const {
    const std::weak_ptr<Delegates> weak = delegates_;
    return {[weak](const std::string& eventID) {
                if (const auto held = weak.lock()) held->sentTexts.insert(eventID);
            },
            [weak](const std::string& eventID) {
                if (const auto held = weak.lock()) held->sentTexts.erase(eventID);
            }};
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
    const About about{textOf(notification, "brandID"), textOf(notification, "eventID")};
    deliver(delegates_, naming(*error, about), &MessagingDelegate::MessagingError, about);
}

}  // namespace orvanta

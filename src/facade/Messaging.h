#pragma once

#include "facade/MessagingConversation.h"
#include "facade/MessagingConversationDelegate.h"
#include "facade/MessagingDelegate.h"
#include "facade/MessagingNotificationDelegate.h"
#include "foundation/logging/LogLevel.h"
#include "foundation/logging/QVLog.h"
#include "platform/foundation/Error.h"
#include "screens/adapter/UIAdapterDelegate.h"
#include "session/network/MessagingConsumerProperties.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform::foundation {
struct UserNotification;
}
namespace platform::ui {
class ViewController;
}

namespace orvanta {

// The one object through which a host application enters the library. Creating it opens the
// store, joins the process's session (the session model that owns the connection to the back
// end, with the conversation engine pointed at it), installs what the lower layers wait for (log
// outlet, screen resources, settings readers, crash logging) and starts forwarding the library's
// error notifications to the host's delegate. Main queue only.
//
// The store, the keychain and the consumer are one per process, and so is the session: every
// live object is a handle on it. The first object made opens it; the last to go (or the last
// conversation screen a host keeps after that) closes it, in any order. Every object hears what
// concerns the conversations it follows or shows (the engine's reports, a message's 9990); a text's
// 9990 also reaches the object that sent it, and every object when none follows, shows or sent it.
// A reset is the session's: every live object is told and goes on as the new consumer. One consumer
// per process: while the session lives, a creation with other consumer properties is refused
// (MessagingErrorCode::otherConsumerAlive).
class Messaging final : public std::enable_shared_from_this<Messaging> {
public:
    // The started object, or null when another consumer's object is alive, the library's
    // resource bundle is missing or the store cannot be opened; a failed creation wires and
    // installs nothing, logs why at ERROR (for the bundle, the folder looked in and what it
    // lacks) and tells the delegate, later on the main queue.
    static std::shared_ptr<Messaging> create(MessagingConsumerProperties consumerProperties,
                                             std::weak_ptr<MessagingDelegate> delegate = {});
    ~Messaging();
    Messaging(const Messaging&) = delete;
    Messaging& operator=(const Messaging&) = delete;

    // The last object whose creation succeeded, while it lives.
    static std::shared_ptr<Messaging> shared();
    // The library's version; "" when its bundle does not say.
    static std::string sdkVersion();

    std::shared_ptr<MessagingDelegate> delegate() const;
    void setDelegate(std::weak_ptr<MessagingDelegate> delegate);
    std::shared_ptr<MessagingNotificationDelegate> notificationDelegate() const;
    void setNotificationDelegate(std::weak_ptr<MessagingNotificationDelegate> delegate);

    const MessagingConsumerProperties& consumerProperties() const;

    // The longest brand id (referenceID) the back end's requests carry, in bytes of UTF-8.
    static constexpr std::size_t MaxReferenceIDBytes = 256;

    // Follows a brand's conversation without the library's screens (a host that draws its own):
    // the session opens its connection for it while the returned object lives.
    // The first conversation followed starts remote logging for its brand and connects the
    // host's log closure; each one asks the brand's account configuration (photo sharing, and
    // whether this library is still supported: an obsolete version reaches the delegate).
    // Null for a brand id the back end's requests cannot carry (empty, or longer than
    // MaxReferenceIDBytes): nothing is asked or opened, and the delegate hears
    // MessagingErrorCode::conversationRefused, later on the main queue.
    std::unique_ptr<MessagingConversation> followConversation(const std::string& referenceID,
                                                              std::weak_ptr<MessagingConversationDelegate> delegate);

    // Shows the brand's conversation screen (titled name, its composer holding initialUserText):
    // inside container when one is given, else in a window of the library's own. Nothing
    // happens while that brand's conversation is the one shown. The first conversation shown
    // or followed starts remote logging for its brand and connects the host's log closure.
    // A brand id followConversation refuses shows nothing, and the delegate hears the same error.
    // Asked while a reset runs, the screen is shown once the reset has forgotten the consumer (as
    // are showAllConversations and hideConversation, in the order asked), never as the consumer
    // being forgotten.
    void showConversation(const std::string& referenceID, const std::string& name,
                          const std::optional<std::string>& initialUserText = std::nullopt,
                          const std::shared_ptr<platform::ui::ViewController>& container = nullptr);
    // The host's screen-side adapter: the conversation screens ask it first for each operation
    // it answers (respondsToSelector), such as the table's background colour and the agent's
    // default avatar, and the library's own adapter for the rest, as without one (the
    // consumer's typing states, the confirmed conversation actions). It applies to the screen
    // on display and to every one shown later; held strongly until replaced; null goes back to
    // the library's adapter alone.
    void setUIAdapterDelegate(std::shared_ptr<UIAdapterDelegate> adapter);
    std::shared_ptr<UIAdapterDelegate> uiAdapterDelegate() const;
    // The list of all conversations, in a split view in the library's window.
    void showAllConversations();
    // Takes the brand's conversation screen off the display and drops the library's window.
    void hideConversation(const std::string& brandID);

    // Registers the device's push token with the back end; the outcome is not reported.
    void registerForPushNotifications(const std::vector<std::uint8_t>& deviceToken);
    // Whether the push is one of the library's (a message of a stored conversation).
    bool isMessagingNotification(const platform::foundation::UserNotification& notification);
    // With a notification delegate: asks it whether the in-app banner may show (shown only while
    // the application is active), then hands it the notification. Nothing without one.
    void handleNotification(const platform::foundation::UserNotification& notification);
    // Whether a conversation screen or the library's window is there.
    bool isShowingConversation() const;
    // Whether a conversation screen of the push's brand is there. Asks nobody, shows no banner.
    bool isShowingConversation(const platform::foundation::UserNotification& notification);
    // The unread messages of the stored conversations; the completion always runs, later on the
    // main queue.
    void unreadMessageCount(std::function<void(int)> completion);

    // Wipes what the library keeps about the consumer (defaults, keychain items, photos, preview
    // images, push registration, store) and takes the screens of every live object off the
    // display. The session ends with it: the next conversation shown or followed (and each one
    // still followed, by any live object) opens a fresh session as a new consumer. A text sent
    // to a followed conversation while the reset runs waits for it and then goes out as the new
    // consumer, also when the conversation object, or the last object, is dropped before the
    // reset answers (the reset keeps the session until then); a conversation followed while it
    // runs (by any object, in the same turn as this call too) registers only once the consumer
    // was forgotten. A text written before the call and not yet on its way to the back end is
    // given up and told (9990) as the reset starts. A reset asked while one runs joins it and is
    // answered with it. Exactly one of
    // the two runs, once: failure at once when the keychain cannot be emptied (then nothing
    // else was touched), otherwise later on the main queue.
    void reset(std::function<void()> completion, std::function<void(const platform::foundation::Error&)> failure);
    // Every library log line at or above level reaches logEvent on the main queue, once a
    // conversation has been followed; a later call replaces the closure and the level.
    void subscribeLogEvents(LogLevel level, std::function<void(const QVLog&)> logEvent);

    struct Parts;
    struct Token {
        explicit Token() = default;
    };
    Messaging(Token, std::unique_ptr<Parts> parts);

private:
    std::unique_ptr<Parts> parts_;
};

}  // namespace orvanta

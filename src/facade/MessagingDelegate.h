#pragma once

#include "platform/foundation/Error.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/Image.h"

#include <functional>
#include <optional>
#include <string>

namespace orvanta {

// What the host hears from the library. Held weakly: the library never keeps the host's
// object alive. Every requirement has a default, so a host overrides only what it needs.
class MessagingDelegate {
public:
    virtual ~MessagingDelegate() = default;

    // The back end no longer supports this system version (code 101) or this library version
    // (code 102). Called on the main queue. Every code is named in MessagingErrorCode.
    virtual void MessagingObseleteVersion(const platform::foundation::Error& /*error*/) {}
    // A failure the host should know of: the account configuration could not be fetched (103),
    // the resource bundle cannot be used (5000), another consumer's session is alive (5001),
    // OpenSSL was cleaned up (5004) or the store cannot be opened (9999) when Messaging::create
    // fails, the stored history was dropped at a start that goes on (5003, naming the settings,
    // keychain or store file at odds), a brand's conversation cannot be followed (5002), a
    // message of a conversation this object follows or shows was given up, an empty text refused
    // or a photo picked on the library's screen could not be sent (9990). Called on the main
    // queue, a turn after the call that caused it at the earliest.
    virtual void MessagingError(const platform::foundation::Error& /*error*/) {}
    // The picture the all-conversations screen shows when it has nothing to list, fitted into
    // targetSize; none for the library's own. Called on the main thread.
    virtual std::optional<platform::ui::Image> noConversationsImage(platform::ui::Size /*targetSize*/) {
        return std::nullopt;
    }
    // The user tapped a link whose scheme is not http or https in a conversation (a card's
    // button or picture, a message's text): an application's own link such as "app://order/7",
    // a file, a custom scheme. Web addresses open without asking, and so does what the user
    // chooses in the phone sheet (a call, a message, FaceTime), which is a confirmation of its
    // own; a mail link goes to the library's mail composer. Call decision(true) to open the link
    // or decision(false) to leave it, now or later and from any thread; only the first answer
    // counts. By default the link is refused. Called on the main queue.
    virtual void shouldOpenLink(const std::string& /*url*/, std::function<void(bool open)> decision) {
        decision(false);
    }

protected:
    MessagingDelegate() = default;
    MessagingDelegate(const MessagingDelegate&) = default;
    MessagingDelegate& operator=(const MessagingDelegate&) = default;
};

}  // namespace orvanta

/*
 * Gives a host that draws its own screens a main-queue handle on one brand's conversation. State
 * and message reads go straight to the shared follower, while a text is first filtered and then
 * handed to the session together with that follower. A text with nothing to show ends here as an
 * error to the owner's delegate.
 */
#include "facade/MessagingConversation.h"

#include "facade/ConversationFollower.h"
#include "facade/Messaging.h"
#include "facade/MessagingDelegateForwarder.h"
#include "facade/MessagingErrorCode.h"
#include "facade/MessagingSession.h"
#include "foundation/additions/OutgoingText.h"
#include "platform/dispatch/Queue.h"

namespace orvanta {

using platform::dispatch::assertMain;

MessagingConversation::MessagingConversation(std::shared_ptr<ConversationFollower> follower,
                                             std::shared_ptr<Messaging> owner,
                                             std::shared_ptr<MessagingSession> session)
    : follower_(std::move(follower)), owner_(std::move(owner)), session_(std::move(session)) {}

// The follower is shared, so dropping the pointer alone might not end the following. After leave()
// this is a second stop() on the same follower.
MessagingConversation::~MessagingConversation() { follower_->stop(); }

const std::string& MessagingConversation::referenceID() const {
    assertMain("MessagingConversation::referenceID");
    return follower_->referenceID();
}

std::string MessagingConversation::consumerID() const {
    assertMain("MessagingConversation::consumerID");
    return follower_->consumerID();
}

ConnectionState MessagingConversation::connectionState() const {
    assertMain("MessagingConversation::connectionState");
    return follower_->connectionState();
}

bool MessagingConversation::isReady() const {
    assertMain("MessagingConversation::isReady");
    return follower_->isReady();
}

bool MessagingConversation::isStarting() const {
    assertMain("MessagingConversation::isStarting");
    return follower_->isStarting();
}

// Listing hands out the rows' ids, which the follower keeps.
std::vector<MessagingMessage> MessagingConversation::messages() const {
    assertMain("MessagingConversation::messages");
    return follower_->messages();
}

void MessagingConversation::send(const std::string& text) {
    assertMain("MessagingConversation::send");
    // As the screen's composer: what shows nothing is not sent.
    const auto sendable = OutgoingText::sendable(text);
    if (!sendable) {
        const std::string why =
            "The text shows nothing (empty, or only white space or invisible characters): nothing was sent";
        // The delegate is picked now and held weakly until the later main-queue turn, so one set
        // in between does not hear this error. No event id is given, since no row was made.
        MessagingDelegateForwarder::tell(
            owner_->delegate(),
            platform::foundation::Error("Messaging", static_cast<long>(rawValue(MessagingErrorCode::messageNotSent)),
                                        {{"Message", why},
                                         {platform::foundation::Error::LocalizedDescriptionKey, why},
                                         {MessagingDelegateForwarder::BrandIDKey, referenceID()}}));
        return;
    }
    // Passes the filtered text, which can differ from what the host gave: U+FFFC characters are
    // gone.
    session_->send(follower_, *sendable);
}

// Keeps follower_, so the getters still answer afterwards.
void MessagingConversation::leave() {
    assertMain("MessagingConversation::leave");
    follower_->stop();
}

}  // namespace orvanta

#pragma once

#include "engine/publish/ContentPublishQueue.h"
#include "engine/publish/MessageSending.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace orvanta {

class ConversationCreation;
class EventPublisher;
class HandlerContext;
class MessageFailures;
class PublishOutcomes;

// From one outgoing message of the consumer to a content event on the wire: the photo that must
// be uploaded first, the conversation that must be made first, the send time-out and the content
// by message kind. Main queue only.
class PublishPipeline final : public MessageSending {
public:
    PublishPipeline(HandlerContext& context, EventPublisher& publisher, MessageFailures& failures,
                    PublishOutcomes& outcomes, ConversationCreation& creation)
        : context_(context), publisher_(publisher), failures_(failures), outcomes_(outcomes), creation_(creation) {}

    // Sends one of the consumer's messages: re-uploads a photo that is not synced, has a
    // conversation without back-end id created first (the message then goes out with the
    // conversation's pending messages), else publishes it through handleMessage.
    void publishMessage(const Conversation& conversation, const Message& message, const std::string& userID,
                        Completion completion, Failure failure);
    // publishMessage on behalf of the session model's local user; completion gets the message.
    void sendMessageIfPossible(const Conversation& conversation, const Message& message,
                               std::function<void(const Message&)> completion, Failure failure) override;
    // The send step proper: send time-out, content by message kind, publishing. Every call
    // for a conversation with a back-end id ends in exactly one of completion or failure. The
    // event waits for the ones of its conversation handed over before it.
    void handleMessage(const Conversation& conversation, const Message& message, const std::string& userID,
                       const std::optional<std::string>& preview, Completion completion, Failure failure);
    bool isValidUserPhotoMessage(const Message& message, const std::optional<std::string>& preview);
    // Runs `then` once the events of the conversation handed over before it have ended (at once
    // when none wait), so that a report about them, a card's click after the texts it sent,
    // reaches the back end after them.
    void afterContentOf(const Conversation& conversation, std::function<void()> then);
    // The consumer is about to be forgotten: every text of his still "sending" that is not on the
    // wire (waiting in its conversation's lane, for its conversation to be made, for its photo or
    // for the next session) is given up and told (9990) now, while its row still names its
    // conversation and its brand. The ones on the wire end with the back end's answer, and so do
    // the ones whose earlier try may have reached the back end, with their next try.
    void giveUpUnsent();
    // Events waiting to leave are dropped (tests only).
    void reset() { queue_.reset(); }

    // A place in the conversation's lane for a message that cannot be published yet (a photo from
    // its Send, while it is prepared and goes up): what is handed over after it waits until it is
    // published or given up. Null without a conversation.
    using Place = std::shared_ptr<ContentPublishQueue::Place>;
    Place holdPlace(const Conversation& conversation);
    // The message's publish takes the place; a message keeps the first place it was given.
    void keepPlaceFor(const Message& message, Place place);
    // The message will not be published now (its upload failed): its place, if it holds one, is
    // let go and what waits behind it goes on.
    void givePlaceUp(const Message& message);

    // The back end holds the message: its echo on the stream, its history or a status report said
    // so. Its send, if one is under way, ends now as answered and the lane goes on; a request
    // still open for it is left to end unheard.
    void messageHeld(const Message& message) override;

private:
    // One content event from the moment its lane lets it leave until its answer, its resends
    // included.
    struct Attempt;
    // Whether the event may leave now; when not, its attempt has ended.
    bool mayLeave(Attempt& attempt);
    bool givenUpWhileWaiting(Attempt& attempt);
    void send(const std::shared_ptr<Attempt>& attempt);
    void attemptFailed(const std::shared_ptr<Attempt>& attempt, Error error);
    // The back end holds the message (its echo came between tries): the send ends as answered.
    void delivered(const std::shared_ptr<Attempt>& attempt);
    // Its fate is settled: it leaves the messages on their way, and its lane goes on.
    void finish(Attempt& attempt);
    void forget(const Attempt& attempt);
    void tryAgainIn(double wait, const std::shared_ptr<Attempt>& attempt);

    HandlerContext& context_;
    EventPublisher& publisher_;
    MessageFailures& failures_;
    PublishOutcomes& outcomes_;
    ConversationCreation& creation_;
    ContentPublishQueue queue_;
    // A message on its way: the place held for it in its lane until its publish takes it, and its
    // attempt from then until its fate is settled. How far its tries went is its send fate, kept
    // with the message.
    struct OnItsWay {
        Place place;
        std::shared_ptr<Attempt> attempt;
    };
    std::map<Message, OnItsWay> onTheirWay_;
};

}  // namespace orvanta

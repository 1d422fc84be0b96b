#pragma once

#include "facade/MessagingReset.h"
#include "session/network/MessagingConsumerProperties.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvanta {

class ConversationFollower;
class ConversationPresentation;
class EngineEventFanOut;
class QVModel;

// The process's one session with the back end, as the store, the keychain and the consumer are
// one per process: every live Messaging object is a handle on it. The first handle makes it (the
// session model, the engine pointed at it, the engine's reports fanned out to every followed
// conversation of every handle); the last handle, the last screen that keeps it or a reset under
// way, whichever is last, lets it go.
// A reset is the session's: every handle's screens leave, every followed conversation starts
// over as the new consumer, and while it runs the whole session waits for the new consumer:
// conversations followed then register only after it, screens asked for then are shown only
// after it, and texts sent then are held by the session (whatever becomes of the conversation
// objects meanwhile) and go out in order as the new consumer, as the reset answers: once that
// consumer is the one every later start will be. Main queue.
class MessagingSession final : public std::enable_shared_from_this<MessagingSession> {
public:
    // The live session, or null when none lives.
    static std::shared_ptr<MessagingSession> live();
    // The live session when it serves these properties, else a new one when none lives; null
    // when a live session serves other properties (one consumer per process).
    static std::shared_ptr<MessagingSession> join(const MessagingConsumerProperties& consumerProperties);
    // Whether two sets of properties name the same consumer of the same back end: the same
    // application, provider and base domain, whatever their reference ids.
    static bool sameConsumer(const MessagingConsumerProperties& one, const MessagingConsumerProperties& other);

    struct Token {
        explicit Token() = default;
    };
    MessagingSession(Token, MessagingConsumerProperties consumerProperties);
    ~MessagingSession();
    MessagingSession(const MessagingSession&) = delete;
    MessagingSession& operator=(const MessagingSession&) = delete;

    const MessagingConsumerProperties& consumerProperties() const { return consumerProperties_; }
    const std::shared_ptr<QVModel>& model() const { return model_; }

    // A conversation followed by any handle: it hears the engine's reports of its brand and
    // is told when a reset forgets the consumer.
    void addFollower(const std::shared_ptr<ConversationFollower>& follower);
    // A handle's screens, taken off the display when a reset forgets the consumer.
    void addPresentation(const std::shared_ptr<ConversationPresentation>& presentation);

    // From a reset's first wipe until it answers.
    bool resetUnderWay() const { return resetUnderWay_; }
    // A host's text for the follower's conversation: handed on now, or held while a reset is
    // under way (the follower lists it meanwhile) and then sent as the new consumer.
    void send(const std::shared_ptr<ConversationFollower>& follower, const std::string& text);
    // Runs action now, or once the reset under way has forgotten the consumer, in the order asked.
    void whenNoResetRuns(std::function<void()> action);

    // Runs the reset with the session's steps around the given ones (the screens of every
    // handle, the session model, the followed conversations). Asked while one runs, it joins that
    // one and is answered with it. The session lives until the reset answers.
    void reset(MessagingReset::Steps steps, MessagingReset::Completion completion, MessagingReset::Failure failure);

private:
    std::vector<std::shared_ptr<ConversationFollower>> liveFollowers();
    void resetStarted();
    // Also when the reset answers without having come that far: nothing waits for good.
    void resetEnded();
    void resetAnswered(const std::optional<platform::foundation::Error>& error);

    struct ResetCaller {
        MessagingReset::Completion completion;
        MessagingReset::Failure failure;
    };

    const MessagingConsumerProperties consumerProperties_;
    std::shared_ptr<QVModel> model_;
    // The engine manager's receiver while the session lives.
    std::shared_ptr<EngineEventFanOut> engineEvents_;
    std::vector<std::weak_ptr<ConversationFollower>> followers_;
    std::vector<std::weak_ptr<ConversationPresentation>> presentations_;
    bool resetUnderWay_ = false;
    // What waits for the reset, in the order asked: texts held for the new consumer (the
    // session's, not the conversation objects') and screens asked for.
    std::vector<std::function<void()>> afterReset_;
    // Who asked the reset that runs, the first caller first; empty while none runs.
    std::vector<ResetCaller> resetCallers_;
};

}  // namespace orvanta

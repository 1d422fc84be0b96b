#include "facade/MessagingSession.h"

#include "engine/handler/ZEMConversationHandler.h"
#include "engine/manager/ZEMManager.h"
#include "facade/ConversationFollower.h"
#include "facade/ConversationPresentation.h"
#include "facade/EngineEventFanOut.h"
#include "facade/MessagingLifetime.h"
#include "facade/MessagingWiring.h"
#include "platform/dispatch/Queue.h"
#include "session/model/QVModel.h"

#include <algorithm>
#include <utility>

namespace orvanta {

namespace {

std::weak_ptr<MessagingSession>& liveSession() {
    // Never destroyed: a host may let its last object go at exit.
    static auto& session = *new std::weak_ptr<MessagingSession>();
    return session;
}

template <typename T>
std::vector<std::shared_ptr<T>> locked(std::vector<std::weak_ptr<T>>& list) {
    std::erase_if(list, [](const auto& held) { return held.expired(); });
    std::vector<std::shared_ptr<T>> live;
    for (const auto& held : list)
        if (auto object = held.lock()) live.push_back(std::move(object));
    return live;
}

}  // namespace

std::shared_ptr<MessagingSession> MessagingSession::live() {
    platform::dispatch::assertMain("MessagingSession::live");
    return liveSession().lock();
}

bool MessagingSession::sameConsumer(const MessagingConsumerProperties& one, const MessagingConsumerProperties& other) {
    // The reference id is not the consumer's: the library gives each screen the id of the brand
    // it shows, and the store, the keychain and the consumer id do not depend on it.
    return one.applicationID == other.applicationID && one.providerID == other.providerID &&
           one.baseDomain == other.baseDomain;
}

std::shared_ptr<MessagingSession> MessagingSession::join(const MessagingConsumerProperties& consumerProperties) {
    platform::dispatch::assertMain("MessagingSession::join");
    if (auto session = liveSession().lock()) {
        if (!sameConsumer(session->consumerProperties(), consumerProperties)) return nullptr;
        return session;
    }
    auto session = std::make_shared<MessagingSession>(Token{}, consumerProperties);
    liveSession() = session;
    return session;
}

MessagingSession::MessagingSession(Token, MessagingConsumerProperties consumerProperties)
    : consumerProperties_(std::move(consumerProperties)), engineEvents_(std::make_shared<EngineEventFanOut>()) {
    // The library's background work lives while the session does, also when a screen keeps it
    // after the last object went.
    MessagingLifetime::objectMade();
    model_ = MessagingWiring::makeSessionModel(consumerProperties_);
    MessagingWiring::wireEngine(model_, engineEvents_);
}

MessagingSession::~MessagingSession() {
    MessagingWiring::unwireEngine(model_, engineEvents_);
    MessagingLifetime::objectGone();
}

void MessagingSession::addFollower(const std::shared_ptr<ConversationFollower>& follower) {
    platform::dispatch::assertMain("MessagingSession::addFollower");
    if (resetUnderWay_) follower->consumerResetStarted();
    engineEvents_->add(follower);
    std::erase_if(followers_, [](const auto& followed) { return followed.expired(); });
    followers_.push_back(follower);
}

void MessagingSession::addPresentation(const std::shared_ptr<ConversationPresentation>& presentation) {
    platform::dispatch::assertMain("MessagingSession::addPresentation");
    std::erase_if(presentations_, [](const auto& held) { return held.expired(); });
    presentations_.push_back(presentation);
}

std::vector<std::shared_ptr<ConversationFollower>> MessagingSession::liveFollowers() { return locked(followers_); }

void MessagingSession::send(const std::shared_ptr<ConversationFollower>& follower, const std::string& text) {
    platform::dispatch::assertMain("MessagingSession::send");
    if (!resetUnderWay_) {
        follower->send(text);
        return;
    }
    // Sent as the consumer being forgotten it would be refused and given up. Held by the session,
    // it still goes when its conversation object is dropped before the reset answers; the
    // conversation lists it meanwhile.
    afterReset_.push_back([follower, eventID = follower->hold(text)] { follower->sendHeld(eventID); });
}

void MessagingSession::whenNoResetRuns(std::function<void()> action) {
    platform::dispatch::assertMain("MessagingSession::whenNoResetRuns");
    if (!resetUnderWay_) {
        action();
        return;
    }
    afterReset_.push_back(std::move(action));
}

void MessagingSession::resetStarted() {
    resetUnderWay_ = true;
    for (const auto& follower : liveFollowers()) follower->consumerResetStarted();
}

void MessagingSession::resetEnded() {
    if (!resetUnderWay_) return;
    resetUnderWay_ = false;
    for (const auto& follower : liveFollowers()) follower->consumerWasReset();
    for (auto& action : std::exchange(afterReset_, {})) action();
}

void MessagingSession::reset(MessagingReset::Steps steps, MessagingReset::Completion completion,
                             MessagingReset::Failure failure) {
    platform::dispatch::assertMain("MessagingSession::reset");
    // Asked while one runs (a double tap, two parts of a host), it joins that one: the consumer
    // being forgotten is the same, and everything asked since waits for the one new consumer.
    // A second reset run beside the first would forget the consumer the first just made, under
    // the followers it restarted.
    resetCallers_.push_back({std::move(completion), std::move(failure)});
    if (resetCallers_.size() > 1) return;
    // Texts written before the reset that would otherwise go with the store are told not sent.
    steps.giveUpUnsentTexts = [] { ZEMConversationHandler::instance().giveUpUnsentMessages(); };
    // The session belongs to the consumer being forgotten: it ends with the store, so nothing
    // that still arrives for the old consumer is stored for the new one, and no handle's screen
    // or followed conversation sends as it any more.
    steps.removeAllConversationControllers = [weak = weak_from_this()] {
        const auto self = weak.lock();
        if (!self) return;
        for (const auto& presentation : locked(self->presentations_)) presentation->removeAllConversationControllers();
        self->model_->resetSession();
        ZEMConversationHandler::instance().dropWaitingStatusReports();
        self->resetStarted();
    };
    // Once the managers have forgotten the consumer the session starts afresh (the engine sends
    // through the transport made for it). The conversations still followed, the texts held and the
    // screens asked for meanwhile wait for the answer: until the new consumer is kept and the
    // reset's mark removed, a kill makes the next start yet another consumer, and whatever went
    // out as this one would be a stranger's.
    steps.clearManagers = [weak = weak_from_this(), clear = steps.clearManagers] {
        clear();
        const auto self = weak.lock();
        if (!self) return;
        ZEMManager::instance().subscriptions.clear();
        self->model_->resetSession();
    };
    // The reset keeps the session until it answers, also when the last object goes meanwhile: the
    // texts it holds then go out as the new consumer through it, or stay pending in the new store
    // for the next session when the library stops right after.
    MessagingReset::reset(
        steps, [self = shared_from_this()] { self->resetAnswered(std::nullopt); },
        [self = shared_from_this()](const platform::foundation::Error& error) { self->resetAnswered(error); });
}

void MessagingSession::resetAnswered(const std::optional<platform::foundation::Error>& error) {
    resetEnded();
    // Each caller once, in the order asked; a reset asked from an answer starts anew.
    for (auto& caller : std::exchange(resetCallers_, {})) {
        if (!error) {
            if (caller.completion) caller.completion();
        } else if (caller.failure) {
            caller.failure(*error);
        }
    }
}

}  // namespace orvanta

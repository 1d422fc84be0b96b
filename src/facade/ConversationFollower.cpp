#include "facade/ConversationFollower.h"

#include "content/model/StructuredContentItemContainer.h"
#include "content/model/StructuredContentTextItem.h"
#include "engine/handler/QVMessagingSDKErrorCode.h"
#include "engine/manager/ZEMManager.h"
#include "facade/MessagingConversationDelegate.h"
#include "foundation/constants/QVNotificationName.h"
#include "foundation/logging/LogsManager.h"
#include "foundation/utilities/BrandIDs.h"
#include "persistence/entities/QVBrandEntity.h"
#include "persistence/entities/QVConversationEntity.h"
#include "persistence/entities/QVMessageEntity.h"
#include "persistence/entities/QVUserEntity.h"
#include "persistence/messagelist/QVFetchedResultController.h"
#include "persistence/pacing/TTRModel.h"
#include "persistence/queries/BrandQuery.h"
#include "persistence/stack/DataManager.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/Date.h"
#include "platform/foundation/UUID.h"
#include "session/model/QVModel.h"
#include "session/settings/AccountConfiguration.h"

#include <algorithm>
#include <any>
#include <cmath>
#include <utility>

namespace orvanta {

using platform::foundation::Date;
using platform::foundation::Notification;
using platform::foundation::NotificationCenter;

namespace {

// A card's texts, a line each, as the card shows them from top to bottom.
std::string cardText(const QVMessageEntity& message) {
    const auto container = message.structuredContentItemContainerAs<StructuredContentItemContainer>();
    if (!container || !container->item) return {};
    std::string text;
    container->item->iterateThrough([&text](const std::shared_ptr<StructuredContentItem>& item) {
        const auto* shown = dynamic_cast<const StructuredContentTextItem*>(item.get());
        if (!shown || !shown->text || shown->text->empty()) return;
        if (!text.empty()) text += '\n';
        text += *shown->text;
    });
    return text;
}

void describeContent(const QVMessageEntity& message, MessagingMessage& out) {
    const auto type = message.messageType();
    if (message.isStructuredContent()) {
        out.kind = MessagingMessage::Kind::card;
        out.text = cardText(message);
    } else if (type && QVMessageEntity::messageTypeFromStored(*type) == QVMessageEntity::MessageType::userPhoto) {
        out.kind = MessagingMessage::Kind::photo;
    } else if (type && QVMessageEntity::messageTypeFromStored(*type) == QVMessageEntity::MessageType::remoteUserPhoto) {
        out.kind = MessagingMessage::Kind::photo;
    }
}

void setSender(const QVMessageEntity& message, MessagingMessage& out) {
    out.sender = message.isUserMessage()     ? MessagingMessage::Sender::consumer
                 : message.isSystemMessage() ? MessagingMessage::Sender::system
                                             : MessagingMessage::Sender::agent;
    const auto user = message.ownerUser();
    if (!user || out.sender == MessagingMessage::Sender::consumer) return;
    out.senderID = user->uid();
    if (const auto nick = user->nickName(); nick && !nick->empty()) {
        out.senderName = *nick;
    } else {
        out.senderName = user->firstName();
    }
}

// A registry key no screen uses (a screen registers under its brand id) and no other follower.
std::string followerIdentifier(const std::string& referenceID) {
    static std::uint64_t followers = 0;
    return "follower-" + std::to_string(++followers) + ":" + referenceID;
}

}  // namespace

MessagingMessage::Status ConversationFollower::statusOf(QVMessageEntity::MessageStatus status) {
    using S = QVMessageEntity::MessageStatus;
    switch (status) {
    case S::created:
    case S::pending:
        return MessagingMessage::Status::sending;
    case S::distributed:
        return MessagingMessage::Status::sent;
    case S::accepted:
        return MessagingMessage::Status::delivered;
    case S::read:
    case S::viewed:
        return MessagingMessage::Status::read;
    case S::error:
        break;
    }
    return MessagingMessage::Status::error;
}

ConversationFollower::ConversationFollower(std::string referenceID, std::shared_ptr<QVModel> model,
                                           std::weak_ptr<MessagingConversationDelegate> delegate,
                                           MessagingDelegateForwarder::SentTexts sentTexts)
    : referenceID_(std::move(referenceID)),
      identifier_(followerIdentifier(referenceID_)),
      model_(std::move(model)),
      delegate_(std::move(delegate)),
      sentTexts_(std::move(sentTexts)),
      query_(std::make_unique<BrandQuery>(referenceID_)),
      failedUploads_([this](const QVMessageEntity& message) { return lists(message); },
                     [this] { messagesChanged(); }) {}

ConversationFollower::~ConversationFollower() {
    // Gone without stop(): the session's registry held it weakly and forgets it by itself.
    NotificationCenter::defaultCenter().removeObserver(offHoursObserver_);
}

void ConversationFollower::start() {
    platform::dispatch::assertMain("ConversationFollower::start");
    currentConversation();
    list_ = QVFetchedResultController::create();
    list_->delegate = weak_from_this();
    list_->refetchTableViewData(*query_, false);

    std::weak_ptr<ConversationFollower> weak = weak_from_this();
    offHoursObserver_ = NotificationCenter::defaultCenter().addObserver(
        QVNotificationName::OFF_HOURS_STATE_CHANGED, [weak](const Notification& notification) {
            const auto self = weak.lock();
            if (!self) return;
            const auto brand = notification.userInfo.find("brandID");
            const auto state = notification.userInfo.find("isOffHours");
            if (brand == notification.userInfo.end() || state == notification.userInfo.end()) return;
            const auto* brandID = std::any_cast<std::string>(&brand->second);
            const auto* offHours = std::any_cast<bool>(&state->second);
            if (!brandID || !offHours || !BrandIDs::same(*brandID, self->referenceID_)) return;
            if (auto target = self->liveDelegate()) target->offHoursChanged(*offHours);
        });

    registered_ = true;
    // Registered now, it would open a session as the consumer being forgotten.
    if (waitingForReset_) return;
    model_->addDelegate(shared_from_this());
    askConfiguration();
}

void ConversationFollower::askConfiguration() {
    configurationAsked_ = true;
    // As a screen that connects: the account configuration switches photo sharing, and the
    // version checks that come with it reach the host's delegate.
    std::weak_ptr<ConversationFollower> weak = weak_from_this();
    model_->configuration(referenceID_, [weak](const AccountConfiguration& configuration) {
        const auto self = weak.lock();
        if (!self) return;
        if (auto target = self->liveDelegate()) target->photoSharingChanged(configuration.fileSharingEnabled);
    });
}

void ConversationFollower::stop() {
    NotificationCenter::defaultCenter().removeObserver(offHoursObserver_);
    offHoursObserver_ = {};
    if (list_) list_->delegate.reset();
    // Left for good: nothing is reported to the host any more, also while held texts still go.
    delegate_.reset();
    if (!registered_) return;
    registered_ = false;
    model_->removeDelegate(shared_from_this());
}

void ConversationFollower::consumerResetStarted() {
    platform::dispatch::assertMain("ConversationFollower::consumerResetStarted");
    waitingForReset_ = true;
    // Texts of an earlier reset stored and not listed yet went with the store.
    std::erase_if(held_, [](const HeldText& held) { return held.stored != nullptr; });
}

void ConversationFollower::consumerWasReset() {
    platform::dispatch::assertMain("ConversationFollower::consumerWasReset");
    waitingForReset_ = false;
    if (registered_) {
        // The rows of the old store are gone: ids start over and the list is read again.
        ids_.clear();
        failedUploads_.forget();
        shownConversations_.clear();
        currentConversation();
        followToldChanges();
        refetch();
        model_->addDelegate(shared_from_this());
        if (!configurationAsked_) askConfiguration();
    }
}

std::string ConversationFollower::consumerID() const {
    const auto user = model_->localUser();
    return user ? user->uid() : std::string();
}

ConnectionState ConversationFollower::connectionState() const { return model_->connectionState(); }

bool ConversationFollower::isReady() const {
    if (model_->connectionState() != ConnectionState::connected) return false;
    // Recorded under the brand's stored spelling, which may differ from the one followed.
    const auto& subscriptions = ZEMManager::instance().subscriptions;
    return std::any_of(subscriptions.begin(), subscriptions.end(),
                       [this](const auto& subscription) { return BrandIDs::same(subscription.first, referenceID_); });
}

bool ConversationFollower::isStarting() const {
    switch (model_->connectionState()) {
    case ConnectionState::initial:
    case ConnectionState::connectingSilently:
    case ConnectionState::connecting:
    case ConnectionState::stillConnecting:
        return registered_;
    case ConnectionState::connected:
        // A brand the back end refused to follow is told once and waits for nothing more.
        return !isReady() && !model_->subscriptionRefused(referenceID_);
    default:
        return false;
    }
}

std::vector<MessagingMessage> ConversationFollower::messages() const {
    std::vector<MessagingMessage> rows;
    const auto describe = [this](const std::shared_ptr<QVMessageEntity>& message, std::uint64_t id, std::string day) {
        MessagingMessage out;
        out.id = id;
        out.eventID = message->eventId().value_or(std::string());
        out.day = std::move(day);
        if (const auto when = message->timestamp()) out.timestamp = when->timeIntervalSince1970();
        setSender(*message, out);
        out.text = message->content();
        describeContent(*message, out);
        // A photo the object store refused reads failed, as the screen marks it, though its
        // message waits to be published once the photo goes up.
        out.status = failedUploads_.read(*message) ? MessagingMessage::Status::error : statusOf(message->status());
        return out;
    };
    for (int section = 0; list_ && section < list_->numberOfSections(); ++section) {
        const std::string day = list_->sectionName(section);
        for (int row = 0; row < list_->numberOfRowsInSection(section); ++row) {
            const auto message = list_->object({section, row}).message();
            if (!message) continue;
            auto [known, added] = ids_.emplace(message, nextId_);
            if (added) {
                // A held text now stored keeps the row id it was listed under, and is listed once.
                const auto eventID = message->eventId();
                const auto held = std::find_if(held_.begin(), held_.end(),
                                               [&](const HeldText& one) { return eventID && one.eventID == *eventID; });
                if (held != held_.end()) {
                    known->second = held->id;
                    held_.erase(held);
                } else {
                    ++nextId_;
                }
            }
            rows.push_back(describe(message, known->second, day));
        }
    }
    // The texts held through a reset are the newest: after every stored row, in the order written.
    for (const auto& held : held_) {
        if (held.stored) {
            rows.push_back(describe(held.stored, held.id, held.stored->timestampRepresentation().value_or(std::string())));
            continue;
        }
        MessagingMessage out;
        out.id = held.id;
        out.eventID = held.eventID;
        out.day = QVMessageEntity::dayText(held.when);
        out.timestamp = held.when.timeIntervalSince1970();
        out.sender = MessagingMessage::Sender::consumer;
        out.text = held.shown;
        out.status = MessagingMessage::Status::sending;
        rows.push_back(std::move(out));
    }
    return rows;
}

void ConversationFollower::send(const std::string& text) {
    platform::dispatch::assertMain("ConversationFollower::send");
    submit(text, [] {});
}

std::string ConversationFollower::hold(const std::string& text) {
    platform::dispatch::assertMain("ConversationFollower::hold");
    HeldText held;
    held.id = nextId_++;
    held.eventID = platform::foundation::UUID().uuidString();
    held.text = text;
    // As it will be stored: a text masking changes is never listed as typed.
    const auto masked = ZEMManager::instance().validateMessageMasking(text);
    held.shown = masked ? masked->messageText : text;
    // Whole milliseconds, as a stored message is stamped.
    held.when = Date(std::floor(Date::now().timeIntervalSince1970() * 1000.0) / 1000.0);
    held_.push_back(std::move(held));
    messagesChanged();
    return held_.back().eventID;
}

void ConversationFollower::sendHeld(const std::string& eventID) {
    platform::dispatch::assertMain("ConversationFollower::sendHeld");
    const auto held = std::find_if(held_.begin(), held_.end(), [&](const HeldText& one) { return one.eventID == eventID; });
    if (held == held_.end()) return;
    const std::string text = held->text;
    std::shared_ptr<QVMessageEntity> stored;
    if (registered_) {
        stored = submit(text, [] {}, eventID);
    } else {
        // Let go of by its host meanwhile: nothing opens a session for it, and the engine publishes
        // through the transport of the consumer the session serves, made here when nobody made it yet.
        model_->networkConnection();
        ++unansweredHeld_;
        stored = submit(text, [self = shared_from_this()] { self->heldTextAnswered(); }, eventID);
    }
    // Listed as its message until the list shows it (a save may come a turn later); not kept
    // anywhere, it is listed no more.
    const auto still = std::find_if(held_.begin(), held_.end(), [&](const HeldText& one) { return one.eventID == eventID; });
    if (still == held_.end()) return;
    if (stored) {
        still->stored = std::move(stored);
    } else {
        held_.erase(still);
        messagesChanged();
    }
}

std::shared_ptr<QVMessageEntity> ConversationFollower::submit(const std::string& text, std::function<void()> answered,
                                                              const std::optional<std::string>& eventID) {
    // No store (a reset that could not make one, or one the next start finishes): the text would be
    // kept nowhere and sent as no consumer the next start knows. Given up, and told as any text
    // that cannot be sent, to the hosts that follow or show the brand.
    if (!DataManager::storeOpen()) {
        const std::string why = "Message send failure: no store is open (" +
                                DataManager::instance().storeProblem().value_or("not opened") +
                                "); the text was neither kept nor sent";
        QVLOG_ERROR("Text not sent in " + referenceID_ + ": no store is open");
        NotificationCenter::defaultCenter().post(
            QVNotificationName::SDK_ERROR,
            platform::foundation::Error(
                MessagingErrorDomain, static_cast<long>(QVMessagingSDKErrorCode::messageSentError),
                {{"Message", why}, {platform::foundation::Error::LocalizedDescriptionKey, why}}),
            NotificationCenter::UserInfo{{"brandID", referenceID_}});
        answered();
        return nullptr;
    }
    // Into the conversation the library holds now: a new one when the last was closed, the one
    // opened elsewhere when it replaced the placeholder.
    const auto conversation = currentConversation();
    followActiveConversation();
    // Told once, whichever way the engine answers.
    auto once = [answered = std::move(answered), told = std::make_shared<bool>(false)] {
        if (!std::exchange(*told, true)) answered();
    };
    const auto message = ZEMManager::instance().sendMessage(
        conversation, text,
        [once, delivered = sentTexts_.delivered](const ZEMManager::Message& taken) {
            if (delivered && taken && taken->eventId()) delivered(*taken->eventId());
            once();
        },
        [once](const platform::foundation::Error&) { once(); }, eventID);
    if (sentTexts_.sent && message && message->eventId()) sentTexts_.sent(*message->eventId());
    return message;
}

void ConversationFollower::heldTextAnswered() {
    // On a later turn: the 9990 of its last text, on its way to the host, still finds it concerned.
    platform::dispatch::Queue::main().async([self = shared_from_this()] { --self->unansweredHeld_; });
}

void ConversationFollower::connectionStateChanged(ConnectionState state) {
    if (auto target = liveDelegate()) target->connectionStateChanged(state);
}

void ConversationFollower::connectionWillRetry(const std::string& reason, double retryAt) {
    if (auto target = liveDelegate()) target->connectionFailed(reason, retryAt);
}

void ConversationFollower::qvFetchedControllerDidChangeContent(QVFetchedResultController&) { messagesChanged(); }

void ConversationFollower::qvFetchedControllerDidInsert(QVFetchedResultController&, const std::shared_ptr<QVCustomObject>&,
                                                        const IndexPath&) {
    messagesChanged();
}

void ConversationFollower::qvFetchedControllerDidReplace(QVFetchedResultController&, const std::shared_ptr<QVCustomObject>&,
                                                         const IndexPath&) {
    messagesChanged();
}

void ConversationFollower::qvFetchedControllerDidRemove(QVFetchedResultController&, const std::shared_ptr<QVCustomObject>&,
                                                        const IndexPath&) {
    messagesChanged();
}

std::vector<std::string> ConversationFollower::qvFetchedControllerGetConversationIDsToDisplay(
    const std::vector<std::shared_ptr<QVConversationEntity>>& from, bool) {
    std::vector<std::string> ids;
    for (const auto& conversation : from) {
        if (conversation && !conversation->handlerId().empty()) ids.push_back(conversation->handlerId());
    }
    shownConversations_ = ids;
    return ids;
}

void ConversationFollower::conversationDidResolve(const Conversation& conversation, bool isAgentSide,
                                                  const std::optional<Date>&) {
    if (!isOfBrand(conversation)) return;
    followToldChanges();
    if (auto target = liveDelegate()) target->conversationResolved(isAgentSide);
}

void ConversationFollower::conversationDidResolveWithSurvey(const Conversation& conversation, bool isAgentSide,
                                                            const std::optional<Date>& endTime) {
    conversationDidResolve(conversation, isAgentSide, endTime);
}

void ConversationFollower::didReceiveTTRUpdate(const Conversation& conversation, const TTRModel& ttr) {
    if (!isOfBrand(conversation)) return;
    followToldChanges();
    // An announced delay that has not passed wins over the computed time.
    const auto when = ttr.delay && *ttr.delay > Date::now() ? *ttr.delay : ttr.effectiveTTR;
    if (!told_.timeToRespondChanged(conversation->handlerId(), when.timeIntervalSince1970())) return;
    if (auto target = liveDelegate()) target->timeToRespondChanged(when.timeIntervalSince1970());
}

void ConversationFollower::chatStateDidChange(const Conversation& conversation, const std::string& state) {
    if (!isOfBrand(conversation)) return;
    followToldChanges();
    if (!told_.typingChanged(conversation->handlerId(), state == "COMPOSING")) return;
    if (auto target = liveDelegate()) target->agentTypingChanged(state == "COMPOSING");
}

void ConversationFollower::newConversationCreated(const Conversation& conversation) {
    if (!isOfBrand(conversation)) return;
    followToldChanges();
    followActiveConversation();
}

void ConversationFollower::conversationInitializedOnZEM(const Conversation& conversation) {
    if (!isOfBrand(conversation)) return;
    followToldChanges();
    followActiveConversation();
}

void ConversationFollower::didSend(const Messages&, const Conversation& conversation) {
    if (!isOfBrand(conversation)) return;
    followActiveConversation();
}

void ConversationFollower::retrieveHistoryQueryMessagesStateDidChange(const std::shared_ptr<ConversationParamProtocol>&,
                                                                      bool isFinished, int fetchedConversationCount,
                                                                      const std::optional<Messages>&) {
    // The first subscription answer may have brought the brand's conversations from elsewhere.
    if (!isFinished) return;
    followToldChanges();
    if (fetchedConversationCount > 0) {
        refetch();
    } else {
        followActiveConversation();
    }
}

std::shared_ptr<QVConversationEntity> ConversationFollower::conversation() const {
    return query_->getActiveConversation();
}

bool ConversationFollower::isOfBrand(const Conversation& conversation) const {
    if (!conversation) return false;
    const auto brand = conversation->ownerBrand();
    return brand && BrandIDs::same(brand->uid(), referenceID_);
}

bool ConversationFollower::lists(const QVMessageEntity& message) const {
    const auto conversation = message.ownerConversation();
    return conversation &&
           std::find(shownConversations_.begin(), shownConversations_.end(), conversation->handlerId()) != shownConversations_.end();
}

std::shared_ptr<QVConversationEntity> ConversationFollower::currentConversation() {
    // A conversation made here carries its own id; the service opens the conversation of that
    // id with the first text sent to it.
    if (auto conversation = query_->getActiveConversation()) return conversation;
    return query_->createNewConversation();
}

void ConversationFollower::followActiveConversation() {
    const auto active = query_->getActiveConversation();
    if (!active) return;
    const auto& shown = shownConversations_;
    if (std::find(shown.begin(), shown.end(), active->handlerId()) == shown.end()) refetch();
}

void ConversationFollower::followToldChanges() {
    // The host hears of the conversation a send would go to: once that one is closed or another
    // took its place, an agent it was told types there types no more.
    const auto active = conversation();
    if (!told_.follow(active ? active->handlerId() : std::string())) return;
    if (auto target = liveDelegate()) target->agentTypingChanged(false);
}

void ConversationFollower::refetch() {
    if (list_) list_->refetchTableViewData(*query_, false);
    messagesChanged();
}

void ConversationFollower::messagesChanged() const {
    if (auto target = liveDelegate()) target->messagesChanged();
}

std::shared_ptr<MessagingConversationDelegate> ConversationFollower::liveDelegate() const {
    // A conversation left reports nothing more.
    return registered_ ? delegate_.lock() : nullptr;
}

}  // namespace orvanta

/*
 * Keeps conversations, subscriptions and brand settings in memory behind one mutex and turns
 * changes to them into messages on a consumer's stream. A call that works on this state takes the
 * lock, finds or creates the conversation and edits its record; new events then usually go through
 * append, and changed fields through touch followed by notifyChange. Both paths end in deliver,
 * which hands JSON text to the outbox. The private helpers expect the lock to be held already,
 * because a std::mutex cannot be taken twice by one thread. Conversations are not erased here, so
 * closed ones stay readable and still count towards the limit.
 */
#include "tools/backend/MessagingService.h"

#include "tools/backend/ApiError.h"
#include "tools/backend/InputCheck.h"
#include "tools/backend/ProtocolMessages.h"
#include "tools/backend/PublishRequest.h"

#include "platform/foundation/Json.h"
#include "platform/foundation/UUID.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <utility>

namespace orvanta::backend {

using nlohmann::json;

namespace {

// The role is stored with each event and steers later handling: append holds back echoes,
// agentAccept looks for unread messages and consumerReportsJson collects reports by comparing it
// with ConsumerRole.
constexpr const char* ConsumerRole = "CONSUMER";
constexpr const char* AgentRole = "ASSIGNED_AGENT";
constexpr const char* ControllerRole = "CONTROLLER";

bool isCloseReason(const std::string& reason) {
    return reason == "AGENT" || reason == "CONSUMER" || reason == "SYSTEM";
}

}  // namespace

// The clock is kept by reference, so it must outlive the service.
MessagingService::MessagingService(ServiceClock& clock, Outbox outbox) : clock_(clock), outbox_(std::move(outbox)) {}

// publish copies the observer under the same lock, so a publish that has already made its copy may
// still call the previous observer after this returns.
void MessagingService::setConsumerMessageObserver(ConsumerMessageObserver observer) {
    std::lock_guard lock(mutex_);
    observer_ = std::move(observer);
}

// Takes no lock, since it reads nothing but the clock.
json MessagingService::clockAnswer() const {
    return ProtocolMessages::response(ProtocolMessages::GetClock, "1", json{{"currentTime", clock_.nowMillis()}});
}

// Subscribing again with the same consumer and brand keeps the subscription id. The answer lists
// the conversations of that pair, closed ones included, that changed at or after lastTimeUpdated.
json MessagingService::subscribe(const std::string& consumerId, const std::string& brandId,
                                 std::int64_t lastTimeUpdated) {
    std::lock_guard lock(mutex_);
    // operator[] makes an empty string for a new pair, and the emptiness marks it as needing an
    // id. The counter starts at 1, so the first pair gets "subscription-1".
    auto& subscriptionId = subscriptions_[{consumerId, brandId}];
    if (subscriptionId.empty()) subscriptionId = "subscription-" + std::to_string(nextSubscription_++);
    // Must run before the loop below: a conversation opened here sends no notification of its own
    // and reaches the consumer through this answer.
    openWaitingLocked(consumerId, brandId);
    const auto now = clock_.nowMillis();
    const auto offHours = offHoursLocked(brandId);
    json changes = json::array();
    for (const auto& [dialogId, conversation] : conversations_) {
        if (conversation.consumerId != consumerId || conversation.brandId != brandId) continue;
        // The bound is inclusive: with lastTimeUpdated 500 a conversation last updated at 500 is
        // sent again and one at 499 is left out.
        if (conversation.lastUpdateTime < lastTimeUpdated) continue;
        changes.push_back(ProtocolMessages::change(conversation, offHours, now));
    }
    return ProtocolMessages::response(ProtocolMessages::SubscribeExConversations, "2",
                                      json{{"subscriptionId", subscriptionId}, {"changes", std::move(changes)}});
}

// An empty brandId drops the consumer's subscriptions for every brand. Having none is not an
// error, and the answer is the same.
json MessagingService::unsubscribe(const std::string& consumerId, const std::string& brandId) {
    std::lock_guard lock(mutex_);
    for (auto it = subscriptions_.begin(); it != subscriptions_.end();) {
        const bool matches = it->first.first == consumerId && (brandId.empty() || it->first.second == brandId);
        // erase invalidates the erased iterator, so the loop goes on from the one it returns.
        it = matches ? subscriptions_.erase(it) : std::next(it);
    }
    return ProtocolMessages::response(ProtocolMessages::UnsubscribeExConversations, "1", json::object());
}

// An unknown dialog gives an empty transcript, not an error, while a known dialog asked for under
// another brand is refused with 404. With events 0 to 3, newerThan 1 returns 2 and 3, and
// newerThan 0 returns all four.
json MessagingService::transcript(const std::string& brandId, const std::string& dialogId,
                                  std::int64_t newerThan) const {
    std::lock_guard lock(mutex_);
    json events = json::array();
    const auto it = conversations_.find(dialogId);
    if (it != conversations_.end()) {
        if (it->second.brandId != brandId) {
            throw ApiError(404, "dialog " + dialogId + " does not belong to brand " + brandId);
        }
        // Sequences start at 0; a client that has accepted nothing asks newer than 0 for the whole
        // transcript, so 0 names the first event too.
        for (const auto& event : it->second.events) {
            if (event.sequence > newerThan || (newerThan == 0 && event.sequence == 0)) {
                events.push_back(ProtocolMessages::contentEventBody(it->second, event));
            }
        }
    }
    return ProtocolMessages::response(ProtocolMessages::QueryMessages, "3", std::move(events));
}

// Changes the state under the lock through publishLocked, then tells the observer and builds the
// answer without it.
json MessagingService::publish(const PublishRequest& request) {
    bool isNewText = false;
    std::int64_t sequence = -1;
    ConsumerMessageObserver observer;
    {
        std::lock_guard lock(mutex_);
        sequence = publishLocked(request, isNewText);
        observer = observer_;
    }
    // Called after the lock is released, so the observer may call back into the service, for
    // example to answer as the agent; under the lock that would deadlock. isNewText stays false
    // for a repeated publish, so one message is not reported twice.
    if (isNewText && observer) observer(request.dialogId, request.brandId, request.message, sequence);
    json body = json::object();
    // A chat state takes no sequence (-1), and its answer then has an empty body.
    if (sequence >= 0) body["sequence"] = sequence;
    return ProtocolMessages::response(ProtocolMessages::PublishEvent, request.reqId.value_or(request.id),
                                      std::move(body));
}

// Needs the lock held. Returns the sequence of the stored event, the earlier sequence for a
// repeated event id, or -1 for a chat state. isNewText is set just for content that is new, and
// the caller must pass it in as false.
std::int64_t MessagingService::publishLocked(const PublishRequest& request, bool& isNewText) {
    auto it = conversations_.find(request.dialogId);
    if (it == conversations_.end()) {
        // Content alone may start a conversation; a chat state or an accept status needs one that
        // exists.
        if (request.eventType != "ContentEvent") throw ApiError(404, "unknown dialog " + request.dialogId);
        // Keeps the rule of one open conversation per consumer and brand. Closed ones do not
        // count, so a consumer can start afresh under a new dialog id.
        for (const auto& [dialogId, conversation] : conversations_) {
            if (conversation.consumerId == request.consumerId && conversation.brandId == request.brandId &&
                conversation.isOpen()) {
                throw ApiError(409, "the consumer already has an open conversation with brand " + request.brandId +
                                        ": " + dialogId);
            }
        }
        auto& created = create(request.consumerId, request.brandId, request.dialogId);
        it = conversations_.find(created.dialogId);
    }
    auto& conversation = it->second;
    if (conversation.consumerId != request.consumerId) {
        throw ApiError(403, "dialog " + request.dialogId + " belongs to another consumer");
    }
    if (conversation.brandId != request.brandId) {
        throw ApiError(409, "dialog " + request.dialogId + " belongs to brand " + conversation.brandId);
    }
    // Comes before the check for a closed conversation, so a client that repeats an event accepted
    // before the close gets its sequence back and not a 409.
    if (const auto known = conversation.sequenceByEventId.find(request.eventId);
        known != conversation.sequenceByEventId.end()) {
        return known->second;  // a repeated publish of the same event
    }
    if (!conversation.isOpen()) throw ApiError(409, "conversation " + request.dialogId + " is closed");

    const auto now = clock_.nowMillis();
    // A chat state is just remembered: it is not stored as an event, does not touch the
    // conversation and is not sent on the stream. Returning here also keeps it free of the event
    // limit.
    if (request.eventType == "ChatStateEvent") {
        conversation.consumerChatState = request.chatState;
        return -1;
    }
    if (request.eventType == "AcceptStatusEvent") {
        for (auto sequence : request.sequences) {
            // nextSequence is one past the last number given out: with events 0, 1 and 2 it is 3,
            // so a list naming 3 is refused. The whole list is checked before anything is stored.
            if (sequence >= conversation.nextSequence) {
                throw ApiError(400, "body.event.sequenceList names sequence " + std::to_string(sequence) +
                                        " that the conversation does not have");
            }
        }
    }
    // append checks this limit too, but by then awaitingSince would be set and a change sent for a
    // message that is refused. Checking here leaves the conversation as it was.
    if (conversation.events.size() >= MaxEventsPerConversation) {
        throw ApiError(429, "too many events in conversation " + conversation.dialogId);
    }
    if (request.eventType == "ContentEvent") {
        isNewText = true;
        // The time to respond starts with the first message that waits for an answer; the change
        // (for a new conversation: its opening) reaches the consumer before the event itself.
        if (conversation.awaitingSince == 0) {
            // Zero means that nobody waits. With messages at 1000 and 5000 and no answer between
            // them the value stays 1000, and the second one sends no change.
            conversation.awaitingSince = now;
            touch(conversation);
            notifyChange(conversation);
        }
    }
    // The leading 0 is a placeholder; append gives the real sequence.
    EventRecord event{0, request.consumerId, ConsumerRole, now, request.eventJson, request.eventId, request.eventType};
    return append(conversation, std::move(event));
}

// Needs the lock held and a dialogId that is not in the map, because emplace would leave an
// existing entry in place and return that one. Sends no notification; that is left to the caller.
// The returned reference survives later insertions, as std::map does not move its elements.
ConversationRecord& MessagingService::create(const std::string& consumerId, const std::string& brandId,
                                             const std::string& dialogId) {
    if (conversations_.size() >= MaxConversations) throw ApiError(429, "too many conversations");
    // Closed conversations count as well: the flag is true just for the first one this consumer
    // ever had with the brand.
    bool first = true;
    for (const auto& [id, conversation] : conversations_) {
        if (conversation.consumerId == consumerId && conversation.brandId == brandId) first = false;
    }
    ConversationRecord conversation;
    conversation.dialogId = dialogId;
    conversation.consumerId = consumerId;
    conversation.brandId = brandId;
    conversation.startTs = clock_.nowMillis();
    conversation.lastUpdateTime = conversation.startTs;
    conversation.firstConversation = first;
    // The time to respond is copied from the brand now, so later brand settings do not alter it.
    // For a brand without settings the record keeps its own defaults.
    const auto brand = brands_.find(brandId);
    if (brand != brands_.end()) {
        conversation.ttrType = brand->second.ttrType;
        conversation.ttrValue = brand->second.ttrValue;
    }
    return conversations_.emplace(dialogId, std::move(conversation)).first->second;
}

// Numbers the event, stores it and sends it to the consumer, in that order and under the caller's
// lock, so that stream order follows the sequences. Does not check that the conversation is open;
// callers do that first.
std::int64_t MessagingService::append(ConversationRecord& conversation, EventRecord event) {
    if (conversation.events.size() >= MaxEventsPerConversation) {
        throw ApiError(429, "too many events in conversation " + conversation.dialogId);
    }
    event.sequence = conversation.nextSequence++;
    // Events made by the service's side come without an id. Each needs one of its own, since the
    // index below would otherwise map them all to a single entry.
    if (event.eventId.empty()) event.eventId = platform::foundation::UUID().uuidString();
    // publishLocked looks here to recognise a repeated publish.
    conversation.sequenceByEventId[event.eventId] = event.sequence;
    conversation.events.push_back(std::move(event));
    const auto& stored = conversation.events.back();
    // Every participant's stream sees every event, the consumer's own included.
    auto notification = ProtocolMessages::notification(ProtocolMessages::OnlineEventDistribution,
                                                       ProtocolMessages::contentEventBody(conversation, stored));
    // The event is already stored and numbered, so transcripts show it while its echo is held.
    // Later events, such as an agent's answer, can therefore reach the stream before it. The
    // consumer's accept statuses are not held.
    if (echoesHeld_ && stored.role == ConsumerRole && stored.type == "ContentEvent") {
        heldEchoes_.emplace_back(conversation.consumerId, std::move(notification));
    } else {
        deliver(conversation.consumerId, notification);
    }
    return stored.sequence;
}

// Makes lastUpdateTime grow with each change, even when the clock stands still or steps back: from
// 1000 with the clock at 1000 or 990 it becomes 1001, with the clock at 5000 it becomes 5000. Two
// changes within one millisecond thus stay distinguishable by time.
void MessagingService::touch(ConversationRecord& conversation) {
    conversation.lastUpdateTime = std::max(clock_.nowMillis(), conversation.lastUpdateTime + 1);
}

// Builds the message from the record as it stands, so the fields must be set and touch called
// before this. Without a subscription for the consumer and brand nothing is sent; the consumer
// then learns of the change from the answer to a later subscribe.
void MessagingService::notifyChange(const ConversationRecord& conversation) {
    const auto it = subscriptions_.find({conversation.consumerId, conversation.brandId});
    if (it == subscriptions_.end()) return;
    json body{{"subscriptionId", it->second},
              {"changes", json::array({ProtocolMessages::change(conversation, offHoursLocked(conversation.brandId),
                                                                clock_.nowMillis())})}};
    deliver(conversation.consumerId,
            ProtocolMessages::notification(ProtocolMessages::ExConversationChangeNotification, std::move(body)));
}

void MessagingService::holdConsumerEchoes(bool held) {
    std::lock_guard lock(mutex_);
    echoesHeld_ = held;
    if (held) return;
    // exchange empties the list before the messages leave, so none is sent a second time at the
    // next release. The lock is held throughout, which keeps new events from slipping in between.
    for (const auto& [consumerId, message] : std::exchange(heldEchoes_, {})) deliver(consumerId, message);
}

// An outbox without a deliver function drops the message silently; the state change behind it
// stands.
void MessagingService::deliver(const std::string& consumerId, const json& message) {
    if (outbox_.deliver) outbox_.deliver(consumerId, platform::foundation::json::stringify(message));
}

// Needs the lock held. An empty result means either that the brand has no settings or that its
// settings name no off-hours.
std::optional<std::int64_t> MessagingService::offHoursLocked(const std::string& brandId) const {
    const auto it = brands_.find(brandId);
    if (it == brands_.end()) return std::nullopt;
    return it->second.offHoursUntil;
}

// Needs the lock held for as long as the returned reference is used.
ConversationRecord& MessagingService::existing(const std::string& dialogId) {
    const auto it = conversations_.find(dialogId);
    if (it == conversations_.end()) throw ApiError(404, "unknown dialog " + dialogId);
    return it->second;
}

ConversationRecord& MessagingService::openExisting(const std::string& dialogId) {
    auto& conversation = existing(dialogId);
    if (!conversation.isOpen()) throw ApiError(409, "conversation " + dialogId + " is closed");
    return conversation;
}

// Takes no lock here, because agentEvent takes it.
std::int64_t MessagingService::agentMessage(const std::string& dialogId, const std::string& agentId,
                                            const std::string& text) {
    return agentEvent(dialogId, agentId, json{{"type", "ContentEvent"}, {"contentType", "text/plain"}, {"message", text}});
}

// Stores the event as the given JSON text. The shape is checked before the lock and before any
// lookup, so a malformed event gets 400 even for an unknown dialog.
std::int64_t MessagingService::agentEvent(const std::string& dialogId, const std::string& agentId,
                                          const json& event) {
    if (!event.is_object() || !event.contains("type") || !event["type"].is_string()) {
        throw ApiError(400, "event must be an object with a string type");
    }
    std::lock_guard lock(mutex_);
    auto& conversation = openExisting(dialogId);
    const auto now = clock_.nowMillis();
    // Sent straight to the stream and not stored, so it is absent from the transcript. A missing
    // chatState counts as "ACTIVE".
    if (event["type"] == "ChatStateEvent") {
        deliver(conversation.consumerId,
                ProtocolMessages::notification(
                    ProtocolMessages::OnlineEventDistribution,
                    ProtocolMessages::chatStateEventBody(conversation, agentId, AgentRole,
                                                         event.value("chatState", std::string("ACTIVE")), now)));
        return -1;
    }
    const std::string type = event["type"].get<std::string>();
    const auto sequence = append(
        conversation, EventRecord{0, agentId, AgentRole, now, platform::foundation::json::stringify(event), {}, type});
    // Other stored types, such as an accept status, do not count as an answer and leave the time
    // to respond running. Here the event leaves before the change, the reverse of publishLocked.
    if (event["type"] == "ContentEvent" || event["type"] == "RichContentEvent") {
        // The consumer has an answer: no time to respond runs until the next message.
        if (conversation.awaitingSince != 0) {
            conversation.awaitingSince = 0;
            touch(conversation);
            notifyChange(conversation);
        }
    }
    return sequence;
}

// Unlike an agent's message, this does not clear awaitingSince: the consumer still waits for an
// answer.
std::int64_t MessagingService::controllerMessage(const std::string& dialogId, const std::string& controllerId,
                                                 const std::string& text) {
    std::lock_guard lock(mutex_);
    auto& conversation = openExisting(dialogId);
    auto& controllers = conversation.controllers;
    // The first message of a controller sends a change and then the text; later ones send the text
    // alone.
    if (std::find(controllers.begin(), controllers.end(), controllerId) == controllers.end()) {
        controllers.push_back(controllerId);
        touch(conversation);
        notifyChange(conversation);
    }
    const json event{{"type", "ContentEvent"}, {"contentType", "text/plain"}, {"message", text}};
    return append(conversation, EventRecord{0, controllerId, ControllerRole, clock_.nowMillis(),
                                            platform::foundation::json::stringify(event), {}, "ContentEvent"});
}

// Reports the state in two ways, as a protocol message and through the outbox's chatState, each
// with its own spelling. Nothing is stored, and the conversation is not touched.
void MessagingService::agentTyping(const std::string& dialogId, const std::string& agentId, bool composing) {
    std::lock_guard lock(mutex_);
    auto& conversation = openExisting(dialogId);
    const std::string state = composing ? "COMPOSING" : "ACTIVE";
    deliver(conversation.consumerId,
            ProtocolMessages::notification(
                ProtocolMessages::OnlineEventDistribution,
                ProtocolMessages::chatStateEventBody(conversation, agentId, AgentRole, state, clock_.nowMillis())));
    if (outbox_.chatState) outbox_.chatState(conversation.consumerId, composing ? "composing" : "active");
}

// The status becomes an event with a sequence of its own, and that sequence is returned, not one
// of those marked.
std::int64_t MessagingService::agentAccept(const std::string& dialogId, const std::string& agentId,
                                           const std::string& status, std::vector<std::int64_t> sequences) {
    std::lock_guard lock(mutex_);
    auto& conversation = openExisting(dialogId);
    if (sequences.empty()) {
        for (const auto& event : conversation.events) {
            // With consumer texts at 0, 2 and 3 and agentReadThrough 0, the list becomes 2 and 3.
            // A status other than READ does not move agentReadThrough, so the next call with an
            // empty list finds the same texts again.
            if (event.role == ConsumerRole && event.sequence > conversation.agentReadThrough &&
                event.type == "ContentEvent") {
                sequences.push_back(event.sequence);
            }
        }
        if (sequences.empty()) return -1;
    }
    // Every sequence is checked before anything changes, so one bad number refuses the whole call.
    for (auto sequence : sequences) {
        if (sequence < 0 || sequence >= conversation.nextSequence) {
            throw ApiError(400, "sequence " + std::to_string(sequence) + " is not in conversation " + dialogId);
        }
    }
    if (status == "READ") {
        // The maximum keeps the mark from going back: at 5, a READ for 2 and 3 leaves it at 5. The
        // list cannot be empty here, which max_element needs before its result is dereferenced.
        conversation.agentReadThrough =
            std::max(conversation.agentReadThrough, *std::max_element(sequences.begin(), sequences.end()));
    }
    json event{{"type", "AcceptStatusEvent"}, {"status", status}, {"sequenceList", sequences}};
    return append(conversation, EventRecord{0, agentId, AgentRole, clock_.nowMillis(),
                                            platform::foundation::json::stringify(event), {}, "AcceptStatusEvent"});
}

bool MessagingService::assignAgent(const std::string& dialogId, const std::string& agentId) {
    std::lock_guard lock(mutex_);
    auto& conversation = openExisting(dialogId);
    // Assigning the same agent again sends no change and leaves lastUpdateTime alone.
    if (conversation.assignedAgent == agentId) return false;
    conversation.assignedAgent = agentId;
    touch(conversation);
    notifyChange(conversation);
    return true;
}

// A second close is refused with 409 by openExisting, so the first reason, survey and end time
// stay.
void MessagingService::close(const std::string& dialogId, const std::string& reason, std::optional<std::string> csat) {
    if (!isCloseReason(reason)) throw ApiError(400, "reason must be AGENT, CONSUMER or SYSTEM");
    std::lock_guard lock(mutex_);
    auto& conversation = openExisting(dialogId);
    conversation.state = "CLOSE";
    conversation.closeReason = reason;
    conversation.csat = std::move(csat);
    conversation.endTs = clock_.nowMillis();
    // A closed conversation waits for no answer. All fields are set before touch and notifyChange,
    // so that a single change carries the whole close.
    conversation.awaitingSince = 0;
    touch(conversation);
    notifyChange(conversation);
}

// The arguments are checked before the lock is taken, so a refused call changes nothing. Leaving
// out manualETTR clears an earlier one.
void MessagingService::setTimeToRespond(const std::string& dialogId, const std::string& ttrType,
                                        std::int64_t ttrValue, std::optional<std::int64_t> manualETTR) {
    if (ttrType != "NORMAL" && ttrType != "CUSTOM" && ttrType != "PRIORITIZED" && ttrType != "URGENT") {
        throw ApiError(400, "ttrType must be NORMAL, CUSTOM, PRIORITIZED or URGENT");
    }
    if (ttrValue < 0) throw ApiError(400, "value must not be negative");
    std::lock_guard lock(mutex_);
    auto& conversation = openExisting(dialogId);
    conversation.ttrType = ttrType;
    conversation.ttrValue = ttrValue;
    conversation.manualETTR = manualETTR;
    touch(conversation);
    notifyChange(conversation);
}

// Follows the same rule of one open conversation per consumer and brand as publishLocked. A given
// dialog id must be new: one that belongs to a closed conversation is refused as well.
std::string MessagingService::openConversation(const std::string& consumerId, const std::string& brandId,
                                               const std::optional<std::string>& dialogId) {
    InputCheck::identifier(consumerId, "consumerId");
    InputCheck::identifier(brandId, "brandId");
    const std::string id = dialogId ? InputCheck::identifier(*dialogId, "dialogId")
                                    : platform::foundation::UUID().uuidString();
    std::lock_guard lock(mutex_);
    if (conversations_.count(id)) throw ApiError(409, "dialog " + id + " exists already");
    for (const auto& [other, conversation] : conversations_) {
        if (conversation.consumerId == consumerId && conversation.brandId == brandId && conversation.isOpen()) {
            throw ApiError(409, "the consumer already has an open conversation with brand " + brandId + ": " + other);
        }
    }
    // No touch is needed, since create sets lastUpdateTime to the start time.
    notifyChange(create(consumerId, brandId, id));
    return id;
}

void MessagingService::openOnNextSubscription(const std::string& brandId, const std::string& agentId,
                                              const std::optional<std::string>& greeting) {
    InputCheck::identifier(brandId, "brandId");
    InputCheck::identifier(agentId, "agentId");
    std::lock_guard lock(mutex_);
    // There is one slot per brand: a second call before anyone subscribes replaces the agent and
    // greeting of the first.
    openOnSubscription_[brandId] = WaitingOpen{agentId, greeting};
}

// Needs the lock held. A consumer who already has an open conversation with the brand leaves the
// slot in place for the next subscriber.
void MessagingService::openWaitingLocked(const std::string& consumerId, const std::string& brandId) {
    const auto waiting = openOnSubscription_.find(brandId);
    if (waiting == openOnSubscription_.end()) return;
    for (const auto& [dialogId, conversation] : conversations_) {
        if (conversation.consumerId == consumerId && conversation.brandId == brandId && conversation.isOpen()) return;
    }
    // Copied, because the erase on the next line destroys the entry that waiting points to. The
    // erase makes the opening happen once.
    const WaitingOpen open = waiting->second;
    openOnSubscription_.erase(waiting);
    auto& conversation = create(consumerId, brandId, platform::foundation::UUID().uuidString());
    conversation.assignedAgent = open.agentId;
    if (open.greeting) {
        // Written into the record directly, because append would also push it on the stream. The
        // steps append does otherwise, giving the sequence and the event id and filling the index,
        // must therefore be done here by hand.
        EventRecord event{conversation.nextSequence++, open.agentId, AgentRole, conversation.startTs,
                          platform::foundation::json::stringify(json{
                              {"type", "ContentEvent"}, {"contentType", "text/plain"}, {"message", *open.greeting}}),
                          platform::foundation::UUID().uuidString(), "ContentEvent"};
        // Must come before the push_back, which moves the event id away.
        conversation.sequenceByEventId[event.eventId] = event.sequence;
        conversation.events.push_back(std::move(event));
    }
}

// Needs the lock held. The owner is checked last, so a closed dialog of another consumer gives 409
// and not 403.
ConversationRecord& MessagingService::consumersOpen(const std::string& consumerId, const std::string& dialogId) {
    auto& conversation = openExisting(dialogId);
    if (conversation.consumerId != consumerId) throw ApiError(403, "dialog " + dialogId + " belongs to another consumer");
    return conversation;
}

// Just stores the state: no message is sent and lastUpdateTime stays, so a later subscribe does
// not list the conversation on this account. It can be seen in conversationsJson.
void MessagingService::consumerChatState(const std::string& consumerId, const std::string& dialogId,
                                         const std::string& chatState) {
    if (chatState != "ACTIVE" && chatState != "INACTIVE" && chatState != "GONE" && chatState != "COMPOSING" &&
        chatState != "PAUSE") {
        throw ApiError(400, "chatState is not a known chat state");
    }
    std::lock_guard lock(mutex_);
    consumersOpen(consumerId, dialogId).consumerChatState = chatState;
}

// Changes the type and leaves ttrValue as it was, while a time set by hand through
// setTimeToRespond is dropped.
void MessagingService::consumerUrgency(const std::string& consumerId, const std::string& dialogId,
                                       const std::string& ttrType) {
    if (ttrType != "URGENT" && ttrType != "NORMAL") throw ApiError(400, "ttrType must be URGENT or NORMAL");
    std::lock_guard lock(mutex_);
    auto& conversation = consumersOpen(consumerId, dialogId);
    conversation.ttrType = ttrType;
    conversation.manualETTR.reset();
    touch(conversation);
    notifyChange(conversation);
}

std::string MessagingService::consumerRequestConversation(const std::string& consumerId, const std::string& brandId) {
    // No lock may be taken here, as openConversation takes it. Passing no dialog id makes it
    // choose a new one.
    return openConversation(consumerId, brandId, std::nullopt);
}

// Works for closed conversations too.
json MessagingService::consumerReportsJson(const std::string& dialogId) const {
    std::lock_guard lock(mutex_);
    const auto it = conversations_.find(dialogId);
    if (it == conversations_.end()) throw ApiError(404, "unknown dialog " + dialogId);
    json list = json::array();
    for (const auto& event : it->second.events) {
        if (event.role != ConsumerRole) continue;
        auto parsed = platform::foundation::json::parse(event.eventJson);
        // Stored text that does not parse is left out, and the rest of the list is still returned.
        if (!parsed) continue;
        // Drops plain texts alone: content with another contentType, or with none, stays in the
        // list, as do accept statuses.
        if (event.type == "ContentEvent" && parsed->value("contentType", std::string()) == "text/plain") continue;
        list.push_back(json{{"sequence", event.sequence}, {"eventId", event.eventId}, {"event", std::move(*parsed)}});
    }
    return list;
}

void MessagingService::setBrandSettings(const std::string& brandId, BrandSettings settings) {
    std::lock_guard lock(mutex_);
    // Must be read before the assignment below overwrites it.
    const auto before = offHoursLocked(brandId);
    brands_[brandId] = std::move(settings);
    // A change of ttrType or ttrValue alone ends here and applies to conversations created later.
    // Going from no off-hours to 5000, or from 5000 to 9000, goes on to notify. For a brand
    // without settings, before is empty, so first settings without off-hours notify nobody.
    if (before == brands_[brandId].offHoursUntil) return;
    // The open conversations of the brand learn that off-hours began or ended.
    for (auto& [dialogId, conversation] : conversations_) {
        if (conversation.brandId != brandId || !conversation.isOpen()) continue;
        touch(conversation);
        notifyChange(conversation);
    }
}

// A brand without settings gives the defaults, NORMAL and 600 seconds, and no entry is made for
// it.
MessagingService::BrandSettings MessagingService::brandSettings(const std::string& brandId) const {
    std::lock_guard lock(mutex_);
    const auto it = brands_.find(brandId);
    return it == brands_.end() ? BrandSettings{} : it->second;
}

// Bypasses stringify and the held echoes: the text leaves unchanged and at once. The lock keeps
// its place among the other messages.
void MessagingService::sendRaw(const std::string& consumerId, const std::string& text) {
    std::lock_guard lock(mutex_);
    if (outbox_.deliver) outbox_.deliver(consumerId, text);
}

// False for an unknown dialog as well as for a closed one; brandOf tells the two apart, as it
// still answers for closed ones.
bool MessagingService::isOpen(const std::string& dialogId) const {
    std::lock_guard lock(mutex_);
    const auto it = conversations_.find(dialogId);
    return it != conversations_.end() && it->second.isOpen();
}

std::optional<std::string> MessagingService::brandOf(const std::string& dialogId) const {
    std::lock_guard lock(mutex_);
    const auto it = conversations_.find(dialogId);
    if (it == conversations_.end()) return std::nullopt;
    return it->second.brandId;
}

// Returns a copy, events included, so the caller can read it without the lock but does not see
// later changes.
std::optional<ConversationRecord> MessagingService::conversation(const std::string& dialogId) const {
    std::lock_guard lock(mutex_);
    const auto it = conversations_.find(dialogId);
    if (it == conversations_.end()) return std::nullopt;
    return it->second;
}

// Both filters must match when both are given. A filter left out matches everything, whereas an
// empty string is compared like any other value. Closed conversations are listed too.
json MessagingService::conversationsJson(const std::optional<std::string>& consumerId,
                                         const std::optional<std::string>& brandId) const {
    std::lock_guard lock(mutex_);
    json list = json::array();
    for (const auto& [dialogId, conversation] : conversations_) {
        if (consumerId && conversation.consumerId != *consumerId) continue;
        if (brandId && conversation.brandId != *brandId) continue;
        json events = json::array();
        for (const auto& event : conversation.events) {
            events.push_back(ProtocolMessages::contentEventBody(conversation, event));
        }
        list.push_back(json{{"dialogId", dialogId},
                            {"consumerId", conversation.consumerId},
                            {"brandId", conversation.brandId},
                            {"state", conversation.state},
                            {"closeReason", conversation.closeReason ? json(*conversation.closeReason) : json()},
                            {"assignedAgent", conversation.assignedAgent ? json(*conversation.assignedAgent) : json()},
                            {"ttrType", conversation.ttrType},
                            {"ttrValue", conversation.ttrValue},
                            {"lastUpdateTime", conversation.lastUpdateTime},
                            {"consumerChatState", conversation.consumerChatState},
                            {"events", std::move(events)}});
    }
    return list;
}

json MessagingService::subscriptionsJson() const {
    std::lock_guard lock(mutex_);
    json list = json::array();
    // The map is ordered by its key, so the list is sorted by consumer and then by brand.
    for (const auto& [key, id] : subscriptions_) {
        list.push_back(json{{"consumerId", key.first}, {"brandId", key.second}, {"subscriptionId", id}});
    }
    return list;
}

}  // namespace orvanta::backend

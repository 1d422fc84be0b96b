/*
 * Turns a local conversation into one on the back end. A request marks the conversation as in
 * flight, stores it as pending, waits for the consumer's id and then for an active application,
 * and goes out over the socket. The answer removes the mark and either opens the conversation
 * under its new id or reports a failure. The set of marks lives in the shared handler context and
 * is what keeps one conversation from being requested twice at a time.
 */
#include "engine/conversations/ConversationCreation.h"

#include "engine/handler/HandlerContext.h"
#include "engine/handler/ZEMConstants.h"
#include "foundation/constants/RequestType.h"
#include "foundation/localization/LanguagesManager.h"
#include "foundation/logging/LogsManager.h"
#include "foundation/utilities/Utils.h"
#include "persistence/entities/QVBrandEntity.h"
#include "persistence/entities/QVConversationEntity.h"
#include "persistence/managers/UserManager.h"
#include "persistence/stack/DataManager.h"
#include "persistence/stack/ManagedObjectAdditions.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/store/Key.h"
#include "platform/ui/app/Application.h"
#include "platform/ui/app/UiNotifications.h"
#include "protocol/responses/RequestConversation.h"
#include "session/network/DictRequestResults.h"
#include "session/network/NetworkConnectionProtocol.h"
#include "session/network/ORVConnectionError.h"

#include <nlohmann/json.hpp>

#include <utility>

namespace orvanta {

namespace {

using State = QVConversationEntity::ConversationState;

// Keys of the new-conversation request.
struct Headers {
    static constexpr const char* BRAND_ID = "brandId";
    static constexpr const char* SKILL_ID = "skillId";
    static constexpr const char* CONVERSATION_CONTEXT = "conversationContext";
};
struct ConversationContext {
    static constexpr const char* TYPE = "type";
    static constexpr const char* LANGUAGE = "lang";
};
// Sent with every request: neither the conversation nor its brand has a say in the skill.
constexpr const char* ANY_SKILL = "-1";

// The text abc becomes Optional("abc"), a missing one becomes nil.
std::string printedOptional(const std::optional<std::string>& text) {
    return text ? "Optional(\"" + *text + "\")" : std::string("nil");
}

}  // namespace

ConversationCreation::~ConversationCreation() {
    // The observer's callback captures this, so it must not outlive the object.
    if (applicationActiveObserver_ != 0) {
        platform::foundation::NotificationCenter::defaultCenter().removeObserver(
            platform::foundation::ObserverToken{applicationActiveObserver_});
    }
}

void ConversationCreation::requestConversationFromZEM(const Conversation& conversation, Completion completion,
                                                      Failure failure) {
    if (!conversation) return;
    const std::string handlerId = conversation->handlerId();
    // A repeated request returns without running its completion or failure; only the first caller
    // hears of the outcome. The mark stays while the request waits for the consumer's id or for
    // activation, so repeats are dropped then too.
    if (context_.conversationsPendingInitialization.count(handlerId) != 0) {
        QVLOG_DEBUG("Conversation pending initialization: " + conversation->description());
        return;
    }
    // Saved before anything is sent, so getPendingConversation can find the conversation until an
    // answer opens it. One that is already pending, as on a new try, passes through unchanged.
    if (conversation->state() == State::Created) {
        conversation->setState(State::Pending);
        ManagedObjectAdditions::saveContext(conversation);
    }
    QVLOG_TRACE("INITIALIZING NEW CONVERSATION ON ZEM");
    context_.conversationsPendingInitialization.insert(handlerId);

    const auto brand = conversation->ownerBrand();
    const std::string brandID = brand ? brand->uid() : std::string();

    // Runs once the consumer's id is known, so the application state is judged at that moment and
    // not when the request was made. It moves the callbacks out of itself, hence mutable, and can
    // serve one run only.
    auto step = [this, conversation, brandID, completion = std::move(completion),
                 failure = std::move(failure)](const std::string&) mutable {
        if (platform::ui::Application::shared().applicationState() == platform::ui::ApplicationState::active) {
            sendConversationRequest(conversation, brandID, std::move(completion), std::move(failure));
            return;
        }
        QVLOG_DEBUG("New conversation request waits until the application is active: " + conversation->handlerId());
        deferredConversationRequests_.push_back({conversation, brandID, std::move(completion), std::move(failure)});
        // One observer serves all waiting requests: the first to be held back registers it, later
        // ones only join the list.
        if (applicationActiveObserver_ == 0) {
            applicationActiveObserver_ =
                platform::foundation::NotificationCenter::defaultCenter()
                    .addObserver(platform::ui::notifications::ApplicationDidBecomeActive,
                                 [this](const platform::foundation::Notification&) { sendDeferredConversationRequests(); })
                    .id;
        }
    };
    // The request is made for the consumer, so it waits for the consumer's id.
    UserManager::instance().attachMyUserCompletion(std::move(step));
}

void ConversationCreation::sendDeferredConversationRequests() {
    // Stops watching before sending. With the id back at 0, a request held back later registers a
    // fresh observer.
    if (applicationActiveObserver_ != 0) {
        platform::foundation::NotificationCenter::defaultCenter().removeObserver(
            platform::foundation::ObserverToken{applicationActiveObserver_});
        applicationActiveObserver_ = 0;
    }
    // Empties the member before the loop, so a request that is held back while these are sent
    // lands in the new list and not in the one being walked.
    auto waiting = std::exchange(deferredConversationRequests_, {});
    for (auto& request : waiting) {
        sendConversationRequest(request.conversation, request.brandID, std::move(request.completion),
                                std::move(request.failure));
    }
}

void ConversationCreation::reset() {
    // Must come first, because the call below would otherwise send whatever is still waiting.
    deferredConversationRequests_.clear();
    sendDeferredConversationRequests();  // with none waiting: only stops watching for activation
}

void ConversationCreation::sendConversationRequest(const Conversation& conversation, const std::string& brandID,
                                                   Completion completion, Failure failure) {
    const std::string handlerId = conversation->handlerId();
    // The in-flight mark goes before either outcome runs, whatever the caller does with it.
    auto finish = [this, handlerId, conversation, completion = std::move(completion),
                   failure = std::move(failure)](const DictRequestResults& results) {
        context_.conversationsPendingInitialization.erase(handlerId);
        // A successful transport isn't yet a success for the caller: an answer without a
        // conversation id still ends in failure. An error result that carries no error is reported
        // as invalidResponse.
        if (results.isSuccess()) {
            auto answer = std::make_shared<RequestConversation>(results.value());
            handleRequestNewConversationResponse(*answer, conversation, completion, failure);
        } else if (failure) {
            failure(results.errorValue().value_or(makeConnectionError(ORVConnectionError::invalidResponse)));
        }
    };

    nlohmann::json body = nlohmann::json::object();
    body[Headers::BRAND_ID] = brandID;
    body[Headers::SKILL_ID] = ANY_SKILL;
    // Each inner pair starts with a string, so the JSON library reads this list as an object with
    // two members and not as an array.
    body[Headers::CONVERSATION_CONTEXT] = {
        {ConversationContext::TYPE, ZEMConstants::RequestStaticFields::CONVERSATION_CONTEXT},
        {ConversationContext::LANGUAGE, LanguagesManager::getFormattedLocale()}};

    const auto socket = context_.socket;
    if (!socket) {
        QVLOG_ERROR("No transport for the new conversation request of " + handlerId);
        // Queued rather than called directly, so failure runs after this method has returned.
        // Going through finish also removes the in-flight mark, without which later tries for this
        // conversation would be dropped.
        platform::dispatch::Queue::main().async([finish = std::move(finish)] {
            finish(DictRequestResults::error(makeConnectionError(ORVConnectionError::invalidConfiguration)));
        });
        return;
    }
    socket->getDict(RequestType::CONSUMER_REQUEST_CONVERSATION, body,
                    [finish = std::move(finish)](DictRequestResults results) { finish(results); });
}

void ConversationCreation::handleRequestNewConversationResponse(const RequestConversation& requestConversationResponse,
                                                                const Conversation& conversation,
                                                                Completion completion, Failure failure) {
    const auto& body = requestConversationResponse.body;
    if (body && body->conversationID) {
        // Id and state are set and saved before anyone is told, so both the completion and then
        // the delegate find the conversation already open under its new id.
        conversation->setUid(*body->conversationID);
        conversation->setStateRaw(std::string("OPEN"));
        ManagedObjectAdditions::saveContext(conversation);
        if (completion) completion();
        if (auto receiver = context_.currentDelegate()) receiver->conversationInitializedOnZEM(conversation);
        return;
    }
    QVLOG_DEBUG("Init conversation failed - can't parse conversationID for response body: " +
                std::string(body ? "Optional(Body(conversationID: nil))" : "nil"));
    // The message ends in nil, as there is no id to print. The conversation isn't touched on this
    // path, so it stays pending and can be requested again.
    if (failure) failure(Utils::createError("ZEMManager", 402, "Cannot parse conversation id: " + printedOptional(std::nullopt)));
}

ConversationCreation::Conversation ConversationCreation::getPendingConversation() {
    // The raw state is matched without regard to case. No sort order is asked for, so with several
    // matches the result is simply the first one the query returns.
    const auto pending = DataManager::instance().queryEntities<QVConversationEntity>(
        platform::store::key(QVConversationEntity::Keys::stateRaw).equalsIgnoringCase(
            std::string(rawValue(State::Pending))));
    if (pending.empty()) return nullptr;
    // Several matches are only logged; the others stay stored as they are.
    if (pending.size() > 1) QVLOG_ERROR("More then one PENDING conversation were found in DB");
    return pending.front();
}

}  // namespace orvanta

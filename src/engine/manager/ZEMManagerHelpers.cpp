// ZEMManager: the agent's display name, the resolve notice, the clean-up of placeholder
// conversations.

#include "engine/manager/ZEMManager.h"

#include "foundation/constants/QVLanguagesKeys.h"
#include "foundation/localization/LanguagesManager.h"
#include "foundation/localization/LocalizedFormat.h"
#include "foundation/logging/LogsManager.h"
#include "persistence/data/ConversationDataSource.h"
#include "persistence/entities/QVMessageEntity.h"
#include "persistence/entities/QVUserEntity.h"
#include "persistence/managers/UserManager.h"
#include "persistence/queries/ConversationParamProtocol.h"
#include "platform/store/Key.h"
#include "protocol/ConversationDetails.h"
#include "session/support/DescriptionText.h"

namespace orvanta {

namespace {

// How long after the end the notice is stamped, so that it sorts after the last message.
constexpr double kResolveNoticeOffset = 0.01;

}  // namespace

// No conversation, no assigned agent, no stored user and a missing or empty nickname all give the
// same empty result, so the caller needs one test to choose the wording without a name.
std::optional<std::string> ZEMManager::agentNameUIRepresentation(const Conversation& conversation) {
    if (!conversation) return std::nullopt;
    const auto agentId = conversation->assignedAgentId();
    if (!agentId) return std::nullopt;
    const auto agent = UserManager::instance().getUserFromDatabase(*agentId);
    if (!agent) return std::nullopt;
    auto nickName = agent->nickName();
    if (!nickName || nickName->empty()) return std::nullopt;
    return nickName;
}

// Returns null when there is nothing to announce, which callers must test before reporting the
// message. The shifted time serves both the date in the text and the message's own timestamp: an
// end at 100.00 s gives a notice at 100.01 s.
ZEMManager::Message ZEMManager::createResolveLocalMessage(const Conversation& conversation, Date endTime) {
    if (!conversation) return nullptr;
    const Date noticeTime = endTime.addingTimeInterval(kResolveNoticeOffset);
    const std::string dateText = conversation->getResolveDateString(noticeTime);
    const auto closeReason = conversation->closeReason();

    // Stays optional because a format that does not fit its arguments yields no text; the fallback
    // at the end relies on that.
    std::optional<std::string> text;
    if (closeReason == ConversationDetails::CloseReason::CLOSE_REASON_AGENT) {
        // The wording with a name takes two arguments, name then date, and the one without takes
        // the date alone. Translations of the two keys must match those counts.
        if (auto name = agentNameUIRepresentation(conversation)) {
            text = LocalizedFormat::apply(LanguagesManager::localizedStringForKey(QVLanguagesKeys::conversationEndedByAgent),
                                          {*name, dateText});
        } else {
            text = LocalizedFormat::apply(
                LanguagesManager::localizedStringForKey(QVLanguagesKeys::conversationEndedByAgentWithoutName), {dateText});
        }
    } else if (closeReason == ConversationDetails::CloseReason::CLOSE_REASON_CONSUMER) {
        text = LocalizedFormat::apply(LanguagesManager::localizedStringForKey(QVLanguagesKeys::conversationEndedByYou),
                                      {dateText});
    } else {
        // A conversation without any close reason ends here too, since an empty optional equals
        // neither constant.
        QVLOG_TRACE("createResolveLocalMessage called for auto closed conversation");
        return nullptr;
    }
    // A table whose placeholders do not fit still gives a notice, with the date alone.
    return createLocalSystemMessage(conversation, text.value_or(dateText), noticeTime, std::nullopt,
                                    QVMessageEntity::LocalMessageType::resolveMessage);
}

// An empty optional means there was no query to ask, which differs from a query that found no
// conversation.
std::optional<std::vector<ZEMManager::Conversation>> ZEMManager::getInitialCreatedConversations(
    const std::shared_ptr<ConversationParamProtocol>& conversationQuery) {
    if (!conversationQuery) return std::nullopt;
    using platform::store::key;
    using Keys = QVConversationEntity::Keys;
    // Both conditions must hold: the conversation is marked for querying its messages and is still
    // in the Created state. The state is compared by its stored string, not by the enum.
    return conversationQuery->getConversations(
        key(Keys::shouldQueryMessages) == true &&
        key(Keys::stateRaw) == std::string(rawValue(QVConversationEntity::ConversationState::Created)));
}

// Called once a history fetch has brought at least one conversation. The search is limited to what
// the given query covers, so placeholders outside it stay.
void ZEMManager::clearInitialCreatedConversations(const std::shared_ptr<ConversationParamProtocol>& conversationQuery) {
    const auto conversations = getInitialCreatedConversations(conversationQuery);
    if (!conversations || conversations->empty()) return;
    // The list is this method's own copy of the result, so deleting conversations does not disturb
    // the loop.
    for (const auto& conversation : *conversations) {
        const auto created = conversation->creationDate();
        QVLOG_DEBUG("Deleting dummy conversation from creation date: " +
                    (created ? DescriptionText::date(created->timeIntervalSince1970()) : std::string("nil")) +
                    " which is not related to any message and we already received new message for conversation");
        QVLOG_TRACE("Conversation to be deleted: " + conversation->description());
        ConversationDataSource::instance().clearInitialCreatedConversation(conversation);
    }
}

}  // namespace orvanta

/*
 * Builds the local system message that tells how a conversation ended. The close reason picks the
 * localized wording, the agent's nickname is looked up in the user database when an agent closed
 * it, and the factory creates the message from the finished text. Other close reasons produce no
 * message, so callers must be ready for a null result.
 */
#include "engine/manager/ResolveNotices.h"

#include "engine/factory/BaseConversationManager.h"
#include "foundation/constants/QVLanguagesKeys.h"
#include "foundation/localization/LanguagesManager.h"
#include "foundation/localization/LocalizedFormat.h"
#include "foundation/logging/LogsManager.h"
#include "persistence/entities/QVConversationEntity.h"
#include "persistence/entities/QVMessageEntity.h"
#include "persistence/entities/QVUserEntity.h"
#include "persistence/managers/UserManager.h"
#include "protocol/ConversationDetails.h"

namespace orvanta {

namespace {

// How long after the end the notice is stamped, so that it sorts after the last message.
constexpr double kResolveNoticeOffset = 0.01;

}  // namespace

// Walks from the conversation to its assigned agent id, then to the stored user. A gap at any step
// gives nothing, and an empty nickname counts as none, so the notice never shows a blank name.
std::optional<std::string> ResolveNotices::agentNameUIRepresentation(const Conversation& conversation) {
    if (!conversation) return std::nullopt;
    const auto agentId = conversation->assignedAgentId();
    if (!agentId) return std::nullopt;
    const auto agent = UserManager::instance().getUserFromDatabase(*agentId);
    if (!agent) return std::nullopt;
    auto nickName = agent->nickName();
    if (!nickName || nickName->empty()) return std::nullopt;
    return nickName;
}

ResolveNotices::Message ResolveNotices::createResolveLocalMessage(const Conversation& conversation, Date endTime) {
    if (!conversation) return nullptr;
    // The shifted time serves both the date in the text and the message's stamp: an end at 100.00
    // s gives 100.01 s for both.
    const Date noticeTime = endTime.addingTimeInterval(kResolveNoticeOffset);
    const std::string dateText = conversation->getResolveDateString(noticeTime);
    const auto closeReason = conversation->closeReason();

    std::optional<std::string> text;
    if (closeReason == ConversationDetails::CloseReason::CLOSE_REASON_AGENT) {
        if (auto name = agentNameUIRepresentation(conversation)) {
            // This wording takes two values, the name first and then the date; the other two take
            // the date alone.
            text = LocalizedFormat::apply(LanguagesManager::localizedStringForKey(QVLanguagesKeys::conversationEndedByAgent),
                                          {*name, dateText});
        } else {
            // Reached when the agent closed the conversation but no usable name was found, for
            // example with no assigned agent.
            text = LocalizedFormat::apply(
                LanguagesManager::localizedStringForKey(QVLanguagesKeys::conversationEndedByAgentWithoutName), {dateText});
        }
    } else if (closeReason == ConversationDetails::CloseReason::CLOSE_REASON_CONSUMER) {
        text = LocalizedFormat::apply(LanguagesManager::localizedStringForKey(QVLanguagesKeys::conversationEndedByYou),
                                      {dateText});
    } else {
        // Leaves before the factory is called, so no message is created for such an end.
        QVLOG_TRACE("createResolveLocalMessage called for auto closed conversation");
        return nullptr;
    }
    // A table whose placeholders do not fit still gives a notice, with the date alone.
    return factory_.createLocalSystemMessage(conversation, text.value_or(dateText), noticeTime, std::nullopt,
                                    QVMessageEntity::LocalMessageType::resolveMessage);
}

}  // namespace orvanta

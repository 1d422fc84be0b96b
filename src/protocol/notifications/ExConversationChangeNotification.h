#pragma once

#include "protocol/GeneralResponse.h"
#include "protocol/NumberValue.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvanta {

class ConversationDetails;

// The answer to the conversation subscription: the consumer's conversations that changed, each
// with its details, effective time to respond and last content event.
class ExConversationChangeNotification : public GeneralResponse {
public:
    // The last content event of a conversation, read on its own terms: no content type is
    // inferred and only a text message becomes content.
    class LastContentEventNotification {
    public:
        LastContentEventNotification(std::optional<std::int64_t> sequence, std::optional<std::string> originatorId,
                                     std::optional<double> serverTimestamp, std::shared_ptr<Event> event,
                                     std::optional<std::string> dialogId)
            : sequence(sequence),
              originatorId(std::move(originatorId)),
              serverTimestamp(serverTimestamp),
              event(std::move(event)),
              dialogId(std::move(dialogId)) {}

        std::optional<std::int64_t> sequence;
        std::optional<std::string> originatorId;
        std::optional<double> serverTimestamp;  // seconds since 1970
        std::shared_ptr<Event> event;
        std::optional<std::string> dialogId;
    };

    class Result {
    public:
        Result(std::optional<std::string> conversationID, std::optional<NumberValue> effectiveTTR,
               std::shared_ptr<ConversationDetails> conversationDetails,
               std::shared_ptr<LastContentEventNotification> lastContentEventNotification,
               std::shared_ptr<const nlohmann::json> numberOfunreadMessages, std::optional<double> lastUpdateTime)
            : conversationID(std::move(conversationID)),
              effectiveTTR(effectiveTTR),
              conversationDetails(std::move(conversationDetails)),
              lastContentEventNotification(std::move(lastContentEventNotification)),
              numberOfunreadMessages(std::move(numberOfunreadMessages)),
              lastUpdateTime(lastUpdateTime) {}

        std::optional<std::string> conversationID;
        // Milliseconds since 1970 by the server's clock, as received.
        std::optional<NumberValue> effectiveTTR;
        std::shared_ptr<ConversationDetails> conversationDetails;
        std::shared_ptr<LastContentEventNotification> lastContentEventNotification;
        // The JSON object as received; null when absent.
        std::shared_ptr<const nlohmann::json> numberOfunreadMessages;
        std::optional<double> lastUpdateTime;  // seconds since 1970
    };

    class Change {
    public:
        Change(std::optional<std::string> type, std::shared_ptr<Result> result)
            : type(std::move(type)), result(std::move(result)) {}

        std::optional<std::string> type;
        std::shared_ptr<Result> result;
    };

    class Body {
    public:
        Body(std::optional<std::string> subscriptionId, std::optional<std::vector<std::shared_ptr<Change>>> changes)
            : subscriptionId(std::move(subscriptionId)), changes(std::move(changes)) {}

        std::optional<std::string> subscriptionId;
        // In the order of the answer; always present (maybe empty) in a parsed body.
        std::optional<std::vector<std::shared_ptr<Change>>> changes;
    };

    explicit ExConversationChangeNotification(const nlohmann::json& jsonDict);

    std::shared_ptr<Body> body;

    std::string responseDescription() const override;
};

}  // namespace orvanta

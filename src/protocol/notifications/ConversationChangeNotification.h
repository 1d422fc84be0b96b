/*
 * Declares the parsed form of a conversation change message as a tree: the notification owns a
 * Body, which holds a list of Change objects, each with a type and a Result. The constructor fills
 * the tree from JSON in one pass, and the nested classes only store what they are given. Fields
 * are public and mostly optional, so readers test each level before going deeper, from body to
 * changes to result.
 */
#pragma once

#include "protocol/GeneralResponse.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvanta {

// The agent-side conversation change notification: each change carries the conversation's whole
// record flat in its result (the consumer side nests it under "conversationDetails").
class ConversationChangeNotification : public GeneralResponse {
public:
    // One conversation record. An empty optional or null pointer means the parser obtained no
    // value, which differs from a value of false, zero or empty text.
    class Result {
    public:
        // Arguments are positional and many neighbours share a type, so swapping two of them, such
        // as state and closeReason, still compiles. Keep this order in step with the call in
        // resultFrom.
        Result(std::optional<std::string> conversationID, std::optional<std::string> skillIds,
               std::shared_ptr<const nlohmann::json> participants,
               std::optional<std::vector<std::shared_ptr<Dialog>>> dialogs, std::optional<std::string> brandId,
               std::optional<std::string> state, std::optional<std::string> closeReason, std::optional<double> startTs,
               std::optional<double> endTs, std::optional<double> metaDataLastUpdateTs,
               std::optional<bool> firstConversation, std::optional<std::int64_t> csatRate,
               std::optional<bool> csatResolutionConfirmation, std::shared_ptr<TTR> ttr, std::shared_ptr<Delay> delay,
               std::optional<std::int64_t> manualETTR, std::optional<std::string> topic,
               std::optional<std::string> note, std::optional<std::string> routingTaskId,
               std::optional<std::string> context)
            : conversationID(std::move(conversationID)),
              skillId(std::move(skillIds)),
              participants(std::move(participants)),
              dialogs(std::move(dialogs)),
              brandId(std::move(brandId)),
              state(std::move(state)),
              closeReason(std::move(closeReason)),
              startTs(startTs),
              endTs(endTs),
              metaDataLastUpdateTs(metaDataLastUpdateTs),
              firstConversation(firstConversation),
              csatRate(csatRate),
              csatResolutionConfirmation(csatResolutionConfirmation),
              ttr(std::move(ttr)),
              delay(std::move(delay)),
              manualETTR(manualETTR),
              topic(std::move(topic)),
              note(std::move(note)),
              routingTaskId(std::move(routingTaskId)),
              context(std::move(context)) {}

        std::optional<std::string> conversationID;  // "convId" on the wire
        // A single string, although the constructor parameter that fills it is called skillIds.
        std::optional<std::string> skillId;
        // The participants object as received, uninterpreted; null when absent.
        std::shared_ptr<const nlohmann::json> participants;
        // Always present (maybe empty) in a parsed result.
        std::optional<std::vector<std::shared_ptr<Dialog>>> dialogs;
        std::optional<std::string> brandId;
        std::optional<std::string> state;
        std::optional<std::string> closeReason;
        std::optional<double> startTs;  // seconds since 1970, as the two below
        std::optional<double> endTs;
        std::optional<double> metaDataLastUpdateTs;
        std::optional<bool> firstConversation;
        // Stored as received; neither the parser nor this class checks its range.
        std::optional<std::int64_t> csatRate;
        std::optional<bool> csatResolutionConfirmation;
        // Null when the record has no "ttr" object. An object with no readable members still gives
        // a non-null TTR.
        std::shared_ptr<TTR> ttr;
        // Null when the record has no "delay" object, independently of ttr.
        std::shared_ptr<Delay> delay;
        // Kept as the plain integer received, not passed through the date conversion used for the
        // three timestamps above.
        std::optional<std::int64_t> manualETTR;
        std::optional<std::string> topic;
        std::optional<std::string> note;
        std::optional<std::string> routingTaskId;
        std::optional<std::string> context;
    };

    class Change {
    public:
        Change(std::optional<std::string> type, std::shared_ptr<Result> result)
            : type(std::move(type)), result(std::move(result)) {}

        std::optional<std::string> type;
        // Null when the change carried no "result" object; check it before reading the record.
        std::shared_ptr<Result> result;
    };

    class Body {
    public:
        Body(std::optional<std::string> subscriptionId, std::optional<std::vector<std::shared_ptr<Change>>> changes)
            : subscriptionId(std::move(subscriptionId)), changes(std::move(changes)) {}

        std::optional<std::string> subscriptionId;
        // In message order; always present (maybe empty) in a parsed body.
        std::optional<std::vector<std::shared_ptr<Change>>> changes;
    };

    // Explicit, so a JSON value never turns into a notification by implicit conversion.
    explicit ConversationChangeNotification(const nlohmann::json& jsonDict);

    // Null when the message had no "body" object. Holders of the shared pointer see the same Body,
    // so a change made through one is visible to the others.
    std::shared_ptr<Body> body;

    std::string responseDescription() const override;
};

}  // namespace orvanta

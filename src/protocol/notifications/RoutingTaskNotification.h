/*
 * Declares the typed form of a routing task message, with a Body holding Change objects that each
 * point to a Result. The constructor builds the whole tree from JSON, and the nested classes
 * merely hold the values. Readers go from body to changes to result, testing for null or absence
 * at each level.
 */
#pragma once

#include "protocol/GeneralResponse.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvanta {

// A notification on a routing-task subscription: changes of routing tasks.
class RoutingTaskNotification : public GeneralResponse {
public:
    // The task's state as carried by one change. Its conversation key on the wire is
    // "conversationId", not the "convId" used by the conversation notifications.
    class Result {
    public:
        Result(std::optional<std::string> routingTaskId, std::optional<bool> taskCompleted,
               std::optional<std::string> conversationId, std::optional<std::string> consumerId,
               std::optional<std::string> assignedAgentId)
            : routingTaskId(std::move(routingTaskId)),
              taskCompleted(taskCompleted),
              conversationId(std::move(conversationId)),
              consumerId(std::move(consumerId)),
              assignedAgentId(std::move(assignedAgentId)) {}

        std::optional<std::string> routingTaskId;
        // Three states: true, false, or absent when no boolean was read. Testing the optional
        // itself only tells whether a value exists.
        std::optional<bool> taskCompleted;
        std::optional<std::string> conversationId;
        std::optional<std::string> consumerId;
        std::optional<std::string> assignedAgentId;
    };

    class Change {
    public:
        Change(std::optional<std::string> type, std::shared_ptr<Result> result)
            : type(std::move(type)), result(std::move(result)) {}

        std::optional<std::string> type;
        // Null when the change had no "result" object.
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

    explicit RoutingTaskNotification(const nlohmann::json& jsonDict);

    // Null when the message had no "body" object.
    std::shared_ptr<Body> body;

    std::string responseDescription() const override;
};

}  // namespace orvanta

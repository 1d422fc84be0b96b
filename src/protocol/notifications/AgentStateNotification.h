/*
 * Models a notification about agents' states as three nested levels: a body holds changes, and
 * each change points to a result that describes one agent. The notification is built from the
 * message's JSON dictionary and adds its body to what GeneralResponse holds. Members are optional
 * or pointers, so test each level before going down to the next.
 */
#pragma once

#include "protocol/GeneralResponse.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvanta {

// Changes of agents' states under an agents-state subscription.
class AgentStateNotification : public GeneralResponse {
public:
    class Result {
    public:
        Result(std::optional<std::string> agentUserId, std::optional<std::vector<std::string>> channels,
               std::optional<std::string> availability, std::optional<std::string> description)
            : agentUserId(std::move(agentUserId)),
              channels(std::move(channels)),
              availability(std::move(availability)),
              description(std::move(description)) {}

        std::optional<std::string> agentUserId;
        // None and an empty list are different values here.
        std::optional<std::vector<std::string>> channels;
        // As sent; not mapped to AgentState.
        std::optional<std::string> availability;
        std::optional<std::string> description;
    };

    class Change {
    public:
        Change(std::optional<std::string> type, std::shared_ptr<Result> result)
            : type(std::move(type)), result(std::move(result)) {}

        std::optional<std::string> type;
        // Shared and possibly null, as the constructor takes any pointer; check it before reading
        // the agent's members.
        std::shared_ptr<Result> result;
    };

    // Ties the changes to the subscription they belong to.
    class Body {
    public:
        Body(std::optional<std::string> subscriptionId, std::optional<std::vector<std::shared_ptr<Change>>> changes)
            : subscriptionId(std::move(subscriptionId)), changes(std::move(changes)) {}

        std::optional<std::string> subscriptionId;
        // In message order; always present (maybe empty) in a parsed body.
        std::optional<std::vector<std::shared_ptr<Change>>> changes;
    };

    explicit AgentStateNotification(const nlohmann::json& jsonDict);

    std::shared_ptr<Body> body;

    // Overrides the base class's text, so a call through a GeneralResponse reference reaches this
    // one.
    std::string responseDescription() const override;
};

}  // namespace orvanta

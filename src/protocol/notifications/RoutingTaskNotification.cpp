/*
 * Parses routing task changes in a single constructor pass, from the body through its changes to
 * each result. Missing values stay absent instead of stopping the parse, and the order of the
 * changes is kept.
 */
#include "protocol/notifications/RoutingTaskNotification.h"

#include "protocol/ProtocolJson.h"

#include <nlohmann/json.hpp>

namespace orvanta {

RoutingTaskNotification::RoutingTaskNotification(const nlohmann::json& jsonDict) : GeneralResponse(jsonDict) {
    const auto* b = ProtocolJson::object(jsonDict, "body");
    if (b == nullptr) return;
    std::vector<std::shared_ptr<Change>> changes;
    if (const auto* elements = ProtocolJson::objectArray(*b, "changes")) {
        changes.reserve(elements->size());
        for (const auto& element : *elements) {
            // Declared inside the loop so that each change starts with a null result, which
            // remains when the element has no "result" object.
            std::shared_ptr<Result> result;
            if (const auto* r = ProtocolJson::object(element, "result")) {
                result = std::make_shared<Result>(
                    ProtocolJson::string(*r, "routingTaskId"), ProtocolJson::boolean(*r, "taskCompleted"),
                    ProtocolJson::string(*r, "conversationId"), ProtocolJson::string(*r, "consumerId"),
                    ProtocolJson::string(*r, "assignedAgentId"));
            }
            changes.push_back(std::make_shared<Change>(ProtocolJson::string(element, "type"), std::move(result)));
        }
    }
    // Reached with an empty list too, so a subscription id is kept even when "changes" cannot be
    // read.
    body = std::make_shared<Body>(ProtocolJson::string(*b, "subscriptionId"), std::move(changes));
}

std::string RoutingTaskNotification::responseDescription() const {
    return bodyDescription(body != nullptr, "OrvantaMessaging.RoutingTaskNotification.Body");
}

}  // namespace orvanta

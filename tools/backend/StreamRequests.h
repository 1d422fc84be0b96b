#pragma once

#include <nlohmann/json_fwd.hpp>

#include <string>

namespace orvanta::backend {

class MessagingService;
class ObjectStore;
class ServiceClock;

// The protocol requests a consumer sends on its stream ({"kind": "req", "id", "type", "body"}),
// answered in the protocol envelope with "reqId" set to the request's id:
//   .zem.ms.GenerateURLForUploadFile    {"fileSize", "fileType"}: a new object path and a PUT signature
//   .zem.ms.GenerateURLForDownloadFile  {"relativePath"}: a GET signature for the path
//   .zem.cm.UpdateConversationField     {"conversationId", "conversationField": {"field": "TTRField", "ttrType", "value"}}
//   .zem.cm.ConsumerRequestConversation {"brandId", ...}: {"conversationId"}
//   .zem.ms.PublishEvent                {"dialogId", "event": {"type": "ChatStateEvent", "chatState"}}
// A request that does not fit, or any other type, throws ApiError with the reason.
class StreamRequests {
public:
    static constexpr long long SignatureSeconds = 600;

    StreamRequests(MessagingService& messaging, ObjectStore& objects, const ServiceClock& clock)
        : messaging_(messaging), objects_(objects), clock_(clock) {}

    nlohmann::json answer(const std::string& consumerId, const nlohmann::json& request);

private:
    nlohmann::json signedAddress(const std::string& method, const std::string& relativePath) const;

    MessagingService& messaging_;
    ObjectStore& objects_;
    const ServiceClock& clock_;
};

}  // namespace orvanta::backend

// Feeds arbitrary bytes through the received-message decoder and every typed message parser,
// then through the text forms, so that no input can crash, hang or read out of bounds.
#include "platform/foundation/Json.h"
#include "protocol/ConversationDetails.h"
#include "protocol/GeneralResponse.h"
#include "protocol/GeneralResponseContentEventBody.h"
#include "protocol/ReceivedMessageDecoder.h"
#include "protocol/notifications/AgentStateNotification.h"
#include "protocol/notifications/ConversationChangeNotification.h"
#include "protocol/notifications/ExConversationChangeNotification.h"
#include "protocol/notifications/OnlineEventDistribution.h"
#include "protocol/notifications/RingUpdated.h"
#include "protocol/notifications/RoutingTaskNotification.h"
#include "protocol/responses/ErrorResponse.h"
#include "protocol/responses/GetBrandProfile.h"
#include "protocol/responses/GetClock.h"
#include "protocol/responses/GetUserProfile.h"
#include "protocol/responses/PublishEvent.h"
#include "protocol/responses/QueryMessages.h"
#include "protocol/responses/RequestConversation.h"
#include "protocol/responses/RequestStovraURL.h"
#include "protocol/responses/SecureFormReadOTKResponse.h"
#include "protocol/responses/SubscribeConversations.h"
#include "protocol/responses/SubscribeExConversations.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace {

using orvanta::ConversationDetails;
using orvanta::ExConversationChangeNotification;

void describe(const orvanta::GeneralResponse& message) { (void)message.responseDescription(); }

void describeChanges(const ExConversationChangeNotification& notification) {
    if (!notification.body || !notification.body->changes) return;
    for (const auto& change : *notification.body->changes) {
        if (change->result && change->result->conversationDetails) {
            (void)change->result->conversationDetails->description();
        }
    }
}

// Every parser on one decoded value, whatever its JSON type.
void parseAll(const nlohmann::json& value) {
    describe(orvanta::GeneralResponse(value));
    describe(orvanta::OnlineEventDistribution(value));
    describe(orvanta::QueryMessages(value));
    describe(orvanta::GetClock(value));
    describe(orvanta::SubscribeExConversations(value));
    describe(orvanta::SubscribeConversations(value));
    describe(orvanta::RequestConversation(value));
    describe(orvanta::RequestStovraURL(value));
    describe(orvanta::ErrorResponse(value));
    describe(orvanta::RingUpdated(value));
    describe(orvanta::ConversationChangeNotification(value));
    describe(orvanta::AgentStateNotification(value));
    describe(orvanta::GetBrandProfile(value));
    describe(orvanta::PublishEvent(value));
    describe(orvanta::GetUserProfile(value));
    describe(orvanta::GetUserProfile::fromKxCdnDictionary(value));
    describe(orvanta::RoutingTaskNotification(value));
    describe(orvanta::SecureFormReadOTKResponse(value));
    const ExConversationChangeNotification changes(value);
    describe(changes);
    describeChanges(changes);
    (void)orvanta::GeneralResponse::getContentEventBody(value);
    if (const auto details = ConversationDetails::fromJsonDict(value)) (void)details->description();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    // The road a received message takes: bounded decoding into an object, then the typed parse.
    if (const auto message = orvanta::ReceivedMessageDecoder::decode(text)) {
        parseAll(*message);
        if (const auto* body = platform::foundation::json::member(*message, "body")) parseAll(*body);
    } else if (const auto value = platform::foundation::json::parse(text)) {
        // Values that are not objects must be read as empty messages, never trusted to be objects.
        parseAll(*value);
    }
    return 0;
}

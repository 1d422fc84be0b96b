/*
 * Maps each request kind to the type name that the messaging protocol uses for it, in a single
 * switch over the enumeration.
 */
#include "foundation/constants/RequestType.h"

namespace orvanta {

// Spells every name out because the texts can't be derived from the enumerators: their wording,
// letter case and prefixes differ. The views point at string literals and stay valid for the whole
// run.
std::string_view rawValue(RequestType type) {
    switch (type) {
        // The one name without a leading dot.
        case RequestType::configuration: return "configuration";
        case RequestType::getClock: return ".GetClock";
        case RequestType::queryMessages: return ".zem.ms.QueryMessages";
        case RequestType::subscribe: return ".zem.aam.SubscribeExConversations";
        // Differs from the name for PUBLISH_EVENT only by the final 2 there, so the two are easily
        // mixed up.
        case RequestType::PUBLISH_MESSAGING_EVENT: return ".zem.ms.PublishEvent";
        case RequestType::UPDATE_CONVERSATION_FIELD: return ".zem.cm.UpdateConversationField";
        case RequestType::UNSUBSCRIBE_EX_CONVERSATION: return ".zem.aam.UnsubscribeExConversations";
        // Singular "Subscription" for one "ExConversation", unlike the plural in the subscribe and
        // unsubscribe names.
        case RequestType::UPDATE_EXCONVERSATIONS_SUBSCRIPTION: return ".zem.aam.UpdateExConversationSubscription";
        case RequestType::GET_BRAND_PROFILE: return ".zem.brandprofile.GetBrandProfile";
        case RequestType::GET_BRANDS: return ".zem.brandprofile.GetBrands";
        case RequestType::SET_BRAND_PROFILE: return ".zem.brandprofile.SetBrandProfile";
        case RequestType::CONSUMER_REQUEST_CONVERSATION: return ".zem.cm.ConsumerRequestConversation";
        case RequestType::SUBSCRIBE_CONVERSATIONS: return ".zem.cm.SubscribeConversations";
        case RequestType::UNSUBSCRIBE_CONVERSATIONS: return ".zem.cm.UnsubscribeConversations";
        case RequestType::PUBLISH_EVENT: return ".zem.ms.PublishEvent2";
        case RequestType::SUBSCRIBE_ROUTING_TASKS: return ".zem.routing.SubscribeRoutingTasks";
        case RequestType::GET_USER_PROFILE: return ".zem.userprofile.GetUserProfile";
        case RequestType::SET_USER_PROFILE: return ".zem.userprofile.SetUserProfile";
        case RequestType::REQUEST_UPLOAD_URL: return ".zem.ms.GenerateURLForUploadFile";
        case RequestType::REQUEST_DOWNLOAD_URL: return ".zem.ms.GenerateURLForDownloadFile";
        case RequestType::REQUEST_SECURE_FORM_READ_OTK: return ".zem.ms.token.GenerateUploadToken";
        case RequestType::UPDATE_RING_STATE: return ".zem.routing.UpdateRingState";
        case RequestType::AGENT_REQUEST_CONVERSATION: return ".zem.cm.AgentRequestConversation";
        case RequestType::SET_AGENT_STATE: return ".zem.routing.SetAgentState";
        case RequestType::SUBSCRIBE_AGENT_STATE: return ".zem.routing.SubscribeAgentsState";
    }
    // Reached only by a number that is no enumerator. The switch has no default, so compilers that
    // check enumeration switches can warn when a new kind lacks its name.
    return {};
}

}  // namespace orvanta

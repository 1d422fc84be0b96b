#pragma once

#include <string_view>

namespace orvanta {

// The request kinds of the messaging protocol; the raw value is the protocol type name.
enum class RequestType {
    configuration,
    getClock,
    queryMessages,
    subscribe,
    PUBLISH_MESSAGING_EVENT,
    UPDATE_CONVERSATION_FIELD,
    UNSUBSCRIBE_EX_CONVERSATION,
    UPDATE_EXCONVERSATIONS_SUBSCRIPTION,
    GET_BRAND_PROFILE,
    GET_BRANDS,
    SET_BRAND_PROFILE,
    CONSUMER_REQUEST_CONVERSATION,
    SUBSCRIBE_CONVERSATIONS,
    UNSUBSCRIBE_CONVERSATIONS,
    PUBLISH_EVENT,
    SUBSCRIBE_ROUTING_TASKS,
    GET_USER_PROFILE,
    SET_USER_PROFILE,
    REQUEST_UPLOAD_URL,
    REQUEST_DOWNLOAD_URL,
    REQUEST_SECURE_FORM_READ_OTK,
    UPDATE_RING_STATE,
    AGENT_REQUEST_CONVERSATION,
    SET_AGENT_STATE,
    SUBSCRIBE_AGENT_STATE,
};

// No conversion from text exists: nothing turns a type name back into a kind.
std::string_view rawValue(RequestType type);

}  // namespace orvanta

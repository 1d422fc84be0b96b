#pragma once

#include <functional>

namespace orvanta::backend {

class ConfigurationService;
class DeliveryLog;
class DomainService;
class FaultPlan;
class FormGateway;
class HttpRouter;
class LogCollector;
class MessagingService;
class ObjectStore;
class PushRegistry;
class RequestJournal;
class ScriptedAgent;
class ServiceClock;

// The endpoints under /control/ with which tests make the service act (the agent writes, types,
// accepts, closes; the controller writes; off-hours begin; the clock moves; faults are arranged)
// and read what happened (conversations, deliveries on the streams, requests, uploaded logs, push
// registrations).
// JSON bodies; a request that does not fit is refused with a 4xx and a reason.
//
//   GET  /control/health                    {"ok": true, "xmppConnected": ...}
//   GET  /control/agent?brandId=            script, paused flag and waiting steps
//   POST /control/agent/script              {"brandId"?, "replyDelay", "typingDuration", "markRead", "replies",
//                                            "closeAfterReplies", "closeReason", "agentId", "enabled"} (any of them)
//   POST /control/agent/pause               {"paused": true}
//   POST /control/agent/flush               runs every waiting step now; {"ran": n}
//   POST /control/agent/message             {"dialogId", "text", "agentId"?}; {"sequence": n}
//   POST /control/agent/typing              {"dialogId", "composing": true}
//   POST /control/agent/accept              {"dialogId", "status"? ("READ"), "sequences"? (all unread)}
//   POST /control/agent/event               {"dialogId", "event": {...}}: any event object
//   POST /control/agent/photo               {"dialogId", "caption"?, "agentId"?}: a small JPEG put in the
//                                            object store and shared with a preview; {"sequence", "relativePath"}
//   POST /control/agent/form                {"dialogId", "title"?, "agentId"?}: a secure-form invitation;
//                                            {"sequence", "formId", "invitationId", "pagePath"} (the page's
//                                            path with its one-time key)
//   GET  /control/forms                     the forms offered and their submission ids
//   POST /control/controller/message        {"dialogId", "text", "controllerId"? ("controller-1")}: a text of the
//                                            service's controller participant, in its role; {"sequence": n}
//   POST /control/agent/assign              {"dialogId", "agentId"?}
//   POST /control/conversations/open        {"consumerId", "brandId", "dialogId"?}: opened by the service
//   POST /control/conversations/openOnSubscribe {"brandId", "agentId"?, "greeting"?}: the next consumer to
//                                            subscribe to the brand finds a conversation opened elsewhere
//   POST /control/conversations/close       {"dialogId", "reason": "AGENT" | "CONSUMER" | "SYSTEM", "csat"?:
//                                            {"csatRate"?, "csatResolutionConfirmation"?, "status"?}: a survey
//                                            asked with the close, sent in the conversation's details}
//   POST /control/conversations/ttr         {"dialogId", "ttrType", "value", "manualETTR"?}
//   GET  /control/conversations?consumerId=&brandId=   conversations with their events
//   GET  /control/conversations/reports?dialogId=      the consumer's status reports, photos and forms,
//                                            in order: [{"sequence", "eventId", "event"}]
//   POST /control/brands/settings           {"brandId", "ttrType"?, "ttrValue"?, "offHoursUntil"? (ms or null)}
//   GET  /control/subscriptions             current subscriptions
//   GET  /control/deliveries?from=          stream deliveries: queued, sent, acknowledged, failed
//   GET  /control/requests?from=&endpoint=  the requests answered, with status and refusal reason
//   GET  /control/logs, /control/push       uploaded log records, push registrations
//   POST /control/clock                     {"offsetMillis": n}
//   POST /control/configuration             {"brandId", "answer": {"sdkConf": [...], "accountConf": [...]}}
//   POST /control/domains                   {"brandId", "baseURIs": [{"service", "baseURI"}, ...]}
//   POST /control/objectStore/sign          {"method": "PUT" | "GET", "relativePath": "/storage/...",
//                                            "expiresIn"? (s)}: an upload- or download-address answer
//   POST /control/xmpp/send                 {"consumerId", "text"}: any text as one IQ on the stream
//   POST /control/faults, DELETE /control/faults
//                                           {"endpoint", "status", "body"?, "count"?, "cutBody"?}: the next
//                                           answers of an endpoint, or ("cutBody") its own answers with the
//                                           body cut off halfway; endpoints: (discovery, unsubscribe, clock, subscription,
//                                           conversationTranscript, message, register, unregister,
//                                           configuration, domainService, objectStore, logCollector)
class ControlApi {
public:
    struct Parts {
        MessagingService& messaging;
        ScriptedAgent& agent;
        ServiceClock& clock;
        ConfigurationService& configuration;
        DomainService& domains;
        ObjectStore& objects;
        LogCollector& logs;
        PushRegistry& push;
        DeliveryLog& deliveries;
        RequestJournal& journal;
        FaultPlan& faults;
        FormGateway& forms;
        std::function<bool()> xmppConnected;
    };

    static void install(HttpRouter& router, Parts parts);
};

}  // namespace orvanta::backend

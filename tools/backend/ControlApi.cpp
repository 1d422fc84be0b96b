/*
 * Registers the HTTP endpoints under /control, through which a caller steers and inspects the
 * running back end: the scripted agent, conversations, brand settings, the clock, arranged faults
 * and the recorded traffic. A handler reads its input, checks it, calls the service concerned and
 * returns the outcome as JSON with status 200. POST handlers take their input from the JSON body,
 * GET handlers from the query. A refusal is thrown as ApiError, and the checks made here come
 * before the call that changes a service, so a request refused by them changes nothing. The
 * handlers keep no state of their own; they work on references to the services.
 */
#include "tools/backend/ControlApi.h"

#include "tools/backend/AgentPhoto.h"
#include "tools/backend/AgentScript.h"
#include "tools/backend/ApiError.h"
#include "tools/backend/ConfigurationService.h"
#include "tools/backend/DeliveryLog.h"
#include "tools/backend/DomainService.h"
#include "tools/backend/FaultPlan.h"
#include "tools/backend/FormGateway.h"
#include "tools/backend/HttpRouter.h"
#include "tools/backend/InputCheck.h"
#include "tools/backend/JsonFields.h"
#include "tools/backend/LogCollector.h"
#include "tools/backend/MessagingService.h"
#include "tools/backend/ObjectStore.h"
#include "tools/backend/ProtocolMessages.h"
#include "tools/backend/PushRegistry.h"
#include "tools/backend/QueryParameters.h"
#include "tools/backend/RequestJournal.h"
#include "tools/backend/ScriptedAgent.h"
#include "tools/backend/ServiceClock.h"

#include "platform/foundation/Json.h"

#include <nlohmann/json.hpp>

namespace orvanta::backend {

using nlohmann::json;

namespace {

// The service's own participant when a request names none.
constexpr const char* DefaultControllerId = "controller-1";

// Success only: refusals do not pass through here but leave the handlers as exceptions.
ServiceReply ok(const json& body) { return HttpRouter::json(200, platform::foundation::json::stringify(body)); }

// The JSON object of a control request (an empty body counts as {}).
json body(const ServiceRequest& request) {
    // No query parameter is taken before finish(), because the body is the only input of these
    // requests.
    QueryParameters(request.params).finish();
    // This comes before the media type check, so a bare POST without a Content-Type is accepted,
    // for example to flush the agent. A handler with required members then looks for them in {}.
    if (request.body.empty()) return json::object();
    if (request.mediaType() != "application/json") throw ApiError(415, "Content-Type must be application/json");
    return JsonFields::parse(request.body, "the control request");
}

// The dialog id is a required member, unlike the agent id. The empty last argument of the
// JsonFields calls stands for the top level of the request; members of a nested object pass that
// object's name instead, as csat does below.
std::string dialog(const json& object) {
    return InputCheck::identifier(JsonFields::string(object, "dialogId", ""), "dialogId");
}

// The agent that acts: the one named in the request, else the brand's scripted agent.
std::string agentOf(const json& object, MessagingService& messaging, ScriptedAgent& agent, const std::string& dialogId) {
    // A named agent wins without any look at the dialog, so an unknown dialog is not noticed here
    // in that case and goes on to the messaging call that follows.
    if (const auto named = JsonFields::optionalString(object, "agentId", "")) {
        return InputCheck::identifier(*named, "agentId");
    }
    // Scripts are kept per brand, so the dialog has to lead to its brand first. A dialog without a
    // known brand ends in 404 rather than falling back to some general agent.
    const auto brand = messaging.brandOf(dialogId);
    if (!brand) throw ApiError(404, "unknown dialog " + dialogId);
    return agent.script(*brand).agentId;
}

// Start index for the endpoints that list recorded entries. Without the parameter the list starts
// at 0; a caller that polls can pass a later index to skip what it has already read. Call it
// before finish(), since it takes the parameter from the query.
std::uint64_t fromIndex(QueryParameters& query, const ServiceRequest& request) {
    if (request.params.find("from") == request.params.end()) return 0;
    const auto from = query.integer("from");
    // Must come before the cast: -1 would turn into 18446744073709551615 as an unsigned 64-bit
    // number.
    if (from < 0) throw ApiError(400, "query parameter from is negative");
    return static_cast<std::uint64_t>(from);
}

}  // namespace

// The handlers outlive this call and capture references to the services in parts, so those
// services must stay alive for as long as the router can run a handler. The xmppConnected callable
// is the exception: its handler keeps a copy.
void ControlApi::install(HttpRouter& router, Parts parts) {
    auto& messaging = parts.messaging;
    auto& agent = parts.agent;

    router.add("GET", "/control/health", "control/health", [xmpp = parts.xmppConnected](const ServiceRequest& request) {
        QueryParameters(request.params).finish();
        // The callable may be empty, and calling an empty one would throw, so a back end set up
        // without it reports false. The answer is 200 with ok true even when XMPP is down; a
        // caller that needs the link must look at xmppConnected.
        return ok(json{{"ok", true}, {"xmppConnected", xmpp ? xmpp() : false}});
    });

    router.add("GET", "/control/agent", "control/agent", [&agent](const ServiceRequest& request) {
        QueryParameters query(request.params);
        // Stays empty when the query names no brand. The script endpoint below reads the script
        // under the same empty id when its request names none.
        std::string brandId;
        if (request.params.count("brandId")) brandId = query.identifier("brandId");
        query.finish();
        return ok(json{{"paused", agent.paused()}, {"script", agent.script(brandId).toJson()}, {"pending", agent.pendingJson()}});
    });

    router.add("POST", "/control/agent/script", "control/agent/script", [&agent](const ServiceRequest& request) {
        auto changes = body(request);
        // Kept optional until setScript, which can thus tell a request without a brand from one
        // that names a brand. Only the lookup of the current script turns a missing brand into the
        // empty id.
        std::optional<std::string> brandId;
        if (const auto brand = JsonFields::optionalString(changes, "brandId", "")) {
            brandId = InputCheck::identifier(*brand, "brandId");
        }
        // brandId selects the script and is not part of it, so it is removed before the merge.
        // Everything else in the body is handed to merged(), which is why this handler has no
        // onlyMembers check of its own.
        changes.erase("brandId");
        // The changes are applied to the script now in force, and the merged script is what gets
        // stored and returned. If merged() throws, setScript is not reached and the old script
        // stays.
        const auto script = agent.script(brandId.value_or("")).merged(changes);
        agent.setScript(brandId, script);
        return ok(json{{"script", script.toJson()}});
    });

    router.add("POST", "/control/agent/pause", "control/agent/pause", [&agent](const ServiceRequest& request) {
        const auto object = body(request);
        JsonFields::onlyMembers(object, {"paused"}, "");
        agent.setPaused(JsonFields::boolean(object, "paused", ""));
        // The flag is read back from the agent and is not an echo of the request.
        return ok(json{{"paused", agent.paused()}});
    });

    router.add("POST", "/control/agent/flush", "control/agent/flush", [&agent](const ServiceRequest& request) {
        // The body may be absent or {}, but a member of any name is refused, since a flush has
        // nothing to choose.
        JsonFields::onlyMembers(body(request), {}, "");
        return ok(json{{"ran", agent.flush()}});
    });

    router.add("POST", "/control/agent/message", "control/agent/message",
               [&messaging, &agent](const ServiceRequest& request) {
                   const auto object = body(request);
                   JsonFields::onlyMembers(object, {"dialogId", "text", "agentId"}, "");
                   const auto dialogId = dialog(object);
                   const auto text = JsonFields::string(object, "text", "");
                   // Checked before the agent is assigned, so a refused text does not leave the
                   // dialog with a new agent and no message.
                   if (!InputCheck::isUtf8(text)) throw ApiError(400, "text is not valid UTF-8");
                   const auto agentId = agentOf(object, messaging, agent, dialogId);
                   // Assignment comes first, so that the agent already belongs to the dialog when
                   // its message is published. The photo and form handlers keep the same order;
                   // typing, accept and event do not assign anyone here.
                   messaging.assignAgent(dialogId, agentId);
                   return ok(json{{"sequence", messaging.agentMessage(dialogId, agentId, text)}});
               });

    router.add("POST", "/control/controller/message", "control/controller/message",
               [&messaging](const ServiceRequest& request) {
                   const auto object = body(request);
                   JsonFields::onlyMembers(object, {"dialogId", "text", "controllerId"}, "");
                   const auto text = JsonFields::string(object, "text", "");
                   if (!InputCheck::isUtf8(text)) throw ApiError(400, "text is not valid UTF-8");
                   // The default goes through the same identifier check as a given id. No agent is
                   // looked up or assigned, because the controller speaks for the service itself.
                   const auto controllerId = InputCheck::identifier(
                       JsonFields::optionalString(object, "controllerId", "").value_or(DefaultControllerId), "controllerId");
                   return ok(json{{"sequence", messaging.controllerMessage(dialog(object), controllerId, text)}});
               });

    router.add("POST", "/control/agent/typing", "control/agent/typing",
               [&messaging, &agent](const ServiceRequest& request) {
                   const auto object = body(request);
                   JsonFields::onlyMembers(object, {"dialogId", "composing", "agentId"}, "");
                   const auto dialogId = dialog(object);
                   const bool composing = JsonFields::boolean(object, "composing", "");
                   messaging.agentTyping(dialogId, agentOf(object, messaging, agent, dialogId), composing);
                   return ok(json{{"composing", composing}});
               });

    router.add("POST", "/control/agent/accept", "control/agent/accept",
               [&messaging, &agent](const ServiceRequest& request) {
                   const auto object = body(request);
                   JsonFields::onlyMembers(object, {"dialogId", "status", "sequences", "agentId"}, "");
                   const auto dialogId = dialog(object);
                   // An accept without a status counts as READ. The comparison below is exact, so
                   // "read" in lower case is refused.
                   const auto status = JsonFields::optionalString(object, "status", "").value_or("READ");
                   if (status != "ACCEPT" && status != "READ" && status != "ACTION" && status != "NACK") {
                       throw ApiError(400, "status must be ACCEPT, READ, ACTION or NACK");
                   }
                   std::vector<std::int64_t> sequences;
                   // Without the member the list stays empty and agentAccept gets it that way; an
                   // empty array in the request has the same effect.
                   if (object.contains("sequences")) {
                       for (const auto& item : JsonFields::array(object, "sequences", "")) {
                           // One bad element refuses the whole request: with [4, "5"] the 4 is
                           // already collected, but the throw comes before agentAccept, so nothing
                           // is accepted.
                           const auto sequence = platform::foundation::json::exactInteger(item);
                           if (!sequence) throw ApiError(400, "sequences holds a value that is not an integer");
                           sequences.push_back(*sequence);
                       }
                   }
                   const auto sequence =
                       messaging.agentAccept(dialogId, agentOf(object, messaging, agent, dialogId), status, sequences);
                   return ok(json{{"sequence", sequence}});
               });

    router.add("POST", "/control/agent/event", "control/agent/event",
               [&messaging, &agent](const ServiceRequest& request) {
                   const auto object = body(request);
                   JsonFields::onlyMembers(object, {"dialogId", "event", "agentId"}, "");
                   const auto dialogId = dialog(object);
                   // Only that the event is an object is checked here; its contents go to
                   // agentEvent as the caller wrote them. This makes it the general way in, while
                   // photo and form build their events themselves.
                   const auto& event = JsonFields::object(object, "event", "");
                   return ok(json{{"sequence", messaging.agentEvent(dialogId, agentOf(object, messaging, agent, dialogId),
                                                                    event)}});
               });

    router.add("POST", "/control/agent/photo", "control/agent/photo",
               [&messaging, &agent, &objects = parts.objects](const ServiceRequest& request) {
                   const auto object = body(request);
                   JsonFields::onlyMembers(object, {"dialogId", "caption", "agentId"}, "");
                   const auto dialogId = dialog(object);
                   const auto caption = JsonFields::optionalString(object, "caption", "").value_or("");
                   if (!InputCheck::isUtf8(caption)) throw ApiError(400, "caption is not valid UTF-8");
                   const auto agentId = agentOf(object, messaging, agent, dialogId);
                   messaging.assignAgent(dialogId, agentId);
                   // The event must carry message.relativePath. It is const, and operator[] on a
                   // const JSON value does not create a missing key but requires it to exist, so a
                   // change to the event's shape in share() must be followed in the answer below.
                   const auto event = AgentPhoto::share(objects, caption);
                   return ok(json{{"sequence", messaging.agentEvent(dialogId, agentId, event)},
                                  {"relativePath", event["message"]["relativePath"]}});
               });

    router.add("POST", "/control/agent/form", "control/agent/form",
               [&messaging, &agent, &forms = parts.forms](const ServiceRequest& request) {
                   const auto object = body(request);
                   JsonFields::onlyMembers(object, {"dialogId", "title", "agentId"}, "");
                   const auto dialogId = dialog(object);
                   const auto title = JsonFields::optionalString(object, "title", "").value_or("");
                   if (!InputCheck::isUtf8(title)) throw ApiError(400, "title is not valid UTF-8");
                   const auto agentId = agentOf(object, messaging, agent, dialogId);
                   messaging.assignAgent(dialogId, agentId);
                   // The event and the answer are both made from this one invitation. The ids and
                   // page path the caller receives are therefore those of the form the consumer
                   // was sent, and a second call to invite() would break that match.
                   const auto invitation = forms.invite(dialogId, title);
                   return ok(json{{"sequence", messaging.agentEvent(dialogId, agentId, FormGateway::invitationEvent(invitation))},
                                  {"formId", invitation.formId},
                                  {"invitationId", invitation.invitationId},
                                  {"pagePath", FormGateway::pagePath(invitation)}});
               });

    router.add("GET", "/control/forms", "control/forms", [&forms = parts.forms](const ServiceRequest&) {
        return ok(forms.formsJson());
    });

    router.add("POST", "/control/agent/assign", "control/agent/assign",
               [&messaging, &agent](const ServiceRequest& request) {
                   const auto object = body(request);
                   JsonFields::onlyMembers(object, {"dialogId", "agentId"}, "");
                   const auto dialogId = dialog(object);
                   // Nothing is sent as the agent here; "changed" passes on what assignAgent
                   // returned.
                   return ok(json{{"changed",
                                   messaging.assignAgent(dialogId, agentOf(object, messaging, agent, dialogId))}});
               });

    router.add("POST", "/control/conversations/open", "control/conversations/open",
               [&messaging](const ServiceRequest& request) {
                   const auto object = body(request);
                   JsonFields::onlyMembers(object, {"consumerId", "brandId", "dialogId"}, "");
                   // dialogId is handed over as an optional, so the caller may leave the choice
                   // open. The answer carries the id that openConversation returned, which is how
                   // such a caller learns it.
                   const auto dialogId = messaging.openConversation(JsonFields::string(object, "consumerId", ""),
                                                                    JsonFields::string(object, "brandId", ""),
                                                                    JsonFields::optionalString(object, "dialogId", ""));
                   return ok(json{{"dialogId", dialogId}});
               });

    router.add("POST", "/control/conversations/openOnSubscribe", "control/conversations/openOnSubscribe",
               [&messaging, &agent](const ServiceRequest& request) {
                   const auto object = body(request);
                   JsonFields::onlyMembers(object, {"brandId", "agentId", "greeting"}, "");
                   const auto brandId = InputCheck::identifier(JsonFields::string(object, "brandId", ""), "brandId");
                   // Left optional so that no greeting stays distinct from an empty one.
                   const auto greeting = JsonFields::optionalString(object, "greeting", "");
                   if (greeting && !InputCheck::isUtf8(*greeting)) throw ApiError(400, "greeting is not valid UTF-8");
                   // agentOf() cannot serve here, as it finds the brand through a dialog and none
                   // exists yet. The brand comes from the request instead, with the same rule: a
                   // named agent replaces the scripted one.
                   std::string agentId = agent.script(brandId).agentId;
                   if (const auto named = JsonFields::optionalString(object, "agentId", "")) {
                       agentId = InputCheck::identifier(*named, "agentId");
                   }
                   // This only arranges the opening, hence "waiting" in the answer and no dialog
                   // id.
                   messaging.openOnNextSubscription(brandId, agentId, greeting);
                   return ok(json{{"waiting", true}});
               });

    router.add("POST", "/control/conversations/close", "control/conversations/close",
               [&messaging](const ServiceRequest& request) {
                   const auto object = body(request);
                   JsonFields::onlyMembers(object, {"dialogId", "reason", "csat"}, "");
                   // Absent and empty differ: without csat in the request this stays nullopt,
                   // while "csat": {} becomes the text {}.
                   std::optional<std::string> csat;
                   if (object.contains("csat")) {
                       const auto& asked = JsonFields::object(object, "csat", "");
                       JsonFields::onlyMembers(asked, {"csatRate", "csatResolutionConfirmation", "status"}, "csat");
                       // Built anew from the members that were read with their types checked, so a
                       // member not given is left out rather than filled with a default. For
                       // example {"csatRate": 4} is passed on as the text {"csatRate":4}.
                       json checked = json::object();
                       if (const auto rate = JsonFields::optionalInteger(asked, "csatRate", "csat")) checked["csatRate"] = *rate;
                       if (const auto confirmed = JsonFields::optionalBoolean(asked, "csatResolutionConfirmation", "csat"))
                           checked["csatResolutionConfirmation"] = *confirmed;
                       if (const auto status = JsonFields::optionalString(asked, "status", "csat")) {
                           // Needed before dump() below, which throws an exception of the JSON
                           // library on invalid UTF-8; checked here, the caller gets a 400 with a
                           // reason.
                           if (!InputCheck::isUtf8(*status)) throw ApiError(400, "csat.status is not valid UTF-8");
                           checked["status"] = *status;
                       }
                       csat = checked.dump();
                   }
                   messaging.close(dialog(object), JsonFields::string(object, "reason", ""), std::move(csat));
                   return ok(json{{"closed", true}});
               });

    router.add("POST", "/control/conversations/ttr", "control/conversations/ttr",
               [&messaging](const ServiceRequest& request) {
                   const auto object = body(request);
                   JsonFields::onlyMembers(object, {"dialogId", "ttrType", "value", "manualETTR"}, "");
                   messaging.setTimeToRespond(dialog(object), JsonFields::string(object, "ttrType", ""),
                                              JsonFields::integer(object, "value", ""),
                                              JsonFields::optionalInteger(object, "manualETTR", ""));
                   return ok(json{{"updated", true}});
               });

    router.add("GET", "/control/conversations", "control/conversations", [&messaging](const ServiceRequest& request) {
        QueryParameters query(request.params);
        // Each filter is independent and stays nullopt when the query does not name it, so either,
        // both or neither can be given.
        std::optional<std::string> consumerId;
        std::optional<std::string> brandId;
        if (request.params.count("consumerId")) consumerId = query.identifier("consumerId");
        if (request.params.count("brandId")) brandId = query.identifier("brandId");
        query.finish();
        return ok(messaging.conversationsJson(consumerId, brandId));
    });

    router.add("GET", "/control/conversations/reports", "control/conversations/reports",
               [&messaging](const ServiceRequest& request) {
                   QueryParameters query(request.params);
                   // Read without first asking whether it is there, unlike the filters above,
                   // because a report belongs to one dialog.
                   const auto dialogId = query.identifier("dialogId");
                   query.finish();
                   return ok(messaging.consumerReportsJson(dialogId));
               });

    router.add("POST", "/control/brands/settings", "control/brands/settings",
               [&messaging](const ServiceRequest& request) {
                   const auto object = body(request);
                   JsonFields::onlyMembers(object, {"brandId", "ttrType", "ttrValue", "offHoursUntil"}, "");
                   const auto brandId = InputCheck::identifier(JsonFields::string(object, "brandId", ""), "brandId");
                   // Starts from the brand's present settings, so members left out of the request
                   // keep their values.
                   auto settings = messaging.brandSettings(brandId);
                   if (auto type = JsonFields::optionalString(object, "ttrType", "")) settings.ttrType = *type;
                   if (auto value = JsonFields::optionalInteger(object, "ttrValue", "")) settings.ttrValue = *value;
                   // Presence is tested separately because this setting is itself optional. If the
                   // member is absent the old time stays; if it is present, whatever
                   // optionalInteger yields replaces it, and an empty result clears the time.
                   if (object.contains("offHoursUntil")) {
                       settings.offHoursUntil = JsonFields::optionalInteger(object, "offHoursUntil", "");
                   }
                   // Checks the combined settings, not just the members sent. With URGENT and 600
                   // in force, a request of {"ttrValue": -1} is refused below, and the stored pair
                   // stays as it was because setBrandSettings comes last.
                   if (settings.ttrType != "NORMAL" && settings.ttrType != "CUSTOM" &&
                       settings.ttrType != "PRIORITIZED" && settings.ttrType != "URGENT") {
                       throw ApiError(400, "ttrType must be NORMAL, CUSTOM, PRIORITIZED or URGENT");
                   }
                   if (settings.ttrValue < 0) throw ApiError(400, "ttrValue must not be negative");
                   messaging.setBrandSettings(brandId, settings);
                   // Returns the full settings after the change; offHoursUntil is null when no
                   // time is set.
                   return ok(json{{"brandId", brandId},
                                  {"ttrType", settings.ttrType},
                                  {"ttrValue", settings.ttrValue},
                                  {"offHoursUntil", settings.offHoursUntil ? json(*settings.offHoursUntil) : json()}});
               });

    router.add("GET", "/control/subscriptions", "control/subscriptions", [&messaging](const ServiceRequest& request) {
        QueryParameters(request.params).finish();
        return ok(messaging.subscriptionsJson());
    });

    router.add("GET", "/control/deliveries", "control/deliveries",
               [&deliveries = parts.deliveries](const ServiceRequest& request) {
                   QueryParameters query(request.params);
                   const auto from = fromIndex(query, request);
                   query.finish();
                   return ok(deliveries.toJson(from));
               });

    router.add("GET", "/control/requests", "control/requests", [&journal = parts.journal](const ServiceRequest& request) {
        QueryParameters query(request.params);
        const auto from = fromIndex(query, request);
        // An endpoint that is not given reaches the journal as an empty string, not as a missing
        // value.
        std::string endpoint;
        if (request.params.count("endpoint")) endpoint = query.identifier("endpoint");
        query.finish();
        return ok(journal.toJson(from, endpoint));
    });

    router.add("GET", "/control/logs", "control/logs", [&logs = parts.logs](const ServiceRequest& request) {
        QueryParameters(request.params).finish();
        return ok(logs.recordsJson());
    });

    router.add("GET", "/control/push", "control/push", [&push = parts.push](const ServiceRequest& request) {
        QueryParameters(request.params).finish();
        return ok(push.registrationsJson());
    });

    router.add("POST", "/control/clock", "control/clock", [&clock = parts.clock](const ServiceRequest& request) {
        const auto object = body(request);
        JsonFields::onlyMembers(object, {"offsetMillis"}, "");
        // Set before the answer is built, so both values returned are read from the changed clock.
        // The object store's sign endpoint takes its expiry from this clock too, so the two can be
        // used together.
        clock.setOffsetMillis(JsonFields::integer(object, "offsetMillis", ""));
        return ok(json{{"offsetMillis", clock.offsetMillis()}, {"now", clock.nowMillis()}});
    });

    router.add("POST", "/control/configuration", "control/configuration",
               [&configuration = parts.configuration](const ServiceRequest& request) {
                   const auto object = body(request);
                   JsonFields::onlyMembers(object, {"brandId", "answer"}, "");
                   // setAnswer itself requires the sdkConf and accountConf arrays and replaces the
                   // brand's whole answer, so a caller who wants to change one entry has to send
                   // all of them.
                   configuration.setAnswer(InputCheck::identifier(JsonFields::string(object, "brandId", ""), "brandId"),
                                           JsonFields::object(object, "answer", ""));
                   return ok(json{{"updated", true}});
               });

    router.add("POST", "/control/domains", "control/domains", [&domains = parts.domains](const ServiceRequest& request) {
        const auto object = body(request);
        JsonFields::onlyMembers(object, {"brandId", "baseURIs"}, "");
        // Only the array itself is checked here; its entries are left to the domain service.
        domains.setBaseUris(InputCheck::identifier(JsonFields::string(object, "brandId", ""), "brandId"),
                            JsonFields::array(object, "baseURIs", ""));
        return ok(json{{"updated", true}});
    });

    router.add("POST", "/control/objectStore/sign", "control/objectStore/sign",
               [&objects = parts.objects, &clock = parts.clock](const ServiceRequest& request) {
                   const auto object = body(request);
                   JsonFields::onlyMembers(object, {"method", "relativePath", "expiresIn"}, "");
                   const auto method = JsonFields::string(object, "method", "");
                   const auto expiresIn = JsonFields::optionalInteger(object, "expiresIn", "").value_or(300);
                   const auto signedUrl =
                       objects.sign(method, JsonFields::string(object, "relativePath", ""), clock.nowSeconds() + expiresIn);
                   // The shape of the upload- and download-address answers.
                   return ok(ProtocolMessages::response(
                       method == "PUT" ? ProtocolMessages::GenerateUploadUrl : ProtocolMessages::GenerateDownloadUrl, "",
                       json{{"relativePath", signedUrl.relativePath},
                            {"queryParams",
                             {{"temp_url_sig", signedUrl.signature}, {"temp_url_expires", signedUrl.expires}}}}));
               });

    router.add("POST", "/control/xmpp/send", "control/xmpp/send", [&messaging](const ServiceRequest& request) {
        const auto object = body(request);
        JsonFields::onlyMembers(object, {"consumerId", "text"}, "");
        const auto consumerId = InputCheck::identifier(JsonFields::string(object, "consumerId", ""), "consumerId");
        const auto text = JsonFields::string(object, "text", "");
        if (!InputCheck::isUtf8(text)) throw ApiError(400, "text is not valid UTF-8");
        // XML 1.0 has no way to carry these control characters, not even escaped, so they are
        // refused before the text is queued. The loop variable must be unsigned: the bytes of é
        // are 0xC3 and 0xA9, which would be negative in a signed char and so count as below 0x20.
        for (unsigned char c : text) {
            if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') throw ApiError(400, "text holds a character XML cannot carry");
        }
        messaging.sendRaw(consumerId, text);
        return ok(json{{"sent", true}});
    });

    router.add("POST", "/control/echoes", "control/echoes", [&messaging](const ServiceRequest& request) {
        const auto object = body(request);
        JsonFields::onlyMembers(object, {"held"}, "");
        // The contains() test must come first, because object is const and operator[] may not be
        // used on a const object for a key it lacks.
        if (!object.contains("held") || !object["held"].is_boolean()) throw ApiError(400, "held is not a flag");
        messaging.holdConsumerEchoes(object["held"].get<bool>());
        return ok(json{{"held", object["held"].get<bool>()}});
    });

    router.add("POST", "/control/faults", "control/faults", [&faults = parts.faults](const ServiceRequest& request) {
        const auto object = body(request);
        JsonFields::onlyMembers(object, {"endpoint", "status", "body", "count", "cutBody", "stallAnswer"}, "");
        FaultPlan::Fault fault;
        const auto endpoint = InputCheck::identifier(JsonFields::string(object, "endpoint", ""), "endpoint");
        const auto status = JsonFields::integer(object, "status", "");
        // Tested while still the wide integer: 4294967496 would narrow to 200 in the cast below
        // and pass as a valid status.
        if (status < 100 || status > 599) throw ApiError(400, "status is not an HTTP status");
        fault.status = static_cast<int>(status);
        if (object.contains("body")) {
            const auto& given = object["body"];
            // A string is used as it is, without JSON quotes, so a body that is not JSON can be
            // arranged: "{oops" is sent as {oops. Any other value is sent as its JSON text.
            fault.body = given.is_string() ? given.get<std::string>() : platform::foundation::json::stringify(given);
        }
        if (object.contains("cutBody")) {
            if (!object["cutBody"].is_boolean()) throw ApiError(400, "cutBody is not a flag");
            fault.cutBody = object["cutBody"].get<bool>();
        }
        if (object.contains("stallAnswer")) {
            if (!object["stallAnswer"].is_boolean()) throw ApiError(400, "stallAnswer is not a flag");
            fault.stallAnswer = object["stallAnswer"].get<bool>();
        }
        // One fault when no count is given. The upper limit also keeps the cast to int below
        // exact.
        const auto count = JsonFields::optionalInteger(object, "count", "").value_or(1);
        if (count < 1 || count > 1000) throw ApiError(400, "count is out of range");
        // Reached only after all members have passed, so a refused request arranges no part of a
        // fault.
        faults.add(endpoint, fault, static_cast<int>(count));
        return ok(json{{"arranged", count}});
    });

    router.add("DELETE", "/control/faults", "control/faults", [&faults = parts.faults](const ServiceRequest& request) {
        QueryParameters(request.params).finish();
        // Clears the plan as a whole; there is no choice by endpoint, and a request body is not
        // read.
        faults.clear();
        return ok(json{{"cleared", true}});
    });
}

}  // namespace orvanta::backend

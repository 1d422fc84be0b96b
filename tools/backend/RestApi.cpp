/*
 * Binds URL paths to the backend's services by registering a lambda per endpoint with the router.
 * The usual course of a handler is to wrap the query in QueryParameters, take the expected
 * parameters, call finish to refuse the rest, check the body if there is one, then call a service
 * and wrap its JSON with ok. Refusals leave as ApiError with the HTTP status. The lambdas hold
 * references to the services, which must therefore outlive the router's use of them.
 */
#include "tools/backend/RestApi.h"

#include "tools/backend/ApiError.h"
#include "tools/backend/ConfigurationService.h"
#include "tools/backend/DomainService.h"
#include "tools/backend/FormGateway.h"
#include "tools/backend/HttpRouter.h"
#include "tools/backend/InputCheck.h"
#include "tools/backend/JsonFields.h"
#include "tools/backend/LogCollector.h"
#include "tools/backend/MessagingService.h"
#include "tools/backend/ObjectStore.h"
#include "tools/backend/PublishRequest.h"
#include "tools/backend/PushRegistry.h"
#include "tools/backend/QueryParameters.h"

#include "platform/foundation/Json.h"
#include "platform/foundation/PercentEncoding.h"

#include <nlohmann/json.hpp>

namespace orvanta::backend {

using nlohmann::json;

namespace {

// The status stays 200 unless the handler gives another, as the object store does with 201 for a
// new object.
ServiceReply ok(const json& body, int status = 200) {
    return HttpRouter::json(status, platform::foundation::json::stringify(body));
}

void requireJsonBody(const ServiceRequest& request) {
    if (request.mediaType() != "application/json") throw ApiError(415, "Content-Type must be application/json");
}

// The library's application and provider ids: decimal integers in every request that has them.
void consumerProperties(QueryParameters& query) {
    // The values are checked and then dropped; taking them is what lets finish accept them.
    query.integer("applicationId");
    query.integer("providerId");
}

}  // namespace

void RestApi::install(HttpRouter& router, Parts parts, Discovery discovery) {
    const std::string base = BasePath;
    // parts goes away when install returns, but its members are references: the captures bind to
    // the services themselves, not to parts.
    auto& messaging = parts.messaging;

    // discovery is copied into the handler, so later changes to the caller's object have no effect
    // here, and whatever issueAccount refers to must live as long as the route.
    router.add("GET", base + "discovery", "discovery", [discovery](const ServiceRequest& request) {
        // Nothing is taken before finish, so a query with any parameter at all is refused.
        QueryParameters(request.params).finish();
        if (!discovery.available) throw ApiError(503, "this service runs without an XMPP server");
        // The fixed user and password serve as the account unless issueAccount is set. Its pair
        // then replaces both, and an empty result gives 503 with no return to the fixed pair.
        std::pair<std::string, std::string> account{discovery.user, discovery.password};
        if (discovery.issueAccount) {
            auto issued = discovery.issueAccount();
            if (!issued) throw ApiError(503, "no XMPP account could be made");
            account = std::move(*issued);
        }
        if (discovery.protocolMembersOnly) {
            return ok(json{{"jabber_service", discovery.service},
                           {"jabber_psw", account.second},
                           {"jabber_user", account.first}});
        }
        return ok(json{{"jabber_user", account.first},
                       {"jabber_psw", account.second},
                       {"jabber_service", discovery.service},
                       {"jabber_component", discovery.component},
                       {"jabber_host", discovery.host},
                       {"jabber_port", discovery.port}});
    });

    router.add("GET", base + "configuration", "configuration", [&configuration = parts.configuration](
                                                                       const ServiceRequest& request) {
        QueryParameters query(request.params);
        query.fixed("platform", "ios");
        const auto brandId = query.identifier("brandId");
        query.finish();
        return ok(configuration.answer(brandId));
    });

    router.add("GET", base + "clock", "clock", [&messaging](const ServiceRequest& request) {
        QueryParameters query(request.params);
        query.fixed("reqId", "1");
        query.finish();
        return ok(messaging.clockAnswer());
    });

    router.add("GET", base + "unsubscribe", "unsubscribe", [&messaging](const ServiceRequest& request) {
        QueryParameters query(request.params);
        query.fixed("reqId", "1");
        const auto consumerId = query.identifier("consumerId");
        // The library unsubscribes from every brand at once with an empty brand id.
        const auto brandId = query.text("brandId");
        // Present but empty passes; a request without brandId was already refused by text. Only a
        // non-empty value has to be a valid identifier.
        if (!brandId.empty()) InputCheck::identifier(brandId, "query parameter brandId");
        consumerProperties(query);
        // Placed before the service call, so a request with a stray parameter is refused without
        // unsubscribing anyone.
        query.finish();
        return ok(messaging.unsubscribe(consumerId, brandId));
    });

    router.add("GET", base + "subscription", "subscription", [&messaging](const ServiceRequest& request) {
        QueryParameters query(request.params);
        query.fixed("reqId", "2");
        const auto consumerId = query.identifier("consumerId");
        const auto brandId = query.identifier("brandId");
        const auto lastTimeUpdated = query.number("lastTimeUpdated");
        // The range starts at 0, which is itself accepted.
        if (lastTimeUpdated < 0) throw ApiError(400, "query parameter lastTimeUpdated is negative");
        consumerProperties(query);
        query.finish();
        return ok(messaging.subscribe(consumerId, brandId, lastTimeUpdated));
    });

    router.add("GET", base + "conversationTranscript", "conversationTranscript",
               [&messaging](const ServiceRequest& request) {
                   QueryParameters query(request.params);
                   // The brand arrives as referenceId in this request, not as brandId like in the
                   // subscription request.
                   const auto brandId = query.identifier("referenceId");
                   const auto dialogId = query.identifier("dialogId");
                   const auto newerThan = query.integer("newerThanSequence");
                   query.fixed("reqId", "3");
                   consumerProperties(query);
                   query.finish();
                   return ok(messaging.transcript(brandId, dialogId, newerThan));
               });

    router.add("POST", base + "message", "message", [&messaging, &forms = parts.forms](const ServiceRequest& request) {
        QueryParameters query(request.params);
        // The query carries just the two ids; the message itself is in the body.
        consumerProperties(query);
        query.finish();
        requireJsonBody(request);
        const auto envelope = JsonFields::parse(request.body, "the message");
        const auto publish = PublishRequest::parse(envelope);
        // A submission names a form the agent offered in that dialog; once it is stored the
        // form's page is closed.
        const bool isSubmission = publish.contentType == "forms/secure-submission";
        // The order around publish matters. If checkSubmission throws, nothing is published; if
        // publish throws, submitted is not reached and the form is not marked as used.
        if (isSubmission) forms.checkSubmission(publish.dialogId, publish.invitationId);
        auto answer = messaging.publish(publish);
        if (isSubmission) forms.submitted(publish.invitationId, publish.submissionId);
        return ok(answer);
    });

    router.addPrefix("GET", FormGateway::PathPrefix, "formPage", [&forms = parts.forms](const ServiceRequest& request) {
        QueryParameters query(request.params);
        // A missing otk becomes an empty string, which leaves the answer to forms.page; calling
        // text without the count test would give 400 first.
        const auto otk = request.params.count("otk") ? query.text("otk") : std::string();
        query.finish();
        return forms.page(request.path, otk);
    });

    router.add("POST", base + "register", "register", [&push = parts.push](const ServiceRequest& request) {
        QueryParameters(request.params).finish();
        requireJsonBody(request);
        // The members of the body are checked inside registerToken, and the userId it returns goes
        // back to the client as consumerId.
        const auto consumerId = push.registerToken(request.body);
        return ok(json{{"Success", true}, {"consumerId", consumerId}});
    });

    router.add("POST", base + "unregister", "unregister", [&push = parts.push](const ServiceRequest& request) {
        QueryParameters query(request.params);
        query.fixed("reqId", "4");
        query.fixed("platform", "apns");
        const auto consumerId = query.identifier("applicationConsumerId");
        query.finish();
        // The content type is demanded although the body must be empty, so a client has to send
        // the header with nothing after it.
        requireJsonBody(request);
        if (!request.body.empty()) throw ApiError(400, "unregister takes no body");
        // Success is true even when the consumer had no registration; "registered" tells whether
        // an entry was removed.
        return ok(json{{"Success", true}, {"registered", push.unregister(consumerId)}});
    });

    router.addPrefix("GET", DomainService::PathPrefix, "domainService",
                     [&domains = parts.domains](const ServiceRequest& request) {
                         const std::string prefix = DomainService::PathPrefix;
                         const std::string suffix = DomainService::PathSuffix;
                         // Split on the path as sent: a brand id may hold an encoded "/".
                         const auto& path = request.rawPath.empty() ? request.path : request.rawPath;
                         // The size test comes first because the offset in compare would wrap
                         // around on a path shorter than the suffix. Its <= also refuses an empty
                         // id: with a prefix of 10 characters and a suffix of 5, a path of 15 gets
                         // 404 and one of 16 leaves an id of one character.
                         if (path.size() <= prefix.size() + suffix.size() || path.rfind(prefix, 0) != 0 ||
                             path.compare(path.size() - suffix.size(), suffix.size(), suffix) != 0) {
                             throw ApiError(404, "no such endpoint: " + request.path);
                         }
                         const auto segment = path.substr(prefix.size(), path.size() - prefix.size() - suffix.size());
                         if (segment.find('/') != std::string::npos) {
                             throw ApiError(404, "no such endpoint: " + request.path);
                         }
                         // Decoding follows the split, so a%2Fb counts as one segment and becomes
                         // a/b. It is the decoded text that has to pass the identifier check and
                         // that the domain service gets.
                         const auto brandId = platform::foundation::PercentEncoding::decode(segment);
                         if (!brandId) throw ApiError(400, "the account id is not a valid percent-encoded text");
                         InputCheck::identifier(*brandId, "the account id");
                         QueryParameters query(request.params);
                         query.fixed("version", "1.0");
                         query.finish();
                         return ok(domains.answer(*brandId));
                     });

    router.add("POST", LogCollectorPath, "logCollector", [&logs = parts.logs](const ServiceRequest& request) {
        QueryParameters(request.params).finish();
        requireJsonBody(request);
        // The body is handed over unparsed; what receive returns is reported as "received".
        return ok(json{{"Success", true}, {"received", logs.receive(request.body)}});
    });

    // Shared by the PUT and GET routes, which each copy it because this local is gone once install
    // returns. The method is passed on so that the store can judge the signature for that method.
    // It returns nothing: a request passes when no exception is thrown.
    auto authorize = [](const ObjectStore& objects, const ServiceRequest& request, const std::string& method) {
        // An invalid path gives 404 before the query is looked at, whatever its signature.
        if (!ObjectStore::isValidPath(request.path)) throw ApiError(404, "no such object path");
        QueryParameters query(request.params);
        // A missing signature is refused like a wrong one.
        const auto signature = request.params.count("temp_url_sig") ? query.text("temp_url_sig") : std::string();
        // A missing expiry is likewise passed on as empty text, so the store decides on it.
        const auto expires = request.params.count("temp_url_expires") ? query.text("temp_url_expires") : std::string();
        query.finish();
        objects.authorize(method, request.path, signature, expires);
    };
    router.addPrefix("PUT", ObjectStore::PathPrefix, "objectStore",
                     [&objects = parts.objects, authorize](const ServiceRequest& request) {
                         authorize(objects, request, "PUT");
                         // 201 tells the client the object is new, 200 that it replaced one at the
                         // same path.
                         const bool replaced = objects.put(request.path, request.body, request.header("Content-Type"));
                         return ok(json{{"Success", true}, {"bytes", request.body.size()}}, replaced ? 200 : 201);
                     });
    router.addPrefix("GET", ObjectStore::PathPrefix, "objectStore",
                     [&objects = parts.objects, authorize](const ServiceRequest& request) {
                         authorize(objects, request, "GET");
                         // The lookup follows the authorization, so a refused request does not
                         // learn whether the object exists.
                         auto object = objects.get(request.path);
                         if (!object) throw ApiError(404, "no object at " + request.path);
                         const std::string type =
                             object->contentType.empty() ? "application/octet-stream" : object->contentType;
                         // Built directly instead of with ok, because the stored bytes go out as
                         // they are, under their own content type.
                         return ServiceReply{200, std::move(object->body), type};
                     });
}

}  // namespace orvanta::backend

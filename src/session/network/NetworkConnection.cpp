/*
 * Turns session requests into URLs filled from templates, sends them over HTTP or the message
 * stream, and settles one promise per request. Opening first fetches the discovery and unsubscribe
 * answers together, then hands the discovery answer to the stream opener. Both HTTP routines end
 * in one shared answer check, which decides between a JSON object and an error. Callback-style
 * calls wrap the same promises and get their outcome in a later main-queue task. The stream is
 * reached through the opener alone, so open, close and stream requests see the same current one.
 */
#include "session/network/NetworkConnection.h"

#include "foundation/additions/DataAdditions.h"
#include "foundation/constants/Fields.h"
#include "foundation/logging/LogsManager.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/PercentEncoding.h"
#include "platform/net/HttpClient.h"
#include "platform/net/HttpRequest.h"
#include "platform/net/HttpResponse.h"
#include "protocol/DroppedMember.h"
#include "session/network/ORVConnectionError.h"
#include "session/objects/ORVMessage.h"
#include "session/support/DescriptionText.h"
#include "session/support/RestAnswer.h"
#include "session/support/URLString.h"

#include <nlohmann/json.hpp>


namespace orvanta {

using platform::dispatch::Queue;
using platform::foundation::Error;
using platform::foundation::PercentEncoding;
using platform::promise::Promise;
namespace json = platform::foundation::json;

namespace {

// How many characters of the hex device token may show in the log; a shorter token would be shown
// whole.
constexpr std::size_t kTokenPrefixLength = 8;

// One trace item on the log's console, only while the console switch is on. Written on the main
// queue only, so items never interleave.
void trace(const std::string& text) {
    if (!LogsManager::printLogEntries()) return;
    LogsManager::instance().printConsoleLine(text);
}

// Bodies carry message texts: the trace shows their size only.
std::string traceOfBody(const std::string& body) { return "<" + std::to_string(body.size()) + " bytes>"; }

// Checks that each lead byte is followed by its continuation bytes. The bytes C3 A9 pass: C3
// shifted right by 5 is 6, so the length is 2, and A9 masked with C0 gives 80.
bool isUTF8(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        // Length 0 marks a byte that cannot start a character, such as a stray continuation byte.
        std::size_t length = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
        // The length is checked before the inner loop reads ahead: E2 82 at the end of the text
        // needs 3 bytes, has 2, and is refused here.
        if (length == 0 || i + length > text.size()) return false;
        for (std::size_t k = 1; k < length; ++k) {
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
        }
        i += length;
    }
    return true;
}

// "Success" false: JSON false or the number 0. Any other value is ignored.
bool reportsFailure(const nlohmann::json& answer) {
    // An answer without the member counts as no failure, so endpoints need not send it.
    auto it = answer.find("Success");
    if (it == answer.end()) return false;
    if (it->is_boolean()) return !it->get<bool>();
    if (it->is_number()) return it->get<double>() == 0;
    return false;
}

// "the <endpoint> answer", for the log: the last part of the address's path.
std::string answerName(const std::string& urlPath) {
    // The query is cut first, so a slash inside it cannot be taken for the last one of the path,
    // and ids in it stay out of the log. An address ending in "clock?reqId=1" gives "the clock
    // answer".
    const std::string path = urlPath.substr(0, urlPath.find('?'));
    return "the " + path.substr(path.rfind('/') + 1) + " answer";
}

// Shared end of get and post: every path either rejects and returns, or reaches the resolve at the
// end. The order of checks decides which error the caller sees: status 404 with {"Success":0} is
// rejected with its status code, while status 200 with the same body is rejected with
// invalidResponse.
void handleAnswer(const Promise<nlohmann::json>& promise, const std::string& name, bool isGet, bool traceAnswer,
                  const std::optional<platform::net::HttpResponse>& response, const std::optional<Error>& error) {
    // A missing response without an error is a failure too, and takes invalidResponse as its error
    // so that the promise is still settled.
    if (error || !response) {
        if (error) RestAnswer::reportTooLarge(*error);
        promise.reject(error.value_or(makeConnectionError(ORVConnectionError::invalidResponse)));
        return;
    }
    trace(isGet ? "⇣ GET RESULTS ⇣" : "⇣⇣ POST RESUTS ⇣⇣");
    if (traceAnswer && !response->body.empty() && isUTF8(response->body)) trace(traceOfBody(response->body));
    trace("\n\n\n");
    // An error page is not an answer, whatever its body holds.
    if (!response->isSuccess()) {
        promise.reject(makeRefusedAnswerError(response->statusCode));
        return;
    }
    // Caught before parsing, so that the log says the answer is missing rather than unreadable.
    if (response->body.empty()) {
        DroppedMember::log(name, DroppedMember::whole, DroppedMember::missing);
        promise.reject(makeConnectionError(ORVConnectionError::invalidResponse));
        return;
    }
    // Text that is no JSON is logged as it is read.
    auto answer = RestAnswer::parse(response->body);
    // The object test comes before reportsFailure, which looks up a member by name.
    const bool object = answer && answer->is_object();
    if (answer && !object) DroppedMember::log(name, DroppedMember::whole, DroppedMember::notObject);
    const bool failed = object && reportsFailure(*answer);
    if (failed) DroppedMember::log(name, "Success", DroppedMember::saysFailed);
    if (!object || failed) {
        promise.reject(makeConnectionError(ORVConnectionError::invalidResponse));
        return;
    }
    promise.resolve(std::move(*answer));
}

// Integers are printed from their own digits, since a detour through double would round large
// ones: 9007199254740993 would become 9007199254740992.
std::string numberText(const nlohmann::json& number) {
    if (number.is_number_integer()) return number.dump();
    return DescriptionText::number(number.get<double>());
}

// Gives null both for a payload that is no object and for an absent member, so callers need one
// test. The pointer leads into the payload and is valid only while that stays alive and unchanged.
const nlohmann::json* payloadMember(const nlohmann::json& payload, const char* name) {
    if (!payload.is_object()) return nullptr;
    auto it = payload.find(name);
    return it == payload.end() ? nullptr : &*it;
}

// Puts basePath in front, which brings the "%1$@" placeholder for the base domain into each
// template.
std::string templatePath(const char* path) { return std::string(NetworkConnection::basePath) + path; }

}  // namespace

// Each template is built on its first use and kept, so the returned reference stays valid between
// calls. Placeholder numbers are positions in the list given to fillTemplate: changing a template
// means changing that list in step.
const std::string& NetworkConnection::APIPath::discovery() {
    static const std::string text = templatePath("discovery");
    return text;
}
const std::string& NetworkConnection::APIPath::configuration() {
    static const std::string text = templatePath("configuration?platform=ios&brandId=%2$@");
    return text;
}
const std::string& NetworkConnection::APIPath::time() {
    static const std::string text = templatePath("clock?reqId=1");
    return text;
}
// The consumer comes second and the brand third here, unlike in the pendingMessage template, where
// the reference comes second.
const std::string& NetworkConnection::APIPath::unsubscribe() {
    static const std::string text =
        templatePath("unsubscribe?reqId=1&consumerId=%2$@&brandId=%3$@&applicationId=%4$@&providerId=%5$@");
    return text;
}
const std::string& NetworkConnection::APIPath::subscribe() {
    static const std::string text = templatePath(
        "subscription?reqId=2&consumerId=%2$@&brandId=%3$@&lastTimeUpdated=%4$@&applicationId=%5$@&providerId=%6$@");
    return text;
}
const std::string& NetworkConnection::APIPath::pendingMessage() {
    static const std::string text = templatePath(
        "conversationTranscript?referenceId=%2$@&dialogId=%3$@&newerThanSequence=%4$@&reqId=3&applicationId=%5$@"
        "&providerId=%6$@");
    return text;
}
const std::string& NetworkConnection::APIPath::postMessage() {
    static const std::string text = templatePath("message?applicationId=%2$@&providerId=%3$@");
    return text;
}
const std::string& NetworkConnection::APIPath::registerForPushNotifications() {
    static const std::string text = templatePath("register");
    return text;
}
const std::string& NetworkConnection::APIPath::unregisterForPushNotifications() {
    static const std::string text = templatePath("unregister?reqId=4&platform=apns&applicationConsumerId=%2$@");
    return text;
}

// The object has to be owned by a shared_ptr: open reaches it through weak_from_this, and without
// an owner its queued task would find nothing and return without calling results.
NetworkConnection::NetworkConnection(MessagingConsumerProperties consumerProperties, std::string userID)
    : consumerProperties_(std::move(consumerProperties)), userID_(std::move(userID)) {}

NetworkConnection::~NetworkConnection() = default;

void NetworkConnection::open(std::shared_ptr<ConnectionDelegate> delegate, ConnectResultsHandler results) {
    // results is called at most once, on the main queue.
    auto handler = std::make_shared<ConnectResultsHandler>(std::move(results));
    // All copies of finish share one handler. It is moved out and cleared before the call, so a
    // second outcome, even one raised from inside the handler, finds it empty and does nothing.
    auto finish = [handler](ConnectResults outcome) {
        if (!*handler) return;
        auto call = std::move(*handler);
        *handler = nullptr;
        call(std::move(outcome));
    };
    // Held weakly, so a queued opening does not prolong the connection's life; if it is gone by
    // then, results is not called.
    std::weak_ptr<NetworkConnection> weak = weak_from_this();
    // The current stream is read and replaced on the main queue only.
    Queue::main().async([weak, delegate, finish] {
        auto self = weak.lock();
        if (!self) return;
        // A stream that is up is kept: no second stream is opened beside it.
        if (auto stream = self->messageStream(); stream && stream->connected()) {
            // The new delegate takes over the running stream before success is reported, so it is
            // in place when the handler runs.
            stream->setDelegate(delegate);
            finish(ConnectResults::success());
            return;
        }
        const auto& properties = self->consumerProperties_;
        // Both requests are started before either is answered. The stream is opened after both
        // succeed, though only the discovery answer is used further.
        auto discovery = self->get(fillTemplate(APIPath::discovery(), {properties.baseDomain}),
                                   /*traceAnswer=*/false);  // it holds the stream password
        auto unsubscribe = self->get(fillTemplate(APIPath::unsubscribe(),
                                                  {properties.baseDomain, self->userID_, "",
                                                   std::to_string(properties.applicationID),
                                                   std::to_string(properties.providerID)}));
        platform::promise::zip(discovery, unsubscribe)
            .then(Queue::main(),
                  [weak, delegate, finish](const std::pair<nlohmann::json, nlohmann::json>& answers) {
                      // The connection may have been let go while the answers were passed on, so
                      // it is looked up again before its opener is used.
                      auto connection = weak.lock();
                      if (!connection) return;
                      // The stream keeps this continuation until its attempt ends, and the delegate
                      // (the session) keeps this connection and its stream: held weakly, a
                      // session let go meanwhile goes with them.
                      std::weak_ptr<ConnectionDelegate> weakDelegate = delegate;
                      // This inner chain is not returned to the outer one, so it needs its own
                      // catchError: a failed stream opening would not reach the outer handler.
                      connection->streamOpener_.open(answers.first, connection->userID_)
                          .then(Queue::main(),
                                [weakDelegate, finish](const std::shared_ptr<MessageStreamProtocol>& stream) {
                                    // If the session has gone, lock gives null and the stream is
                                    // left without a delegate.
                                    stream->setDelegate(weakDelegate.lock());
                                    finish(ConnectResults::success());
                                })
                          .catchError(Queue::main(),
                                      [finish](const Error& error) { finish(ConnectResults::error(error)); });
                  })
            .catchError(Queue::main(), [finish](const Error& error) { finish(ConnectResults::error(error)); });
    });
}

void NetworkConnection::close() { streamOpener_.close(); }

std::string NetworkConnection::fillTemplate(std::string text, const std::vector<std::string>& values) {
    // Stops at the sixth value, the highest placeholder the templates use; values beyond that are
    // ignored.
    for (std::size_t index = 0; index < values.size() && index < 6; ++index) {
        const std::string placeholder = "%" + std::to_string(index + 1) + "$@";
        const std::string value =
            index == 0 ? values[0] : PercentEncoding::encode(values[index], PercentEncoding::Allowed::Unreserved);
        std::string::size_type at = 0;
        while ((at = text.find(placeholder, at)) != std::string::npos) {
            text.replace(at, placeholder.size(), value);
            // Continues behind the inserted value, so its own text is not searched again and a
            // value holding the placeholder cannot loop forever.
            at += value.size();
        }
    }
    return text;
}

// The transfer runs on the HTTP client's thread, which posts the answer straight to the main
// queue: one hop, never through the global pool.
Promise<nlohmann::json> NetworkConnection::get(const std::string& urlPath, bool traceAnswer) {
    // Called on the main queue, where the trace is written and the answer handler will run.
    platform::dispatch::assertMain("NetworkConnection.get");
    Promise<nlohmann::json> promise;
    // An address that does not pass is refused before anything is traced or sent.
    if (!URLString::isValid(urlPath)) {
        promise.reject(makeConnectionError(ORVConnectionError::invalidUrl));
        return promise;
    }
    trace("GET: " + urlPath);
    platform::net::HttpRequest request;
    request.url = urlPath;
    // Caps the size of the answer body; handleAnswer passes any transfer error to RestAnswer,
    // which reports an answer that was too large.
    request.maxBodyBytes = RestAnswer::MaxBytes;
    // Captured by the answer handler to keep the client alive until then. Unlike shared_from_this,
    // locking the weak pointer gives null instead of throwing when no shared_ptr owns the object.
    auto keepAlive = weak_from_this().lock();
    platform::net::HttpClient::shared()
        .dataTask(
            std::move(request),
            [promise, name = answerName(urlPath), traceAnswer, keepAlive](
                std::optional<platform::net::HttpResponse> response, std::optional<Error> error) {
                handleAnswer(promise, name, true, traceAnswer, response, error);
            },
            Queue::main())
        ->resume();
    return promise;
}

// Works like get, with a body, a JSON content type and an optional time limit. The body itself is
// sent, while traceBody affects nothing but the trace.
Promise<nlohmann::json> NetworkConnection::post(const std::string& urlPath, std::optional<std::string> body,
                                                std::optional<std::string> traceBody, std::optional<double> timeout) {
    platform::dispatch::assertMain("NetworkConnection.post");
    Promise<nlohmann::json> promise;
    if (!URLString::isValid(urlPath)) {
        promise.reject(makeConnectionError(ORVConnectionError::invalidUrl));
        return promise;
    }
    platform::net::HttpRequest request;
    request.url = urlPath;
    request.maxBodyBytes = RestAnswer::MaxBytes;
    request.method = "POST";
    // A caller can shorten the request's default time limit but not extend it: if the default were
    // 60, then 10 would give 10 and 90 would leave 60.
    if (timeout && *timeout < request.timeout) request.timeout = *timeout;
    request.setHeader("Content-Type", "application/json");
    if (body) request.body = std::move(*body);
    trace("POST: " + urlPath);
    if (traceBody && isUTF8(*traceBody)) trace(traceOfBody(*traceBody));
    auto keepAlive = weak_from_this().lock();
    platform::net::HttpClient::shared()
        .dataTask(
            std::move(request),
            [promise, name = answerName(urlPath), keepAlive](std::optional<platform::net::HttpResponse> response,
                                                            std::optional<Error> error) {
                handleAnswer(promise, name, false, true, response, error);
            },
            Queue::main())
        ->resume();
    return promise;
}

// Bridges a promise to a callback. Both outcomes share the one handler, and an empty handler is
// skipped. The extra trip through the main queue means the handler runs after the current call
// returns, even when the promise was rejected at once, as for a refused request.
void NetworkConnection::deliver(Promise<nlohmann::json> promise, DictResultsHandler results) const {
    auto shared = std::make_shared<DictResultsHandler>(std::move(results));
    promise.observe(
        [shared](const nlohmann::json& value) {
            // The value is captured by copy, because the reference is not to be relied on once the
            // observer has returned.
            Queue::main().async([shared, value] {
                if (*shared) (*shared)(DictRequestResults::success(value));
            });
        },
        [shared](const Error& error) {
            Queue::main().async([shared, error] {
                if (*shared) (*shared)(DictRequestResults::error(error));
            });
        });
}

// Picks the transport by kind: four kinds are built as GET requests here, those listed in
// isStreamRequest go to the stream, and the rest are refused. Payload members are checked before
// use, so a missing or wrongly typed one gives a rejected promise rather than an exception.
Promise<nlohmann::json> NetworkConnection::getDictPromise(RequestType type, const nlohmann::json& payload) {
    const std::string& baseDomain = consumerProperties_.baseDomain;
    const std::string applicationID = std::to_string(consumerProperties_.applicationID);
    const std::string providerID = std::to_string(consumerProperties_.providerID);
    auto refused = [] {
        return Promise<nlohmann::json>::rejected(makeConnectionError(ORVConnectionError::invalidUrl));
    };
    const nlohmann::json* referenceID = payloadMember(payload, Fields::referenceID);
    const bool hasReference = referenceID && referenceID->is_string();

    switch (type) {
    case RequestType::configuration:
        if (!hasReference) return refused();
        return get(fillTemplate(APIPath::configuration(), {baseDomain, referenceID->get<std::string>()}));
    case RequestType::getClock:
        return get(fillTemplate(APIPath::time(), {baseDomain}));
    case RequestType::queryMessages: {
        const nlohmann::json* dialogId = payloadMember(payload, Fields::DIALOG_ID);
        const nlohmann::json* sequence = payloadMember(payload, Fields::NEWER_THAN_SEQUENCE);
        // An absent member and one that is no exact integer both end as nullopt and are refused
        // below, so no rounded sequence number is sent.
        std::optional<std::int64_t> newerThan = sequence ? json::exactInteger(*sequence) : std::nullopt;
        if (!hasReference || !dialogId || !dialogId->is_string() || !newerThan) return refused();
        return get(fillTemplate(APIPath::pendingMessage(),
                                {baseDomain, referenceID->get<std::string>(), dialogId->get<std::string>(),
                                 std::to_string(*newerThan), applicationID, providerID}));
    }
    case RequestType::subscribe: {
        const nlohmann::json* minLastUpdatedTime = payloadMember(payload, "minLastUpdatedTime");
        if (!hasReference || !minLastUpdatedTime || !minLastUpdatedTime->is_number()) return refused();
        // The time may be whole or fractional; numberText turns it into query text, so the integer
        // 1500 is sent as "1500".
        return get(fillTemplate(APIPath::subscribe(), {baseDomain, userID_, referenceID->get<std::string>(),
                                                       numberText(*minLastUpdatedTime), applicationID, providerID}));
    }
    default:
        break;
    }
    // Reached only by kinds without a case above: a kind with a REST case would be served there
    // even if isStreamRequest listed it.
    if (!isStreamRequest(type)) return refused();
    // The other kinds the engine asks for are protocol requests on the message stream.
    Promise<nlohmann::json> promise;
    const auto stream = messageStream();
    // Without an opened stream the request fails at once; it is not queued for a later one.
    if (!stream) {
        promise.reject(makeConnectionError(ORVConnectionError::xmppConnection));
        return promise;
    }
    // The captured promise is a handle to the same result as the returned one, so settling it here
    // reaches the caller.
    stream->request(std::string(rawValue(type)), payload, [promise](DictRequestResults results) {
        if (results.isSuccess()) {
            promise.resolve(results.value());
        } else {
            promise.reject(results.errorValue().value_or(makeConnectionError(ORVConnectionError::invalidResponse)));
        }
    });
    return promise;
}

// A new kind of protocol request has to be listed here, or getDictPromise refuses it.
bool NetworkConnection::isStreamRequest(RequestType type) {
    switch (type) {
    case RequestType::PUBLISH_MESSAGING_EVENT:
    case RequestType::UPDATE_CONVERSATION_FIELD:
    case RequestType::CONSUMER_REQUEST_CONVERSATION:
    case RequestType::REQUEST_UPLOAD_URL:
    case RequestType::REQUEST_DOWNLOAD_URL:
        return true;
    default:
        return false;
    }
}

void NetworkConnection::getDict(RequestType type, const nlohmann::json& payload, DictResultsHandler results) {
    deliver(getDictPromise(type, payload), std::move(results));
}

std::string NetworkConnection::pushRegistrationBody(const std::string& pnToken) const {
    // Serialises through the JSON library, which adds the quotes and escapes. The replace handler
    // substitutes invalid UTF-8 instead of throwing, so an odd user id cannot break the
    // registration with an exception.
    auto quoted = [](const std::string& value) {
        return nlohmann::json(value).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    };
    std::string body = "{\n";
    body += "\t\"externalAppId\": " + quoted("") + ",\n";
    body += "\t\"userId\": " + quoted(userID_) + ",\n";
    body += "\t\"platform\": " + quoted("apns") + ",\n";
    body += "\t\"pnToken\": " + quoted(pnToken) + ",\n";
    // The number is turned into text first, so it is sent as a quoted string: 42 goes out as "42".
    body += "\t\"applicationId\": " + quoted(std::to_string(consumerProperties_.applicationID)) + "\n";
    body += "}";
    return body;
}

void NetworkConnection::registerForPushNotifications(const std::vector<std::uint8_t>& deviceToken,
                                                     DictResultsHandler results) {
    const std::string token = DataAdditions::hexString(deviceToken);
    const std::string tokenPrefix = token.substr(0, kTokenPrefixLength);
    // The log gets just the prefix; the full token goes into the request body alone.
    QVLOG_INFO("Registering for push notifications with device token: " + tokenPrefix);
    const std::string url = fillTemplate(APIPath::registerForPushNotifications(), {consumerProperties_.baseDomain});
    // Two bodies are built: the real one to send, and one with the shortened token for the trace.
    deliver(post(url, pushRegistrationBody(token), pushRegistrationBody(tokenPrefix + "...")), std::move(results));
}

void NetworkConnection::unregisterForPushNotifications(DictResultsHandler results) {
    const std::string url =
        fillTemplate(APIPath::unregisterForPushNotifications(), {consumerProperties_.baseDomain, userID_});
    // The consumer is named in the query, so there is neither a body to send nor one to trace.
    deliver(post(url, std::nullopt, std::nullopt), std::move(results));
}

void NetworkConnection::send(const ORVMessage& message, std::optional<double> timeout, DictResultsHandler results) {
    const std::string url = fillTemplate(APIPath::postMessage(), {consumerProperties_.baseDomain,
                                                                  std::to_string(consumerProperties_.applicationID),
                                                                  std::to_string(consumerProperties_.providerID)});
    // A separate encoding for the trace: the lookups and the replacement below change this copy,
    // while the request sends the message's own encodedText.
    nlohmann::json traced = message.encode();
    // Texts, captions and photo previews stay out of the trace: only their size shows.
    if (auto& event = traced["body"]["event"]; event.is_object() && event.contains("message")) {
        const auto& content = event["message"];
        // Measured before the member is overwritten, since content refers to that very member.
        // Text counts its own bytes, anything else the bytes of its JSON form, so "Hello" becomes
        // "<5 bytes of message text>".
        const std::size_t size = content.is_string() ? content.get_ref<const std::string&>().size() : json::stringify(content).size();
        event["message"] = "<" + std::to_string(size) + " bytes of message text>";
    }
    deliver(post(url, message.encodedText(), json::stringify(traced), timeout), std::move(results));
}

// The opener asserts the main queue here. The result is null before a first opening with usable
// credentials, and may be a closed stream afterwards, so callers test for null and, where it
// matters, for connected.
std::shared_ptr<MessageStreamProtocol> NetworkConnection::messageStream() const { return streamOpener_.current(); }

}  // namespace orvanta

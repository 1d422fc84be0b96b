/*
 * Plays a consumer's device in the back-end tests, with REST requests over HTTP and a login over
 * XMPP. A nested stream delegate writes what arrives into flags and lists, and the accessors and
 * waits read those same lists. Because answers come through callbacks, the calls that need one
 * start the work and then run the main run loop until a flag or a list shows the outcome. A login
 * begins with a REST call whose answer supplies the credentials for the stream, so HTTP must work
 * before XMPP can. The lists are only ever appended to, which lets a wait find messages that
 * arrived before it began.
 */
#include "TestConsumer.h"

#include "platform/dispatch/RunLoop.h"
#include "platform/foundation/UUID.h"
#include "platform/net/HttpClient.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>


namespace orvanta::testing {

using platform::xmpp::Stanza;
using platform::xmpp::XmppStream;

// Holds the state the waits test. The consumer and the stream setup share it through a shared_ptr,
// so its lists stay readable after the stream is released.
class TestConsumer::Recorder : public platform::xmpp::XmppStreamDelegate {
public:
    void streamDidAuthenticate(XmppStream&) override { authenticated = true; }
    void streamDidNotAuthenticate(XmppStream&, const platform::foundation::Error&) override { ended = true; }
    void streamDidDisconnect(XmppStream&, const std::optional<platform::foundation::Error>&) override {
        authenticated = false;
        ended = true;
    }
    // Returns true only for an IQ that carries text. One without text is neither recorded nor
    // answered here.
    bool streamDidReceiveIq(XmppStream& stream, const Stanza& iq) override {
        const std::string text = iq.textContent();
        if (text.empty()) return false;
        auto parsed = nlohmann::json::parse(text, nullptr, false);
        // The false passed to parse turns off exceptions, so bad JSON comes back as a discarded
        // value. Such text is kept as a JSON string rather than dropped, so tests still see it in
        // order.
        messages.push_back(parsed.is_discarded() ? nlohmann::json(text) : parsed);
        // As the library's message stream answers.
        Stanza reply = Stanza::iq("result", iq.attribute("from"), iq.attribute("id"));
        // The reply swaps the addresses of the request and repeats its id, by which the sender
        // matches a result to its request.
        reply.setAttribute("from", iq.attribute("to").value_or(""));
        stream.send(reply);
        return true;
    }
    void streamDidReceiveMessage(XmppStream&, const Stanza& message) override {
        for (const auto& child : message.children) {
            // A child without an xmlns attribute compares unequal and is skipped, so ordinary
            // children such as a body add nothing.
            if (child.attribute("xmlns") == platform::xmpp::ChatStatesNamespace) chatStates.push_back(child.name);
        }
    }

    void streamDidReceivePresence(XmppStream&, const Stanza& presence) override {
        presencesFrom.push_back(presence.attribute("from").value_or(""));
    }

    bool authenticated = false;
    bool ended = false;
    std::vector<std::string> presencesFrom;
    std::vector<nlohmann::json> messages;
    std::vector<std::string> chatStates;
};

TestConsumer::TestConsumer(const LocalBackend& backend, std::string consumerId)
    : backend_(backend), consumerId_(std::move(consumerId)), recorder_(std::make_shared<Recorder>()) {
    // The HTTP client is shared, so this setting reaches beyond this one consumer.
    platform::net::HttpClient::shared().setCaFile(backend.caFile());
}

TestConsumer::~TestConsumer() {
    disconnect();
    platform::net::HttpClient::shared().closeIdleConnections();
}

std::string TestConsumer::encode(const std::string& value) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    // The unsigned type matters: as a signed char, a byte above 127 could give a negative index
    // into digits. A space (0x20) becomes %20, and the two UTF-8 bytes C3 A9 become %C3%A9.
    for (unsigned char c : value) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
            c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += digits[c >> 4];
            out += digits[c & 15];
        }
    }
    return out;
}

std::string TestConsumer::api(const std::string& pathAndQuery) { return "/api/v1.0/messaging/mobileSDK/" + pathAndQuery; }

bool TestConsumer::waitUntil(const std::function<bool()>& predicate) {
    return platform::dispatch::RunLoop::main().runUntil(predicate, orvanta::testing::HangGuard);
}

bool TestConsumer::pollUntil(const std::function<bool()>& predicate) {
    return orvanta::testing::runUntilChecking(predicate, 0.02);
}

std::optional<platform::net::HttpResponse> TestConsumer::request(const std::string& method,
                                                                 const std::string& pathAndQuery,
                                                                 const std::string& body,
                                                                 const std::string& contentType) {
    platform::net::HttpRequest request;
    request.url = backend_.url(pathAndQuery);
    request.method = method;
    request.body = body;
    // Makes a repeated GET reach the back end instead of being answered from the local cache.
    request.cachePolicy = platform::net::CachePolicy::ReloadIgnoringLocalCacheData;
    if (method != "GET") request.setHeader("Content-Type", contentType);
    // Kept apart from answer because a failed transfer leaves answer empty, yet must still end the
    // wait.
    bool done = false;
    std::optional<platform::net::HttpResponse> answer;
    auto task = platform::net::HttpClient::shared().dataTask(
        request, [&](std::optional<platform::net::HttpResponse> response, std::optional<platform::foundation::Error>) {
            answer = std::move(response);
            done = true;
        });
    task->resume();
    if (!waitUntil([&] { return done; })) ADD_FAILURE() << method << " " << pathAndQuery << " got no answer";
    return answer;
}

nlohmann::json TestConsumer::json(const std::string& method, const std::string& pathAndQuery, const std::string& body) {
    const auto response = request(method, pathAndQuery, body);
    // An error status is reported with its body, so the test log shows the back end's own
    // explanation.
    if (!response || !response->isSuccess()) {
        ADD_FAILURE() << method << " " << pathAndQuery << " answered "
                      << (response ? std::to_string(response->statusCode) + ": " + response->body : "nothing");
        return nullptr;
    }
    auto parsed = nlohmann::json::parse(response->body, nullptr, false);
    if (parsed.is_discarded()) {
        ADD_FAILURE() << method << " " << pathAndQuery << " answered no JSON";
        return nullptr;
    }
    return parsed;
}

bool TestConsumer::connect(bool announceNow) {
    const auto discovery = json("GET", api("discovery"));
    if (!discovery.is_object()) return false;
    XmppStream::setDefaultServer({backend_.xmppHost(), static_cast<unsigned short>(backend_.xmppPort()), backend_.caFile()});
    stream_ = XmppStream::create();
    // Set before connecting, so that no login outcome can arrive without a recorder to note it.
    stream_->setDelegate(recorder_);
    stream_->setMyJid({discovery.value("jabber_user", ""), discovery.value("jabber_service", ""), consumerId_});
    stream_->setPassword(discovery.value("jabber_psw", ""));
    if (stream_->connect(2000)) return false;
    // Waiting on either flag lets a refused login return at once instead of lasting until the hang
    // guard. The second check then tells success from refusal or a timeout.
    if (!waitUntil([&] { return recorder_->authenticated || recorder_->ended; }) || !recorder_->authenticated) {
        return false;
    }
    if (announceNow) announce();
    return true;
}

// Available presence, as the library sends after logging in.
void TestConsumer::announce() { stream_->send(Stanza::presence()); }

// Does nothing without a stream, so a test may call it before the destructor does. After a login
// it waits for the delegate to report the end before letting go of the stream; after a failed
// login there is nothing to wait for.
void TestConsumer::disconnect() {
    if (!stream_) return;
    if (recorder_->authenticated) {
        stream_->disconnect();
        waitUntil([&] { return recorder_->ended; });
    }
    stream_.reset();
}

// Follows the delegate's flag, so it also turns false when the stream ends without a call to
// disconnect().
bool TestConsumer::isConnected() const { return recorder_->authenticated; }

std::string TestConsumer::jid() const { return stream_ ? stream_->myJid().full() : std::string(); }

const std::vector<std::string>& TestConsumer::presencesFrom() const { return recorder_->presencesFrom; }

const std::vector<nlohmann::json>& TestConsumer::messages() const { return recorder_->messages; }

const std::vector<std::string>& TestConsumer::chatStates() const { return recorder_->chatStates; }

std::optional<nlohmann::json> TestConsumer::waitForMessage(const std::string& type,
                                                          const std::function<bool(const nlohmann::json&)>& accept) {
    std::optional<nlohmann::json> found;
    // Counts the messages already examined across calls of the predicate, so accept sees each one
    // at most once per wait. With three messages rejected, the next check starts at index 3. Every
    // new wait starts again from 0 and can return a message an earlier wait already gave.
    std::size_t looked = 0;
    waitUntil([&] {
        const auto& all = recorder_->messages;
        for (; looked < all.size(); ++looked) {
            const auto& message = all[looked];
            // The object check comes first because value() throws on anything else, such as the
            // plain strings kept for unparsable text.
            if (message.is_object() && message.value("type", "") == type && (!accept || accept(message))) {
                found = message;
                ++looked;
                return true;
            }
        }
        return false;
    });
    return found;
}

std::string TestConsumer::textEnvelope(const std::string& brandId, const std::string& dialogId,
                                       const std::string& consumerId, const std::string& text) {
    // The request and the event each get a fresh UUID, so two envelopes with the same text stay
    // distinct. Building the JSON as a value leaves it to dump() to escape quotes and line breaks
    // in the text.
    return nlohmann::json{{"id", platform::foundation::UUID().uuidString()},
                          {"type", ".zem.ms.PublishEvent"},
                          {"kind", "req"},
                          {"body",
                           {{"brandId", brandId},
                            {"dialogId", dialogId},
                            {"consumerId", consumerId},
                            {"eventId", platform::foundation::UUID().uuidString()},
                            {"event", {{"type", "ContentEvent"}, {"contentType", "text/plain"}, {"message", text}}}}}}
        .dump();
}

}  // namespace orvanta::testing

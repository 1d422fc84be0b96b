#pragma once

// The back end's side of the message stream in tests: a Prosody server on loopback and a
// second XMPP client ("backend@localhost") that sends IQs and messages to the consumer and
// records what comes back.

#include "platform/xmpp/XmppStream.h"
#include "support/ProsodyServer.h"
#include "support/TestCertificates.h"

#include <memory>
#include <string>
#include <vector>

namespace orvanta::testing {

inline constexpr const char* ConsumerUser = "consumer";
inline constexpr const char* ConsumerPassword = "consumer-secret";
inline constexpr const char* PeerUser = "backend";
inline constexpr const char* PeerPassword = "backend-secret";

// Points every new stream at the server, with the test CA.
inline void useServer(const ProsodyServer& server) {
    platform::xmpp::XmppStream::setDefaultServer(
        {"127.0.0.1", static_cast<unsigned short>(server.clientPort()), TestCertificates::shared().caFile});
}

inline ProsodyServer::Options streamServerOptions() {
    ProsodyServer::Options options;
    options.users = {{ConsumerUser, ConsumerPassword}, {PeerUser, PeerPassword}};
    return options;
}

class XmppPeer final : public platform::xmpp::XmppStreamDelegate {
public:
    using Stanza = platform::xmpp::Stanza;

    // Connects as backend@localhost/peer; check authenticated afterwards.
    static std::shared_ptr<XmppPeer> connect() {
        auto peer = std::make_shared<XmppPeer>();
        peer->stream = platform::xmpp::XmppStream::create();
        peer->stream->setDelegate(peer);
        peer->stream->setMyJid({PeerUser, "localhost", "peer"});
        peer->stream->setPassword(PeerPassword);
        peer->stream->connect(2000);
        return peer;
    }

    void streamDidAuthenticate(platform::xmpp::XmppStream&) override { authenticated = true; }
    bool streamDidReceiveIq(platform::xmpp::XmppStream&, const Stanza& iq) override {
        iqs.push_back(iq);
        return true;
    }

    // An IQ whose JSON travels as the text of its one child element.
    void sendIq(const std::string& type, const std::string& to, const std::string& id, const std::string& json) {
        Stanza iq = Stanza::iq(type, to, id);
        Stanza payload = Stanza::element("json");
        payload.setAttribute("xmlns", "urn:xmpp:json:0");
        if (!json.empty()) payload.children.push_back(Stanza::textNode(json));
        iq.children.push_back(payload);
        stream->send(iq);
    }
    void sendMessage(const std::string& to, bool composing) {
        Stanza message = Stanza::element("message");
        message.setAttribute("to", to);
        message.setAttribute("type", "chat");
        Stanza state = Stanza::element(composing ? "composing" : "active");
        state.setAttribute("xmlns", platform::xmpp::ChatStatesNamespace);
        message.children.push_back(state);
        stream->send(message);
    }
    const Stanza* answer(const std::string& id) const {
        for (const auto& iq : iqs) {
            if (iq.attribute("id").value_or("") == id) return &iq;
        }
        return nullptr;
    }

    std::shared_ptr<platform::xmpp::XmppStream> stream;
    bool authenticated = false;
    std::vector<Stanza> iqs;
};

}  // namespace orvanta::testing

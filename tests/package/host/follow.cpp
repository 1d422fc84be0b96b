// The README's host that follows a brand's conversation, built with the package and run against
// scripts/backend with its backend.env in the environment:
//   set -a; . DIR/backend.env; set +a; orvanta_follow CONTAINER
// It sends a text, waits for the agent's answer and prints the conversation, one message a line.
#include "facade/Messaging.h"
#include "facade/MessagingConfig.h"
#include "facade/MessagingConversation.h"
#include "facade/MessagingConversationDelegate.h"
#include "facade/MessagingDelegate.h"
#include "facade/MessagingHost.h"

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <string>

namespace {

class Host : public orvanta::MessagingDelegate, public orvanta::MessagingConversationDelegate {
public:
    void MessagingError(const platform::foundation::Error& error) override {
        std::cerr << "messaging error " << error.code() << ": "
                  << error.stringValue("Message").value_or(error.localizedDescription()) << '\n';
    }
    void connectionFailed(const std::string& reason, double) override { std::cerr << reason << '\n'; }
};

std::string setting(const char* key) {
    const char* value = std::getenv(key);
    return value ? value : "";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 || setting("ORVANTA_BACKEND_BASE_DOMAIN").empty()) {
        std::cerr << "usage: set -a; . DIR/backend.env; set +a; orvanta_follow CONTAINER\n";
        return 2;
    }
    orvanta::MessagingHost::Environment environment;
    environment.containerFolder = argv[1];
    environment.applicationIdentifier = "com.example.follow";
    environment.libraryResources = ORVANTA_RESOURCES;
    environment.caFile = setting("ORVANTA_BACKEND_CA_FILE");
    environment.xmppHost = setting("ORVANTA_BACKEND_XMPP_HOST");
    environment.xmppPort = std::atoi(setting("ORVANTA_BACKEND_XMPP_PORT").c_str());
    environment.backendIsLocal = true;
    orvanta::MessagingHost::configure(environment);
    orvanta::MessagingConfig::shared().ndrsDomain = setting("ORVANTA_BACKEND_NDRS_DOMAIN");

    auto host = std::make_shared<Host>();
    auto messaging = orvanta::Messaging::create(
        orvanta::MessagingConsumerProperties(1, 1, setting("ORVANTA_BACKEND_BASE_DOMAIN")), host);
    if (!messaging) return 1;
    auto conversation = messaging->followConversation("demo-brand", host);
    if (!orvanta::MessagingHost::runMainLoopUntil([&] { return conversation->isReady(); }, 30)) return 1;
    // A container of an earlier run keeps that run's messages: the answer is an agent's message
    // more than before the text went.
    const auto agentMessages = [&] {
        return std::ranges::count_if(conversation->messages(), [](const orvanta::MessagingMessage& message) {
            return message.sender == orvanta::MessagingMessage::Sender::agent;
        });
    };
    const auto before = agentMessages();
    conversation->send("Hello");
    const bool answered = orvanta::MessagingHost::runMainLoopUntil([&] { return agentMessages() > before; }, 30);
    for (const auto& message : conversation->messages()) std::cout << message.text << '\n';
    conversation->leave();
    conversation.reset();
    messaging.reset();
    orvanta::MessagingHost::runMainLoopUntilIdle();
    return answered ? 0 : 1;
}

// A host that follows a brand's conversation on a back end (the README's example): built with
// the package, run by hand against scripts/backend:
//   orvanta_follow CONTAINER RESOURCES BASE_DOMAIN NDRS_DOMAIN XMPP_HOST XMPP_PORT CA_FILE
#include "facade/Messaging.h"
#include "facade/MessagingConfig.h"
#include "facade/MessagingConversation.h"
#include "facade/MessagingConversationDelegate.h"
#include "facade/MessagingDelegate.h"
#include "facade/MessagingHost.h"

#include <iostream>
#include <string>

namespace {

class Host : public orvanta::MessagingDelegate, public orvanta::MessagingConversationDelegate {
public:
    void MessagingError(const platform::foundation::Error& error) override {
        std::cerr << "library error " << error.code() << '\n';
    }
    void connectionFailed(const std::string& reason, double) override { std::cerr << reason << '\n'; }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 8) {
        std::cerr << "usage: orvanta_follow CONTAINER RESOURCES BASE_DOMAIN NDRS_DOMAIN XMPP_HOST XMPP_PORT CA_FILE\n";
        return 2;
    }
    orvanta::MessagingHost::Environment environment;
    environment.containerFolder = argv[1];
    environment.applicationIdentifier = "com.example.follow";
    environment.libraryResources = argv[2];
    environment.caFile = argv[7];
    environment.xmppHost = argv[5];
    environment.xmppPort = std::stoi(argv[6]);
    environment.backendIsLocal = true;
    orvanta::MessagingHost::configure(environment);
    orvanta::MessagingConfig::shared().ndrsDomain = argv[4];

    auto host = std::make_shared<Host>();
    auto messaging = orvanta::Messaging::create(orvanta::MessagingConsumerProperties(1, 1, argv[3]), host);
    if (!messaging) return 1;
    auto conversation = messaging->followConversation("demo-brand", host);
    if (!orvanta::MessagingHost::runMainLoopUntil([&] { return conversation->isReady(); }, 30)) return 1;
    conversation->send("Hello");
    orvanta::MessagingHost::runMainLoopUntil([&] { return conversation->messages().size() > 1; }, 30);
    for (const auto& message : conversation->messages()) std::cout << message.text << '\n';
    conversation->leave();
    conversation.reset();
    messaging.reset();
    orvanta::MessagingHost::runMainLoopUntilIdle();
    return 0;
}

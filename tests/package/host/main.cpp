// A host application: sets up its container, creates the library's Messaging object with a UI
// adapter of its own, shows a conversation and finds the adapter's colour and tap on the screen.
#include "facade/Messaging.h"
#include "facade/MessagingHost.h"
#include "platform/ui/views/TapGestureRecognizer.h"
#include "platform/ui/views/View.h"
#include "screens/adapter/UIAdapterDelegate.h"
#include "views/MessagingViewIdentifiers.h"

#include <iostream>
#include <memory>

namespace {

const platform::ui::Color hostColour = platform::ui::Color::fromRgb255(12, 34, 56);

// Chooses the conversation's background and adds a tap of its own to the message list;
// everything else stays the library's.
class HostAdapter : public orvanta::UIAdapterDelegate {
public:
    bool respondsToSelector(Selector selector) const override {
        return selector == Selector::getTableViewBackgroundColor ||
               selector == Selector::getTableViewCustomGestureRecognizer;
    }
    std::optional<platform::ui::Color> getTableViewBackgroundColor(orvanta::ConversationParamProtocol&) override {
        return hostColour;
    }
    std::shared_ptr<platform::ui::GestureRecognizer> getTableViewCustomGestureRecognizer() override { return tap; }

    const std::shared_ptr<platform::ui::TapGestureRecognizer> tap =
        platform::ui::TapGestureRecognizer::make([](platform::ui::GestureRecognizer&) {});
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: orvanta_host CONTAINER\n";
        return 2;
    }
    orvanta::MessagingHost::Environment environment;
    environment.containerFolder = argv[1];
    environment.applicationIdentifier = "com.example.host";
    environment.libraryResources = ORVANTA_HOST_RESOURCES;
    orvanta::MessagingHost::configure(environment);

    auto messaging = orvanta::Messaging::create(orvanta::MessagingConsumerProperties(1, 1, "127.0.0.1:1"));
    if (!messaging) {
        std::cerr << "the library did not start\n";
        return 1;
    }
    std::cout << "created Messaging " << orvanta::Messaging::sdkVersion() << '\n';

    const auto adapter = std::make_shared<HostAdapter>();
    messaging->setUIAdapterDelegate(adapter);
    messaging->showConversation("brand-1", "Brand One");
    using Ids = orvanta::MessagingViewIdentifiers;
    std::shared_ptr<platform::ui::View> screen;
    orvanta::MessagingHost::runMainLoopUntil([&] { return (screen = Ids::find(Ids::conversation)) != nullptr; }, 10);
    if (!screen || screen->backgroundColor() != hostColour || !Ids::find(Ids::sendButton)) {
        std::cerr << "the conversation screen does not show the host's colour\n";
        return 1;
    }
    std::cout << "host colour on screen\n";
    if (adapter->tap->view() == nullptr) {
        std::cerr << "the host's tap is not on the conversation's list\n";
        return 1;
    }
    std::cout << "host tap on the list\n";

    messaging->hideConversation("brand-1");
    messaging.reset();
    orvanta::MessagingHost::runMainLoopUntilIdle();
    return 0;
}

// A host application: sets up its container, creates the library's Messaging object with a UI
// adapter of its own, shows a conversation, finds the adapter's colour and tap on the screen and
// taps the list.
#include "facade/Messaging.h"
#include "facade/MessagingHost.h"
#include "platform/ui/app/Window.h"
#include "platform/ui/views/TapGestureRecognizer.h"
#include "platform/ui/views/View.h"
#include "screens/adapter/UIAdapterDelegate.h"
#include "views/MessagingViewIdentifiers.h"

#include <iostream>
#include <memory>

namespace {

const platform::ui::Color hostColour = platform::ui::Color::fromRgb255(12, 34, 56);

// The screen's own tap and long press fail any other recognizer of the same touch, unless its
// delegate lets it be recognized together with them.
class Together : public platform::ui::GestureRecognizerDelegate {
public:
    bool shouldRecognizeSimultaneously(platform::ui::GestureRecognizer&, platform::ui::GestureRecognizer&) override {
        return true;
    }
};

// Chooses the conversation's background and adds a tap of its own to the message list;
// everything else stays the library's.
class HostAdapter : public orvanta::UIAdapterDelegate {
public:
    HostAdapter() {
        tap->delegate = together;           // held weakly: the adapter keeps it
        tap->cancelsTouchesInView = false;  // a link or a button in a message still gets the touch
    }
    bool respondsToSelector(Selector selector) const override {
        return selector == Selector::getTableViewBackgroundColor ||
               selector == Selector::getTableViewCustomGestureRecognizer;
    }
    std::optional<platform::ui::Color> getTableViewBackgroundColor(orvanta::ConversationParamProtocol&) override {
        return hostColour;
    }
    std::shared_ptr<platform::ui::GestureRecognizer> getTableViewCustomGestureRecognizer() override { return tap; }

    int taps = 0;
    const std::shared_ptr<platform::ui::TapGestureRecognizer> tap =
        platform::ui::TapGestureRecognizer::make([this](platform::ui::GestureRecognizer&) { ++taps; });
    const std::shared_ptr<Together> together = std::make_shared<Together>();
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
    // A finger on the list, as the display hands it to the window.
    const auto window = screen->window();
    const auto frame = screen->convertRectTo(screen->bounds(), nullptr);
    if (window) window->tap({frame.midX(), frame.midY()});
    orvanta::MessagingHost::runMainLoopUntilIdle();
    if (adapter->taps != 1) {
        std::cerr << "the host's tap fired " << adapter->taps << " times for one tap on the list\n";
        return 1;
    }
    std::cout << "host tap fired\n";

    messaging->hideConversation("brand-1");
    messaging.reset();
    orvanta::MessagingHost::runMainLoopUntilIdle();
    return 0;
}

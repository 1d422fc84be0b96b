// A host's own screen-side adapter, given through Messaging: the conversation screen asks it for
// what it answers (the table's colour, the agent's default avatar) and the library's adapter for
// the rest; without one the screen looks and behaves as the library's adapter makes it.
#include "facade/FacadeFixture.h"

#include "cells/RemoteMessageTableViewCell.h"
#include "persistence/entities/QVConversationEntity.h"
#include "persistence/entities/QVMessageEntity.h"
#include "persistence/entities/QVUserEntity.h"
#include "persistence/queries/BrandQuery.h"
#include "platform/ui/lists/TableView.h"
#include "screens/adapter/UIAdapterDelegate.h"
#include "screens/conversation/ConversationViewController.h"
#include "platform/ui/controls/Button.h"
#include "platform/ui/controls/TextView.h"
#include "platform/ui/controls/AttributedLabel.h"
#include "platform/ui/views/TapGestureRecognizer.h"
#include "views/MessagingViewIdentifiers.h"
#include "views/settings/ScreenSettings.h"

#include <algorithm>

namespace orvanta::testing {
namespace {

const platform::ui::Color kHostColour = platform::ui::Color::fromRgb255(12, 34, 56);

// Answers the appearance questions and the table's gesture, and nothing else.
class HostAppearance : public UIAdapterDelegate {
public:
    bool respondsToSelector(Selector selector) const override {
        return selector == Selector::getTableViewBackgroundColor ||
               selector == Selector::getDefaultRecepientAvatarImage ||
               selector == Selector::getTableViewCustomGestureRecognizer;
    }
    std::shared_ptr<platform::ui::GestureRecognizer> getTableViewCustomGestureRecognizer() override { return gesture; }
    std::optional<platform::ui::Color> getTableViewBackgroundColor(ConversationParamProtocol&) override {
        return kHostColour;
    }
    std::optional<platform::ui::Image> getDefaultRecepientAvatarImage(ConversationParamProtocol&) override {
        return platform::ui::Image::filled({8, 8}, platform::ui::Color::black()).withName("hostAvatar");
    }

    const std::shared_ptr<platform::ui::GestureRecognizer> gesture =
        platform::ui::TapGestureRecognizer::make([](platform::ui::GestureRecognizer&) {});
};

bool holds(const platform::ui::View& view, const std::shared_ptr<platform::ui::GestureRecognizer>& gesture) {
    const auto& all = view.gestureRecognizers();
    return std::find(all.begin(), all.end(), gesture) != all.end();
}

class HostAdapterTest : public FacadeTest {
protected:
    void SetUp() override {
        FacadeTest::SetUp();
        hostRoot->view()->setFrame({0, 0, 320, 480});
        messaging = create();
        ASSERT_NE(messaging, nullptr);
        // The brand's conversation holds one message of its agent.
        auto conversation = BrandQuery("brand-1").createNewConversation();
        auto message = DataManager::instance().createObject<QVMessageEntity>(true);
        message->setTimestamp(platform::foundation::Date(clock->now() - 60));
        message->setContentType(std::string("text/plain"));
        message->setMessageType(QVMessageEntity::MessageType::remoteUser);
        message->setContent(std::string("Hello from the agent"));
        message->setOwnerConversation(conversation);
        message->setOwnerUser(UserManager::instance().getDefaultUserFromDB("agent-1", QVUserEntity::UserType::Agent));
        message->setSequence(1);
        message->setStatus(QVMessageEntity::MessageStatus::distributed);
        DataManager::instance().saveContext();
    }

    std::shared_ptr<ConversationViewController> shownScreen() {
        messaging->showConversation("brand-1", "Brand One", std::nullopt, hostRoot);
        runUntilIdle();
        advance(0.5);
        for (const auto& child : hostRoot->children())
            if (auto screen = std::dynamic_pointer_cast<ConversationViewController>(child)) return screen;
        return nullptr;
    }

    static std::shared_ptr<RemoteMessageTableViewCell> agentRow(ConversationViewController& screen) {
        for (const auto& cell : screen.tableView()->visibleCells())
            if (auto row = std::dynamic_pointer_cast<RemoteMessageTableViewCell>(cell)) return row;
        return nullptr;
    }
};

TEST_F(HostAdapterTest, TheHostsAdapterGivesTheScreenItsColourAndTheAgentsAvatar) {
    auto adapter = std::make_shared<HostAppearance>();
    messaging->setUIAdapterDelegate(adapter);
    adapter.reset();  // the library keeps it

    auto screen = shownScreen();
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(screen->tableView()->backgroundColor(), kHostColour);
    auto row = agentRow(*screen);
    ASSERT_NE(row, nullptr);
    ASSERT_TRUE(row->customDefaultAvatar);
    EXPECT_EQ(row->customDefaultAvatar->name(), "hostAvatar");
    // What the host does not answer, the library's adapter still does: the consumer's typing.
    ASSERT_NE(screen->adapterDelegate, nullptr);
    EXPECT_TRUE(screen->adapterDelegate->respondsToSelector(
        UIAdapterDelegate::Selector::textViewDidBeginEditingWithConversation));
    EXPECT_TRUE(screen->adapterDelegate->respondsToSelector(UIAdapterDelegate::Selector::executeActionAtIndex));
}

TEST_F(HostAdapterTest, WithoutOneTheScreenKeepsTheLibrarysLook) {
    auto screen = shownScreen();
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(messaging->uiAdapterDelegate(), nullptr);
    EXPECT_EQ(screen->tableView()->backgroundColor(), ScreenSettings::shared().conversationBackgroundColor);
    auto row = agentRow(*screen);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->customDefaultAvatar, ScreenSettings::shared().remoteUserDefaultAvatarImage);
    EXPECT_TRUE(screen->adapterDelegate->respondsToSelector(
        UIAdapterDelegate::Selector::textViewDidBeginEditingWithConversation));
}

// An adapter given while the screen shows applies to it at once: its colour and its gesture,
// each replacing the one before; none gives the library's look back.
TEST_F(HostAdapterTest, AnAdapterGivenWhileTheScreenShowsAppliesAtOnce) {
    auto screen = shownScreen();
    ASSERT_NE(screen, nullptr);
    const auto ownGestures = screen->tableView()->gestureRecognizers().size();
    auto first = std::make_shared<HostAppearance>();
    messaging->setUIAdapterDelegate(first);
    EXPECT_TRUE(screen->adapterDelegate->respondsToSelector(UIAdapterDelegate::Selector::getTableViewBackgroundColor));
    EXPECT_EQ(screen->tableView()->backgroundColor(), kHostColour);
    EXPECT_TRUE(holds(*screen->tableView(), first->gesture));

    // Another adapter's gesture takes the place of the first one's.
    auto second = std::make_shared<HostAppearance>();
    messaging->setUIAdapterDelegate(second);
    EXPECT_FALSE(holds(*screen->tableView(), first->gesture));
    EXPECT_TRUE(holds(*screen->tableView(), second->gesture));

    messaging->setUIAdapterDelegate(nullptr);
    EXPECT_FALSE(screen->adapterDelegate->respondsToSelector(UIAdapterDelegate::Selector::getTableViewBackgroundColor));
    EXPECT_TRUE(screen->adapterDelegate->respondsToSelector(
        UIAdapterDelegate::Selector::textViewDidBeginEditingWithConversation));
    EXPECT_FALSE(holds(*screen->tableView(), second->gesture));
    EXPECT_EQ(screen->tableView()->backgroundColor(), ScreenSettings::shared().conversationBackgroundColor);

    // The screen's own gestures stay through every change.
    EXPECT_EQ(screen->tableView()->gestureRecognizers().size(), ownGestures);
}

// Allows the host's recognizer to be recognized together with any other of the same touches.
class TogetherWithOthers : public platform::ui::GestureRecognizerDelegate {
public:
    bool shouldRecognizeSimultaneously(platform::ui::GestureRecognizer&, platform::ui::GestureRecognizer&) override {
        return true;
    }
};

// A point of the label on its link, in window coordinates; none when no link is drawn.
std::optional<platform::ui::Point> linkPoint(const platform::ui::AttributedLabel& label) {
    const auto b = label.bounds();
    for (double y = 1; y < b.size.height; y += 2)
        for (double x = 1; x < b.size.width; x += 2)
            if (label.linkAt({x, y})) return label.convertPointTo({x, y}, nullptr);
    return std::nullopt;
}

// A finger's tap on a link in an agent's message: the screen's own tap takes it (the keyboard
// goes) and the link opens. The host's tap fires beside them once its delegate allows recognition
// together, as on a phone; a host's tap that also cancels the touches in the view takes the tap
// from the link. In the host's window as in the library's.
TEST_F(HostAdapterTest, TheHostsTapOnTheListFiresBesideTheScreensOnceItsDelegateAllowsIt) {
    enum class Host { noDelegate, together, togetherCancellingTouches };
    struct Case {
        Host host;
        int hostTaps;
        bool linkOpens;
    };
    const std::string link = "https://shop.example/offer";
    auto conversation = BrandQuery("brand-1").getActiveConversation();
    auto message = DataManager::instance().createObject<QVMessageEntity>(true);
    message->setTimestamp(platform::foundation::Date(clock->now() - 30));
    message->setContentType(std::string("text/plain"));
    message->setMessageType(QVMessageEntity::MessageType::remoteUser);
    message->setContent("See " + link);
    message->setOwnerConversation(conversation);
    message->setOwnerUser(UserManager::instance().getDefaultUserFromDB("agent-1", QVUserEntity::UserType::Agent));
    message->setSequence(2);
    message->setStatus(QVMessageEntity::MessageStatus::distributed);
    DataManager::instance().saveContext();

    auto& application = platform::ui::Application::shared();
    for (const bool inHostsWindow : {true, false}) {
        for (const Case& c : {Case{Host::noDelegate, 0, true}, Case{Host::together, 1, true},
                              Case{Host::togetherCancellingTouches, 1, false}}) {
            SCOPED_TRACE(std::string(inHostsWindow ? "host's window, " : "library's window, ") +
                         (c.host == Host::noDelegate ? "no delegate"
                          : c.host == Host::together ? "recognized together"
                                                     : "recognized together, cancelling touches"));
            int hostTaps = 0;
            auto adapter = std::make_shared<HostAppearance>();
            adapter->gesture->addTarget([&](platform::ui::GestureRecognizer&) { ++hostTaps; });
            const auto delegate = std::make_shared<TogetherWithOthers>();
            if (c.host != Host::noDelegate) adapter->gesture->delegate = delegate;
            adapter->gesture->cancelsTouchesInView = c.host == Host::togetherCancellingTouches;
            messaging->setUIAdapterDelegate(adapter);
            if (inHostsWindow) {
                messaging->showConversation("brand-1", "Brand One", std::nullopt, hostRoot);
            } else {
                messaging->showConversation("brand-1", "Brand One");
            }
            runUntilIdle();
            advance(0.5);
            using Ids = MessagingViewIdentifiers;
            auto table = std::dynamic_pointer_cast<platform::ui::TableView>(Ids::find(Ids::conversation));
            ASSERT_NE(table, nullptr);
            std::shared_ptr<platform::ui::AttributedLabel> text;
            std::optional<platform::ui::Point> at;
            for (const auto& cell : table->visibleCells()) {
                const auto row = std::dynamic_pointer_cast<RemoteMessageTableViewCell>(cell);
                if (!at && row && (text = row->label.lock())) at = linkPoint(*text);
            }
            ASSERT_TRUE(at) << "no row draws the link";
            auto composer = std::dynamic_pointer_cast<platform::ui::TextView>(Ids::find(Ids::composerText));
            ASSERT_NE(composer, nullptr);
            ASSERT_TRUE(composer->becomeFirstResponder());

            const auto before = application.openedURLs().size();
            text->window()->tap(*at);
            runUntilIdle();
            EXPECT_FALSE(composer->isFirstResponder()) << "the screen's own tap closes the keyboard";
            EXPECT_EQ(hostTaps, c.hostTaps);
            const std::vector<std::string> opened(application.openedURLs().begin() + static_cast<std::ptrdiff_t>(before),
                                                  application.openedURLs().end());
            EXPECT_EQ(opened, c.linkOpens ? std::vector<std::string>{link} : std::vector<std::string>{});

            messaging->hideConversation("brand-1");
            runUntilIdle();
            advance(1.0);
            messaging->setUIAdapterDelegate(nullptr);
        }
    }
}

// What a host looks for on the display is found by its public identifier, in the library's
// own window as in the host's.
TEST_F(HostAdapterTest, AHostFindsTheScreenTheComposerAndItsSendButtonByTheirIdentifiers) {
    using Ids = MessagingViewIdentifiers;
    EXPECT_EQ(Ids::find(Ids::conversation), nullptr);
    messaging->setUIAdapterDelegate(std::make_shared<HostAppearance>());
    messaging->showConversation("brand-1", "Brand One");
    runUntilIdle();
    advance(0.5);

    const auto screenView = Ids::find(Ids::conversation);
    ASSERT_NE(screenView, nullptr);
    EXPECT_EQ(screenView->backgroundColor(), kHostColour);
    EXPECT_NE(std::dynamic_pointer_cast<platform::ui::TextView>(Ids::find(Ids::composerText)), nullptr);
    EXPECT_NE(std::dynamic_pointer_cast<platform::ui::Button>(Ids::find(Ids::sendButton)), nullptr);
    EXPECT_NE(Ids::find(Ids::composer), nullptr);

    messaging->hideConversation("brand-1");
    runUntilIdle();
    EXPECT_EQ(Ids::find(Ids::conversation), nullptr);
}

}  // namespace
}  // namespace orvanta::testing

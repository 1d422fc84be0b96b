// A host calls the library on the main loop's thread only: each of its calls from another thread
// ends the process with "not on the main queue: ...", before it runs any of the main queue's
// work there. The few calls any thread may make stay open.
#include "facade/FacadeFixture.h"

#include "facade/MessagingConversation.h"
#include "facade/MessagingHost.h"
#include "platform/foundation/UserNotification.h"
#include "platform/ui/Screen.h"
#include "platform/ui/app/Keyboard.h"
#include "platform/ui/controls/Button.h"
#include "platform/ui/controls/TextView.h"
#include "platform/ui/views/TapGestureRecognizer.h"
#include "views/MessagingViewIdentifiers.h"

#include <functional>
#include <thread>
#include <vector>

namespace orvanta::testing {
namespace {

using Ids = MessagingViewIdentifiers;
namespace ui = platform::ui;

// What a host holds once it has followed a conversation and shown the library's screen.
struct FollowingHost {
    // Filled from create() in SetUp and kept apart from the fixture's own handle; the rows for
    // Messaging's non-static calls go through it.
    std::shared_ptr<Messaging> messaging;
    // Sole owner of the followed conversation, so clearing the struct in TearDown ends the handle
    // itself, not just one reference to it.
    std::unique_ptr<MessagingConversation> conversation;
    std::shared_ptr<ui::Window> window;
    std::shared_ptr<ui::View> screen;
    // Null when the view found under the identifier is missing or is no TextView; SetUp checks
    // this before a test body can dereference it.
    std::shared_ptr<ui::TextView> composerText;
    std::shared_ptr<ui::Button> sendButton;
    // A view and a gesture of the host's own, made on the main thread.
    std::shared_ptr<ui::View> ownView;
    std::shared_ptr<ui::TapGestureRecognizer> tap;
};

// One row of a table. The entry is the name the process must report as it ends, which is not
// always the method the row calls: Window::tap is reported as Window::touchDown, and
// TextView::insertText as TextView::userEdit.
struct HostCall {
    const char* entry;
    // Takes the host as an argument, so the lambdas capture nothing and look up their objects only
    // when run, inside the child process. Rows for static or shared entries ignore it.
    std::function<void(FollowingHost&)> call;
};

// Sets up a followed and shown conversation on the main thread, then lets each test hand over a
// table of calls to be tried from a second thread, one child process per row.
class WrongThreadDeathTest : public FacadeTest {
protected:
    // Runs in the parent and again in each child, because the threadsafe style starts the test
    // program anew and repeats the test up to its death statement. A table of 22 rows therefore
    // costs 22 more runs of this, and what it sets up must come out the same each time.
    void SetUp() override {
        // Set for each test, since gtest restores its flags after every one. The fast style would
        // only fork, and a fork carries over just the forking thread, leaving locks held by other
        // threads locked for good.
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        FacadeTest::SetUp();
        host.messaging = create();
        // A fatal failure here leaves SetUp and skips the test body, but TearDown still runs, so
        // it has to cope with a half-filled host.
        ASSERT_NE(host.messaging, nullptr);
        host.conversation = host.messaging->followConversation("brand-1", {});
        host.messaging->showConversation("brand-1", "Brand One", std::nullopt, hostRoot);
        // The lookups below come after this, so that they see the screen once the work queued by
        // showing it has run.
        runUntilIdle();
        host.window = hostWindow;
        // Made here rather than in its row: made on the other thread, it would end the process as
        // View::View before addSubview was reached.
        host.ownView = ui::View::make({0, 0, 10, 10});
        host.screen = Ids::find(Ids::conversation);
        host.composerText = std::dynamic_pointer_cast<ui::TextView>(Ids::find(Ids::composerText));
        host.sendButton = std::dynamic_pointer_cast<ui::Button>(Ids::find(Ids::sendButton));
        // Without this, a row would call through a null pointer and its child would die without
        // the expected message, hiding the real cause.
        ASSERT_TRUE(host.screen && host.composerText && host.sendButton)
            << "the conversation screen, its composer's text and its Send button are on screen";
        host.tap = ui::TapGestureRecognizer::make();
        host.screen->addGestureRecognizer(host.tap);
    }

    // Lets go of the conversation, views and messaging object while the fixture they were made
    // under still stands; the base class tears down last. Empty pointers are fine here.
    void TearDown() override {
        host = {};
        FacadeTest::TearDown();
    }

    // Each call from another thread ends the process with the name of the entry called, checked
    // before it does anything (a pump that ran a task first would die, if at all, in that task's
    // name). The tables are split so that each test's children fit a loaded machine's time-out.
    void expectEachEndsTheProcess(const std::vector<HostCall>& calls) {
        // Each child makes a test folder of its own and dies before it could remove it.
        const TemporaryDirectoryForChildren childrensFolder;
        // A row that fails does not stop the loop, as EXPECT_DEATH is not fatal; the trace names
        // the row.
        for (const auto& call : calls) {
            SCOPED_TRACE(call.entry);
            // The statement runs in the child alone, so a call such as leave or terminate cannot
            // affect the rows after it. Should the call return, the join returns too and the row
            // fails because nothing died. The text is matched as a pattern anywhere in the child's
            // error output.
            EXPECT_DEATH(std::thread([&] { call.call(host); }).join(), std::string("not on the main queue: ") + call.entry);
        }
    }

    FollowingHost host;
};

// The predicate given to runMainLoopUntil already holds, so that row has nothing to wait for. The
// wake at the end runs in the test process itself, not in a child, so it must return normally for
// the test to finish.
TEST_F(WrongThreadDeathTest, TheLoopsPumpsAndTheHostsSetUpEndTheProcessFromAnotherThread) {
    expectEachEndsTheProcess({
        {"MessagingHost::runMainLoopUntilIdle", [](auto&) { MessagingHost::runMainLoopUntilIdle(); }},
        {"MessagingHost::runMainLoopOnce", [](auto&) { MessagingHost::runMainLoopOnce(0); }},
        {"MessagingHost::runMainLoopUntil", [](auto&) { MessagingHost::runMainLoopUntil([] { return true; }, 0); }},
        {"MessagingHost::configure", [](auto&) { MessagingHost::configure({}); }},
        {"MessagingHost::configuredLibraryResources", [](auto&) { MessagingHost::configuredLibraryResources(); }},
    });

    // Waking the loop is for any thread.
    std::thread([] { MessagingHost::wakeMainLoop(); }).join();
}

// Covers plain readings as well as calls that change something. The two isShowingConversation rows
// are two overloads reporting one name.
TEST_F(WrongThreadDeathTest, TheMessagingObjectsCallsEndTheProcessFromAnotherThread) {
    expectEachEndsTheProcess({
        {"Messaging::create", [](auto&) { Messaging::create(MessagingConsumerProperties(7, 8, "127.0.0.1:1")); }},
        {"Messaging::shared", [](auto&) { Messaging::shared(); }},
        {"Messaging::sdkVersion", [](auto&) { Messaging::sdkVersion(); }},
        {"Messaging::consumerProperties", [](auto& h) { h.messaging->consumerProperties(); }},
        {"Messaging::delegate", [](auto& h) { h.messaging->delegate(); }},
        {"Messaging::setDelegate", [](auto& h) { h.messaging->setDelegate({}); }},
        {"Messaging::notificationDelegate", [](auto& h) { h.messaging->notificationDelegate(); }},
        {"Messaging::setNotificationDelegate", [](auto& h) { h.messaging->setNotificationDelegate({}); }},
        {"Messaging::followConversation", [](auto& h) { h.messaging->followConversation("brand-2", {}); }},
        {"Messaging::showConversation", [](auto& h) { h.messaging->showConversation("brand-2", "Brand Two"); }},
        {"Messaging::hideConversation", [](auto& h) { h.messaging->hideConversation("brand-1"); }},
        {"Messaging::showAllConversations", [](auto& h) { h.messaging->showAllConversations(); }},
        {"Messaging::isShowingConversation", [](auto& h) { h.messaging->isShowingConversation(); }},
        {"Messaging::isShowingConversation", [](auto& h) { h.messaging->isShowingConversation({}); }},
        {"Messaging::uiAdapterDelegate", [](auto& h) { h.messaging->uiAdapterDelegate(); }},
        {"Messaging::setUIAdapterDelegate", [](auto& h) { h.messaging->setUIAdapterDelegate(nullptr); }},
        {"Messaging::registerForPushNotifications", [](auto& h) { h.messaging->registerForPushNotifications({1}); }},
        {"Messaging::isMessagingNotification", [](auto& h) { h.messaging->isMessagingNotification({}); }},
        {"Messaging::handleNotification", [](auto& h) { h.messaging->handleNotification({}); }},
        {"Messaging::unreadMessageCount", [](auto& h) { h.messaging->unreadMessageCount([](int) {}); }},
        {"Messaging::reset", [](auto& h) { h.messaging->reset([] {}, [](const platform::foundation::Error&) {}); }},
        {"Messaging::subscribeLogEvents", [](auto& h) { h.messaging->subscribeLogEvents(LogLevel::INFO, {}); }},
    });
}

// Each child follows the conversation afresh in SetUp, so every row starts with one not yet left.
TEST_F(WrongThreadDeathTest, AFollowedConversationsCallsEndTheProcessFromAnotherThread) {
    expectEachEndsTheProcess({
        {"MessagingConversation::referenceID", [](auto& h) { h.conversation->referenceID(); }},
        {"MessagingConversation::consumerID", [](auto& h) { h.conversation->consumerID(); }},
        {"MessagingConversation::connectionState", [](auto& h) { h.conversation->connectionState(); }},
        {"MessagingConversation::isReady", [](auto& h) { h.conversation->isReady(); }},
        {"MessagingConversation::isStarting", [](auto& h) { h.conversation->isStarting(); }},
        {"MessagingConversation::messages", [](auto& h) { h.conversation->messages(); }},
        {"MessagingConversation::send", [](auto& h) { h.conversation->send("Hello"); }},
        {"MessagingConversation::leave", [](auto& h) { h.conversation->leave(); }},
    });
}

// The screen: finding it, making and showing windows and views, and acting on them.
TEST_F(WrongThreadDeathTest, FindingTheScreenAndMakingOrShowingWindowsEndTheProcessFromAnotherThread) {
    // View::View stands twice because making a window is reported under the view's constructor,
    // just as making a plain view is.
    expectEachEndsTheProcess({
        {"MessagingViewIdentifiers::find", [](auto&) { Ids::find(Ids::conversation); }},
        {"Application::windows", [](auto&) { ui::Application::shared().windows(); }},
        {"Application::open", [](auto&) { ui::Application::shared().open("https://example.com"); }},
        {"Application::sendAction", [](auto&) { ui::Application::shared().sendAction("copy:"); }},
        {"Application::setPreferredContentSizeCategory",
         [](auto&) { ui::Application::shared().setPreferredContentSizeCategory(ui::ContentSizeCategory::large); }},
        {"Application::receiveMemoryWarning", [](auto&) { ui::Application::shared().receiveMemoryWarning(); }},
        {"Application::terminate", [](auto&) { ui::Application::shared().terminate(); }},
        {"Screen::setBounds", [](auto&) { ui::Screen::main().setBounds({0, 0, 1280, 800}); }},
        {"Screen::setSafeAreaInsets", [](auto&) { ui::Screen::main().setSafeAreaInsets({}); }},
        {"Screen::setScale", [](auto&) { ui::Screen::main().setScale(2); }},
        {"Keyboard::hostWindow", [](auto&) { ui::Keyboard::shared().hostWindow(); }},
        {"View::View", [](auto&) { ui::Window::make(); }},
        {"View::View", [](auto&) { ui::View::make(); }},
        {"Window::makeKeyAndVisible", [](auto& h) { h.window->makeKeyAndVisible(); }},
        {"Window::makeKey", [](auto& h) { h.window->makeKey(); }},
        {"Window::setRootViewController", [](auto& h) { h.window->setRootViewController(nullptr); }},
        {"Window::setHidden", [](auto& h) { h.window->setHidden(true); }},
        {"Window::setWindowLevel", [](auto& h) { h.window->setWindowLevel(1); }},
        {"Window::touchDown", [](auto& h) { h.window->tap({10, 10}); }},
    });
}

// The name tells which class's check is met first: becomeFirstResponder is reported as Responder's
// on the screen's view but as TextView's on the composer, while setContentOffset on the composer
// is reported as ScrollView's.
TEST_F(WrongThreadDeathTest, ActingOnTheScreensViewsEndsTheProcessFromAnotherThread) {
    expectEachEndsTheProcess({
        {"View::addSubview", [](auto& h) { h.screen->addSubview(h.ownView); }},
        {"View::removeFromSuperview", [](auto& h) { h.screen->removeFromSuperview(); }},
        {"View::layoutIfNeeded", [](auto& h) { h.screen->layoutIfNeeded(); }},
        {"Responder::becomeFirstResponder", [](auto& h) { h.screen->becomeFirstResponder(); }},
        {"Control::simulateTap", [](auto& h) { h.sendButton->simulateTap(); }},
        {"Control::sendActions", [](auto& h) { h.sendButton->sendActions(ui::ControlEventTouchUpInside); }},
        {"TextView::setText", [](auto& h) { h.composerText->setText("Hello"); }},
        {"TextView::setAttributedText", [](auto& h) { h.composerText->setAttributedText(ui::AttributedString("Hi")); }},
        {"TextView::userEdit", [](auto& h) { h.composerText->insertText("Hello"); }},
        {"TextView::becomeFirstResponder", [](auto& h) { h.composerText->becomeFirstResponder(); }},
        {"TextView::resignFirstResponder", [](auto& h) { h.composerText->resignFirstResponder(); }},
        {"ScrollView::setContentOffset", [](auto& h) { h.composerText->setContentOffset({0, 5}); }},
        {"GestureRecognizer::fire", [](auto& h) { h.tap->fire(ui::GestureRecognizer::State::ended, {}); }},
    });
}

}  // namespace
}  // namespace orvanta::testing

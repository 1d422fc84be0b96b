// Showing a brand's conversation: inside the host's view controller or in the library's own
// window, once per brand, and taken away again.
#include "facade/FacadeFixture.h"

#include "persistence/entities/QVBrandEntity.h"
#include "persistence/entities/QVConversationEntity.h"
#include "persistence/queries/BrandQuery.h"
#include "facade/MessagingConversation.h"
#include "facade/MessagingSplitViewDelegate.h"
#include "platform/foundation/UserNotification.h"
#include "platform/ui/controllers/NavigationController.h"
#include "platform/ui/app/Keyboard.h"
#include "platform/ui/controllers/SplitViewController.h"
#include "platform/ui/controls/TextView.h"
#include "platform/ui/lists/TableView.h"
#include "platform/ui/views/View.h"
#include "screens/conversation/ConversationViewController.h"
#include "screens/list/AllConversationsController.h"
#include "screens/window/WindowContainerViewController.h"
#include "views/MessagingViewIdentifiers.h"

#include <nlohmann/json.hpp>

namespace orvanta::testing {
namespace {

// Gives each test the host's root controller as a possible container, plus helpers that find the
// screens in it or in the library's own window.
class PresentingTest : public FacadeTest {
protected:
    void SetUp() override {
        FacadeTest::SetUp();
        // Gives the container a size before anything is shown in it. The layout test reads the
        // bounds afresh, since they change once the host's window lays it out.
        hostRoot->view()->setFrame({0, 0, 320, 480});
        messaging = create();
        ASSERT_NE(messaging, nullptr);
    }

    // The conversation screens the controller holds as children.
    static std::vector<std::shared_ptr<ConversationViewController>> screensIn(
        const std::shared_ptr<platform::ui::ViewController>& controller) {
        // Looks at direct children only. The controller must not be null.
        std::vector<std::shared_ptr<ConversationViewController>> found;
        for (const auto& child : controller->children())
            if (auto screen = std::dynamic_pointer_cast<ConversationViewController>(child)) found.push_back(screen);
        return found;
    }

    // A push of the brand's stored conversation.
    static platform::foundation::UserNotification pushOf(const std::string& brandID) {
        // This writes to the store: a brand without an active conversation gets one, and its uid
        // is overwritten. For "brand-1" the payload and the stored conversation then both carry
        // "conversation-of-brand-1", so a negative answer about the push can't come from an
        // unknown id.
        auto conversation = BrandQuery(brandID).getActiveConversation();
        if (!conversation) conversation = BrandQuery(brandID).createNewConversation();
        conversation->setUid("conversation-of-" + brandID);
        platform::foundation::UserNotification push;
        push.request.content.body = "New message";
        push.request.content.userInfo = {{"aps", {{"alert", "New message"}}}, {"conversationid", "conversation-of-" + brandID}};
        return push;
    }

    static std::optional<std::string> brandName(const std::string& brandID) {
        // Asking is not free of effects: a brand that isn't there yet is created by the lookup.
        return BrandManager::instance().getOrCreateBrandByAccountID(brandID)->name();
    }

    // The library's window: the key one when it is not the host's.
    std::shared_ptr<platform::ui::Window> libraryWindow() const {
        // Null means either that the host's window is key or that no window is.
        auto key = platform::ui::Application::shared().keyWindow();
        return key != hostWindow ? key : nullptr;
    }

    // The window container of the library's window, and the conversation screen it holds.
    static std::shared_ptr<WindowContainerViewController> containerOf(const std::shared_ptr<platform::ui::Window>& window) {
        // Follows the window's root navigation controller to its first controller. A null window,
        // another kind of root or an empty stack gives null, so callers can pass libraryWindow()
        // straight in.
        auto navigation = window ? std::dynamic_pointer_cast<platform::ui::NavigationController>(window->rootViewController())
                                 : nullptr;
        return navigation && !navigation->viewControllers().empty()
                   ? std::dynamic_pointer_cast<WindowContainerViewController>(navigation->viewControllers().front())
                   : nullptr;
    }
};

TEST_F(PresentingTest, AContainersScreenIsAChildInsideItsSafeAreaWithTheBrandsNameAndTheDraft) {
    messaging->showConversation("brand-1", "Brand One", std::string("my draft"), hostRoot);
    // Showing finishes on the main queue, so the tests run it empty before they look at the
    // result.
    runUntilIdle();

    const auto screens = screensIn(hostRoot);
    ASSERT_EQ(screens.size(), 1U);
    const auto& screen = screens[0];
    EXPECT_EQ(screen->referenceID, "brand-1");
    ASSERT_NE(screen->conversationQuery, nullptr);
    EXPECT_EQ(screen->conversationQuery->getBrandID(), "brand-1");
    // The draft is handed to the screen as its initial text.
    EXPECT_EQ(screen->initialUserText, std::optional<std::string>("my draft"));
    EXPECT_EQ(screen->title(), std::optional<std::string>("Brand One"));
    EXPECT_FALSE(screen->isViewOnly);
    ASSERT_NE(screen->brand(), nullptr);
    EXPECT_EQ(screen->view()->superview(), hostRoot->view());
    const auto safe = hostRoot->view()->safeAreaInsets();
    const auto frame = screen->view()->frame();
    // The container fills the host's window by now; the screen keeps to its edges.
    const auto container = hostRoot->view()->bounds();
    // The screen keeps 8 points inside the safe area on either side, hence the 16 taken off the
    // width below. A container 320 wide without insets would leave 304.
    EXPECT_EQ(frame.origin, platform::ui::Point(safe.left + 8, safe.top + 8));
    EXPECT_EQ(frame.size.width, container.width() - safe.horizontal() - 16);
    // Only an upper bound: the lower edge has to end at least 8 points above the container's, but
    // the exact height is left open.
    EXPECT_LE(frame.origin.y + frame.size.height, container.height() - 8);
    // The brand is named after the host's name once the main queue has run.
    EXPECT_EQ(brandName("brand-1"), std::optional<std::string>("Brand One"));
    EXPECT_TRUE(messaging->isShowingConversation());
    EXPECT_TRUE(messaging->isShowingConversation(pushOf("brand-1")));
    // pushOf stores a conversation for "brand-2" first, so the no is about the brand on display
    // and not about a push that can't be matched.
    EXPECT_FALSE(messaging->isShowingConversation(pushOf("brand-2")));
    EXPECT_EQ(tap->lines(LogLevel::INFO, "Showing conversation container for brand: brand-1").size(), 1U);
}

TEST_F(PresentingTest, ShowingTheSameBrandAgainChangesNothing) {
    messaging->showConversation("brand-1", "Brand One", std::nullopt, hostRoot);
    runUntilIdle();
    const auto first = screensIn(hostRoot);
    // Forgets the lines of the first showing, so that a line about adding a screen can only come
    // from the second.
    tap->clear();

    auto otherContainer = std::make_shared<platform::ui::ViewController>();
    // Name, draft and container all differ from the first call, so any of them taking effect would
    // show up below.
    messaging->showConversation("brand-1", "Renamed", std::string("other draft"), otherContainer);
    runUntilIdle();

    // Compares pointers: the very same screen object must still be there, not an equal new one.
    EXPECT_EQ(screensIn(hostRoot), first);
    EXPECT_TRUE(otherContainer->children().empty());
    EXPECT_EQ(first[0]->initialUserText, std::nullopt);
    EXPECT_EQ(brandName("brand-1"), std::optional<std::string>("Brand One"));
    EXPECT_TRUE(tap->lines(LogLevel::INFO, "Adding conversationViewController: ").empty());
}

// A host that follows a brand's conversation and shows the screen: the screen takes the engine
// manager's delegate, and the followed conversation still hears the engine.
TEST_F(PresentingTest, AFollowedConversationKeepsHearingTheEngineWhileTheScreenShows) {
    // Keeps one entry for each call, so a resolution delivered twice would show as well as one not
    // delivered.
    struct Resolutions : MessagingConversationDelegate {
        void conversationResolved(bool byAgent) override { resolved.push_back(byAgent); }
        std::vector<bool> resolved;
    };
    auto heard = std::make_shared<Resolutions>();
    // Following comes before showing, so the screen takes the manager's delegate while the
    // followed conversation is already listening.
    auto followed = messaging->followConversation("brand-1", heard);
    messaging->showConversation("brand-1", "Brand One", std::nullopt, hostRoot);
    runUntilIdle();
    auto& manager = ZEMManager::instance();
    const auto screens = screensIn(hostRoot);
    ASSERT_EQ(screens.size(), 1U);
    // Confirms the situation under test: the one delegate slot now belongs to the screen, so the
    // followed conversation must be reached by another way.
    ASSERT_EQ(manager.delegate.lock(), std::static_pointer_cast<ZEMConversationHandlerDelegate>(screens.front()));

    // Calls the manager directly, in place of an engine event, with the brand's active
    // conversation.
    manager.conversationDidResolve(BrandQuery("brand-1").getActiveConversation(), true, std::nullopt);
    EXPECT_EQ(heard->resolved, std::vector<bool>{true});
}

TEST_F(PresentingTest, AnotherBrandReplacesTheScreenAndHidingTakesItAway) {
    messaging->showConversation("brand-1", "Brand One", std::nullopt, hostRoot);
    runUntilIdle();
    const auto first = screensIn(hostRoot);
    ASSERT_EQ(first.size(), 1U);

    messaging->showConversation("brand-2", "Brand Two", std::nullopt, hostRoot);
    runUntilIdle();
    const auto second = screensIn(hostRoot);
    ASSERT_EQ(second.size(), 1U);
    // The test still holds the first screen, so its address can't be reused and a different
    // pointer means a new object.
    EXPECT_NE(second[0], first[0]);
    EXPECT_EQ(second[0]->referenceID, "brand-2");
    // The old screen is alive only through the test's own list here, which makes it possible to
    // check that it left both the controller and the view hierarchy.
    EXPECT_EQ(first[0]->parent(), nullptr);
    EXPECT_EQ(first[0]->view()->superview(), nullptr);
    EXPECT_FALSE(messaging->isShowingConversation(pushOf("brand-1")));
    EXPECT_TRUE(messaging->isShowingConversation(pushOf("brand-2")));

    // Hiding names the brand on display. Afterwards the question without a push and the one for
    // this brand both have to answer no.
    messaging->hideConversation("brand-2");
    runUntilIdle();
    EXPECT_TRUE(screensIn(hostRoot).empty());
    EXPECT_FALSE(messaging->isShowingConversation());
    EXPECT_FALSE(messaging->isShowingConversation(pushOf("brand-2")));

    // Hidden, the brand shows again.
    messaging->showConversation("brand-2", "Brand Two", std::nullopt, hostRoot);
    runUntilIdle();
    EXPECT_EQ(screensIn(hostRoot).size(), 1U);
}

TEST_F(PresentingTest, WithoutAContainerTheScreenFillsTheWindowContainerOfTheLibrarysOwnWindow) {
    messaging->showConversation("brand-1", "Brand One", std::string("draft"));
    runUntilIdle();
    const auto window = libraryWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_FALSE(window->isHidden());
    // A tenth above the normal level puts the window over the host's own without reaching much
    // higher.
    EXPECT_DOUBLE_EQ(window->windowLevel(), platform::ui::WindowLevel::normal + 0.1);
    const auto container = containerOf(window);
    ASSERT_NE(container, nullptr);
    EXPECT_EQ(container->title(), std::optional<std::string>("Brand One"));
    EXPECT_EQ(container->account, std::optional<std::string>("brand-1"));
    ASSERT_NE(container->conversationQuery, nullptr);
    const auto screens = screensIn(container);
    ASSERT_EQ(screens.size(), 1U);
    EXPECT_EQ(screens[0]->initialUserText, std::optional<std::string>("draft"));
    EXPECT_NE(screens[0]->adapterDelegate, nullptr);
    // The push question gives the same answer for a screen in the library's window as for one
    // embedded by the host.
    EXPECT_TRUE(messaging->isShowingConversation(pushOf("brand-1")));

    // Another brand: the old window goes, with its screen, and a new one comes.
    messaging->showConversation("brand-2", "Brand Two");
    runUntilIdle();
    // The test's pointer keeps the old window alive, so its end state can be read: hidden, without
    // a root controller, and its screen detached.
    EXPECT_TRUE(window->isHidden());
    EXPECT_EQ(window->rootViewController(), nullptr);
    EXPECT_EQ(screens[0]->parent(), nullptr);
    const auto second = libraryWindow();
    ASSERT_NE(second, nullptr);
    // The window is not reused for the next brand.
    EXPECT_NE(second, window);
    EXPECT_EQ(screensIn(containerOf(second)).size(), 1U);
    EXPECT_FALSE(messaging->isShowingConversation(pushOf("brand-1")));
    EXPECT_TRUE(messaging->isShowingConversation(pushOf("brand-2")));

    // Into a container now: the window is dropped before the screen is embedded.
    messaging->showConversation("brand-3", "Brand Three", std::nullopt, hostRoot);
    runUntilIdle();
    // Choosing a container ends the use of the library's window, so the brand is never on display
    // in both places.
    EXPECT_TRUE(second->isHidden());
    EXPECT_EQ(second->rootViewController(), nullptr);
    EXPECT_EQ(screensIn(hostRoot).size(), 1U);
}

TEST_F(PresentingTest, TheBackButtonHidesTheConversationAndDropsTheWindow) {
    const auto conversation = BrandQuery("brand-1").createNewConversation();
    conversation->setStateRaw(std::string("OPEN"));
    messaging->showConversation("brand-1", "Brand One");
    runUntilIdle();
    // The stored conversation follows the display: in front while its screen shows, idle again
    // after the back button.
    EXPECT_EQ(conversation->activityState(), QVConversationEntity::ActivityState::InFront);
    const auto window = libraryWindow();
    const auto container = containerOf(window);
    ASSERT_NE(container, nullptr);
    // Uses at(), which throws on an empty list, where an index would read past its end.
    const auto screen = screensIn(container).at(0);

    // Stands for the person's tap. Everything checked below follows from this one call, without a
    // hideConversation from the host.
    container->backButtonClicked();
    runUntilIdle();
    EXPECT_TRUE(window->isHidden());
    EXPECT_EQ(window->rootViewController(), nullptr);
    EXPECT_EQ(screen->parent(), nullptr);
    EXPECT_FALSE(messaging->isShowingConversation());
    EXPECT_FALSE(messaging->isShowingConversation(pushOf("brand-1")));
    EXPECT_EQ(conversation->activityState(), QVConversationEntity::ActivityState::Idle);

    // Shown again after it was hidden.
    messaging->showConversation("brand-1", "Brand One");
    runUntilIdle();
    EXPECT_NE(containerOf(libraryWindow()), nullptr);
}

TEST_F(PresentingTest, TheConversationListOpensABrandInItsDetailPaneAndClosesItsWindow) {
    // Puts a brand on display first, so the list is opened over a conversation that is already
    // showing.
    messaging->showConversation("brand-1", "Brand One", std::nullopt, hostRoot);
    runUntilIdle();
    BrandQuery("brand-2").createNewConversation()->setStateRaw(std::string("OPEN"));
    // Saves the new conversation before the list is opened and asked to load.
    DataManager::instance().saveContext();

    messaging->showAllConversations();
    runUntilIdle();
    const auto window = libraryWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_DOUBLE_EQ(window->windowLevel(), platform::ui::WindowLevel::normal + 0.1);
    auto split = std::dynamic_pointer_cast<platform::ui::SplitViewController>(window->rootViewController());
    ASSERT_NE(split, nullptr);
    EXPECT_EQ(split->preferredDisplayMode, platform::ui::SplitDisplayMode::oneBesideSecondary);
    // The split view's delegate is a weak reference, so getting an object from it shows that
    // somebody else keeps it alive.
    EXPECT_NE(split->delegate.lock(), nullptr);
    auto master = std::dynamic_pointer_cast<platform::ui::NavigationController>(split->viewControllers().at(0));
    ASSERT_NE(master, nullptr);
    // The list is the bottom of the navigation stack in the split view's first pane.
    auto list = std::dynamic_pointer_cast<AllConversationsController>(master->viewControllers().at(0));
    ASSERT_NE(list, nullptr);
    EXPECT_NE(list->qvModel, nullptr);
    EXPECT_FALSE(list->messagingInstance.expired());
    // Without a push the question covers the list's window as well; with a push it is about one
    // brand, which is why the next check expects no.
    EXPECT_TRUE(messaging->isShowingConversation());
    // The list's window shows no brand's conversation by itself.
    EXPECT_FALSE(messaging->isShowingConversation(pushOf("brand-2")));

    // A row opens its brand in the detail pane, prepared by the front door.
    list->loadData();
    ASSERT_FALSE(list->conversations.empty());
    // Searches for the brand rather than assuming an order, since "brand-1" may have a row of its
    // own.
    std::size_t row = 0;
    while (row < list->conversations.size() && list->conversations[row]->ownerBrand()->uid() != "brand-2") ++row;
    // The loop stops at the size of the list when the brand isn't found, so this keeps a row past
    // the end from being used.
    ASSERT_LT(row, list->conversations.size());
    const platform::ui::IndexPath path{0, static_cast<int>(row)};
    // Marks the row in the table and then calls the list's handler, the two halves of a tap.
    list->tableView()->selectRow(path, false, platform::ui::TableViewScrollPosition::none);
    list->didSelectRow(*list->tableView(), path);
    runUntilIdle();
    EXPECT_TRUE(messaging->isShowingConversation(pushOf("brand-2")));
    // While the list's window is there, showing that brand changes nothing.
    tap->clear();
    messaging->showConversation("brand-2", "Brand Two");
    runUntilIdle();
    // The list's window stays the key one: the brand is already open in its detail pane, so no
    // window of its own is made.
    EXPECT_EQ(libraryWindow(), window);
    EXPECT_TRUE(tap->lines(LogLevel::INFO, "Adding conversationViewController: ").empty());

    list->closeConversationsTapped();
    runUntilIdle();
    EXPECT_TRUE(window->isHidden());
    EXPECT_EQ(window->rootViewController(), nullptr);
    // Closing the list also ends the display of the brand that was open in its detail pane.
    EXPECT_FALSE(messaging->isShowingConversation(pushOf("brand-2")));
}

// A brand shown while the list is on display takes the list's place, whether it was the brand
// shown before the list or another, inside the host's container or in the library's window.
TEST_F(PresentingTest, ABrandShownWhileTheListIsDisplayedReplacesTheList) {
    struct Case {
        const char* brand;
        bool inContainer;
    };
    // All four combinations of the brand shown before the list or another one, and the host's
    // container or the library's window.
    const Case cases[] = {{"brand-1", true}, {"brand-2", true}, {"brand-1", false}, {"brand-2", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.brand) + (c.inContainer ? " in the container" : " in the library's window"));
        messaging->showConversation("brand-1", "Brand One", std::nullopt, hostRoot);
        runUntilIdle();
        const auto before = screensIn(hostRoot);
        // Also checks the start of each round: one screen only, with nothing left over from the
        // round before.
        ASSERT_EQ(before.size(), 1U);

        messaging->showAllConversations();
        runUntilIdle();
        const auto listWindow = libraryWindow();
        ASSERT_NE(listWindow, nullptr);
        ASSERT_NE(std::dynamic_pointer_cast<platform::ui::SplitViewController>(listWindow->rootViewController()), nullptr);
        // The list is what is shown now: the embedded screen left with it.
        EXPECT_TRUE(screensIn(hostRoot).empty());
        EXPECT_EQ(before[0]->parent(), nullptr);

        // The ID doubles as the name here. A null container asks for the library's own window.
        messaging->showConversation(c.brand, c.brand, std::nullopt, c.inContainer ? hostRoot : nullptr);
        runUntilIdle();
        // Holds for both targets: even when the brand goes to the library's window, the list's
        // window itself is given up.
        EXPECT_TRUE(listWindow->isHidden());
        EXPECT_EQ(listWindow->rootViewController(), nullptr);
        EXPECT_TRUE(messaging->isShowingConversation(pushOf(c.brand)));
        if (c.inContainer) {
            const auto shown = screensIn(hostRoot);
            ASSERT_EQ(shown.size(), 1U);
            EXPECT_EQ(shown[0]->referenceID, c.brand);
            // With the list gone and the brand embedded, no key window other than the host's may
            // be left.
            EXPECT_EQ(libraryWindow(), nullptr);
        } else {
            const auto container = containerOf(libraryWindow());
            ASSERT_NE(container, nullptr);
            const auto shown = screensIn(container);
            ASSERT_EQ(shown.size(), 1U);
            EXPECT_EQ(shown[0]->referenceID, c.brand);
            EXPECT_TRUE(screensIn(hostRoot).empty());
        }

        messaging->hideConversation(c.brand);
        runUntilIdle();
        // Fatal, because the next round starts by showing "brand-1" and would mean nothing with a
        // conversation still on display.
        ASSERT_FALSE(messaging->isShowingConversation());
    }
}

// Letting the object go takes what it put on the display with it, as a hide does: its window,
// the screen in it and the composer that rides on the keyboard, whether the person was typing or
// not, and whether another object stays.
TEST_F(PresentingTest, AnObjectThatGoesTakesItsWindowAndItsComposerOffTheDisplay) {
    using Ids = MessagingViewIdentifiers;
    struct Case {
        const char* name;
        bool list;          // the conversation list's window with the brand in its detail pane
        bool typing;        // the composer's text is first responder, the keys up
        bool anotherStays;  // an older object lives on
    };
    const Case cases[] = {
        {"the list's window with the brand in its detail pane", true, false, false},
        {"a brand's window", false, false, false},
        {"a brand's window while typing", false, true, false},
        {"a brand's window, another object staying", false, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::shared_ptr<Messaging> older;
        if (c.anotherStays) {
            // The object from SetUp, or from the round before, becomes the older one. The new one
            // does the showing and is the one that goes.
            older = std::move(messaging);
            messaging = create();
            ASSERT_NE(messaging, nullptr);
        }
        if (c.list) {
            BrandQuery("brand-1").createNewConversation()->setStateRaw(std::string("OPEN"));
            DataManager::instance().saveContext();
            messaging->showAllConversations();
            runUntilIdle();
            auto split = std::dynamic_pointer_cast<platform::ui::SplitViewController>(libraryWindow()->rootViewController());
            ASSERT_NE(split, nullptr);
            auto master = std::dynamic_pointer_cast<platform::ui::NavigationController>(split->viewControllers().at(0));
            auto list = std::dynamic_pointer_cast<AllConversationsController>(master->viewControllers().at(0));
            ASSERT_NE(list, nullptr);
            list->loadData();
            ASSERT_FALSE(list->conversations.empty());
            // The first row will do: this case runs first, when "brand-1" has the only
            // conversation this test has stored. The push check below would fail if another brand
            // had been opened.
            const platform::ui::IndexPath path{0, 0};
            list->tableView()->selectRow(path, false, platform::ui::TableViewScrollPosition::none);
            list->didSelectRow(*list->tableView(), path);
        } else {
            messaging->showConversation("brand-1", "Brand One");
        }
        // The detail pane's screen comes in with an animation.
        advance(1.0);
        // Proves that there is something to take away, since the checks after the reset would also
        // pass on an empty display.
        ASSERT_TRUE(messaging->isShowingConversation(pushOf("brand-1")));
        const auto text = std::dynamic_pointer_cast<platform::ui::TextView>(Ids::find(Ids::composerText));
        ASSERT_NE(text, nullptr) << "no composer on the display";
        ASSERT_NE(Ids::find(Ids::sendButton), nullptr);
        if (c.typing) {
            // Typing needs the text to be first responder, and the keyboard is checked to be up so
            // that its disappearance later means something.
            ASSERT_TRUE(text->becomeFirstResponder());
            text->setText("half a thought");
            runUntilIdle();
            ASSERT_TRUE(platform::ui::Keyboard::shared().isVisible());
        }

        // Drops the test's own reference without hiding anything first; the clearing up has to
        // come from the object's end alone.
        messaging.reset();
        // Gives animations and queued work time to end before the display is searched.
        advance(1.0);
        for (const auto* id : {Ids::conversation, Ids::composer, Ids::composerText, Ids::sendButton})
            EXPECT_FALSE(Ids::find(id)) << id << " is left on the display";
        // Checked apart from the windows, because the composer rides on the keyboard and could
        // outlive the window it belonged to.
        EXPECT_FALSE(platform::ui::Keyboard::shared().accessoryView()) << "the keyboard still carries a composer";
        EXPECT_FALSE(platform::ui::Keyboard::shared().isVisible());
        // A window may still be listed as long as it is hidden; only the host's may be visible.
        for (const auto& window : platform::ui::Application::shared().windows())
            EXPECT_TRUE(window == hostWindow || window->isHidden()) << "a window beside the host's is left visible";

        // Each round needs an object to begin with: the older one if it stayed, otherwise a new
        // one.
        messaging = older ? std::move(older) : create();
        ASSERT_NE(messaging, nullptr);
    }
}

// Needs no facade: the delegate is built with a null argument and asked directly. True means that
// the secondary side is dropped when the split view collapses, false that it is kept.
TEST(MessagingSplitViewDelegateTest, DropsOnlyAnEmptyConversationScreenWhenCollapsing) {
    MessagingSplitViewDelegate delegate(nullptr);
    auto split = platform::ui::SplitViewController::make();
    auto primary = std::make_shared<platform::ui::ViewController>();
    auto empty = std::make_shared<ConversationViewController>();
    auto withQuery = std::make_shared<ConversationViewController>();
    // The query is what makes a screen count as filled; the other screen has none.
    withQuery->conversationQuery = std::make_shared<BrandQuery>("brand-1");
    EXPECT_TRUE(delegate.collapseSecondary(*split, *platform::ui::NavigationController::make(empty), *primary));
    EXPECT_FALSE(delegate.collapseSecondary(*split, *platform::ui::NavigationController::make(withQuery), *primary));
    // The same empty screen without a navigation controller around it is not dropped, so the rule
    // applies only to a screen found inside one.
    EXPECT_FALSE(delegate.collapseSecondary(*split, *empty, *primary));
}

TEST_F(PresentingTest, TheHostsLogClosureHearsLinesFromTheFirstConversationShown) {
    LogsManager::instance().clearManager();
    std::vector<std::string> lines;
    messaging->subscribeLogEvents(LogLevel::WARNING, [&](const QVLog& record) { lines.push_back(record.text.value_or("")); });
    // The closure is subscribed by now, yet it hears nothing until a conversation has been shown.
    QVLOG_WARNING("before any conversation");
    runUntilIdle();
    EXPECT_TRUE(lines.empty());

    messaging->showConversation("brand-1", "Brand One", std::nullopt, hostRoot);
    runUntilIdle();
    // Showing may log warnings of its own, so the list is emptied before the line that counts.
    lines.clear();
    QVLOG_WARNING("after the first");
    runUntilIdle();
    // Counts this one text instead of comparing the whole list, so other warnings don't matter but
    // a double delivery does.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "after the first"), 1);

    // A later front door takes the lines over; the earlier one is not kept alive for them.
    std::weak_ptr<Messaging> earlier = messaging;
    auto later = create();
    ASSERT_NE(later, nullptr);
    std::vector<std::string> laterLines;
    later->subscribeLogEvents(LogLevel::WARNING, [&](const QVLog& record) { laterLines.push_back(record.text.value_or("")); });
    lines.clear();
    // Logged while both objects exist, so it is the later subscription that decides who hears it
    // and not the end of the earlier object.
    QVLOG_WARNING("to the later one");
    messaging.reset();
    // Checked before the queue runs: neither the log subscription nor queued work may hold the
    // earlier object.
    EXPECT_TRUE(earlier.expired());
    runUntilIdle();
    EXPECT_TRUE(lines.empty());
    EXPECT_EQ(std::count(laterLines.begin(), laterLines.end(), "to the later one"), 1);
    // Released by hand because laterLines is declared after this object and would be destroyed
    // before it, while the closure still refers to it.
    later.reset();
    runUntilIdle();
}

TEST_F(PresentingTest, UnreadMessageCountAlwaysAnswersOnTheMainQueue) {
    std::vector<int> answers;
    messaging->unreadMessageCount([&](int count) { answers.push_back(count); });
    // No answer may come during the call itself, so a caller can rely on its own code finishing
    // first.
    EXPECT_TRUE(answers.empty());
    runUntilIdle();
    // One answer of zero, not an empty list: with no messages stored the closure is still called,
    // exactly once.
    EXPECT_EQ(answers, std::vector<int>{0});
}

}  // namespace
}  // namespace orvanta::testing

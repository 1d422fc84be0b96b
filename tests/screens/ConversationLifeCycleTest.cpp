/*
 * Follows the conversation screen from its making through appearing, being covered, dismissal and
 * release, and checks what it registers, posts and undoes on the way. Some tests present the
 * screen on the root themselves to look between will-appear and did-appear, which arrives once the
 * queue is drained. The others use the fixture's show and dismiss. The fake screen model and
 * presenter record the calls, while application changes are posted through the default
 * notification center. Several tests release the screen while a timer or an answer is pending,
 * since the screen's callbacks can outlive it.
 */
#include "ConversationScreenFixture.h"

#include "foundation/constants/QVNotificationName.h"
#include "foundation/settings/CoreSettings.h"
#include "platform/ui/controls/RefreshControl.h"
#include "views/composer/InputTextView.h"
#include "views/controls/QVScrollButton.h"

#include <gmock/gmock.h>

namespace orvanta::testing {
namespace {

using platform::foundation::Notification;
using platform::foundation::NotificationCenter;
namespace names = platform::ui::notifications;

// Names of the screen's own notifications, in the order they were posted.
class PostedNames {
public:
    PostedNames() {
        token_ = NotificationCenter::defaultCenter().addObserver("", [this](const Notification& n) {
            if (n.name == LOADER) {
                // The loader's state travels in the notification's object as a map. A payload of
                // another type, or one without the "visibility" key, would throw here instead of
                // being recorded wrongly.
                const auto& dict = std::any_cast<const std::map<std::string, std::any>&>(n.object);
                names.push_back(std::string("loader ") + (std::any_cast<bool>(dict.at("visibility")) ? "true" : "false"));
            } else if (n.name == QVNotificationName::CONVERSATION_VIEWCONTROLLER_WILL_APPEAR ||
                       n.name == QVNotificationName::CONVERSATION_VIEWCONTROLLER_DEINIT) {
                names.push_back(n.name);
            }
        });
    }
    // The observer captures this object, so it must be removed before the list of names is
    // destroyed.
    ~PostedNames() { NotificationCenter::defaultCenter().removeObserver(token_); }
    std::vector<std::string> names;

private:
    platform::foundation::ObserverToken token_;
};

using LifeCycleTest = ConversationScreenTest;

TEST_F(LifeCycleTest, AFreshSceneStartsEmptyAndIsMadeByIdentifier) {
    // Made but not presented, so these are the values the screen has before any appearance.
    auto made = makeScreen();
    EXPECT_TRUE(made->isAppInForeground);
    EXPECT_TRUE(made->initState);
    // One check for all the flags: a single one that is set makes it fail, though the failure does
    // not tell which.
    EXPECT_FALSE(made->isVisible || made->remoteUserTyping || made->shouldScrollToBottom || made->isViewOnly ||
                 made->sectionsDidChange || made->isScrolledToBottom);
    EXPECT_EQ(made->numberOfPresentedConversations, 0);
    EXPECT_EQ(made->numberOfLoadedOldConversations, 0);
    EXPECT_FALSE(made->qvFetchedResultsController);
    EXPECT_TRUE(made->ttrUpdater) << "setting the brand makes the time-to-respond updater";
    // Holding the old updater keeps it alive, so the new one cannot turn up at the same address
    // and look unchanged.
    auto first = made->ttrUpdater;
    made->setBrand(made->brand());
    EXPECT_NE(made->ttrUpdater, first) << "the same brand again replaces the updater";
    EXPECT_EQ(made->scrollButton()->frame().size.width, 124);
    EXPECT_EQ(made->scrollButton()->frame().size.height, 40);
}

TEST_F(LifeCycleTest, AppearingRunsItsStepsInOrder) {
    // Starts listening before the screen is made, so that none of its notifications are missed.
    PostedNames posted;
    screen = makeScreen();
    // Presented directly and not through show(), so that the state between will-appear and
    // did-appear can be looked at before the queue runs.
    root->present(screen, false);
    // Will-appear has run: registered, listed, announced; the screen is not yet visible.
    EXPECT_THAT(posted.names, ::testing::ElementsAre("loader true",
                                                     QVNotificationName::CONVERSATION_VIEWCONTROLLER_WILL_APPEAR,
                                                     "loader false"));
    EXPECT_TRUE(screenModel->isRegistered(kBrandID));
    EXPECT_EQ(screenModel->configurationCalls, 1);
    EXPECT_TRUE(screen->qvFetchedResultsController);
    EXPECT_FALSE(screen->isVisible);
    EXPECT_EQ(screen->tableView()->refreshControl(), screen->refreshController());
    // The engine reports to the screen through this weak reference, which is set while the screen
    // is only about to appear.
    EXPECT_EQ(ZEMManager::instance().delegate.lock(),
              std::static_pointer_cast<ZEMConversationHandlerDelegate>(screen));
    // The test creates no conversation itself, so this one was made by the screen on its way in.
    auto created = screen->conversation();
    ASSERT_TRUE(created) << "a brand without conversations gets one";
    EXPECT_EQ(created->state(), State::Created);
    // Did-appear comes with the queue. Only then is the screen visible and its conversation marked
    // as in front.
    runUntilIdle();
    EXPECT_TRUE(screen->isVisible);
    EXPECT_EQ(screen->conversation()->activityState(), QVConversationEntity::ActivityState::InFront);
    EXPECT_EQ(screen->navigationBarTitle, screen->brand()->name());
}

TEST_F(LifeCycleTest, CoveringKeepsTheSessionWhileDismissalLeavesIt) {
    PostedNames posted;
    show();
    auto cover = std::make_shared<platform::ui::ViewController>();
    // Another controller on top makes the screen disappear too, but it stays presented, so the
    // registration, the fetch and the visible flag must all stay.
    screen->present(cover, false);
    runUntilIdle();
    EXPECT_TRUE(screenModel->isRegistered(kBrandID));
    EXPECT_TRUE(screen->isVisible);
    EXPECT_TRUE(screen->qvFetchedResultsController);
    EXPECT_TRUE(presenter->calls.empty());
    EXPECT_EQ(screenModel->removeCalls, 0);
    screen->dismiss(false);  // the cover goes, the screen appears again
    runUntilIdle();
    // The brand is still entered once although the screen has now appeared twice.
    EXPECT_EQ(screenModel->registered.size(), 1U);

    // Drops the names posted by the two appearances, so that only those of the dismissal are
    // compared.
    posted.names.clear();
    dismiss();
    EXPECT_FALSE(screenModel->isRegistered(kBrandID));
    EXPECT_THAT(presenter->calls, ::testing::ElementsAre("hide " + std::string(kBrandID), "left"));
    // The fixture still holds the screen at this point, so the notification belongs to the
    // dismissal and does not wait for the object's destruction.
    EXPECT_THAT(posted.names, ::testing::ElementsAre(QVNotificationName::CONVERSATION_VIEWCONTROLLER_DEINIT));
    EXPECT_FALSE(screen->isVisible);
    EXPECT_FALSE(screen->qvFetchedResultsController);
    EXPECT_FALSE(ZEMManager::instance().delegate.lock()) << "the engine's callbacks stop at dismissal";
    // Observers are gone with the dismissal.
    const int removes = screenModel->removeCalls;
    NotificationCenter::defaultCenter().post(names::ApplicationWillResignActive);
    EXPECT_EQ(screenModel->removeCalls, removes);
}

TEST_F(LifeCycleTest, ObserversRunOnceHoweverOftenTheScreenAppears) {
    show();
    // With the first show this makes four appearances. An observer added at each of them would log
    // the line below four times.
    for (int i = 0; i < 3; ++i) {
        auto cover = std::make_shared<platform::ui::ViewController>();
        screen->present(cover, false);
        runUntilIdle();
        screen->dismiss(false);
        runUntilIdle();
    }
    logs->clear();
    NotificationCenter::defaultCenter().post(names::ApplicationWillResignActive);
    EXPECT_EQ(logs->count(LogLevel::INFO, "Application will enter background"), 1U);
    EXPECT_EQ(screenModel->removeCalls, 1);
}

TEST_F(LifeCycleTest, ApplicationStateFollowsTheSession) {
    show();
    // A brief interruption never leaves the session without the screen.
    NotificationCenter::defaultCenter().post(names::ApplicationWillResignActive);
    // Resigning takes the brand out of the session at once, without waiting for the application to
    // reach the background.
    EXPECT_FALSE(screenModel->isRegistered(kBrandID));
    EXPECT_FALSE(screen->isAppInForeground);
    NotificationCenter::defaultCenter().post(names::ApplicationDidBecomeActive);
    EXPECT_TRUE(screenModel->isRegistered(kBrandID));
    EXPECT_TRUE(screen->isAppInForeground);

    // Background and back: left on resign, registered before the foreground line is logged.
    NotificationCenter::defaultCenter().post(names::ApplicationWillResignActive);
    EXPECT_FALSE(screenModel->isRegistered(kBrandID));
    logs->clear();
    // The count is taken just before the notification, so exactly one registration has to come
    // from entering the foreground.
    const int adds = screenModel->addCalls;
    NotificationCenter::defaultCenter().post(names::ApplicationWillEnterForeground);
    EXPECT_EQ(screenModel->addCalls, adds + 1);
    EXPECT_EQ(logs->count(LogLevel::INFO, "Application will enter foreground"), 1U);
    NotificationCenter::defaultCenter().post(names::ApplicationDidBecomeActive);
    EXPECT_TRUE(screenModel->isRegistered(kBrandID));
    // Entering the foreground had already registered the brand, so becoming active must not leave
    // a second entry.
    EXPECT_EQ(screenModel->registered.size(), 1U);
}

TEST_F(LifeCycleTest, WithoutAQueryTheCallbacksOnlyLog) {
    screen = makeScreen();
    // Taken away after the screen is made and before it appears. Both callbacks then write their
    // trace and stop, so nothing is fetched or registered and the screen never counts as visible.
    screen->conversationQuery.reset();
    logs->clear();
    root->present(screen, false);
    runUntilIdle();
    EXPECT_EQ(logs->count(LogLevel::TRACE, "viewWillAppear"), 1U);
    EXPECT_EQ(logs->count(LogLevel::TRACE, "View appeared!"), 1U);
    EXPECT_FALSE(screen->qvFetchedResultsController);
    EXPECT_EQ(screenModel->addCalls, 0);
    EXPECT_FALSE(screen->isVisible);
}

TEST_F(LifeCycleTest, RotatingAtTheBottomKeepsTheNewestMessageInView) {
    auto conversation = makeConversation();
    // Sixty messages one minute apart, from kNow - 6000 to kNow - 2460, enough for offset 100 to
    // lie well away from the end.
    for (int i = 0; i < 60; ++i) userMessage(conversation, 10 + i, kNow - 6000 + i * 60);
    save();
    show();
    auto table = screen->tableView();
    // Elsewhere a rotation only saves the position.
    table->setContentOffset({0, 100});
    NotificationCenter::defaultCenter().post(names::DeviceOrientationDidChange);
    runUntilIdle();
    EXPECT_FALSE(screen->isScrolledToBottom);
    EXPECT_DOUBLE_EQ(table->contentOffset().y, 100);
    // At the end, the newer content is followed.
    table->setContentOffset({0, table->contentSize().height - table->frame().size.height});
    NotificationCenter::defaultCenter().post(names::DeviceOrientationDidChange);
    // Checked before the queue runs, because the flag is set by the notification itself and the
    // scrolling follows later.
    EXPECT_TRUE(screen->isScrolledToBottom);
    runUntilIdle();
    advance(0.5);
    EXPECT_TRUE(screen->isAtLeastOneLastCellVisible());
}

// A screen that comes back on display (presented again after it left, as when a host shows the
// conversation again after the list) shows its newest messages, wherever it was left scrolled: at
// its oldest messages, or past its end as a taller list left it. One only uncovered keeps its place.
TEST_F(LifeCycleTest, ComingBackOnDisplayShowsTheNewestMessages) {
    auto conversation = makeConversation();
    for (int i = 0; i < 60; ++i) userMessage(conversation, 10 + i, kNow - 6000 + i * 60);
    save();
    // Offset 0 is the oldest message, and 100000 lies far past the end of sixty rows.
    for (const double left : {0.0, 100000.0}) {
        SCOPED_TRACE(left);
        show();
        auto table = screen->tableView();
        ASSERT_TRUE(screen->isAtLeastOneLastCellVisible());
        table->setContentOffset({0, left});
        // Stores the place the reader left, so the screen has an old position it could wrongly
        // return to.
        screen->savePosition();
        dismiss();
        show();
        runUntilIdle();
        EXPECT_TRUE(screen->isAtLeastOneLastCellVisible()) << table->contentOffset().y << " of " << table->contentSize().height;
        // The check above asks for the last row to be in view. This one also rules out empty space
        // below it, with one point allowed for rounding.
        EXPECT_LE(table->contentOffset().y, table->contentSize().height - table->frame().size.height + 1);
        dismiss();
    }
    // Uncovered, the screen is where it was.
    show();
    auto table = screen->tableView();
    table->setContentOffset({0, 100});
    // The same saving as above, but a covered screen is never dismissed, so this time the stored
    // place must hold.
    screen->savePosition();
    auto cover = std::make_shared<platform::ui::ViewController>();
    screen->present(cover, false);
    runUntilIdle();
    screen->dismiss(false);
    runUntilIdle();
    EXPECT_DOUBLE_EQ(table->contentOffset().y, 100);
}

TEST_F(LifeCycleTest, TheAccountConfigurationSwitchesTheCameraButtonLast) {
    // The core settings are shared by the whole process, so the value found here is put back at
    // the end.
    const bool saved = CoreSettings::shared().enablePhotoSharing;
    for (const bool setting : {true, false}) {
        SCOPED_TRACE(setting);
        CoreSettings::shared().enablePhotoSharing = setting;
        // A new screen for each setting, so that the composer starts out with the value just set.
        screen = makeScreen();
        // Empties the list so that the one completion found after show() is this screen's.
        screenModel->configurationCompletions.clear();
        show();
        // Until the account answers, the local setting alone decides about the camera button.
        EXPECT_EQ(screen->userInputView()->cameraButtonEnabled(), setting);
        EXPECT_TRUE(screen->userInputView()->sendButtonEnabled());
        ASSERT_EQ(screenModel->configurationCompletions.size(), 1U);
        AccountConfiguration configuration;
        // The opposite of the local setting, because an equal value could not show which of the
        // two won.
        configuration.fileSharingEnabled = !setting;
        screenModel->configurationCompletions.front()(configuration);
        EXPECT_EQ(screen->userInputView()->cameraButtonEnabled(), !setting) << "the account's answer wins";
        dismiss();
        // An answer after the screen is gone does nothing.
        auto late = screenModel->configurationCompletions.front();
        // The copied completion outlives the screen. Calling it afterwards must not reach into the
        // released object.
        screen.reset();
        late(configuration);
    }
    CoreSettings::shared().enablePhotoSharing = saved;
}

TEST_F(LifeCycleTest, MemoryWarningKeepsTheList) {
    auto conversation = makeConversation();
    userMessage(conversation, 1, kNow - 60);
    save();
    show();
    const auto before = tableCounts();
    logs->clear();
    screen->didReceiveMemoryWarning();
    EXPECT_EQ(logs->count(LogLevel::WARNING, "didReceiveMemoryWarning"), 1U);
    EXPECT_EQ(tableCounts(), before);
    // Two empty lists would compare equal as well, so this makes sure there was one row to keep.
    EXPECT_EQ(before, std::vector<int>{1});
}

TEST_F(LifeCycleTest, PullToRefreshWorksEveryTime) {
    show();
    auto control = screen->refreshController();
    // The second pull shows that the first one left the control ready to start again, and the call
    // count has to match the pull's number.
    for (int pull = 1; pull <= 2; ++pull) {
        ASSERT_TRUE(control->simulatePull()) << "pull " << pull;
        EXPECT_EQ(screenModel->retrieveNewMessagesCalls, pull);
        // Refreshing lasts two seconds: it is still on after 1.9 s and has ended at 2.1 s.
        advance(1.9);
        EXPECT_TRUE(control->isRefreshing());
        advance(0.2);
        EXPECT_FALSE(control->isRefreshing());
        EXPECT_FALSE(control->isHidden()) << "the control stays usable";
    }
    // A screen gone before its timer: nothing happens.
    ASSERT_TRUE(control->simulatePull());
    // The local control pointer stays valid, but the screen its timer was started for is dismissed
    // and released.
    dismiss();
    screen.reset();
    // Goes past the two seconds so that the timer does fire. No expectation follows, since getting
    // through this step is the check.
    advance(2.1);
}

}  // namespace
}  // namespace orvanta::testing

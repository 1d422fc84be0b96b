/*
 * Tests application-wide behaviour: life cycle, keyboard, URL opening, background tasks, key
 * window, edit menu and image picker. Much of this sits in shared objects such as Application,
 * Keyboard and NotificationCenter, so the fixture removes its observers after each test.
 * Notifications are recorded as the name plus the application state at that moment, which lets a
 * test compare order and state in one list. Answers and animated steps arrive only once the test
 * runs the queue or advances the clock.
 */
#include "UiTestSupport.h"

#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/app/Keyboard.h"
#include "platform/ui/app/Pasteboard.h"
#include "platform/ui/app/UiNotifications.h"
#include "platform/ui/controllers/ImagePickerController.h"
#include "platform/ui/controllers/MenuController.h"
#include "platform/ui/controls/Label.h"
#include "platform/ui/controls/TextView.h"

#include <gmock/gmock.h>

using namespace platform::ui;
using platform::foundation::Notification;
using platform::foundation::NotificationCenter;

namespace {

class ApplicationTest : public orvanta::testing::UiTest {
protected:
    // Records notifications by name (and the application state at the time).
    void listen(const std::vector<std::string>& names) {
        for (const auto& name : names) {
            // The callback keeps its own copy of the name, because the list passed in may be a
            // temporary. It also writes to the fixture, so its token is stored for removal in
            // TearDown.
            tokens.push_back(NotificationCenter::defaultCenter().addObserver(name, [this, name](const Notification& n) {
                heard.push_back(name + "@" + rawValue(Application::shared().applicationState()));
                last = n;
            }));
        }
    }
    void TearDown() override {
        // Observers go before the base class tears down, so that a notification posted during that
        // step is no longer recorded.
        for (auto t : tokens) NotificationCenter::defaultCenter().removeObserver(t);
        UiTest::TearDown();
    }
    std::vector<platform::foundation::ObserverToken> tokens;
    std::vector<std::string> heard;
    Notification last;
};

TEST_F(ApplicationTest, StateChangesPostTheLifeCycleNotificationsStepByStep) {
    using namespace notifications;
    listen({ApplicationWillResignActive, ApplicationDidEnterBackground, ApplicationWillEnterForeground,
            ApplicationDidBecomeActive});
    auto& app = Application::shared();
    // The recorded states show when each notification is posted: the "will" ones while the old
    // state still holds, the "did" ones once the new state is set.
    app.enterBackground();
    app.enterForeground();
    app.setApplicationState(ApplicationState::inactive);
    // Setting the state it already has posts nothing, so the list below has only one entry for
    // these two calls.
    app.setApplicationState(ApplicationState::inactive);
    EXPECT_EQ(heard, (std::vector<std::string>{
                         "UIApplicationWillResignActiveNotification@active",
                         "UIApplicationDidEnterBackgroundNotification@background",
                         "UIApplicationWillEnterForegroundNotification@background",
                         "UIApplicationDidBecomeActiveNotification@active",
                         "UIApplicationWillResignActiveNotification@active",
                     }));
}

// A controller that can take focus itself and brings an accessory bar 80 points high. The bar is
// one fixed object, so the test can follow it as it moves with the keyboard.
class Host : public ViewController {
public:
    std::shared_ptr<View> accessory = View::make({0, 0, 375, 80});
    bool canBecomeFirstResponder() const override { return true; }
    std::shared_ptr<View> inputAccessoryView() const override { return accessory; }
};

TEST_F(ApplicationTest, KeyboardFollowsTheFirstResponderWithFramesInItsNotifications) {
    using namespace notifications;
    listen({KeyboardWillShow, KeyboardDidShow, KeyboardWillHide, KeyboardDidHide, KeyboardWillChangeFrame});
    auto host = std::make_shared<Host>();
    showWindow(host);
    runUntilIdle();
    auto& keyboard = Keyboard::shared();

    // A controller with an accessory view: the accessory alone at the bottom.
    ASSERT_TRUE(host->becomeFirstResponder());
    // The screen is 812 points high, so the bar alone starts at 812 - 80 = 732.
    EXPECT_EQ(keyboard.frame(), (Rect{0, 812 - 80, 375, 80}));
    EXPECT_EQ(host->accessory->window(), keyboard.hostWindow());

    // A text view inside the accessory: the keyboard comes up under it.
    auto field = TextView::make({8, 8, 300, 40});
    host->accessory->addSubview(field);
    ASSERT_TRUE(field->becomeFirstResponder());
    // The keys add 291 points below the bar: the top moves to 812 - 291 - 80 = 441 and the height
    // to 371.
    const Rect up{0, 812 - 291 - 80, 375, 291 + 80};
    EXPECT_EQ(keyboard.frame(), up);
    EXPECT_EQ(std::any_cast<Rect>(last.userInfo.at(KeyboardFrameEndUserInfoKey)), up);
    // The bar sits on top of the keys, so both have the same upper edge.
    EXPECT_EQ(host->accessory->frame().minY(), up.minY());
    // No time passed between the two shows, so both "will show" entries are recorded before this
    // step delivers the two "did show" ones.
    advance(keyboard.animationDuration);

    // Back to the controller: the keys go (a hide) and the accessory stays at the bottom.
    ASSERT_TRUE(host->becomeFirstResponder());
    advance(keyboard.animationDuration);
    // The last notification is the "did hide", yet its end frame still holds the bar: hiding here
    // means that the keys went, not that the area is empty.
    EXPECT_EQ(std::any_cast<Rect>(last.userInfo.at(KeyboardFrameEndUserInfoKey)), (Rect{0, 812 - 80, 375, 80}));
    // With no first responder left the bar leaves as well, which posts a second hide.
    ASSERT_TRUE(host->resignFirstResponder());
    EXPECT_FALSE(keyboard.isVisible());
    advance(keyboard.animationDuration);
    EXPECT_EQ(heard, (std::vector<std::string>{
                         "UIKeyboardWillChangeFrameNotification@active", "UIKeyboardWillShowNotification@active",
                         "UIKeyboardWillChangeFrameNotification@active", "UIKeyboardWillShowNotification@active",
                         "UIKeyboardDidShowNotification@active", "UIKeyboardDidShowNotification@active",
                         "UIKeyboardWillChangeFrameNotification@active", "UIKeyboardWillHideNotification@active",
                         "UIKeyboardDidHideNotification@active",
                         "UIKeyboardWillChangeFrameNotification@active", "UIKeyboardWillHideNotification@active",
                         "UIKeyboardDidHideNotification@active"}));
    // The end frame starts at the bottom edge of the screen, so nothing of it is visible.
    EXPECT_EQ(std::any_cast<Rect>(last.userInfo.at(KeyboardFrameEndUserInfoKey)).minY(), 812);
    EXPECT_EQ(host->accessory->window(), nullptr);
}

TEST_F(ApplicationTest, OpenUrlRequestsAreRecordedAndAnsweredByTheHost) {
    auto& app = Application::shared();
    EXPECT_TRUE(app.canOpenURL("tel:5550100"));
    EXPECT_FALSE(app.canOpenURL("no scheme here"));
    // Searching backwards from position 0 can match only at the start, so this accepts just the
    // URLs that begin with "https:".
    app.setUrlHandler([](const std::string& url) { return url.rfind("https:", 0) == 0; });
    std::vector<bool> answers;
    // The callbacks write to a local vector, so the queue has to be run before the test returns.
    app.open("https://example.com", {}, [&](bool ok) { answers.push_back(ok); });
    app.open("facetime:5550100", {}, [&](bool ok) { answers.push_back(ok); });
    EXPECT_TRUE(answers.empty());  // answered later, on the main queue
    runUntilIdle();
    EXPECT_EQ(answers, (std::vector<bool>{true, false}));
    // The refused URL is recorded as well: the list holds what was asked for, not what was opened.
    EXPECT_EQ(app.openedURLs(), (std::vector<std::string>{"https://example.com", "facetime:5550100"}));
}

TEST_F(ApplicationTest, BackgroundTasksEndOrExpire) {
    auto& app = Application::shared();
    int expired = 0;
    // Declared before the call because the expiry handler reads it by reference. The handler runs
    // later, when the variable already holds the returned identifier.
    Application::BackgroundTaskIdentifier id = Application::invalidBackgroundTask;
    id = app.beginBackgroundTask("upload", [&] {
        ++expired;
        app.endBackgroundTask(id);
    });
    // Without a handler nothing ends this task when time runs out. It is then no longer running
    // and is listed as overdue, while "upload" ended itself in its handler and is not.
    const auto forgotten = app.beginBackgroundTask("forgotten", nullptr);
    EXPECT_NE(id, Application::invalidBackgroundTask);
    EXPECT_EQ(app.backgroundTaskCount(), 2u);
    app.expireBackgroundTasks();
    EXPECT_EQ(expired, 1);
    EXPECT_FALSE(app.isBackgroundTaskRunning(forgotten));
    EXPECT_EQ(app.overdueBackgroundTasks(), (std::vector<std::string>{"forgotten"}));
}

TEST_F(ApplicationTest, KeyWindowReturnsToThePreviousOneWhenHidden) {
    auto main = showWindow();
    auto overlay = Window::make();
    // A level slightly above normal places the overlay after the main window in the list, so it is
    // the last entry.
    overlay->setWindowLevel(WindowLevel::normal + 0.1);
    overlay->makeKeyAndVisible();
    EXPECT_TRUE(overlay->isKeyWindow());
    EXPECT_EQ(Application::shared().windows().back(), overlay);
    // The hidden window gives up key status, and the window that had it before gets it back
    // without being asked.
    overlay->setHidden(true);
    EXPECT_TRUE(main->isKeyWindow());
}

// A label that can take focus and offers a single action. The menu asks canPerformAction to decide
// what to list, and performAction returns false for anything else, so the two must accept the same
// names.
class CopyLabel : public Label {
public:
    bool canBecomeFirstResponder() const override { return true; }
    bool canPerformAction(const std::string& action, const std::any&) const override { return action == "copy:"; }
    bool performAction(const std::string& action, const std::any&) override {
        if (action != "copy:") return false;
        Pasteboard::general().setString(text());
        return true;
    }
};

TEST_F(ApplicationTest, EditMenuOffersWhatTheFirstResponderCanDo) {
    using namespace notifications;
    listen({MenuControllerDidShowMenu, MenuControllerDidHideMenu});
    auto label = std::make_shared<CopyLabel>();
    label->setText("copy me");
    // The menu takes its actions from the first responder, so the label needs focus before the
    // menu is shown.
    ASSERT_TRUE(label->becomeFirstResponder());
    auto& menu = MenuController::shared();
    menu.showMenu(label, label->bounds());
    EXPECT_TRUE(menu.isMenuVisible());
    EXPECT_EQ(menu.availableActions(), (std::vector<std::string>{"copy:"}));
    // Performing an action also closes the menu, which accounts for the second of the two
    // notifications counted below.
    EXPECT_TRUE(menu.performAction("copy:"));
    EXPECT_EQ(Pasteboard::general().string(), "copy me");
    EXPECT_FALSE(menu.isMenuVisible());
    EXPECT_EQ(heard.size(), 2u);
}

// Keeps the picked image and dismisses the picker from inside the callback. Both the lookup and
// the cast throw if the entry is missing or has another type.
class PickerSink : public ImagePickerControllerDelegate {
public:
    std::optional<Image> picked;
    void imagePickerDidFinishPicking(ImagePickerController& picker, const std::map<std::string, std::any>& info) override {
        picked = std::any_cast<Image>(info.at(ImagePickerInfoKey::originalImage));
        picker.dismiss(true);
    }
};

TEST_F(ApplicationTest, ImagePickerHandsItsDelegateThePickedImage) {
    EXPECT_FALSE(ImagePickerController::isSourceTypeAvailable(ImagePickerSourceType::camera));
    ImagePickerController::setSourceTypeAvailable(ImagePickerSourceType::camera, true);
    EXPECT_TRUE(ImagePickerController::isSourceTypeAvailable(ImagePickerSourceType::camera));
    // Availability is a static setting that outlives this test, so it is put back to false.
    ImagePickerController::setSourceTypeAvailable(ImagePickerSourceType::camera, false);

    auto root = std::make_shared<ViewController>();
    showWindow(root);
    runUntilIdle();
    auto picker = ImagePickerController::make();
    // The local pointer keeps the sink alive until its result has been read.
    auto sink = std::make_shared<PickerSink>();
    picker->delegate = sink;
    root->present(picker, true);
    // Lets the presenting transition finish before the pick. The second advance does the same for
    // the dismissal, after which nothing is presented.
    advance(ViewController::transitionDuration);
    picker->simulatePick({{ImagePickerInfoKey::originalImage, Image::filled({4, 3}, Color::white())}});
    advance(ViewController::transitionDuration);
    ASSERT_TRUE(sink->picked.has_value());
    EXPECT_EQ(sink->picked->size(), (Size{4, 3}));
    EXPECT_TRUE(sink->picked->hasPixels());
    EXPECT_EQ(root->presentedViewController(), nullptr);
}

}  // namespace

/*
 * Drives the screen that lists conversations, opened from its storyboard inside a split view, and
 * checks its rows, its empty-list picture, its navigation, its session registration and its
 * connection banners. Conversations go into the store and are saved; ListModel hands them to the
 * controller, and RecordingListPresenter notes what the controller asks of the host. Data must be
 * saved before open(), loadData() or messagesAdded() can show it. Drawing and removing the picture
 * happen later than the call that causes them, so tests use runUntilIdle() and advance() to let
 * that work run.
 */
#include "ConversationScreenFixture.h"

#include "cells/ConversationCell.h"
#include "persistence/data/ConversationDataManager.h"
#include "persistence/entities/QVBrandEntity.h"
#include "platform/ui/controllers/NavigationController.h"
#include "platform/ui/controllers/SplitViewController.h"
#include "platform/ui/controls/BarButtonItem.h"
#include "platform/ui/controls/ImageView.h"
#include "platform/ui/controls/Label.h"
#include "screens/list/AllConversationsController.h"
#include "screens/list/AllConversationsPresenter.h"
#include "screens/list/NoConversationsPicture.h"
#include "views/settings/ScreenSettings.h"
#include "views/toast/Toaster.h"

#include <gtest/gtest.h>

namespace orvanta {
namespace {

using platform::ui::IndexPath;
using platform::ui::Size;
using ToastType = Toast::ToastType;

// The session model with the stored conversations it would list.
class ListModel : public testing::ScreenModel {
public:
    // Queries the store on each call, so a reload picks up whatever has been saved since the last
    // one.
    std::vector<Conversation> conversations() override { return ConversationDataManager::instance().allOpenConversations(); }
};

// Stands in for the host application: it hands out a picture chosen by the test and records the
// other requests in the order they come, instead of showing a window or filling a conversation
// screen.
class RecordingListPresenter : public AllConversationsPresenter {
public:
    // Empty unless a test sets it, which means the host offers no picture. It can be changed after
    // open(), as the answer is taken from here at each request.
    std::optional<platform::ui::Image> image;
    std::vector<Size> askedSizes;
    std::vector<bool> windowCalls;
    struct Opened {
        std::shared_ptr<ConversationViewController> screen;
        MessagingConsumerProperties properties;
        std::shared_ptr<ConversationParamProtocol> query;
        std::optional<std::string> title;
        bool isViewOnly = true;
    };
    std::vector<Opened> opened;

    std::optional<platform::ui::Image> noConversationsImage(Size targetSize) override {
        // Recorded before answering, so the requested size can be checked even when there is no
        // picture to return.
        askedSizes.push_back(targetSize);
        return image;
    }
    void showWindow(bool show) override { windowCalls.push_back(show); }
    void initializeConversation(const std::shared_ptr<ConversationViewController>& screen,
                                const MessagingConsumerProperties& properties,
                                const std::shared_ptr<ConversationParamProtocol>& query,
                                const std::optional<std::string>& title, bool isViewOnly) override {
        opened.push_back({screen, properties, query, title, isViewOnly});
    }
};

// Narrow screens show the list first: the facade's split delegate drops a detail without query.
class DropEmptyDetail : public platform::ui::SplitViewControllerDelegate {
public:
    bool collapseSecondary(platform::ui::SplitViewController&, platform::ui::ViewController&,
                           platform::ui::ViewController&) override {
        return true;
    }
};

class AllConversationsTest : public testing::ConversationScreenTest {
protected:
    // The settings are shared between tests, so they are reset both here and in TearDown. The
    // scene has to be registered before open() looks it up in the storyboard.
    void SetUp() override {
        ConversationScreenTest::SetUp();
        ScreenSettings::shared().reset();
        AllConversationsController::registerScene();
        listModel = std::make_shared<ListModel>();
        listPresenter = std::make_shared<RecordingListPresenter>();
        splitDelegate = std::make_shared<DropEmptyDetail>();
    }
    // The fixture gives up its window and controllers first and then lets pending work run, so
    // that nothing is left waiting when the base class takes its own state down.
    void TearDown() override {
        listWindow.reset();
        split.reset();
        list.reset();
        runUntilIdle();
        ScreenSettings::shared().reset();
        ConversationScreenTest::TearDown();
    }

    // The view as the facade opens it, in a window of its own.
    void open() {
        // The path through the scene is fixed: the split view's first child is a navigation
        // controller, and that one's first child is the list. Each cast is checked so that a
        // changed scene fails here and not later as a null pointer.
        auto board = platform::ui::Storyboard::named(AllConversationsController::storyboardName, bundleIdentifier);
        split = std::dynamic_pointer_cast<platform::ui::SplitViewController>(
            board->instantiateViewController(AllConversationsController::splitSceneIdentifier));
        ASSERT_TRUE(split);
        split->delegate = splitDelegate;
        auto master = std::dynamic_pointer_cast<platform::ui::NavigationController>(split->viewControllers().at(0));
        ASSERT_TRUE(master);
        list = std::dynamic_pointer_cast<AllConversationsController>(master->viewControllers().at(0));
        ASSERT_TRUE(list);
        // The presenter, properties and model are set before the window becomes visible, because
        // showing the list already uses them. The reference "initial" is a value that a later tap
        // must replace.
        list->messagingInstance = listPresenter;
        list->consumerProperties.referenceID = "initial";
        list->qvModel = listModel;
        listWindow = platform::ui::Window::make();
        listWindow->setRootViewController(split);
        listWindow->makeKeyAndVisible();
        runUntilIdle();
    }

    // Derives the ids from the brand, so B1 gives C-B1 and H-B1; two conversations in one test
    // need different brands. Without a time the last message date is left unset. Callers save()
    // afterwards.
    std::shared_ptr<QVConversationEntity> conversationOf(const std::string& brandID, const std::string& name,
                                                         State state, std::optional<double> lastMessageAt) {
        auto conversation = makeConversation(std::string("C-") + brandID, brandID, std::string("H-") + brandID);
        conversation->ownerBrand()->setName(name);
        conversation->setStateRaw(std::string(rawValue(state)));
        if (lastMessageAt) conversation->setLastMessageDate(platform::foundation::Date(*lastMessageAt));
        return conversation;
    }

    // Reads the order from the controller's own list, not from the cells, so it does not depend on
    // which rows have been laid out.
    std::vector<std::string> rowBrands() {
        std::vector<std::string> out;
        for (const auto& conversation : list->conversations) out.push_back(conversation->ownerBrand()->uid());
        return out;
    }
    // Null when there is no cell at that row or it is of another type.
    std::shared_ptr<ConversationCell> row(int index) {
        return std::dynamic_pointer_cast<ConversationCell>(list->tableView()->cellForRow(IndexPath::of(index, 0)));
    }
    // The size the picture must fit in: the table's width and its height inside the safe area.
    Size pictureSpace() {
        const auto table = list->tableView()->frame();
        const auto insets = list->view()->safeAreaInsets();
        return {table.width(), table.height() - insets.top - insets.bottom};
    }

    std::shared_ptr<ListModel> listModel;
    std::shared_ptr<RecordingListPresenter> listPresenter;
    std::shared_ptr<DropEmptyDetail> splitDelegate;
    std::shared_ptr<platform::ui::SplitViewController> split;
    std::shared_ptr<AllConversationsController> list;
    std::shared_ptr<platform::ui::Window> listWindow;
};

// A conversation with no message date sorts ahead of the dated ones, so B2 comes before B3 (a
// minute old) and B1 (a day old). B4 and B5 carry the newest date of all, which shows that they
// are left out for their state and not for their age.
TEST_F(AllConversationsTest, ListsOpenAndCreatedConversationsOfEveryBrandNewestFirst) {
    const double day = 86400;
    auto yesterday = conversationOf("B1", "One", State::Open, kNow - day);
    auto none = conversationOf("B2", "Two", State::Created, std::nullopt);
    auto today = conversationOf("B3", "Three", State::Open, kNow - 60);
    conversationOf("B4", "Four", State::Close, kNow);
    conversationOf("B5", "Five", State::Locked, kNow);
    // The pending message from the agent is what makes row 1 show an unread count of 1; the
    // consumer's own message in B1 leaves that row without a badge.
    agentMessage(today, 1, kNow - 60, Status::pending);
    userMessage(yesterday, 1, kNow - day);
    save();
    open();

    EXPECT_EQ(rowBrands(), (std::vector<std::string>{"B2", "B3", "B1"}));
    ASSERT_EQ(list->tableView()->numberOfRows(0), 3);
    ASSERT_TRUE(row(1));
    EXPECT_EQ(row(0)->remoteName.lock()->text(), "Two");
    EXPECT_EQ(row(1)->remoteName.lock()->text(), "Three");
    EXPECT_EQ(row(1)->lastMessage.lock()->text(), "agent 1");
    EXPECT_FALSE(row(1)->unreadContainer.lock()->isHidden());
    EXPECT_EQ(row(1)->unreadCount.lock()->text(), "1");
    EXPECT_EQ(row(2)->lastMessage.lock()->text(), "me 1");
    EXPECT_TRUE(row(2)->unreadContainer.lock()->isHidden());
    EXPECT_EQ(list->title(), ScreenSettings::shared().allConversationsTitle);
    EXPECT_FALSE(list->noConversationsImageView);
}

// messagesAdded is enough to bring in a conversation that was not listed before: the rows are read
// again and sorted, with no separate loadData().
TEST_F(AllConversationsTest, IncomingMessagesReloadTheRows) {
    conversationOf("B1", "One", State::Open, kNow - 100);
    save();
    open();
    ASSERT_EQ(rowBrands(), std::vector<std::string>{"B1"});
    auto newer = conversationOf("B2", "Two", State::Open, kNow - 10);
    save();
    list->messagesAdded({agentMessage(newer, 1, kNow - 10)}, newer);
    EXPECT_EQ(rowBrands(), (std::vector<std::string>{"B2", "B1"}));
    EXPECT_EQ(list->tableView()->numberOfRows(0), 2);
}

TEST_F(AllConversationsTest, EmptyListShowsTheHostPictureFittedAndCentredUntilAConversationComes) {
    open();
    // Measured after opening, when the table has its real size; the expected values below are
    // worked out from it and not from fixed numbers.
    const Size space = pictureSpace();
    ASSERT_GT(space.width, 0);
    ASSERT_GT(space.height, 0);
    // Wider and taller than the table: one factor, the smaller, so neither side overflows.
    listPresenter->image = platform::ui::Image({space.width * 2, space.height * 4});
    list->drawNoConversationsImage();
    runUntilIdle();
    // Holding the picture here lets the last check look at its superview after the controller has
    // let go of it.
    auto picture = list->noConversationsImageView;
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->superview(), list->tableView());
    ASSERT_FALSE(listPresenter->askedSizes.empty());
    EXPECT_EQ(listPresenter->askedSizes.back().width, space.width);
    EXPECT_EQ(listPresenter->askedSizes.back().height, space.height);
    // Redrawn in whole pixels: within a point of the exact fit, centred on what it became.
    const auto frame = picture->frame();
    // The image is 2 times as wide and 4 times as high as the space, giving factors of 1/2 and
    // 1/4. The smaller one fills the height and leaves the width at 2 x 1/4 = 0.5 of the space.
    EXPECT_NEAR(frame.height(), space.height, 1.0);
    EXPECT_NEAR(frame.width(), space.width * 0.5, 1.0);
    EXPECT_LE(frame.height(), space.height);
    EXPECT_LE(frame.width(), space.width);
    // Centring uses the size after rounding to pixels; using the exact fit would put the picture
    // slightly off centre.
    EXPECT_DOUBLE_EQ(frame.minX(), (space.width - frame.width()) * 0.5);
    EXPECT_DOUBLE_EQ(frame.minY(), (space.height - frame.height()) * 0.5);

    // The first conversation: rows at once, the picture 0.1 s later.
    auto first = conversationOf("B1", "One", State::Open, kNow);
    save();
    list->messagesAdded({}, first);
    // Between the new row and the end of the delay both are present: the table already has its row
    // while the picture is still in it.
    EXPECT_EQ(list->tableView()->numberOfRows(0), 1);
    EXPECT_EQ(picture->superview(), list->tableView());
    advance(AllConversationsController::pictureRemovalDelay);
    EXPECT_FALSE(list->noConversationsImageView);
    EXPECT_FALSE(picture->superview());
}

// Tests the size calculation alone, without opening the screen. For 600x1200 in 300x500 the
// factors are 0.5 and about 0.417: fitting by width would give 300x600 and overflow, so the height
// decides and the result is 250x500. The factor never exceeds 1, which is why 100x100 is not
// enlarged.
TEST_F(AllConversationsTest, PictureFitsByTheSmallerFactorAndSmallPicturesKeepTheirSize) {
    struct Case {
        Size image;
        Size expected;
    };
    const Size table{300, 500};
    const std::vector<Case> cases = {
        {{600, 300}, {300, 150}},   // wide: by width
        {{200, 1000}, {100, 500}},  // tall: by height
        {{100, 100}, {100, 100}},   // fits: unchanged
        {{600, 1200}, {250, 500}},  // both too large, height the tighter: never overflows
        {{300, 500}, {300, 500}},   // exactly the space
    };
    for (const auto& c : cases) {
        const Size fitted = NoConversationsPicture::fittedSize(c.image, table);
        EXPECT_DOUBLE_EQ(fitted.width, c.expected.width) << c.image.width << "x" << c.image.height;
        EXPECT_DOUBLE_EQ(fitted.height, c.expected.height) << c.image.width << "x" << c.image.height;
        EXPECT_LE(fitted.width, table.width);
        EXPECT_LE(fitted.height, table.height);
    }
}

// While the list is empty, a change of size replaces the picture view with a new one and takes the
// old one out of the table. Once there are rows, the host is not even asked for a picture.
TEST_F(AllConversationsTest, RotationPlacesThePictureAgainOnlyWhileTheListIsEmpty) {
    listPresenter->image = platform::ui::Image({10, 10});
    open();
    auto first = list->noConversationsImageView;
    ASSERT_TRUE(first);
    list->viewWillTransition({600, 300});
    runUntilIdle();
    ASSERT_TRUE(list->noConversationsImageView);
    EXPECT_NE(list->noConversationsImageView, first);
    EXPECT_FALSE(first->superview());

    conversationOf("B1", "One", State::Open, kNow);
    save();
    list->loadData();
    advance(AllConversationsController::pictureRemovalDelay);
    // Taken after the picture has gone, so any further request during the second rotation would
    // show as a higher count.
    const auto asked = listPresenter->askedSizes.size();
    list->viewWillTransition({300, 600});
    runUntilIdle();
    EXPECT_EQ(listPresenter->askedSizes.size(), asked);
    EXPECT_FALSE(list->noConversationsImageView);
}

// Covers the gap between deciding to draw the picture and drawing it. The drawing has to look
// again at whether the list is empty, or it would cover a row that came back in the meantime.
TEST_F(AllConversationsTest, PictureDrawnAfterRowsCameIsNotShown) {
    listPresenter->image = platform::ui::Image({10, 10});
    auto only = conversationOf("B1", "One", State::Open, kNow);
    save();
    open();
    ASSERT_FALSE(list->noConversationsImageView);
    // Empty for a moment: the drawing waits for its turn while the row comes back.
    only->setStateRaw(std::string("CLOSE"));
    save();
    list->loadData();
    only->setStateRaw(std::string("OPEN"));
    save();
    list->loadData();
    // Only here does the drawing that was put off get its turn, and by now the table has its row
    // again. The delay after it leaves time for a late removal as well.
    runUntilIdle();
    advance(AllConversationsController::pictureRemovalDelay);
    EXPECT_EQ(list->tableView()->numberOfRows(0), 1);
    EXPECT_FALSE(list->noConversationsImageView);
}

// Row 1 is B2, the older of the two, so a screen opened for the first row by mistake would be
// noticed. The tap goes through the real segue, and the brand id ends up both in the query and as
// the reference of the properties, including the list's own copy.
TEST_F(AllConversationsTest, TapOpensTheRowsBrandConversation) {
    conversationOf("B1", "One", State::Open, kNow - 100);
    conversationOf("B2", "Two", State::Open, kNow - 200);
    save();
    open();
    ASSERT_EQ(rowBrands(), (std::vector<std::string>{"B1", "B2"}));
    list->tableView()->simulateTapOnRow(IndexPath::of(1, 0));
    runUntilIdle();
    ASSERT_EQ(listPresenter->opened.size(), 1u);
    const auto& opened = listPresenter->opened[0];
    EXPECT_TRUE(opened.screen);
    ASSERT_TRUE(opened.query);
    EXPECT_EQ(opened.query->getBrandID(), "B2");
    EXPECT_EQ(opened.properties.referenceID, "B2");
    EXPECT_EQ(list->consumerProperties.referenceID, "B2");
    EXPECT_EQ(opened.title, "Two");
    EXPECT_FALSE(opened.isViewOnly);

    // Another segue, or none selected, prepares nothing.
    auto board = platform::ui::Storyboard::named(AllConversationsController::storyboardName, bundleIdentifier);
    auto again = board->makeSegue(AllConversationsController::showDetailSegueIdentifier, list);
    ASSERT_TRUE(again);
    // Same source and destination as the real segue, so the identifier is the only thing that can
    // make prepare() ignore it.
    platform::ui::StoryboardSegue other("other", list, again->destination());
    list->prepare(other, {});
    // With the right identifier but no selected row there is no brand to open, so prepare() must
    // leave the presenter alone.
    list->tableView()->deselectRow(IndexPath::of(1, 0), false);
    list->prepare(*again, {});
    EXPECT_EQ(listPresenter->opened.size(), 1u);
}

// Registration with the model follows both the view and the application: going to the background
// removes the list, and returning adds it again.
TEST_F(AllConversationsTest, StaysRegisteredWhileShownAndActive) {
    open();
    const std::string key = AllConversationsController::modelIdentifier;
    EXPECT_TRUE(listModel->isRegistered(key));
    auto& application = platform::ui::Application::shared();
    application.enterBackground();
    EXPECT_FALSE(listModel->isRegistered(key));
    application.enterForeground();
    EXPECT_TRUE(listModel->isRegistered(key));

    // Disappearing and appearing again leaves one set of observers.
    list->beginAppearanceTransition(false, false);
    list->endAppearanceTransition();
    list->beginAppearanceTransition(true, false);
    list->endAppearanceTransition();
    // An appearance with no disappearance before it, the case in which observers would most easily
    // be added twice.
    list->viewWillAppear(false);
    // Counted from here so that only the next change matters. Leaving the active state must remove
    // the list exactly once; a second set of observers would remove it again.
    const int removals = listModel->removeCalls;
    application.setApplicationState(platform::ui::ApplicationState::inactive);
    EXPECT_EQ(listModel->removeCalls, removals + 1);
    // Becoming active again means that entering the background below is a real change, one to
    // which a forgotten observer would react.
    application.setApplicationState(platform::ui::ApplicationState::active);

    // After the list has disappeared it no longer follows the application.
    list->viewWillDisappear(false);
    application.enterBackground();
    EXPECT_EQ(listModel->removeCalls, removals + 1);
    // The application object is shared, so it is put back in the foreground for the tests that
    // follow.
    application.enterForeground();
}

// Closing has two effects that belong together: the list stops listening to the session, and the
// host is asked exactly once to hide the window.
TEST_F(AllConversationsTest, CloseLeavesTheSessionAndHidesTheWindow) {
    open();
    auto close = list->navigationItem().leftBarButtonItem();
    ASSERT_TRUE(close);
    EXPECT_TRUE(close->press());
    EXPECT_FALSE(listModel->isRegistered(AllConversationsController::modelIdentifier));
    EXPECT_EQ(listPresenter->windowCalls, std::vector<bool>{false});
}

TEST_F(AllConversationsTest, ConnectionBannersFollowTheSession) {
    conversationOf("B1", "One", State::Open, kNow);
    save();
    open();
    // Asks the toaster each time, so every check sees the banners as they are after the latest
    // report.
    auto banners = [&] { return list->toaster()->toasts(); };
    // Lets half a second pass after each state, so that the check that follows sees the settled
    // banners and not a change still under way.
    auto report = [&](ConnectionState state) {
        list->connectionStateChanged(state);
        advance(0.5);
    };
    report(ConnectionState::noNetwork);
    ASSERT_EQ(banners().size(), 1u);
    EXPECT_EQ(banners()[0]->type, ToastType::offlineToast);

    report(ConnectionState::connecting);
    ASSERT_FALSE(banners().empty());
    EXPECT_EQ(banners().front(), list->connectionToast);
    // Kept to show that moving between connecting and stillConnecting reuses the same banner
    // object instead of replacing it.
    auto connecting = list->connectionToast;
    report(ConnectionState::stillConnecting);
    report(ConnectionState::connecting);
    EXPECT_EQ(list->connectionToast, connecting);
    report(ConnectionState::connected);
    EXPECT_TRUE(banners().empty());

    report(ConnectionState::failed);
    ASSERT_EQ(banners().size(), 1u);
    auto failed = banners()[0];
    EXPECT_EQ(failed->name, ConversationViewController::CONNECTION_FAILED_TOAST_NAME);
    // Counts are taken just before the tap, because opening the screen has already registered it
    // once.
    const int adds = listModel->addCalls;
    const int removes = listModel->removeCalls;
    ASSERT_TRUE(failed->didTap);
    // Tapping the failure banner starts over: the banner goes, and the list is removed from the
    // model and added again exactly once, so it ends up registered.
    failed->didTap();
    advance(0.5);
    EXPECT_TRUE(banners().empty());
    EXPECT_EQ(listModel->removeCalls, removes + 1);
    EXPECT_EQ(listModel->addCalls, adds + 1);
    EXPECT_TRUE(listModel->isRegistered(AllConversationsController::modelIdentifier));
}

}  // namespace
}  // namespace orvanta

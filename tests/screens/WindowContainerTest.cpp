/*
 * Exercises the window container's navigation bar: its title, agent avatar, buttons and the status
 * bar it changes. A test first stores agents, conversations, settings and saved agent ids, because
 * make() loads the container from the storyboard and the bar already reflects them when it
 * returns. showContainer() then makes it appear, which changes the title again, and post()
 * delivers agent and resolution notifications to it. Settings, user defaults and the notification
 * center are shared by the whole process, so the fixture clears what it touches before and after
 * each test.
 */
#include "ConversationScreenFixture.h"

#include "files/images/ImagesManager.h"
#include "foundation/constants/QVNotificationName.h"
#include "foundation/constants/QVUserDefaults.h"
#include "foundation/settings/CoreSettings.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/media/ImageCodec.h"
#include "platform/ui/controllers/NavigationController.h"
#include "platform/ui/controls/BarButtonItem.h"
#include "platform/ui/controls/Control.h"
#include "platform/ui/controls/ImageView.h"
#include "platform/ui/controls/Label.h"
#include "platform/ui/layers/Layer.h"
#include "platform/ui/text/Font.h"
#include "platform/ui/views/LayoutConstraint.h"
#include "platform/ui/views/TapGestureRecognizer.h"
#include "screens/window/WindowContainerSavedAgent.h"
#include "screens/window/WindowContainerViewController.h"
#include "views/settings/ScreenSettings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace orvanta {
namespace {

using platform::foundation::NotificationCenter;

// A second brand and agent, used to show that one brand's window ignores the other's data.
constexpr const char* kOtherBrandID = "B2";
constexpr const char* kOtherAgentID = "agent-2";

class WindowContainerTest : public testing::ConversationScreenTest {
protected:
    // Removing both saved-agent entries makes every test start as a first run. "Acme" is the title
    // the tests expect whenever no agent is shown, and the scene is registered before make() looks
    // up the storyboard by name.
    void SetUp() override {
        ConversationScreenTest::SetUp();
        ScreenSettings::shared().reset();
        CoreSettings::shared().brandName = "Acme";
        suite()->removeObject(QVUserDefaultsKey::AGENT_ID);
        suite()->removeObject(WindowContainerSavedAgent::AGENT_ID_BY_BRAND);
        WindowContainerViewController::registerScene();
        tapped = NotificationCenter::defaultCenter().addObserver(
            QVNotificationName::AGENT_AVATAR_TAPPED, [this](const platform::foundation::Notification& n) {
                // The pointer form of any_cast gives null for another payload type, so a
                // notification without a user entity is not recorded.
                if (const auto* user = std::any_cast<std::shared_ptr<QVUserEntity>>(&n.object)) taps.push_back(*user);
            });
    }
    // The observer goes first because its lambda holds this fixture's pointer. The window,
    // navigation and container are released next, and the queue is drained while the settings are
    // still in place, so work they left behind does not run into the next test. The base class is
    // torn down last, the reverse of SetUp.
    void TearDown() override {
        NotificationCenter::defaultCenter().removeObserver(tapped);
        containerWindow.reset();
        navigation.reset();
        container.reset();
        runUntilIdle();
        suite()->removeObject(QVUserDefaultsKey::AGENT_ID);
        suite()->removeObject(WindowContainerSavedAgent::AGENT_ID_BY_BRAND);
        ScreenSettings::shared().reset();
        CoreSettings::shared().reset();
        platform::ui::Application::shared().reset();
        ConversationScreenTest::TearDown();
    }

    static std::shared_ptr<platform::foundation::UserDefaults> suite() { return QVUserDefaults::standard(); }

    // The nickname is what the title shows for an agent, so tests look for "Ann" or "Bob" there.
    std::shared_ptr<QVUserEntity> namedAgent(const std::string& uid, const std::string& nickName) {
        auto user = makeUser(uid, QVUserEntity::UserType::Agent);
        user->setNickName(nickName);
        return user;
    }

    // An open conversation of the brand whose assigned agent is agentID.
    std::shared_ptr<QVConversationEntity> assigned(const std::string& brandID, const std::optional<std::string>& agentID) {
        // The ids are built from the brand, so "B2" gives "C-B2" and "H-B2" and conversations of
        // two brands never share one. Call it once per brand in a test, since a second call would
        // repeat the ids.
        auto conversation = makeConversation(std::string("C-") + brandID, brandID, std::string("H-") + brandID);
        conversation->setAssignedAgentId(agentID);
        return conversation;
    }

    // The container as the presenting code makes it, loaded (not yet on screen).
    void make(const std::string& brandID = kBrandID) {
        auto board = platform::ui::Storyboard::named(WindowContainerViewController::storyboardName, bundleIdentifier);
        navigation = std::dynamic_pointer_cast<platform::ui::NavigationController>(
            board->instantiateViewController(WindowContainerViewController::navigationSceneIdentifier));
        ASSERT_TRUE(navigation);
        container = std::dynamic_pointer_cast<WindowContainerViewController>(navigation->topViewController());
        ASSERT_TRUE(container);
        // The query and the other properties are set before the view loads, because the lookup of
        // a saved agent depends on the brand. A test may call make() again: it replaces the
        // navigation and container with new ones that read the settings and saved ids afresh.
        container->messagingInstance = presenter;
        container->conversationQuery = std::make_shared<BrandQuery>(brandID);
        container->account = brandID;
        container->setTitle(std::string("Conversation name"));
        container->loadViewIfNeeded();
        // Drains work queued while loading, so a test can read the title and avatar right after
        // make().
        runUntilIdle();
    }
    // Kept apart from make() so that tests can compare the bar before and after its first
    // appearance. It needs the navigation that make() built.
    void showContainer() {
        containerWindow = platform::ui::Window::make();
        containerWindow->setRootViewController(navigation);
        containerWindow->makeKeyAndVisible();
        runUntilIdle();
    }

    // The container refers to its label, avatar and constraints weakly. title() and shift()
    // dereference the locked pointer at once, so they may be called only after make(), while the
    // view still exists.
    std::optional<std::string> title() { return container->titleLabel.lock()->text(); }
    std::shared_ptr<platform::ui::ImageView> avatar() { return container->agentImageView.lock(); }
    double shift() { return container->titleLabelXconstraint.lock()->constant(); }
    // The default empty object stands for a notification without a payload, which for the agent
    // details means that the agent left. Draining the queue lets the caller check the result on
    // the next line.
    void post(const char* name, std::any object = {}) {
        NotificationCenter::defaultCenter().post(name, std::move(object));
        runUntilIdle();
    }

    std::shared_ptr<platform::ui::NavigationController> navigation;
    std::shared_ptr<WindowContainerViewController> container;
    std::shared_ptr<platform::ui::Window> containerWindow;
    // Kept only so that TearDown can remove the observer.
    platform::foundation::ObserverToken tapped;
    // Agents from the avatar-tapped notifications, in the order they were posted.
    std::vector<std::shared_ptr<QVUserEntity>> taps;
};

TEST_F(WindowContainerTest, FirstRunShowsTheBrandNameThenTheConversationNameWithoutAvatar) {
    make();
    EXPECT_EQ(title(), "Acme");
    EXPECT_TRUE(avatar()->isHidden());
    EXPECT_EQ(shift(), 0.0);
    // A round avatar of the storyboard width that answers taps.
    const double width = avatar()->frame().width();
    EXPECT_EQ(avatar()->layer()->cornerRadius(), width * 0.5);
    EXPECT_TRUE(avatar()->clipsToBounds());
    EXPECT_TRUE(avatar()->isUserInteractionEnabled());
    showContainer();
    EXPECT_EQ(title(), "Conversation name");
    EXPECT_TRUE(avatar()->isHidden());
}

TEST_F(WindowContainerTest, SavedAgentOfTheShownConversationComesBackWithTheConfiguredAvatar) {
    auto agent = namedAgent(kAgentID, "Ann");
    // A saved id is not enough to show an agent: the brand's conversation must also name that
    // agent as assigned, so both are prepared here.
    assigned(kBrandID, std::string(kAgentID));
    WindowContainerSavedAgent::save(kBrandID, kAgentID);
    // The width of 40 identifies the configured picture in the check below.
    const auto picture = platform::ui::Image::filled({40, 40}, platform::ui::Color::white());
    ScreenSettings::shared().remoteUserDefaultAvatarImage = picture;
    make();
    EXPECT_EQ(container->assignedAgentID, kAgentID);
    EXPECT_EQ(title(), "Ann");
    EXPECT_FALSE(avatar()->isHidden());
    ASSERT_TRUE(avatar()->image());
    EXPECT_EQ(avatar()->image()->size().width, 40);
    // The title moves by half the avatar's width plus half its trailing constant. If the width
    // were 36 and the constant 8, the shift would be 18 + 4 = 22.
    const double expected = avatar()->frame().width() * 0.5 + container->agentImageViewTrailingConstraint.lock()->constant() * 0.5;
    EXPECT_EQ(shift(), expected);
    // Appearing names the conversation; the avatar stays.
    showContainer();
    EXPECT_EQ(title(), "Conversation name");
    EXPECT_FALSE(avatar()->isHidden());
}

TEST_F(WindowContainerTest, AgentsPictureFromItsAddressShowsInTheAvatar) {
    auto ann = namedAgent(kAgentID, "Ann");
    const std::string url = "https://avatars.example/ann.png";
    ann->setProfileImageURL(url);
    assigned(kBrandID, std::string(kAgentID));
    WindowContainerSavedAgent::save(kBrandID, kAgentID);
    // Left in the image cache by an earlier run.
    const auto png = platform::media::ImageCodec::encode(
        platform::ui::Image::filled({24, 24}, platform::ui::Color::white()), platform::media::ImageFormat::png);
    ASSERT_TRUE(png.ok());
    // Writing the file where ImagesManager looks for this address lets the avatar load from disk,
    // with no download.
    const auto path = ImagesManager::getImageDiskPath(url);
    std::filesystem::create_directories(path.parent_path());
    // The stream is a temporary, so it is closed and the bytes are written out at the end of this
    // statement, before make() can read the file.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(png.data.data()),
                                                static_cast<std::streamsize>(png.data.size()));
    make();
    EXPECT_EQ(title(), "Ann");
    EXPECT_FALSE(avatar()->isHidden());
    ASSERT_TRUE(avatar()->image());
    // No default avatar is configured in this test, so a width of 24 can only come from the file.
    EXPECT_EQ(avatar()->image()->size().width, 24);
    EXPECT_GT(shift(), 0.0);
    ImagesManager::instance().clearManager();
}

TEST_F(WindowContainerTest, CustomFontAppliesOnlyWhenAFontHasThatName) {
    platform::ui::Font::installFont("OrvantaTestSans", "Orvanta Test Sans");
    CoreSettings::shared().customFontNameNonConversationFeed = "OrvantaTestSans";
    make();
    EXPECT_EQ(container->titleLabel.lock()->font().fontName(), "OrvantaTestSans");
    // Both bar buttons get the font as a title attribute for the normal state, at 17 points, while
    // the label above carries it directly.
    for (const auto& button : {container->backButton, container->customButton}) {
        const auto attributes = button->titleTextAttributes(platform::ui::ControlStateNormal);
        ASSERT_TRUE(attributes && attributes->font);
        EXPECT_EQ(attributes->font->fontName(), "OrvantaTestSans");
        EXPECT_EQ(attributes->font->pointSize(), 17.0);
    }

    CoreSettings::shared().customFontNameNonConversationFeed = "NoSuchFont";
    // A new container is needed to pick up the changed name. With no such font installed, the
    // buttons keep no title attributes at all.
    make();
    EXPECT_NE(container->titleLabel.lock()->font().fontName(), "NoSuchFont");
    EXPECT_FALSE(container->backButton->titleTextAttributes(platform::ui::ControlStateNormal));
}

TEST_F(WindowContainerTest, SavedAgentWithoutPictureOrSettingLeavesTheAvatarHidden) {
    namedAgent(kAgentID, "Ann");
    assigned(kBrandID, std::string(kAgentID));
    WindowContainerSavedAgent::save(kBrandID, kAgentID);
    make();
    EXPECT_EQ(title(), "Ann");
    // The name and the avatar are decided separately: the agent is accepted and named, but with no
    // picture to show the avatar stays hidden and the title is not shifted.
    EXPECT_TRUE(avatar()->isHidden());
    EXPECT_EQ(shift(), 0.0);
}

// The saved agent is only shown for the brand it belongs to, and only while the shown
// conversation names it.
TEST_F(WindowContainerTest, AnotherBrandsAgentIsNeverShown) {
    namedAgent(kAgentID, "Ann");
    namedAgent(kOtherAgentID, "Bob");
    assigned(kBrandID, std::string(kAgentID));
    assigned(kOtherBrandID, std::string(kOtherAgentID));
    struct Case {
        const char* name;
        std::function<void()> saved;
    };
    // The first case stores the id under its brand, the second only under the shared key, which
    // does not say which brand it belongs to. The shared case must stay last, because the check
    // after the loop relies on the entry it leaves behind.
    const std::vector<Case> cases = {
        {"brand A's entry", [] { WindowContainerSavedAgent::save(kBrandID, kAgentID); }},
        {"the shared entry alone", [] { QVUserDefaults::standard()->set(std::string(kAgentID), QVUserDefaultsKey::AGENT_ID); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // User defaults outlive a round, so both entries are cleared to keep one case from feeding
        // the next.
        suite()->removeObject(QVUserDefaultsKey::AGENT_ID);
        suite()->removeObject(WindowContainerSavedAgent::AGENT_ID_BY_BRAND);
        c.saved();
        // This window's conversation is assigned to agent-2, so the other agent's id is rejected
        // from either entry and the title falls back to the brand name.
        make(kOtherBrandID);
        EXPECT_EQ(title(), "Acme");
        EXPECT_TRUE(container->assignedAgentID.empty());
        // Called directly, without a gesture: with no assigned id there is no agent to post.
        container->agentImageViewTapped();
        EXPECT_TRUE(taps.empty());
    }
    // Brand A's own window still finds its agent in the shared entry.
    make(kBrandID);
    EXPECT_EQ(title(), "Ann");
}

TEST_F(WindowContainerTest, AgentNotificationsFollowTheAssignedAgent) {
    auto ann = namedAgent(kAgentID, "Ann");
    auto bob = namedAgent(kOtherAgentID, "Bob");
    assigned(kBrandID, std::string(kAgentID));
    make();
    showContainer();

    // Another conversation's agent leaves this bar as it is.
    post(QVNotificationName::ACTIVE_AGENT_DETAILS_CHANGED, bob);
    EXPECT_EQ(title(), "Conversation name");
    EXPECT_TRUE(container->assignedAgentID.empty());

    // Ann is the agent assigned to this brand's conversation, so the bar takes her name and her id
    // is saved twice, under the shared key and in the dictionary keyed by brand.
    post(QVNotificationName::ACTIVE_AGENT_DETAILS_CHANGED, ann);
    EXPECT_EQ(title(), "Ann");
    EXPECT_EQ(container->assignedAgentID, kAgentID);
    EXPECT_EQ(suite()->string(QVUserDefaultsKey::AGENT_ID), kAgentID);
    auto byBrand = suite()->dictionary(WindowContainerSavedAgent::AGENT_ID_BY_BRAND);
    ASSERT_TRUE(byBrand);
    EXPECT_EQ(*byBrand->at(kBrandID).stringValue(), kAgentID);

    // The agent left: empty title, no avatar, nothing saved for a later window.
    post(QVNotificationName::ACTIVE_AGENT_DETAILS_CHANGED);
    EXPECT_EQ(title(), "");
    EXPECT_TRUE(avatar()->isHidden());
    EXPECT_FALSE(avatar()->image());
    EXPECT_TRUE(container->assignedAgentID.empty());
    EXPECT_FALSE(suite()->string(QVUserDefaultsKey::AGENT_ID));
    // The conversation still names Ann as assigned, so the brand name in this new window shows
    // that the saved ids are gone, not that the assignment changed.
    make();
    EXPECT_EQ(title(), "Acme");
}

TEST_F(WindowContainerTest, ResolutionForgetsOnlyItsOwnBrandsAgent) {
    namedAgent(kAgentID, "Ann");
    namedAgent(kOtherAgentID, "Bob");
    auto own = assigned(kBrandID, std::string(kAgentID));
    auto other = assigned(kOtherBrandID, std::string(kOtherAgentID));
    // Both brands have a saved agent before the window loads, so the checks at the end can tell
    // removing one entry from removing the whole dictionary.
    WindowContainerSavedAgent::save(kOtherBrandID, kOtherAgentID);
    WindowContainerSavedAgent::save(kBrandID, kAgentID);
    make();
    EXPECT_EQ(title(), "Ann");

    // The notification carries the resolved conversation, and one of another brand must leave this
    // window's agent alone.
    post(QVNotificationName::CONVERSATION_RESOLVED, other);
    EXPECT_EQ(title(), "Ann");
    EXPECT_EQ(container->assignedAgentID, kAgentID);

    post(QVNotificationName::CONVERSATION_RESOLVED, own);
    EXPECT_EQ(title(), "Acme");
    EXPECT_TRUE(container->assignedAgentID.empty());
    EXPECT_TRUE(avatar()->isHidden());
    auto byBrand = suite()->dictionary(WindowContainerSavedAgent::AGENT_ID_BY_BRAND);
    ASSERT_TRUE(byBrand);
    // Only this brand's key is removed; the dictionary itself stays, with the other brand's agent
    // in it.
    EXPECT_EQ(byBrand->count(kBrandID), 0u);
    EXPECT_EQ(*byBrand->at(kOtherBrandID).stringValue(), kOtherAgentID);
}

TEST_F(WindowContainerTest, AvatarTapPostsTheStoredAgent) {
    auto ann = namedAgent(kAgentID, "Ann");
    assigned(kBrandID, std::string(kAgentID));
    WindowContainerSavedAgent::save(kBrandID, kAgentID);
    make();
    // Goes through the recognizer attached to the avatar instead of calling the handler, so the
    // wiring is tested as well.
    auto recognizer = std::dynamic_pointer_cast<platform::ui::TapGestureRecognizer>(avatar()->gestureRecognizers().at(0));
    ASSERT_TRUE(recognizer);
    recognizer->simulateTap({1, 1});
    ASSERT_EQ(taps.size(), 1u);
    // Compares pointers: the notification carries the very entity created above, found by its id.
    EXPECT_EQ(taps[0], ann);

    // An id the store does not know posts nothing.
    container->assignedAgentID = "unknown";
    recognizer->simulateTap({1, 1});
    // An empty id is the state without an agent. Neither it nor the unknown id adds to the single
    // tap recorded earlier.
    container->assignedAgentID.clear();
    recognizer->simulateTap({1, 1});
    EXPECT_EQ(taps.size(), 1u);
}

TEST_F(WindowContainerTest, CustomButtonShowsOnlyWithItsImage) {
    make();
    EXPECT_TRUE(container->navigationItem().rightBarButtonItems.empty());

    // Set before make(), since the container decides on its right-hand items while loading.
    ScreenSettings::shared().customButtonImage = platform::ui::Image({20, 20});
    make();
    const auto& right = container->navigationItem().rightBarButtonItems;
    ASSERT_EQ(right.size(), 1u);
    EXPECT_EQ(right[0], container->customButton);
    ASSERT_TRUE(container->customButton->image);
    // Template rendering draws the image's shape in the tint color, which is why the tint is
    // checked along with it.
    EXPECT_EQ(container->customButton->image->renderingMode(), platform::ui::Image::RenderingMode::alwaysTemplate);
    EXPECT_EQ(container->customButton->title, "");
    EXPECT_EQ(container->customButton->tintColor, ScreenSettings::shared().conversationNavigationTitleColor);
    EXPECT_TRUE(container->backButton->accessibilityLabel);
}

TEST_F(WindowContainerTest, LastRightItemWithAnImageNarrowsTheTitleShift) {
    namedAgent(kAgentID, "Ann");
    assigned(kBrandID, std::string(kAgentID));
    ScreenSettings::shared().remoteUserDefaultAvatarImage = platform::ui::Image({30, 30});
    ScreenSettings::shared().customButtonImage = platform::ui::Image({20, 20});
    make();
    auto extra = platform::ui::BarButtonItem::withImage(platform::ui::Image({12, 12}), platform::ui::BarButtonItemStyle::plain);
    // Added behind the custom button, so the bar now has items with images 20 and 12 wide and the
    // narrower one is last.
    container->navigationItem().rightBarButtonItems.push_back(extra);
    // The shift was computed before the extra item existed; this notification for the assigned
    // agent makes the container compute it again.
    post(QVNotificationName::ACTIVE_AGENT_DETAILS_CHANGED, makeUser(kAgentID, QVUserEntity::UserType::Agent));
    const double full = avatar()->frame().width() * 0.5 + container->agentImageViewTrailingConstraint.lock()->constant() * 0.5;
    // Only the last item's image width is taken off, not 20 and not the sum of 32. With a full
    // shift of 22 the result would be 10.
    EXPECT_EQ(shift(), full - 12);
    // Hiding the avatar sets the shift to zero outright; the item's width is not subtracted from
    // it.
    container->showAgentImageView(false);
    runUntilIdle();
    EXPECT_EQ(shift(), 0.0);
    EXPECT_TRUE(avatar()->isHidden());
}

TEST_F(WindowContainerTest, BackRestoresTheStatusBarRecordedBeforeTheFirstAppearanceAndHidesTheConversation) {
    auto& application = platform::ui::Application::shared();
    // Hidden is the original state here, the opposite of what the container shows, so a later
    // restore can be seen.
    application.isStatusBarHidden = true;
    make();
    showContainer();
    EXPECT_FALSE(application.isStatusBarHidden);
    EXPECT_EQ(application.statusBarStyle, ScreenSettings::shared().conversationStatusBarStyle);
    // A second appearance does not take the bar this screen showed for the original one.
    container->viewWillAppear(false);
    EXPECT_TRUE(container->statusBarOriginState);

    container->backButton->press();
    // If the second appearance had recorded the bar again, the saved state would be a visible bar
    // and this would be false. The presenter is also told, exactly once, to hide the conversation
    // of this brand.
    EXPECT_TRUE(application.isStatusBarHidden);
    EXPECT_EQ(presenter->calls, std::vector<std::string>{std::string("hide ") + kBrandID});

    // Without a query the button does nothing.
    presenter->calls.clear();
    // Set to visible so that an unwanted second restore, which would hide the bar again, is
    // noticed.
    application.isStatusBarHidden = false;
    container->conversationQuery.reset();
    container->backButton->press();
    EXPECT_FALSE(application.isStatusBarHidden);
    EXPECT_TRUE(presenter->calls.empty());
}

}  // namespace
}  // namespace orvanta

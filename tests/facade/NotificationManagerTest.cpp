// Push payloads as the library reads them, the host's say over the in-app banner, and the push
// registration's own connection.
#include "facade/FacadeFixture.h"
#include "facade/FakeTransport.h"

#include "facade/MessagingPush.h"
#include "facade/MessagingWiring.h"
#include "facade/NotificationManager.h"
#include "persistence/entities/QVBrandEntity.h"
#include "persistence/entities/QVConversationEntity.h"
#include "persistence/queries/BrandQuery.h"
#include "platform/foundation/UserNotification.h"
#include "platform/ui/app/Application.h"
#include "persistence/entities/QVUserEntity.h"
#include "session/model/QVModel.h"
#include "views/settings/ScreenSettings.h"
#include "platform/ui/controls/Label.h"
#include "views/toast/Toast.h"

#include <nlohmann/json.hpp>

namespace orvanta::testing {
namespace {

using nlohmann::json;
using platform::foundation::UserNotification;

// Stands in for the host. Each callback appends to its own list, so a test can check what was
// called, how often and in which order. The question keeps the text alone, the other two keep
// "text|reference ID", as in "shown|brand-1".
class RecordingNotificationDelegate : public MessagingNotificationDelegate {
public:
    bool shouldShowMessagingNotification(const MessagingNotification& notification) override {
        // Recorded before the answer goes back, so a declined notification counts as asked about
        // too.
        asked.push_back(notification.text());
        return answer;
    }
    void messagingNotificationTapped(const MessagingNotification& notification) override {
        tapped.push_back(notification.text() + "|" + notification.referenceID());
    }
    void didReceiveMessagingNotification(const MessagingNotification& notification) override {
        received.push_back(notification.text() + "|" + notification.referenceID());
    }

    // The same answer goes to every question until a test changes it, so it has to be set before
    // the notification is handed over.
    bool answer = true;
    std::vector<std::string> asked;
    std::vector<std::string> tapped;
    std::vector<std::string> received;
};

// The push connection, with what it was asked.
class PushTransport : public FakeTransport {
public:
    // Keeps only the token's length: the two bytes 0xAB, 0xCD become "register 2". The results
    // handler is dropped and never called, so a test can't wait for an outcome here.
    void registerForPushNotifications(const std::vector<std::uint8_t>& token, DictResultsHandler) override {
        calls.push_back("register " + std::to_string(token.size()));
    }
    void unregisterForPushNotifications(DictResultsHandler) override { calls.push_back("unregister"); }
    // Both requests go into one list, which lets a test compare their order as well as their
    // number.
    std::vector<std::string> calls;
};

// Stores a conversation "conv-1" under "brand-1", so a payload that names "conv-1" is expected to
// come back with the reference ID "brand-1".
class NotificationManagerTest : public FacadeTest {
protected:
    void SetUp() override {
        FacadeTest::SetUp();
        // These settings are shared by the whole process and one test switches toasts off.
        // Resetting them before and after each test keeps such a change from reaching the next
        // one.
        ScreenSettings::shared().reset();
        messaging = create();
        // A fatal failure in SetUp keeps the test body from running, so the tests use this object
        // without checking it for null.
        ASSERT_NE(messaging, nullptr);
        conversation = BrandQuery("brand-1").createNewConversation();
        conversation->setUid(std::string("conv-1"));
    }

    void TearDown() override {
        ScreenSettings::shared().reset();
        FacadeTest::TearDown();
    }

    // The body and the payload are set separately, so a test can give a shown text that differs
    // from what stands under "aps", or leave the body at its default.
    static UserNotification push(json userInfo, std::string body = "Hello from the agent") {
        UserNotification notification;
        notification.request.content.body = std::move(body);
        notification.request.content.userInfo = std::move(userInfo);
        return notification;
    }

    // The library's push for the stored conversation, its "aps" as a sender writes it.
    static UserNotification ours(std::string body = "Hello from the agent") {
        // The alert is a dictionary here, a form parseNotification turns down as it stands. Such a
        // push becomes readable once normalisedPayload has put a plain text in its place.
        return push(json{{"aps", {{"alert", {{"title", "Brand"}, {"body", body}}}, {"badge", 3}}},
                         {"conversationid", "conv-1"}},
                    std::move(body));
    }

    // The banners on the host's screen.
    std::vector<std::shared_ptr<Toast>> banners(const std::shared_ptr<platform::ui::ViewController>& on) const {
        // Looks at the direct subviews only and keeps their order; a banner nested deeper would
        // not be counted.
        std::vector<std::shared_ptr<Toast>> found;
        for (const auto& view : on->view()->subviews())
            if (auto toast = std::dynamic_pointer_cast<Toast>(view)) found.push_back(toast);
        return found;
    }

    std::shared_ptr<QVConversationEntity> conversation;
};

// Calls parseNotification directly, without the normalising step, so each payload is judged
// exactly as written in the table.
TEST_F(NotificationManagerTest, ParsesOnlyAnAlertTextAndATopLevelConversationOfTheStore) {
    NotificationManager manager(messaging->consumerProperties(), nullptr);
    const auto orphan = BrandQuery("brand-2").createNewConversation();
    orphan->setUid(std::string("conv-orphan"));
    // The conversation stays in the store but has no brand to name. The notification is still
    // expected to parse, with an empty reference ID rather than no result.
    orphan->setOwnerBrand(nullptr);
    struct Case {
        const char* name;
        json payload;
        std::optional<std::pair<std::string, std::string>> expected;  // text, reference id
    };
    // The refused payloads each depart from the first in one respect, apart from the last, which
    // is no object at all. It needs json::array because nlohmann turns a braced list into an
    // object when all its items are pairs that begin with a string.
    const std::vector<Case> cases = {
        {"stored conversation", {{"aps", {{"alert", "Hi"}}}, {"conversationid", "conv-1"}},
         std::make_pair("Hi", "brand-1")},
        {"conversation without brand", {{"aps", {{"alert", "Hi"}}}, {"conversationid", "conv-orphan"}},
         std::make_pair("Hi", "")},
        {"unknown conversation", {{"aps", {{"alert", "Hi"}}}, {"conversationid", "conv-9"}}, std::nullopt},
        {"alert dictionary", {{"aps", {{"alert", {{"body", "Hi"}}}}}, {"conversationid", "conv-1"}}, std::nullopt},
        {"conversation id inside aps", {{"aps", {{"alert", "Hi"}, {"conversationid", "conv-1"}}}}, std::nullopt},
        {"no aps", {{"alert", "Hi"}, {"conversationid", "conv-1"}}, std::nullopt},
        {"aps not a dictionary", {{"aps", "Hi"}, {"conversationid", "conv-1"}}, std::nullopt},
        {"conversation id a number", {{"aps", {{"alert", "Hi"}}}, {"conversationid", 1}}, std::nullopt},
        {"not a dictionary", json::array({"aps", "conv-1"}), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Drops the lines of the earlier cases, so the count of one further down belongs to this
        // payload alone.
        tap->clear();
        const auto parsed = manager.parseNotification(c.payload, nullptr);
        // Has to be fatal: past this point a parsed result is compared with c.expected, which must
        // not be dereferenced when it is empty.
        ASSERT_EQ(parsed.has_value(), c.expected.has_value());
        if (parsed) {
            EXPECT_EQ(parsed->text(), c.expected->first);
            EXPECT_EQ(parsed->referenceID(), c.expected->second);
        } else {
            // Each refusal leaves the same single trace line, whatever the reason for it.
            EXPECT_EQ(tap->lines(LogLevel::TRACE, "No notification or associated Conversation").size(), 1U);
        }
    }
}

TEST_F(NotificationManagerTest, TheShownTextReplacesWhateverTheSenderPutUnderAps) {
    const auto notification = ours("The body shown");
    // The whole "aps" value is replaced, not merged: the title, the sender's body and the badge of
    // 3 are gone and only the shown text is left. Keys beside "aps", such as the conversation id,
    // stay.
    EXPECT_EQ(MessagingPush::normalisedPayload(notification),
              (json{{"aps", {{"alert", "The body shown"}}}, {"conversationid", "conv-1"}}));
    EXPECT_TRUE(messaging->isMessagingNotification(notification));
    // A text alone is not enough without a conversation id, and in the next line an id that the
    // store doesn't know is refused as well.
    EXPECT_FALSE(messaging->isMessagingNotification(push(json{{"aps", {{"alert", "x"}}}})));
    EXPECT_FALSE(messaging->isMessagingNotification(push(json{{"conversationid", "conv-9"}})));
}

TEST_F(NotificationManagerTest, TheHostDecidesOnTheBannerAndHearsOfEveryNotification) {
    auto delegate = std::make_shared<RecordingNotificationDelegate>();
    // Without a notification delegate nothing is parsed, asked or shown.
    messaging->handleNotification(ours());
    runUntilIdle();
    EXPECT_TRUE(banners(hostRoot).empty());
    // The missing "Parsing " line shows that the payload was not even read, which an absent banner
    // alone would not prove.
    EXPECT_TRUE(tap->lines(LogLevel::TRACE, "Parsing ").empty());

    messaging->setNotificationDelegate(delegate);
    delegate->answer = false;
    messaging->handleNotification(ours("declined"));
    runUntilIdle();
    EXPECT_TRUE(banners(hostRoot).empty());
    EXPECT_EQ(tap->lines(LogLevel::DEBUG, "Host app implemented shouldShowPushNotification").size(), 1U);
    // Saying no to the banner does not silence the notification: the host is still told of it,
    // with the brand as reference ID.
    EXPECT_EQ(delegate->received, std::vector<std::string>{"declined|brand-1"});

    delegate->answer = true;
    messaging->handleNotification(ours("shown"));
    // The banner comes later on the main queue; the host hears of the notification at once.
    EXPECT_EQ(delegate->received.size(), 2U);
    // The queue has not run since the call, so a banner here would mean it was put up
    // synchronously.
    EXPECT_TRUE(banners(hostRoot).empty());
    runUntilIdle();
    const auto shown = banners(hostRoot);
    // Fatal, because the checks below index the first banner.
    ASSERT_EQ(shown.size(), 1U);
    EXPECT_EQ(shown[0]->type, Toast::ToastType::inappNotificationToast);
    EXPECT_EQ(shown[0]->toastText(), std::optional<std::string>("shown"));
    EXPECT_EQ(shown[0]->label->textAlignment(), platform::ui::TextAlignment::left);

    // Each tap tells the host and leaves the banner where it is.
    shown[0]->didTapGesture();
    // The second tap is needed to show that the first neither removed the banner nor used up its
    // handler.
    shown[0]->didTapGesture();
    EXPECT_EQ(delegate->tapped, (std::vector<std::string>{"shown|brand-1", "shown|brand-1"}));
    EXPECT_EQ(banners(hostRoot).size(), 1U);
    // It leaves when its time is up.
    advance(ScreenSettings::shared().notificationShowDurationInSeconds + 1);
    // Runs what the passed time has left on the main queue, so the check that follows sees the
    // banner's removal finished.
    runUntilIdle();
    EXPECT_TRUE(banners(hostRoot).empty());
}

// A notification's text is the conversation's words: no log line carries it, at any level.
TEST_F(NotificationManagerTest, NoLogLineCarriesTheNotificationText) {
    auto delegate = std::make_shared<RecordingNotificationDelegate>();
    messaging->setNotificationDelegate(delegate);
    const std::string secret = "my card is 4111 1111 1111 1111";
    // Three notifications in each of two rounds make six in all. Both answers are tried because
    // the shown and the declined path may log different things.
    for (const bool answer : {true, false}) {
        delegate->answer = answer;
        messaging->handleNotification(ours(secret));
        // Here the alert is a plain text already, while the push before it carries a dictionary,
        // so both forms go through the logging code.
        messaging->handleNotification(push(json{{"aps", {{"alert", secret}}}, {"conversationid", "conv-1"}}, secret));
        // Whatever else the sender put in the payload is the person's too.
        messaging->handleNotification(
            push(json{{"aps", {{"alert", "hi"}, {"badge", 2}}},
                      {"conversationid", "conv-1"},
                      {"sender", "Jane Doe"},
                      {"data", {{"preview", secret}, {"links", json::array({"https://bank.example/t?token=abc"})}}}},
                 "hi"));
        // Runs inside the loop so that the work of this round is done before the answer changes
        // for the next.
        runUntilIdle();
    }
    ASSERT_EQ(delegate->received.size(), 6U);
    // Only the round answered with true shows anything: three of the six.
    EXPECT_EQ(tap->lines(LogLevel::DEBUG, "Showing remote notification").size(), 3U);
    // Guards the search below, which would pass for nothing if the payloads had never been logged
    // about.
    EXPECT_FALSE(tap->lines(LogLevel::TRACE, "Parsing ").empty());
    // Short fragments are searched for instead of whole values, so a line that quotes only part of
    // the payload is caught too.
    for (const char* part : {"4111", "Jane", "token", "bank.example"}) {
        EXPECT_FALSE(tap->mentions(part)) << part << " at any level";
    }
}

TEST_F(NotificationManagerTest, NoBannerWhileInactiveNorLaterNorWithToastsSwitchedOff) {
    auto delegate = std::make_shared<RecordingNotificationDelegate>();
    messaging->setNotificationDelegate(delegate);
    auto& application = platform::ui::Application::shared();
    // Set before the notification arrives and kept while the queue runs, so the application is
    // inactive through the whole attempt.
    application.setApplicationState(platform::ui::ApplicationState::background);
    messaging->handleNotification(ours());
    runUntilIdle();
    // Going active and running the queue again shows that the banner was dropped rather than kept
    // for later. It also readies the shared application for the second half, where only the toast
    // setting stands in the way.
    application.setApplicationState(platform::ui::ApplicationState::active);
    runUntilIdle();
    EXPECT_TRUE(banners(hostRoot).empty());
    EXPECT_EQ(tap->lines(LogLevel::INFO, "Prevent showing in-app notification when application is not Active").size(),
              1U);
    // The host is told even though no banner could be shown.
    EXPECT_EQ(delegate->received.size(), 1U);

    // The application is active again by now, so a missing banner can only come from this switch.
    // TearDown sets it back.
    ScreenSettings::shared().toastNotificationsEnabled = false;
    messaging->handleNotification(ours());
    runUntilIdle();
    EXPECT_TRUE(banners(hostRoot).empty());
    EXPECT_EQ(tap->lines(LogLevel::TRACE, "toast notifications disabled").size(), 1U);
}

TEST_F(NotificationManagerTest, EachBannerGoesOverWhatTheHostShowsAtThatMoment) {
    auto delegate = std::make_shared<RecordingNotificationDelegate>();
    messaging->setNotificationDelegate(delegate);
    messaging->handleNotification(ours("first"));
    runUntilIdle();
    ASSERT_EQ(banners(hostRoot).size(), 1U);
    advance(ScreenSettings::shared().notificationShowDurationInSeconds + 1);

    // The host moved on to another window; the first screen went away.
    auto otherRoot = std::make_shared<platform::ui::ViewController>();
    auto otherWindow = platform::ui::Window::make();
    otherWindow->setRootViewController(otherRoot);
    otherWindow->makeKeyAndVisible();
    // Lets go of the fixture's own references, so the test itself doesn't hold the first window
    // and its controller any longer.
    hostWindow.reset();
    hostRoot.reset();
    runUntilIdle();
    messaging->handleNotification(ours("second"));
    runUntilIdle();
    // The second banner has to land on the new root, which proves that the target is looked up for
    // each notification and not remembered from the first.
    const auto shown = banners(otherRoot);
    ASSERT_EQ(shown.size(), 1U);
    EXPECT_EQ(shown[0]->toastText(), std::optional<std::string>("second"));
}

TEST_F(NotificationManagerTest, ShowingTestsAskNobodyAndShowNoBanner) {
    auto delegate = std::make_shared<RecordingNotificationDelegate>();
    messaging->setNotificationDelegate(delegate);
    EXPECT_TRUE(messaging->isMessagingNotification(ours()));
    // The payload is a valid one, as the line before shows; the answer is no because no
    // conversation is on display.
    EXPECT_FALSE(messaging->isShowingConversation(ours()));
    runUntilIdle();
    // Both questions above read a notification, yet neither may count as receiving one.
    EXPECT_TRUE(delegate->asked.empty());
    EXPECT_TRUE(delegate->received.empty());
    EXPECT_TRUE(banners(hostRoot).empty());
}

TEST_F(NotificationManagerTest, PushRequestsGoOverOneConnectionMadeOnFirstUseForTheConsumer) {
    struct Made {
        std::string userID;
        std::shared_ptr<PushTransport> transport;
    };
    // The maker captures this list by reference, so it is declared ahead of the manager and
    // outlives it.
    std::vector<Made> made;
    // The test keeps the model it hands to the manager, so that the user the connection was made
    // for can be compared with the model's local user afterwards.
    const auto model = MessagingWiring::makeSessionModel(messaging->consumerProperties());
    const auto maker = [&made](const MessagingConsumerProperties&, const std::string& userID) {
        made.push_back({userID, std::make_shared<PushTransport>()});
        return std::static_pointer_cast<NetworkConnectionProtocol>(made.back().transport);
    };
    auto manager = std::make_shared<NotificationManager>(messaging->consumerProperties(), model, maker);
    // Building the manager makes no connection; the first request does.
    EXPECT_TRUE(made.empty());
    // Unregistering first still makes the connection and sends the request.
    manager->unregisterWithServer();
    manager->registerWithServer({0xAB, 0xCD});
    // Two requests, one entry: the second request reused the connection. Fatal, since made[0] is
    // read below.
    ASSERT_EQ(made.size(), 1U);
    ASSERT_NE(model->localUser(), nullptr);
    EXPECT_FALSE(made[0].userID.empty());
    EXPECT_EQ(made[0].userID, model->localUser()->uid());
    // The request that caused the connection to be made is not lost, and the order of the calls is
    // kept.
    EXPECT_EQ(made[0].transport->calls, (std::vector<std::string>{"unregister", "register 2"}));
}

}  // namespace
}  // namespace orvanta::testing

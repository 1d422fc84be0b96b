// A host application through the front door against the local back end: a brand's conversation
// followed and shown, the consumer wiped by a reset and starting again, brands switched back and
// forth, the list of conversations between them, and leaving while the XMPP server is away.
#include "e2e/EndToEndTest.h"

#include "engine/handler/ZEMConversationHandler.h"
#include "engine/manager/ZEMManager.h"
#include "session/model/QVModel.h"
#include "support/LogCapture.h"
#include "facade/FacadeFixture.h"
#include "facade/Messaging.h"
#include "facade/MessagingConversation.h"
#include "facade/MessagingConversationDelegate.h"
#include "facade/MessagingErrorCode.h"
#include "foundation/constants/BundleIdentifier.h"
#include "foundation/logging/LogsManager.h"
#include "persistence/managers/BrandManager.h"
#include "persistence/entities/QVUserEntity.h"
#include "persistence/managers/UserManager.h"
#include "persistence/stack/DataManager.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/UUID.h"
#include "platform/ui/app/Application.h"
#include "platform/ui/app/Window.h"
#include "platform/ui/controllers/Nib.h"
#include "platform/ui/controllers/Storyboard.h"
#include "platform/ui/controllers/ViewController.h"
#include "persistence/entities/QVFileEntity.h"
#include "persistence/entities/QVMessageEntity.h"
#include "persistence/messagelist/QVFetchedResultController.h"
#include "persistence/pacing/TTRUpdater.h"
#include "platform/ui/lists/TableView.h"
#include "cells/MessageTableViewCell.h"
#include "cells/UserPhotoTableViewCell.h"
#include "files/QVFileManager.h"
#include "persistence/queries/BrandQuery.h"
#include "platform/media/MediaTestSupport.h"
#include "persistence/values/UploadInfo.h"
#include "platform/ui/controllers/AlertController.h"
#include "platform/ui/controllers/ImagePickerController.h"
#include "screens/conversation/ConversationViewController.h"
#include "views/timestamps/UITimestampsFormatter.h"
#include "views/toast/Toaster.h"
#include "facade/MessagingConfig.h"
#include "foundation/localization/LanguagesManager.h"
#include "platform/media/Permissions.h"
#include "platform/ui/controls/BarButtonItem.h"
#include "platform/ui/controls/Button.h"
#include "platform/ui/controls/Label.h"
#include "views/composer/InputTextView.h"
#include "views/controls/CustomResponderTextView.h"
#include "views/menu/NSBouncyMenu.h"
#include "views/menu/PhotoSharingMenu.h"
#include "views/screens/QVImagePreviewViewController.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <functional>
#include <map>
#include <optional>
#include <set>

using namespace orvanta;
using namespace orvanta::testing;
using nlohmann::json;

namespace {

constexpr const char* BrandA = "brand-a";
constexpr const char* BrandB = "brand-b";
constexpr const char* BrandC = "brand-c";
// Real seconds within which the scripted agent's reply is on the host's list: it answers 0.2 s
// after a text, so this only tells a reply that comes from one that does not.
constexpr double ReplyBound = 10.0;
// Real seconds a leave may hold the host's main thread on a busy machine: one that waited on the
// network would wait out one of the library's time-outs (30 s and more). The time a person waits
// for a host to leave is a figure of scripts/console-exit.
constexpr double LeaveBound = 10.0;

// What a host's conversation delegate hears. A host redraws its list when told it changed, so
// a text counts as shown once a change report found it on the list.
class Listener final : public MessagingConversationDelegate {
public:
    void connectionStateChanged(ConnectionState state) override { states.push_back(state); }
    void connectionFailed(const std::string&, double) override { ++failures; }
    void messagesChanged() override {
        if (!conversation) return;
        for (const auto& row : conversation->messages()) {
            shown.insert(row.text);
            if (row.sender != MessagingMessage::Sender::consumer) continue;
            auto& heard = statuses[row.text];
            if (heard.empty() || heard.back() != row.status) heard.push_back(row.status);
        }
    }
    void agentTypingChanged(bool isTyping) override { typing.push_back(isTyping); }
    void timeToRespondChanged(double expectedBy) override { timesToRespond.push_back(expectedBy); }
    void conversationResolved(bool byAgent) override { resolved.push_back(byAgent); }
    void offHoursChanged(bool offHours) override { this->offHours.push_back(offHours); }

    const MessagingConversation* conversation = nullptr;
    std::vector<ConnectionState> states;
    int failures = 0;
    std::set<std::string> shown;
    // Each consumer's row's statuses, in the order the change reports found them.
    std::map<std::string, std::vector<MessagingMessage::Status>> statuses;
    std::vector<bool> typing;
    std::vector<double> timesToRespond;
    std::vector<bool> resolved;
    std::vector<bool> offHours;
};

class MessagingEndToEndTest : public EndToEndTest {
protected:
    void SetUp() override {
        EndToEndTest::SetUp();
        platform::foundation::Bundle::registerBundle(bundleIdentifier, sourceDir() / "resources");
        platform::ui::Application::shared().reset();
        hostRoot = std::make_shared<platform::ui::ViewController>();
        hostRoot->view()->setFrame({0, 0, 320, 480});
        hostWindow = platform::ui::Window::make();
        hostWindow->setRootViewController(hostRoot);
        hostWindow->makeKeyAndVisible();
        // The agent answers every text by itself, reading back what it was told.
        backend.control("POST", "/control/agent/script",
                        json{{"replyDelay", 0.2}, {"typingDuration", 0.1}, {"replies", {"You said: {message}"}}}.dump());
        backend.control("POST", "/control/agent/pause", json{{"paused", false}}.dump());
        messaging = Messaging::create(consumerProperties());
        ASSERT_NE(messaging, nullptr);
        messaging->subscribeLogEvents(LogLevel::ERROR, [this](const QVLog& record) {
            errorLines.push_back(record.text.value_or(""));
        });
    }

    void TearDown() override {
        listener->conversation = nullptr;
        conversation.reset();
        messaging.reset();
        hostWindow.reset();
        hostRoot.reset();
        runUntilIdle();
        EndToEndTest::TearDown();
        resetLibraryState();
    }

    void follow(const std::string& brand) {
        conversation = messaging->followConversation(brand, listener);
        listener->conversation = conversation.get();
    }

    void show(const std::string& brand) {
        messaging->showConversation(brand, brand, std::nullopt, hostRoot);
        runUntilIdle();
    }

    // The conversation screen inside the host's view controller.
    std::shared_ptr<ConversationViewController> shownScreen() const {
        for (const auto& child : hostRoot->children())
            if (auto screen = std::dynamic_pointer_cast<ConversationViewController>(child)) return screen;
        return nullptr;
    }


    // The last row the shown screen's table holds is this text: the table was told of it.
    bool screenShowsLast(const std::string& text) const {
        const auto screen = shownScreen();
        if (!screen || !screen->qvFetchedResultsController) return false;
        const auto table = screen->tableView();
        const int sections = table->numberOfSections();
        // The table may not have been told of a change yet.
        if (sections == 0 || sections > screen->qvFetchedResultsController->numberOfSections()) return false;
        const int rows = table->numberOfRows(sections - 1);
        if (rows == 0) return false;
        const auto message = screen->qvFetchedResultsController->object({sections - 1, rows - 1}).message();
        if (!message || message->content() != text) return false;
        // And drawn: its cell is among those on screen.
        screen->view()->layoutIfNeeded();
        table->layoutIfNeeded();
        for (const auto& cell : table->visibleCells()) {
            const auto drawn = std::dynamic_pointer_cast<MessageTableViewCell>(cell);
            if (drawn && drawn->message == message) return true;
        }
        return false;
    }

    // The consumer's newest row with the text, as the host's list shows it.
    std::optional<MessagingMessage::Status> statusOf(const std::string& text) const {
        std::optional<MessagingMessage::Status> status;
        for (const auto& row : conversation->messages())
            if (row.sender == MessagingMessage::Sender::consumer && row.text == text) status = row.status;
        return status;
    }

    bool delivered(const std::string& text) const {
        const auto status = statusOf(text);
        return status && *status != MessagingMessage::Status::sending && *status != MessagingMessage::Status::error;
    }

    // Sends a text and waits for the back end to hold it and for the agent's reply on the host's list.
    void sendAndHearTheReply(const std::string& text) {
        ASSERT_TRUE(runUntil([&] { return conversation->isReady(); }, Patience));
        conversation->send(text);
        ASSERT_TRUE(runUntil([&] { return delivered(text); }, Patience)) << text;
        const auto started = std::chrono::steady_clock::now();
        EXPECT_TRUE(runUntil([&] { return listener->shown.count("You said: " + text) == 1; }, ReplyBound))
            << "no reply to " << text << " after "
            << std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count() << " s";
        if (shownScreen()) {
            EXPECT_TRUE(runUntil([&] { return screenShowsLast("You said: " + text); }, ReplyBound))
                << "the screen does not show the reply to " << text;
        }
    }

    std::size_t discoveries() const {
        const auto requests = libraryRequests();
        return static_cast<std::size_t>(std::count(requests.begin(), requests.end(), "discovery 200"));
    }

    std::shared_ptr<platform::ui::ViewController> hostRoot;
    std::shared_ptr<platform::ui::Window> hostWindow;
    std::shared_ptr<Messaging> messaging;
    std::shared_ptr<Listener> listener = std::make_shared<Listener>();
    std::unique_ptr<MessagingConversation> conversation;
    std::vector<std::string> errorLines;
};

TEST_F(MessagingEndToEndTest, AfterAResetTheConsumerStartsAfreshAndItsFirstTextIsDelivered) {
    follow(BrandA);
    show(BrandA);
    sendAndHearTheReply("before the reset");
    const std::string before = conversation->consumerID();
    const auto discoveriesBefore = discoveries();

    int completions = 0;
    messaging->reset([&] { ++completions; }, [](const platform::foundation::Error& error) {
        ADD_FAILURE() << "the reset failed: " << error.localizedDescription();
    });
    ASSERT_TRUE(runUntil([&] { return completions == 1; }, Patience));

    // A new consumer with nothing stored; the screen came off the display.
    const std::string after = conversation->consumerID();
    EXPECT_FALSE(after.empty());
    EXPECT_NE(after, before);
    EXPECT_TRUE(conversation->messages().empty());
    EXPECT_EQ(shownScreen(), nullptr);

    // Shown again, the conversation is empty and the new consumer's first text goes out in a
    // fresh session, with a discovery of its own.
    show(BrandA);
    ASSERT_NE(shownScreen(), nullptr);
    sendAndHearTheReply("after the reset");
    EXPECT_GT(discoveries(), discoveriesBefore);
    EXPECT_EQ(backend.consumerTexts(BrandA, after), std::vector<std::string>{"after the reset"});
    EXPECT_EQ(backend.consumerTexts(BrandA, before), std::vector<std::string>{"before the reset"});
    const auto subscriptions = backend.control("GET", "/control/subscriptions");
    ASSERT_TRUE(subscriptions.is_array());
    EXPECT_TRUE(std::any_of(subscriptions.begin(), subscriptions.end(), [&](const json& subscription) {
        return subscription.value("consumerId", "") == after && subscription.value("brandId", "") == BrandA;
    }));
    for (const auto& line : errorLines) ADD_FAILURE() << "error logged: " << line;
}

// The consumer writes from another device while this one is off; at the next start the text comes
// from the back end's history, and its row lists with the event id the back end keeps for it, as
// the row of a text written here does.
TEST_F(MessagingEndToEndTest, ATextFromTheHistoryListsWithTheEventIdTheBackEndKeeps) {
    follow(BrandA);
    sendAndHearTheReply("written here");
    const std::string consumer = conversation->consumerID();
    std::string dialog;
    for (const auto& c : backend.control("GET", "/control/conversations?brandId=" + std::string(BrandA)))
        if (c["consumerId"] == consumer && c["state"] == "OPEN") dialog = c["dialogId"].get<std::string>();
    ASSERT_FALSE(dialog.empty()) << "no open conversation";
    listener->conversation = nullptr;
    conversation.reset();
    messaging.reset();
    runUntilIdle();

    const std::string otherDevicesEvent = platform::foundation::UUID().uuidString();
    const json publish = {{"id", platform::foundation::UUID().uuidString()},
                          {"type", ".zem.ms.PublishEvent"},
                          {"kind", "req"},
                          {"body",
                           {{"brandId", BrandA},
                            {"dialogId", dialog},
                            {"consumerId", consumer},
                            {"eventId", otherDevicesEvent},
                            {"event", {{"type", "ContentEvent"}, {"contentType", "text/plain"}, {"message", "written elsewhere"}}}}}};
    const auto published = backend.request("POST",
                                           "/api/v1.0/messaging/mobileSDK/message?applicationId=" +
                                               std::to_string(ApplicationID) + "&providerId=" + std::to_string(ProviderID),
                                           publish.dump());
    ASSERT_EQ(published.status, 200) << published.body;

    messaging = Messaging::create(consumerProperties());
    ASSERT_NE(messaging, nullptr);
    follow(BrandA);
    const auto rowOf = [&](const std::string& text) -> std::optional<MessagingMessage> {
        for (const auto& row : conversation->messages())
            if (row.sender == MessagingMessage::Sender::consumer && row.text == text) return row;
        return std::nullopt;
    };
    ASSERT_TRUE(runUntil([&] { return rowOf("written elsewhere").has_value(); }, Patience));
    std::map<std::string, std::string> kept;
    for (const auto& c : backend.control("GET", "/control/conversations?brandId=" + std::string(BrandA)))
        for (const auto& event : c.value("events", json::array()))
            if (event.value("originatorId", std::string()) == consumer)
                kept[event["event"].value("message", std::string())] = event.value("eventId", std::string());
    EXPECT_EQ(kept["written elsewhere"], otherDevicesEvent);
    for (const std::string text : {"written here", "written elsewhere"}) {
        const auto row = rowOf(text);
        ASSERT_TRUE(row) << text;
        EXPECT_FALSE(row->eventID.empty()) << text;
        EXPECT_EQ(row->eventID, kept[text]) << text;
    }
}

// A text that shows nothing is refused, as the screen's composer never sends one: no row, nothing
// sent, and the host hears 9990 saying why. The conversation goes on as before, and what the
// composer leaves out of a text (U+FFFC) stays out of the host's too.
TEST_F(MessagingEndToEndTest, AnEmptyOrBlankTextIsRefusedWithANamedErrorAndNothingIsSent) {
    const auto errors = std::make_shared<HostErrors>();
    messaging->setDelegate(errors);
    follow(BrandA);
    ASSERT_TRUE(runUntil([&] { return conversation->isReady(); }, Patience));
    const auto rows = conversation->messages().size();
    // Empty; spaces, tabs and line breaks; a no-break space; an ideographic space and a line
    // separator; a zero-width space; a zero-width no-break space; an object replacement
    // character; all three with white space.
    const std::string blanks[] = {"", " ", "\n", " \t\r\n ", "\xC2\xA0", "\xE3\x80\x80\xE2\x80\xA8",
                                  "\xE2\x80\x8B", "\xEF\xBB\xBF", "\xEF\xBF\xBC",
                                  "\xE2\x80\x8B \xEF\xBB\xBF\n\xEF\xBF\xBC\xE2\x80\x8B"};
    for (const auto& blank : blanks) {
        SCOPED_TRACE(::testing::PrintToString(blank));
        const auto heard = errors->codes.size();
        conversation->send(blank);
        ASSERT_TRUE(runUntil([&] { return errors->codes.size() > heard; }, Patience));
        EXPECT_EQ(errors->codes.back(), rawValue(MessagingErrorCode::messageNotSent));
        EXPECT_EQ(errors->messages.back(),
                  "The text shows nothing (empty, or only white space or invisible characters): nothing was sent");
        EXPECT_EQ(conversation->messages().size(), rows);
    }
    conversation->send("after the \xEF\xBF\xBC" "blank ones");
    ASSERT_TRUE(runUntil([&] { return delivered("after the blank ones"); }, Patience));
    EXPECT_TRUE(runUntil([&] { return listener->shown.count("You said: after the blank ones") == 1; }, ReplyBound));
    EXPECT_EQ(backend.consumerTexts(BrandA), std::vector<std::string>{"after the blank ones"});
    EXPECT_EQ(errors->codes.size(), std::size(blanks));
}

// A brand id the back end's requests cannot carry is refused where the host gives it: nothing is
// followed, shown or asked of the back end, and the host hears 5002 saying why. The longest id
// they carry is followed and answered.
TEST_F(MessagingEndToEndTest, ABrandIdTheRequestsCannotCarryIsRefusedAtOnceAndTheLongestTheyCarryIsFollowed) {
    const auto errors = std::make_shared<HostErrors>();
    messaging->setDelegate(errors);
    std::string accented;
    for (int i = 0; i < 129; ++i) accented += "\xC3\xA9";
    const struct {
        const char* name;
        std::string id;
        const char* said;
    } refused[] = {
        {"empty", "", "The brand id is empty"},
        {"257 bytes", std::string(257, 'b'), "The brand id is 257 bytes long, longer than the 256 bytes"},
        // Fewer letters than the console allows, more bytes than the requests carry.
        {"129 letters of 2 bytes", accented, "The brand id is 258 bytes long, longer than the 256 bytes"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        const auto heard = errors->codes.size();
        EXPECT_EQ(messaging->followConversation(c.id, listener), nullptr);
        messaging->showConversation(c.id, "Refused", std::nullopt, hostRoot);
        ASSERT_TRUE(runUntil([&] { return errors->codes.size() >= heard + 2; }, Patience));
        EXPECT_EQ(shownScreen(), nullptr);
        EXPECT_FALSE(messaging->isShowingConversation());
        ASSERT_EQ(errors->codes.size(), heard + 2);
        for (std::size_t i = heard; i < errors->codes.size(); ++i) {
            EXPECT_EQ(errors->codes[i], rawValue(MessagingErrorCode::conversationRefused));
            EXPECT_EQ(errors->messages[i].rfind(c.said, 0), 0u) << errors->messages[i];
        }
    }
    // Only what the object asked for itself when it was made (the log collector's host).
    for (const auto& request : libraryRequests()) EXPECT_EQ(request, "domainService 200");

    const std::string longest(Messaging::MaxReferenceIDBytes, 'c');
    follow(longest);
    ASSERT_NE(conversation, nullptr);
    sendAndHearTheReply("to the longest brand id");
    EXPECT_EQ(backend.consumerTexts(longest), std::vector<std::string>{"to the longest brand id"});
    EXPECT_EQ(errors->codes.size(), 2 * std::size(refused));
}

// Every brand id the object accepts keeps its photos, the consumer's and the agent's, however many
// bytes it has: an id that is a file name folders are named by, a longer one gets a folder of its
// own all the same, and the first has the folder its name gives, as before.
TEST_F(MessagingEndToEndTest, EveryBrandIdTheObjectAcceptsKeepsItsPhotos) {
    using platform::foundation::Error;
    const auto errors = std::make_shared<HostErrors>();
    messaging->setDelegate(errors);
    std::string accented;
    for (int i = 0; i < 128; ++i) accented += "\xC3\xA9";
    const struct {
        const char* name;
        std::string id;
        bool namesItsFolder;
    } cases[] = {
        {"255 bytes", std::string(255, 'd'), true},
        {"256 bytes", std::string(Messaging::MaxReferenceIDBytes, 'c'), false},
        {"128 letters of 2 bytes", accented, false},
    };
    const UploadInfo::ImageInfo picked = {{platform::ui::ImagePickerInfoKey::originalImage, gradientImage(64, 48)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        follow(c.id);
        ASSERT_NE(conversation, nullptr);
        // The conversation is open at the back end before the photos go.
        sendAndHearTheReply("photos follow");
        const auto active = BrandQuery(c.id).getActiveConversation();
        ASSERT_TRUE(active);

        int sent = 0;
        std::vector<Error> failures;
        ZEMManager::instance().uploadFileFromImageInfo(
            picked, "the consumer's photo", active, [&] { ++sent; },
            [&](const Error& error) { failures.push_back(error); });
        ASSERT_TRUE(runUntil([&] { return sent > 0 || !failures.empty(); }, Patience));
        ASSERT_TRUE(failures.empty()) << failures[0].code() << ": " << failures[0].localizedDescription();
        EXPECT_TRUE(runUntil([&] { return delivered("the consumer's photo"); }, Patience));

        std::string dialog;
        const auto conversations =
            backend.control("GET", "/control/conversations?consumerId=" + conversation->consumerID());
        for (const auto& open : conversations)
            if (open["brandId"] == c.id && open["state"] == "OPEN") dialog = open["dialogId"].get<std::string>();
        ASSERT_FALSE(dialog.empty());
        const auto shared = backend.control(
            "POST", "/control/agent/photo", json{{"dialogId", dialog}, {"caption", "the agent's photo"}}.dump());
        const auto stored = shared["relativePath"].get<std::string>();
        std::shared_ptr<QVFileEntity> file;
        ASSERT_TRUE(runUntil([&] {
            for (const auto& message : active->conversationMessages())
                if (message->file() && message->file()->stovraRelativePath() == stored) file = message->file();
            return file != nullptr;
        }, Patience));
        ASSERT_TRUE(file->relativeFilePath() && file->relativeThumbnailPath()) << "a row with no file record";
        EXPECT_TRUE(file->getThumbnailImage());
        std::optional<platform::ui::Image> image;
        ZEMManager::instance().downloadFile(
            active, file, [&](const platform::ui::Image& downloaded) { image = downloaded; },
            [&](const Error& error) { failures.push_back(error); });
        ASSERT_TRUE(runUntil([&] { return image || !failures.empty(); }, Patience));
        ASSERT_TRUE(failures.empty()) << failures[0].code() << ": " << failures[0].localizedDescription();

        // Both photos lie in one folder of the brand's, the id's own name where it is one.
        const auto folderOf = [](const std::string& relative) { return relative.substr(0, relative.find('/')); };
        const auto consumers = [&] {
            for (const auto& message : active->conversationMessages())
                if (message->isUserMessage() && message->file()) return message->file();
            return std::shared_ptr<QVFileEntity>();
        }();
        ASSERT_TRUE(consumers && consumers->relativeFilePath());
        EXPECT_EQ(folderOf(*consumers->relativeFilePath()), folderOf(*file->relativeFilePath()));
        EXPECT_EQ(folderOf(*file->relativeFilePath()) == c.id, c.namesItsFolder);
        for (const auto& relative :
             {*consumers->relativeFilePath(), *file->relativeFilePath(), *file->relativeThumbnailPath()})
            EXPECT_TRUE(std::filesystem::is_regular_file(QVFileManager::filesDirectoryPath() / relative)) << relative;
        conversation->leave();
    }
    runUntil([&] { return QVFileManager::instance().operationCount() == 0; }, Patience);
    EXPECT_TRUE(errors->codes.empty()) << errors->codes.size() << " errors, the first " << errors->messages[0];
}

// A brand followed in another spelling of its case is the brand the store keeps under the first:
// the second follow gets ready, hears its agent typing, and hears a text of its that is given up.
TEST_F(MessagingEndToEndTest, ABrandFollowedInAnotherSpellingOfItsCaseIsTheSameBrand) {
    const auto errors = std::make_shared<HostErrors>();
    messaging->setDelegate(errors);
    const long notSent = static_cast<long>(rawValue(MessagingErrorCode::messageNotSent));
    const struct {
        const char* first;
        const char* second;
    } cases[] = {
        {"brand-nc", "Brand-NC"},
        {"BRAND-UP", "brand-up"},
        // Full case folding: the sharp s is "ss".
        {"stra\xC3\x9F" "e", "STRASSE"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.second);
        follow(c.first);
        sendAndHearTheReply(std::string("in the first spelling ") + c.first);
        conversation->leave();
        listener->conversation = nullptr;

        follow(c.second);
        ASSERT_TRUE(runUntil([&] { return conversation->isReady(); }, Patience)) << "never ready";
        // From here on only the test makes the agent act.
        backend.control("POST", "/control/agent/pause", json{{"paused", true}}.dump());
        std::string dialog;
        const auto conversations =
            backend.control("GET", "/control/conversations?consumerId=" + conversation->consumerID());
        for (const auto& open : conversations)
            if (open["brandId"] == c.first && open["state"] == "OPEN") dialog = open["dialogId"].get<std::string>();
        ASSERT_FALSE(dialog.empty());
        listener->typing.clear();
        backend.control("POST", "/control/agent/typing", json{{"dialogId", dialog}, {"composing", true}}.dump());
        EXPECT_TRUE(runUntil([&] { return !listener->typing.empty() && listener->typing.back(); }, Patience))
            << "the agent's typing is not heard";

        errors->codes.clear();
        backend.control("POST", "/control/faults", json{{"endpoint", "message"}, {"status", 500}, {"count", 1}}.dump());
        conversation->send("given up in the second spelling");
        ASSERT_TRUE(runUntil(
            [&] { return statusOf("given up in the second spelling") == MessagingMessage::Status::error; }, Patience));
        EXPECT_TRUE(runUntil([&] { return !errors->codes.empty(); }, Patience)) << "no 9990";
        runUntilIdle();
        EXPECT_EQ(errors->codes, std::vector<long>{notSent});
        backend.control("POST", "/control/agent/typing", json{{"dialogId", dialog}, {"composing", false}}.dump());
        backend.control("POST", "/control/agent/pause", json{{"paused", false}}.dump());
        conversation->leave();
        listener->conversation = nullptr;
    }
}

// A subscription the back end refuses with an answer that asking again would not change is not
// asked again with the back-off: the host hears 5002 once, the conversation is no longer starting,
// and the session goes on serving the other brands.
TEST_F(MessagingEndToEndTest, ASubscriptionRefusedForGoodIsToldOnceAndNotAskedAgain) {
    const auto errors = std::make_shared<HostErrors>();
    messaging->setDelegate(errors);
    // Warnings are written as well as errors.
    messaging->subscribeLogEvents(LogLevel::WARNING, [](const QVLog&) {});
    const auto warningsBefore = LogCapture::shared()->count(LogLevel::WARNING, "Subscription refused");
    const auto count = [this](const std::string& request) {
        const auto requests = libraryRequests();
        return std::count(requests.begin(), requests.end(), request);
    };
    backend.control("POST", "/control/faults", json{{"endpoint", "subscription"}, {"status", 400}, {"count", 1}}.dump());
    follow(BrandA);
    ASSERT_TRUE(runUntil([&] { return !errors->codes.empty(); }, Patience));
    EXPECT_EQ(errors->codes, std::vector<long>{rawValue(MessagingErrorCode::conversationRefused)});
    EXPECT_EQ(errors->messages.back(),
              "The back end refused to follow the brand's conversation (HTTP status 400); it is not tried again");
    EXPECT_FALSE(conversation->isStarting());
    EXPECT_FALSE(conversation->isReady());

    // Longer than every wait before a new attempt; then another brand joins the session, which
    // is answered at once: an attempt for the first would have been made by then.
    advance(QVModel::MaxRetryDelay * 4);
    const auto otherListener = std::make_shared<Listener>();
    auto other = messaging->followConversation(BrandB, otherListener);
    ASSERT_TRUE(runUntil([&] { return other->isReady(); }, Patience));
    runUntilIdle();
    EXPECT_EQ(count("subscription 400"), 1);
    EXPECT_EQ(count("subscription 200"), 1);
    EXPECT_EQ(count("discovery 200"), 1);
    EXPECT_FALSE(conversation->isStarting());
    EXPECT_FALSE(conversation->isReady());
    EXPECT_EQ(errors->codes.size(), 1u);
    const auto warnings = LogCapture::shared()->lines(LogLevel::WARNING, "Subscription refused");
    EXPECT_EQ(std::vector<std::string>(warnings.begin() + static_cast<long>(warningsBefore), warnings.end()),
              std::vector<std::string>{"Subscription refused by the back end (HTTP status 400): not tried again"});
}

// A text the back end refuses is given up, not kept: the host hears 9990 and the row reads as
// failed, it stays so while the conversation goes on, and it goes out when the host sends it again.
TEST_F(MessagingEndToEndTest, ATextTheBackEndRefusesFailsAndGoesOutWhenTheHostSendsItAgain) {
    const auto errors = std::make_shared<HostErrors>();
    messaging->setDelegate(errors);
    follow(BrandA);
    ASSERT_TRUE(runUntil([&] { return conversation->isReady(); }, Patience));

    // Nothing else is published yet (no agent message to report on): the refusal is the text's.
    backend.control("POST", "/control/faults", json{{"endpoint", "message"}, {"status", 503}, {"count", 1}}.dump());
    conversation->send("refused");
    ASSERT_TRUE(runUntil([&] { return statusOf("refused") == MessagingMessage::Status::error; }, Patience))
        << "status " << static_cast<int>(statusOf("refused").value_or(MessagingMessage::Status::sending));
    ASSERT_TRUE(runUntil([&] { return !errors->codes.empty(); }, Patience));
    EXPECT_EQ(errors->codes, std::vector<long>{static_cast<long>(rawValue(MessagingErrorCode::messageNotSent))});

    // The next text goes out and is answered; the refused one stays failed and unsent.
    sendAndHearTheReply("next");
    EXPECT_EQ(statusOf("refused"), MessagingMessage::Status::error);
    EXPECT_EQ(backend.consumerTexts(BrandA), std::vector<std::string>{"next"});

    // The host's way to try again: the same text, sent anew, beside the failed row.
    sendAndHearTheReply("refused");
    EXPECT_EQ(backend.consumerTexts(BrandA), (std::vector<std::string>{"next", "refused"}));
    std::vector<MessagingMessage::Status> refusedRows;
    for (const auto& row : conversation->messages())
        if (row.text == "refused") refusedRows.push_back(row.status);
    ASSERT_EQ(refusedRows.size(), 2U);
    EXPECT_EQ(refusedRows[0], MessagingMessage::Status::error);
    EXPECT_NE(refusedRows[1], MessagingMessage::Status::error);
    EXPECT_EQ(errors->codes.size(), 1U);
}

// Another part of the host makes a Messaging object of its own and lets it go while the first
// lives: the first goes on sending, and its agent's replies and typing reach it (the objects
// share the process's one session, which outlives the newer).
TEST_F(MessagingEndToEndTest, AnObjectGoesOnSendingAfterANewerOneWent) {
    const auto errors = std::make_shared<HostErrors>();
    messaging->setDelegate(errors);
    follow(BrandA);
    sendAndHearTheReply("before the second object");
    {
        auto newer = Messaging::create(consumerProperties());
        ASSERT_NE(newer, nullptr);
        auto otherListener = std::make_shared<Listener>();
        auto other = newer->followConversation(BrandB, otherListener);
        otherListener->conversation = other.get();
        ASSERT_TRUE(runUntil([&] { return other->isReady(); }, Patience));
        other->send("from the second object");
        ASSERT_TRUE(runUntil([&] {
            const auto& heard = otherListener->statuses["from the second object"];
            return !heard.empty() && heard.back() != MessagingMessage::Status::sending &&
                   heard.back() != MessagingMessage::Status::error;
        }, Patience));
        otherListener->conversation = nullptr;
    }
    runUntilIdle();

    listener->typing.clear();
    conversation->send("after the newer went");
    EXPECT_TRUE(runUntil([&] { return delivered("after the newer went"); }, Patience))
        << "status " << static_cast<int>(statusOf("after the newer went").value_or(MessagingMessage::Status::error));
    EXPECT_TRUE(runUntil([&] { return listener->shown.count("You said: after the newer went") == 1; }, ReplyBound))
        << "the agent's reply does not reach the remaining object";
    EXPECT_TRUE(std::find(listener->typing.begin(), listener->typing.end(), true) != listener->typing.end())
        << "the agent's typing does not reach the remaining object";
    EXPECT_EQ(backend.consumerTexts(BrandA),
              (std::vector<std::string>{"before the second object", "after the newer went"}));
    EXPECT_TRUE(errors->codes.empty());
    for (const auto& line : errorLines) ADD_FAILURE() << "error logged: " << line;
}

// A brand followed, or shown, once the session is connected for another brand gets its own
// subscription: the followed one becomes ready and hears its agent, the shown one is subscribed.
TEST_F(MessagingEndToEndTest, ABrandJoiningAConnectedSessionIsSubscribedAndGetsReady) {
    follow(BrandA);
    sendAndHearTheReply("to the first brand");
    const auto subscribed = [&](const std::string& brand) {
        const auto subscriptions = backend.control("GET", "/control/subscriptions");
        return subscriptions.is_array() &&
               std::any_of(subscriptions.begin(), subscriptions.end(), [&](const json& subscription) {
                   return subscription.value("consumerId", "") == conversation->consumerID() &&
                          subscription.value("brandId", "") == brand;
               });
    };

    auto otherListener = std::make_shared<Listener>();
    auto other = messaging->followConversation(BrandB, otherListener);
    otherListener->conversation = other.get();
    EXPECT_EQ(other->connectionState(), ConnectionState::connected);
    ASSERT_TRUE(runUntil([&] { return other->isReady(); }, Patience)) << "the joining brand never gets ready";
    EXPECT_TRUE(subscribed(BrandB));
    other->send("to the second brand");
    ASSERT_TRUE(runUntil([&] { return otherListener->shown.count("You said: to the second brand") == 1; }, Patience));

    show(BrandC);
    ASSERT_NE(shownScreen(), nullptr);
    EXPECT_TRUE(runUntil([&] { return subscribed(BrandC); }, Patience)) << "the shown brand is not subscribed";

    otherListener->conversation = nullptr;
    other.reset();
    for (const auto& line : errorLines) ADD_FAILURE() << "error logged: " << line;
}

TEST_F(MessagingEndToEndTest, RepliesKeepArrivingAfterBrandsAreSwitchedAndTheListWasShown) {
    // As the demo does: the screen comes once the followed conversation is ready.
    follow(BrandA);
    ASSERT_TRUE(runUntil([&] { return conversation->isReady(); }, Patience));
    show(BrandA);
    sendAndHearTheReply("first");
    // The follower heard the session come up beside the screen, each state once.
    ASSERT_FALSE(listener->states.empty());
    EXPECT_EQ(listener->states.back(), ConnectionState::connected);
    EXPECT_EQ(std::adjacent_find(listener->states.begin(), listener->states.end()), listener->states.end());

    for (int round = 1; round <= 5; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        show(BrandB);
        ASSERT_NE(shownScreen(), nullptr);
        EXPECT_EQ(shownScreen()->referenceID, BrandB);
        show(BrandA);
        ASSERT_NE(shownScreen(), nullptr);
        EXPECT_EQ(shownScreen()->referenceID, BrandA);
        sendAndHearTheReply("text " + std::to_string(round));
    }

    // The list, then the brand: the brand's screen is what the host sees, and replies still come.
    messaging->showAllConversations();
    runUntilIdle();
    EXPECT_EQ(shownScreen(), nullptr);
    show(BrandA);
    ASSERT_NE(shownScreen(), nullptr);
    EXPECT_EQ(shownScreen()->referenceID, BrandA);
    sendAndHearTheReply("after the list");

    // Leaving everything closes the session at once.
    messaging->hideConversation(BrandA);
    conversation->leave();
    EXPECT_EQ(conversation->connectionState(), ConnectionState::closed);
    runUntilIdle();
    EXPECT_EQ(listener->states.empty() ? ConnectionState::initial : listener->states.back(), ConnectionState::connected)
        << "a conversation left hears nothing more";
}

// A photo the object store refuses reads failed on the host's list, as the screen marks it, and
// the host hears of it; tried again from the screen's mark, it reads as on its way, then goes out.
TEST_F(MessagingEndToEndTest, APhotoTheObjectStoreRefusesReadsFailedUntilItIsTriedAgain) {
    using Status = MessagingMessage::Status;
    follow(BrandA);
    ASSERT_TRUE(runUntil([&] { return conversation->isReady(); }, Patience));
    show(BrandA);
    // The conversation is open at the back end before the photos go.
    conversation->send("a photo follows");
    ASSERT_TRUE(runUntil([&] { return delivered("a photo follows"); }, Patience));
    const auto active = BrandQuery(BrandA).getActiveConversation();
    ASSERT_TRUE(active);
    for (const int refusal : {403, 503}) {
        const std::string caption = "refused with " + std::to_string(refusal);
        SCOPED_TRACE(caption);
        backend.control("POST", "/control/faults",
                        json{{"endpoint", "objectStore"}, {"status", refusal}, {"count", 1}}.dump());
        const UploadInfo::ImageInfo picked = {
            {platform::ui::ImagePickerInfoKey::originalImage, gradientImage(64, 48)}};
        ZEMManager::instance().uploadFileFromImageInfo(picked, caption, active, [] {}, [](const platform::foundation::Error&) {});
        ASSERT_TRUE(runUntil([&] { return statusOf(caption) == Status::error; }, Patience))
            << "status " << static_cast<int>(statusOf(caption).value_or(Status::sending));
        runUntilIdle();
        EXPECT_EQ(listener->statuses[caption], (std::vector<Status>{Status::sending, Status::error}));

        // Tried again from the screen: the photo's mark offers the resend.
        std::shared_ptr<UserPhotoTableViewCell> cell;
        ASSERT_TRUE(runUntil([&] {
            const auto screen = shownScreen();
            if (!screen) return false;
            screen->view()->layoutIfNeeded();
            screen->tableView()->layoutIfNeeded();
            for (const auto& visible : screen->tableView()->visibleCells()) {
                const auto photo = std::dynamic_pointer_cast<UserPhotoTableViewCell>(visible);
                if (photo && photo->message && photo->message->content() == caption) cell = photo;
            }
            return cell != nullptr;
        }, Patience));
        cell->thumbnailViewTapped();
        advance(0.5);
        std::shared_ptr<platform::ui::AlertController> sheet;
        ASSERT_TRUE(runUntil([&] {
            sheet = std::dynamic_pointer_cast<platform::ui::AlertController>(hostRoot->presentedViewController());
            return sheet != nullptr;
        }, Patience));
        ASSERT_TRUE(sheet->tapAction(std::string("Retry")));
        // The sheet's way out, after which its action runs.
        advance(0.5);
        ASSERT_TRUE(runUntil([&] { return delivered(caption); }, Patience));
        runUntilIdle();
        const auto& heard = listener->statuses[caption];
        ASSERT_GE(heard.size(), 4u);
        EXPECT_EQ(std::vector<Status>(heard.begin(), heard.begin() + 3), (std::vector<Status>{Status::sending, Status::error, Status::sending}));
        EXPECT_NE(heard.back(), Status::error);
        runUntil([&] { return !hostRoot->presentedViewController(); }, Patience);
    }
    runUntil([&] { return QVFileManager::instance().operationCount() == 0; }, Patience);
}

TEST_F(MessagingEndToEndTest, LeavingWhileTheXmppServerIsAwayClosesTheSessionAtOnce) {
    follow(BrandA);
    show(BrandA);
    sendAndHearTheReply("before the outage");

    backend.stopXmpp();
    // The stream's end is seen and a new attempt waits for its time.
    ASSERT_TRUE(runUntil([&] { return listener->failures > 0; }, Patience));
    runUntilIdle();

    const auto started = std::chrono::steady_clock::now();
    messaging->hideConversation(BrandA);
    conversation->leave();
    EXPECT_EQ(conversation->connectionState(), ConnectionState::closed);
    // Nothing opens again: the waiting attempt was dropped with the last follower.
    advance(120);
    EXPECT_EQ(conversation->connectionState(), ConnectionState::closed);
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count(), LeaveBound);
    EXPECT_TRUE(backend.restartXmpp());
}

// A person sharing a photo through the screen the host shows in its own controller: the
// composer's camera button opens the photo menu, its Photo Library button the library's picker,
// a pick the preview, whose Send sends the photo. The animations run on the library's clock, a
// frame at a time.
class PhotoThroughTheScreenTest : public MessagingEndToEndTest {
protected:
    void SetUp() override {
        MessagingEndToEndTest::SetUp();
        if (HasFatalFailure()) return;
        MessagingConfig::shared().enablePhotoSharing = true;
        auto& permissions = platform::media::Permissions::shared();
        permissions.reset();
        permissions.setPhotoLibraryStatus(platform::media::AuthorizationStatus::authorized);
        messaging->setDelegate(errors);
        follow(BrandA);
        ASSERT_NO_FATAL_FAILURE(showTheScreen());
    }

    // The brand's screen shown, its conversation ready and its camera button taking taps.
    void showTheScreen() {
        ASSERT_TRUE(runUntil([&] { return conversation->isReady(); }, Patience));
        show(BrandA);
        screen = shownScreen();
        ASSERT_TRUE(screen);
        // The camera button takes taps once the session is up and the brand allows photos.
        ASSERT_TRUE(runUntil([&] {
            const auto box = composer();
            return box->cameraButtonEnabled() && box->cameraButton->isUserInteractionEnabled();
        }, Patience));
        platform::ui::ViewController::clearPresentationWarnings();
    }

    void TearDown() override {
        screen.reset();
        MessagingConfig::shared().enablePhotoSharing = false;
        platform::media::Permissions::shared().reset();
        platform::ui::ViewController::clearPresentationWarnings();
        runUntil([] { return QVFileManager::instance().operationCount() == 0; }, Patience);
        MessagingEndToEndTest::TearDown();
    }

    std::shared_ptr<InputTextView> composer() const { return screen->userInputView(); }

    void frames(double seconds) {
        for (double t = 0; t < seconds - 1e-9; t += Frame) advance(Frame);
    }

    // Frame by frame for at most clockSeconds, with a moment of real time at each for the
    // library's threads, until the predicate holds.
    bool framesUntil(const std::function<bool()>& predicate, double clockSeconds) {
        for (double t = 0; t < clockSeconds; t += Frame) {
            if (runUntil(predicate, 0.02)) return true;
            advance(Frame);
        }
        return predicate();
    }

    // What is presented over everything in the host's window; none when nothing is.
    std::shared_ptr<platform::ui::ViewController> topPresented() const {
        std::shared_ptr<platform::ui::ViewController> top;
        for (auto c = hostRoot->presentedViewController(); c; c = c->presentedViewController()) top = c;
        return top;
    }

    // In a window, and neither it nor any view holding it hidden or transparent.
    static bool onScreen(const std::shared_ptr<platform::ui::View>& view) {
        if (!view || !view->window()) return false;
        for (auto v = view; v; v = v->superview())
            if (v->isHidden() || v->alpha() <= 0.01) return false;
        return true;
    }

    // Opens the photo menu and taps its Photo Library button tapAfter seconds later.
    void tapPhotoLibrary(double tapAfter) {
        ASSERT_TRUE(composer()->cameraButton->simulateTap());
        frames(tapAfter);
        const auto& button = composer()->photoSharingMenu->openGalleryButton;
        ASSERT_TRUE(onScreen(button)) << "no button to tap " << tapAfter << " s after the menu began to open";
        ASSERT_TRUE(button->simulateTap());
    }

    // The picker within the frame it begins to come up in; none after three seconds.
    std::shared_ptr<platform::ui::ImagePickerController> pickerComingUp() {
        std::shared_ptr<platform::ui::ImagePickerController> picker;
        framesUntil([&] { return (picker = std::dynamic_pointer_cast<platform::ui::ImagePickerController>(topPresented())) != nullptr; },
                    3.0);
        return picker;
    }

    // Sends a picture with the caption through the photo menu, the picker and the preview's Send.
    void sendPhoto(const std::string& caption) {
        tapPhotoLibrary(0.6);
        const auto picker = pickerComingUp();
        ASSERT_TRUE(picker);
        frames(0.5);
        picker->simulatePick({{platform::ui::ImagePickerInfoKey::originalImage, gradientImage(64, 48)},
                              {platform::ui::ImagePickerInfoKey::mediaType, std::string("public.image")}});
        frames(1.0);
        const auto preview = std::dynamic_pointer_cast<QVImagePreviewViewController>(topPresented());
        ASSERT_TRUE(preview) << warnings();
        preview->userInputView()->textView->setText(caption);
        ASSERT_TRUE(preview->sendBarButtonItem->press());
    }

    static std::string warnings() {
        std::string out;
        for (const auto& warning : platform::ui::ViewController::presentationWarnings()) out += "\n  " + warning;
        return out.empty() ? "no presentation warning" : "presentation warnings:" + out;
    }

    // The consumer's photo messages stored in the brand's conversation.
    static std::size_t storedPhotos() {
        const auto active = BrandQuery(BrandA).getActiveConversation();
        std::size_t count = 0;
        if (active)
            for (const auto& message : active->conversationMessages())
                if (message->isUserMessage() && message->file()) ++count;
        return count;
    }

    static constexpr double Frame = 1.0 / 60;
    std::shared_ptr<HostErrors> errors = std::make_shared<HostErrors>();
    std::shared_ptr<ConversationViewController> screen;
};

// A pick made while the picker still comes up is answered once it is up: the preview comes, the
// screen never leaves the host's window, and the photo goes out.
TEST_F(PhotoThroughTheScreenTest, APickWhileThePickerStillComesUpOpensThePreviewAndThePhotoGoesOut) {
    struct Case {
        double pickAfter;  // seconds into the picker's coming up
        const char* caption;
    };
    for (const auto& c : {Case{0.0, "picked as it began to come up"}, Case{0.1, "picked a third of the way"},
                          Case{0.25, "picked just before it was up"}}) {
        SCOPED_TRACE(c.caption);
        tapPhotoLibrary(0.6);
        const auto picker = pickerComingUp();
        ASSERT_TRUE(picker);
        frames(c.pickAfter);
        ASSERT_TRUE(picker->isBeingPresented());
        picker->simulatePick({{platform::ui::ImagePickerInfoKey::originalImage, gradientImage(64, 48)},
                              {platform::ui::ImagePickerInfoKey::mediaType, std::string("public.image")}});
        frames(1.0);
        const auto preview = std::dynamic_pointer_cast<QVImagePreviewViewController>(topPresented());
        ASSERT_TRUE(preview) << warnings();
        EXPECT_FALSE(hostWindow->subviews().empty());
        preview->userInputView()->textView->setText(c.caption);
        ASSERT_TRUE(preview->sendBarButtonItem->press());
        frames(1.0);
        EXPECT_EQ(topPresented(), nullptr);
        EXPECT_EQ(screen->view()->window(), hostWindow) << "the screen is back in the host's window";
        EXPECT_TRUE(runUntil([&] { return delivered(c.caption); }, Patience))
            << "status " << static_cast<int>(statusOf(c.caption).value_or(MessagingMessage::Status::error));
        EXPECT_TRUE(platform::ui::ViewController::presentationWarnings().empty()) << warnings();
    }
    EXPECT_TRUE(errors->codes.empty());
}

// A pick the library cannot use is refused at once with the photo alert, and the host hears 9990
// as for any message not sent, saying it was a photo; a picture whose photo cannot be made when
// Send is tapped is told the same way. As a text's, the 9990 reaches only the objects that follow
// or show its brand: another object, following another brand, hears nothing. Nothing is stored or
// sent.
TEST_F(PhotoThroughTheScreenTest, APhotoTheLibraryCannotUseIsToldToThePersonAndToTheHost) {
    namespace Key = platform::ui::ImagePickerInfoKey;
    const auto messageNotSent = static_cast<long>(rawValue(MessagingErrorCode::messageNotSent));
    const auto bystanderErrors = std::make_shared<HostErrors>();
    const auto bystanderListener = std::make_shared<Listener>();
    const auto bystander = Messaging::create(consumerProperties(), bystanderErrors);
    ASSERT_NE(bystander, nullptr);
    const auto bystanderConversation = bystander->followConversation(BrandB, bystanderListener);
    ASSERT_NE(bystanderConversation, nullptr);
    const auto lowerCase = [](std::string text) {
        std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
        return text;
    };
    struct Case {
        const char* name;
        std::map<std::string, std::any> picked;
        bool throughThePreview;
    };
    const Case cases[] = {
        {"a file that is missing", {{Key::imageURL, std::string("/nonexistent/photo.jpg")}}, false},
        {"a file that is not a picture", {{Key::originalImage, std::string("%PDF-1.4")}, {Key::imageURL, std::string("/tmp/a.pdf")}}, false},
        {"a picture without pixels", {{Key::originalImage, platform::ui::Image()}, {Key::imageURL, std::string("/tmp/a.jpg")}}, false},
        {"a library photo that is gone",
         {{Key::originalImage, gradientImage(64, 48)}, {Key::referenceURL, std::string("assets-library://asset/gone")}},
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        errors->codes.clear();
        errors->messages.clear();
        platform::ui::ViewController::clearPresentationWarnings();
        tapPhotoLibrary(0.6);
        const auto picker = pickerComingUp();
        ASSERT_TRUE(picker);
        frames(0.5);
        picker->simulatePick(c.picked);
        frames(1.0);
        if (c.throughThePreview) {
            const auto preview = std::dynamic_pointer_cast<QVImagePreviewViewController>(topPresented());
            ASSERT_TRUE(preview) << warnings();
            ASSERT_TRUE(preview->sendBarButtonItem->press());
        }
        std::shared_ptr<platform::ui::AlertController> alert;
        ASSERT_TRUE(framesUntil([&] {
            return (alert = std::dynamic_pointer_cast<platform::ui::AlertController>(topPresented())) != nullptr;
        }, 3.0)) << "shown: " << (topPresented() ? topPresented()->typeName() : "nothing") << ", " << warnings();
        EXPECT_EQ(alert->title(), LanguagesManager::localizedStringForKey(QVLanguagesKeys::errorSendingThePhoto));
        EXPECT_TRUE(framesUntil([&] { return !errors->codes.empty(); }, 1.0));
        frames(0.5);
        EXPECT_EQ(errors->codes, std::vector<long>{messageNotSent});
        ASSERT_EQ(errors->messages.size(), 1U);
        EXPECT_NE(lowerCase(errors->messages[0]).find("photo"), std::string::npos)
            << "\"" << errors->messages[0] << "\" does not say it was a photo";
        EXPECT_TRUE(bystanderErrors->codes.empty()) << "an object that neither follows nor shows the brand heard it";
        EXPECT_TRUE(platform::ui::ViewController::presentationWarnings().empty()) << warnings();
        ASSERT_TRUE(alert->tapAction(0));
        frames(0.5);
        EXPECT_EQ(topPresented(), nullptr);
        EXPECT_EQ(screen->view()->window(), hostWindow);
    }
    EXPECT_EQ(storedPhotos(), 0u);
    for (const auto& row : conversation->messages())
        EXPECT_NE(row.sender, MessagingMessage::Sender::consumer) << "a row for " << row.text;
}

// The consumer's texts and photos in the brand's conversations as the back end holds them, in its
// order: a text as itself, a photo as "photo: " and its caption.
std::vector<std::string> consumerTextsAndPhotos(const LocalBackend& backend, const std::string& brand) {
    std::vector<std::string> held;
    for (const auto& c : backend.control("GET", "/control/conversations?brandId=" + brand)) {
        const auto consumer = c.value("consumerId", std::string());
        for (const auto& event : c.value("events", json::array())) {
            if (event.value("originatorId", std::string()) != consumer) continue;
            const auto message = event.value("event", json::object()).value("message", json());
            if (message.is_string()) held.push_back(message.get<std::string>());
            if (message.is_object()) held.push_back("photo: " + message.value("caption", std::string()));
        }
    }
    return held;
}

// A photo sent on the screen, then two texts typed in the composer: the back end records the photo
// first and the texts after it, each once, in the order the person's list shows them, whether the
// texts were typed a frame after the photo's Send or once its row was listed (its upload still
// under way). A photo the object store refuses gives its place up: the texts go out, and it reads
// failed.
TEST_F(PhotoThroughTheScreenTest, APhotoSentOnTheScreenKeepsItsPlaceBeforeTheTextsWrittenAfterIt) {
    struct Case {
        const char* name;
        bool typedOnceListed;
        bool uploadRefused;
    };
    const Case cases[] = {
        {"texts a frame after the Send", false, false},
        {"texts once the photo is listed", true, false},
        {"the object store refuses the photo", true, true},
    };
    std::vector<std::string> expected;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string caption = c.name;
        const std::vector<std::string> texts = {caption + ", text 1", caption + ", text 2"};
        if (c.uploadRefused)
            backend.control("POST", "/control/faults", json{{"endpoint", "objectStore"}, {"status", 503}, {"count", 1}}.dump());
        ASSERT_NO_FATAL_FAILURE(sendPhoto(caption));
        if (c.typedOnceListed) {
            ASSERT_TRUE(runUntil([&] { return statusOf(caption).has_value(); }, Patience));
        } else {
            frames(Frame);
        }
        for (const auto& text : texts) {
            composer()->textView->insertText(text);
            ASSERT_TRUE(composer()->sendButton->simulateTap()) << text;
        }
        frames(1.0);
        const auto settled = [&] {
            const auto photo = statusOf(caption);
            return photo && *photo != MessagingMessage::Status::sending && delivered(texts[0]) && delivered(texts[1]);
        };
        ASSERT_TRUE(runUntil(settled, Patience))
            << "photo " << static_cast<int>(statusOf(caption).value_or(MessagingMessage::Status::sending));
        runUntilIdle();
        EXPECT_EQ(statusOf(caption) == MessagingMessage::Status::error, c.uploadRefused);
        if (!c.uploadRefused) expected.push_back("photo: " + caption);
        expected.insert(expected.end(), texts.begin(), texts.end());
        EXPECT_EQ(consumerTextsAndPhotos(backend, BrandA), expected);
        // The person's list in the same order.
        std::vector<std::string> listed;
        for (const auto& row : conversation->messages()) {
            if (row.sender != MessagingMessage::Sender::consumer) continue;
            if (row.text == caption || row.text == texts[0] || row.text == texts[1])
                listed.push_back(row.kind == MessagingMessage::Kind::photo ? "photo: " + row.text : row.text);
        }
        EXPECT_EQ(listed, (std::vector<std::string>{"photo: " + caption, texts[0], texts[1]}));
        if (!c.uploadRefused) {
            EXPECT_TRUE(errors->codes.empty());
        }
        runUntil([&] { return !topPresented(); }, Patience);
    }
}

// A second photo sent while the first is still on its way (its answers cut, so it waits to be sent
// again), then a text: the second photo, uploaded while the first waits, goes out after it and
// before the text, each once, and all three read sent; the host hears nothing.
TEST_F(PhotoThroughTheScreenTest, ASecondPhotoUploadedWhileTheFirstIsOnItsWayGoesOutBetweenItAndTheText) {
    const auto sendPhotoAndWait = [&](const std::string& caption) {
        sendPhoto(caption);
        frames(1.0);
    };
    const auto uploaded = [](const std::string& caption) {
        const auto active = BrandQuery(BrandA).getActiveConversation();
        if (!active) return false;
        for (const auto& message : active->conversationMessages())
            if (message->isUserMessage() && message->content() == caption && message->file())
                return message->file()->hasState(QVFileEntity::FileState::Synced);
        return false;
    };
    // The first photo's answers are cut: it is held by the back end at once, and goes again on
    // the retry road's back-off (half a second, doubling), which the test's clock only runs on.
    backend.control("POST", "/control/faults",
                    json{{"endpoint", "message"}, {"status", 200}, {"cutBody", true}, {"count", 6}}.dump());
    sendPhotoAndWait("the first photo");
    ASSERT_TRUE(runUntil([&] { return consumerTextsAndPhotos(backend, BrandA).size() == 1; }, Patience));
    sendPhotoAndWait("the second photo");
    ASSERT_TRUE(runUntil([&] { return uploaded("the second photo"); }, Patience));
    runUntilIdle();
    composer()->textView->insertText("the text after them");
    ASSERT_TRUE(composer()->sendButton->simulateTap());
    const std::vector<std::string> rows = {"the first photo", "the second photo", "the text after them"};
    const auto settled = [&] {
        return std::all_of(rows.begin(), rows.end(), [&](const std::string& text) {
            const auto status = statusOf(text);
            return status && *status != MessagingMessage::Status::sending;
        });
    };
    EXPECT_TRUE(advanceUntil(settled, 0.5, Patience))
        << "the second photo reads " << static_cast<int>(statusOf(rows[1]).value_or(MessagingMessage::Status::error));
    runUntilIdle();
    for (const auto& row : rows) EXPECT_TRUE(delivered(row)) << row;
    EXPECT_EQ(consumerTextsAndPhotos(backend, BrandA),
              (std::vector<std::string>{"photo: the first photo", "photo: the second photo", "the text after them"}));
    EXPECT_TRUE(errors->codes.empty());
}

// A photo sent on the screen and a text typed after it, then a reset. The photo is a row from its
// Send, listed "sending" as the text is, and the reset gives it up with the text: each is told 9990
// once, naming its brand and its row's event id, and the back end holds neither, whether the reset
// came in the Send's turn (the photo not prepared yet) or while the photo went up (to an object
// store that refuses it). A photo the back end may hold already (its answer was cut) goes again as
// the consumer who wrote it: held once, and untold. Never neither told nor held, never both.
TEST_F(PhotoThroughTheScreenTest, APhotoSentJustBeforeAResetIsToldOnceWithItsEventIDOrHeldAsItsWriter) {
    const auto messageNotSent = static_cast<long>(rawValue(MessagingErrorCode::messageNotSent));
    enum class When { inTheSendsTurn, whileItGoesUp, whileItMayBeHeld };
    struct Case {
        const char* name;
        When when;
        bool held;  // by the back end, as the consumer who wrote it
    };
    const Case cases[] = {
        {"reset in the Send's turn", When::inTheSendsTurn, false},
        {"reset while it goes up", When::whileItGoesUp, false},
        {"reset once its answer was cut", When::whileItMayBeHeld, true},
    };
    // The event id of the consumer's stored row with the text (a photo's caption), empty when none.
    const auto storedEventID = [](const std::string& text) {
        const auto active = BrandQuery(BrandA).getActiveConversation();
        if (!active) return std::string();
        for (const auto& message : active->conversationMessages())
            if (message->isUserMessage() && message->content() == text) return message->eventId().value_or("");
        return std::string();
    };
    const auto photoHasItsFile = [](const std::string& caption) {
        const auto active = BrandQuery(BrandA).getActiveConversation();
        if (!active) return false;
        for (const auto& message : active->conversationMessages())
            if (message->isUserMessage() && message->content() == caption) return message->file() != nullptr;
        return false;
    };
    const auto publishes = [&] {
        const auto requests = libraryRequests();
        return std::count_if(requests.begin(), requests.end(),
                             [](const std::string& request) { return request.rfind("message ", 0) == 0; });
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        errors->codes.clear();
        errors->messages.clear();
        errors->errors.clear();
        const std::string caption = std::string("the photo, ") + c.name;
        const std::string text = std::string("the text, ") + c.name;
        const auto publishedBefore = publishes();
        if (c.when == When::whileItGoesUp)
            backend.control("POST", "/control/faults", json{{"endpoint", "objectStore"}, {"status", 503}, {"count", 1}}.dump());
        if (c.when == When::whileItMayBeHeld) {
            backend.control("POST", "/control/faults",
                            json{{"endpoint", "message"}, {"status", 200}, {"cutBody", true}, {"count", 1}}.dump());
            // Its echo would tell the library the back end holds it: held back, its fate stays open.
            backend.control("POST", "/control/echoes", json{{"held", true}}.dump());
        }
        ASSERT_NO_FATAL_FAILURE(sendPhoto(caption));
        const auto photoEventID = storedEventID(caption);
        EXPECT_FALSE(photoEventID.empty()) << "no row for the photo at its Send";
        if (c.when == When::whileItGoesUp) {
            ASSERT_TRUE(runUntil([&] { return photoHasItsFile(caption); }, Patience));
            // Listed as a text is, "sending" (or failed, once the object store refused it).
            EXPECT_TRUE(statusOf(caption).has_value()) << "the photo is not listed";
        }
        if (c.when == When::whileItMayBeHeld) {
            ASSERT_TRUE(runUntil([&] {
                const auto held = consumerTextsAndPhotos(backend, BrandA);
                return std::count(held.begin(), held.end(), "photo: " + caption) == 1;
            }, Patience));
            runUntilIdle();
        }
        composer()->textView->insertText(text);
        ASSERT_TRUE(composer()->sendButton->simulateTap());
        const auto textEventID = storedEventID(text);
        ASSERT_FALSE(textEventID.empty());

        int completions = 0;
        messaging->reset([&] { ++completions; }, [](const platform::foundation::Error& error) {
            ADD_FAILURE() << "the reset failed: " << error.localizedDescription();
        });
        ASSERT_TRUE(runUntil([&] { return completions == 1; }, Patience));
        // A photo the reset spared goes again on its back-off, answered this time.
        if (c.held) {
            EXPECT_TRUE(advanceUntil([&] { return publishes() >= publishedBefore + 2; }, 0.5, Patience));
        }
        frames(2.0);
        runUntil([] { return QVFileManager::instance().operationCount() == 0; }, Patience);
        runUntilIdle();

        const auto held = consumerTextsAndPhotos(backend, BrandA);
        EXPECT_EQ(std::count(held.begin(), held.end(), "photo: " + caption), c.held ? 1 : 0);
        EXPECT_EQ(std::count(held.begin(), held.end(), text), 0);
        std::vector<std::string> told;
        for (const auto& error : errors->errors) {
            EXPECT_EQ(error.code(), messageNotSent);
            EXPECT_EQ(error.stringValue("brandID"), std::optional<std::string>(BrandA));
            told.push_back(error.stringValue("eventID").value_or("no event id"));
        }
        std::vector<std::string> expected = {textEventID};
        if (!c.held) expected.push_back(photoEventID);
        std::sort(told.begin(), told.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(told, expected) << "the photo's is " << photoEventID << ", the text's " << textEventID;

        // A fault the reset left unused (its request never went) is not the next case's.
        backend.control("DELETE", "/control/faults");
        backend.control("POST", "/control/echoes", json{{"held", false}}.dump());
        runUntil([&] { return !topPresented(); }, Patience);
        ASSERT_NO_FATAL_FAILURE(showTheScreen());
    }
}

// A tap on Photo Library while the menu still opens is kept until the menu has opened: the menu
// closes and the picker comes, as for a tap on the open menu.
TEST_F(PhotoThroughTheScreenTest, ATapOnThePhotoMenuWhileItOpensBringsThePicker) {
    for (const double tapAfter : {0.17, 0.25, 0.47}) {
        SCOPED_TRACE(tapAfter);
        tapPhotoLibrary(tapAfter);
        const auto picker = pickerComingUp();
        ASSERT_TRUE(picker) << "the menu is " << (composer()->bouncyMenu->isHidden() ? "closed" : "still open");
        EXPECT_TRUE(composer()->bouncyMenu->isHidden());
        frames(0.5);
        picker->simulateCancel();
        frames(1.0);
        EXPECT_EQ(topPresented(), nullptr);
    }
    EXPECT_TRUE(platform::ui::ViewController::presentationWarnings().empty()) << warnings();
}

}  // namespace

// The back end in the protocol's forms only.
class StrictMessagingEndToEndTest : public MessagingEndToEndTest {
protected:
    StrictMessagingEndToEndTest() { backend.options().strict = true; }

    // The agent types, then closes the conversation with these members beside its dialog id: the
    // host hears of the close once, and that the agent types no more.
    void closeWhileTyping(json close) {
        follow(BrandA);
        sendAndHearTheReply("before the close");
        // From here on only the test makes the agent act.
        backend.control("POST", "/control/agent/pause", json{{"paused", true}}.dump());
        std::string dialog;
        for (const auto& c : backend.control("GET", "/control/conversations?brandId=" + std::string(BrandA)))
            if (c["consumerId"] == conversation->consumerID() && c["state"] == "OPEN")
                dialog = c["dialogId"].get<std::string>();
        ASSERT_FALSE(dialog.empty()) << "no open conversation";

        const auto typingHeard = listener->typing.size();
        backend.control("POST", "/control/agent/typing", json{{"dialogId", dialog}, {"composing", true}}.dump());
        ASSERT_TRUE(runUntil([&] { return listener->typing.size() > typingHeard && listener->typing.back(); }, Patience))
            << listener->typing.size() << " typing reports";
        close["dialogId"] = dialog;
        backend.control("POST", "/control/conversations/close", close.dump());
        ASSERT_TRUE(runUntil([&] { return !listener->resolved.empty(); }, Patience)) << "the close was not heard";
        runUntilIdle();
        EXPECT_EQ(listener->resolved, std::vector<bool>{true});
        ASSERT_FALSE(listener->typing.empty());
        EXPECT_FALSE(listener->typing.back()) << "the host still shows the agent of a closed conversation typing";
        EXPECT_EQ(std::adjacent_find(listener->typing.begin(), listener->typing.end()), listener->typing.end())
            << "a change told twice";
        for (const auto& line : errorLines) ADD_FAILURE() << "error logged: " << line;
    }
};

TEST_F(StrictMessagingEndToEndTest, EachBrandHearsItsOwnAgentTypingAndItsTimeToRespondOncePerChange) {
    // The back end tells the agent's typing both as an XMPP chat state and as a protocol event.
    auto otherListener = std::make_shared<Listener>();
    auto other = messaging->followConversation(BrandB, otherListener);
    otherListener->conversation = other.get();
    follow(BrandA);
    ASSERT_TRUE(runUntil([&] { return conversation->isReady() && other->isReady(); }, Patience));

    sendAndHearTheReply("first");
    sendAndHearTheReply("second");
    // The other brand's round comes after both: whatever the first two brought has arrived.
    ASSERT_TRUE(runUntil([&] { return other->isReady(); }, Patience));
    other->send("third");
    ASSERT_TRUE(runUntil([&] { return otherListener->shown.count("You said: third") == 1; }, Patience));

    EXPECT_EQ(listener->typing, (std::vector<bool>{true, false, true, false}));
    EXPECT_EQ(otherListener->typing, (std::vector<bool>{true, false}));
    // A time to respond for each text that waits for the agent, each told once.
    EXPECT_EQ(listener->timesToRespond.size(), 2U);
    EXPECT_EQ(otherListener->timesToRespond.size(), 1U);
    EXPECT_EQ(std::adjacent_find(listener->timesToRespond.begin(), listener->timesToRespond.end()),
              listener->timesToRespond.end());

    otherListener->conversation = nullptr;
    other.reset();
    for (const auto& line : errorLines) ADD_FAILURE() << "error logged: " << line;
}

TEST_F(StrictMessagingEndToEndTest, AnAgentWhoClosesTheConversationWhileTypingIsToldAsTypingNoMore) {
    closeWhileTyping({{"reason", "AGENT"}});
}

TEST_F(StrictMessagingEndToEndTest, AnAgentWhoClosesTheConversationWithASurveyWhileTypingIsToldAsTypingNoMore) {
    closeWhileTyping({{"reason", "AGENT"}, {"csat", json::object()}});
}

TEST_F(StrictMessagingEndToEndTest, TheShownScreenTellsOnlyItsOwnConversationsTypingTimeToRespondAndReads) {
    // A quarter of an hour to respond: a time ahead, which a screen announces.
    for (const auto* brand : {BrandA, BrandB})
        backend.control("POST", "/control/brands/settings",
                        json{{"brandId", brand}, {"ttrType", "CUSTOM"}, {"ttrValue", 900}}.dump());
    auto otherListener = std::make_shared<Listener>();
    auto other = messaging->followConversation(BrandB, otherListener);
    otherListener->conversation = other.get();
    follow(BrandA);
    ASSERT_TRUE(runUntil([&] { return conversation->isReady() && other->isReady(); }, Patience));
    sendAndHearTheReply("to the first brand");
    other->send("to the second brand");
    ASSERT_TRUE(runUntil([&] { return otherListener->shown.count("You said: to the second brand") == 1; }, Patience));
    // From here on only the test makes the agents act.
    backend.control("POST", "/control/agent/pause", json{{"paused", true}}.dump());
    const auto dialogOf = [&](const std::string& brand) {
        for (const auto& c : backend.control("GET", "/control/conversations?brandId=" + brand)) {
            if (c["consumerId"] == conversation->consumerID() && c["state"] == "OPEN") return c["dialogId"].get<std::string>();
        }
        ADD_FAILURE() << "no open conversation of " << brand;
        return std::string();
    };
    const std::string dialogA = dialogOf(BrandA);
    const std::string dialogB = dialogOf(BrandB);
    const auto readReported = [&](const std::string& dialog, std::int64_t sequence) {
        for (const auto& entry : backend.control("GET", "/control/conversations/reports?dialogId=" + dialog)) {
            const auto& event = entry["event"];
            if (event.value("type", "") != "AcceptStatusEvent" || event.value("status", "") != "READ") continue;
            for (const auto& reported : event["sequenceList"])
                if (reported == sequence) return true;
        }
        return false;
    };

    show(BrandB);
    const auto screen = shownScreen();
    ASSERT_NE(screen, nullptr);
    ASSERT_TRUE(runUntil([&] { return screenShowsLast("You said: to the second brand"); }, Patience));
    const auto typingShown = [&] {
        screen->view()->layoutIfNeeded();
        return screen->remoteUserTyping || screen->tableView()->tableFooterView() != nullptr;
    };
    const auto bannersShown = [&] {
        std::vector<std::string> names;
        for (const auto& toast : screen->toaster()->toasts()) names.push_back(toast->name.value_or("?"));
        return names;
    };
    const auto letTheBannersCome = [&] {
        runUntilIdle();
        advance(screen->ttrUpdater->pacingInterval() + 1);
        runUntilIdle();
    };
    ASSERT_FALSE(typingShown());
    letTheBannersCome();
    ASSERT_EQ(bannersShown(), std::vector<std::string>{});

    // The first brand's agent types, is waited on and writes: its follower hears each, the
    // second brand's screen shows none of it and reads nothing of it.
    const auto typingHeard = listener->typing.size();
    backend.control("POST", "/control/agent/typing", json{{"dialogId", dialogA}, {"composing", true}}.dump());
    ASSERT_TRUE(runUntil([&] { return listener->typing.size() > typingHeard && listener->typing.back(); }, Patience))
        << listener->typing.size() << " typing reports";
    runUntilIdle();
    EXPECT_FALSE(typingShown()) << "another brand's agent typing is drawn";
    // A text the paused agent leaves waiting brings the brand a time to respond.
    const auto timesHeard = listener->timesToRespond.size();
    conversation->send("waiting on the first brand");
    ASSERT_TRUE(runUntil([&] { return listener->timesToRespond.size() > timesHeard; }, Patience));
    letTheBannersCome();
    EXPECT_EQ(bannersShown(), std::vector<std::string>{}) << "another brand's time to respond is announced";
    const auto unseen = [&] {
        return screen->unseenMessagesHandler.numberOfUnseenMessages(
            QVUnseenMessagesHandler::UnseenMessagesCounterType::badge);
    };
    const auto unseenBefore = unseen();
    const auto sequenceA =
        backend.control("POST", "/control/agent/message", json{{"dialogId", dialogA}, {"text", "Only for A"}}.dump())
            ["sequence"].get<std::int64_t>();
    ASSERT_TRUE(runUntil([&] { return listener->shown.count("Only for A") == 1; }, Patience));
    runUntilIdle();
    EXPECT_FALSE(typingShown());
    EXPECT_EQ(unseen(), unseenBefore) << "another brand's message counted as unseen here";

    // The second brand's own agent: its screen shows the typing, the time to respond and reads
    // the message. Its READ went out after any the first brand's message would have had.
    backend.control("POST", "/control/agent/typing", json{{"dialogId", dialogB}, {"composing", true}}.dump());
    EXPECT_TRUE(runUntil(typingShown, Patience)) << "the brand's own agent typing is not drawn";
    const auto otherTimesHeard = otherListener->timesToRespond.size();
    other->send("waiting on the second brand");
    ASSERT_TRUE(runUntil([&] { return otherListener->timesToRespond.size() > otherTimesHeard; }, Patience));
    letTheBannersCome();
    EXPECT_EQ(bannersShown(), std::vector<std::string>{"TTRToast"}) << "the brand's own time to respond is not announced";
    const auto sequenceB =
        backend.control("POST", "/control/agent/message", json{{"dialogId", dialogB}, {"text", "Only for B"}}.dump())
            ["sequence"].get<std::int64_t>();
    EXPECT_TRUE(runUntil([&] { return readReported(dialogB, sequenceB); }, Patience))
        << "the shown brand's message is not read";
    EXPECT_FALSE(readReported(dialogA, sequenceA)) << "a message of a brand not shown is reported read";

    otherListener->conversation = nullptr;
    other.reset();
    for (const auto& line : errorLines) ADD_FAILURE() << "error logged: " << line;
}

// The brand's off hours set, moved and ended through the back end's control API while its
// conversation is shown, judged on the screen's view tree. The service's clock is moved to the
// library's, so that the times the back end names are the ones the screen's clock reaches.
class OffHoursEndToEndTest : public StrictMessagingEndToEndTest {
protected:
    // The conversation shown, the agent's answer in, then the agent left to the test. Gives the
    // service's time in milliseconds.
    std::int64_t showTheAnsweredConversation() {
        // The engine's per-process times of the brand are this test's, not an earlier test's.
        ZEMManager::instance().setOffHoursTime(std::nullopt, BrandA);
        ZEMManager::instance().setEffectiveTTRTime(std::nullopt, BrandA);
        const auto now = setTheServicesClock();
        follow(BrandA);
        show(BrandA);
        sendAndHearTheReply("hello");
        backend.control("POST", "/control/agent/pause", json{{"paused", true}}.dump());
        return now;
    }

    // The service's clock to the library's; gives the service's time in milliseconds.
    std::int64_t setTheServicesClock() {
        const auto realNow = std::chrono::duration_cast<std::chrono::milliseconds>(
                                 std::chrono::system_clock::now().time_since_epoch()).count();
        const std::int64_t libraryNow = std::llround(clock->now() * 1000);
        return backend.control("POST", "/control/clock", json{{"offsetMillis", libraryNow - realNow}}.dump())["now"]
            .get<std::int64_t>();
    }

    void setOffHours(std::optional<std::int64_t> until) {
        backend.control("POST", "/control/brands/settings",
                        json{{"brandId", BrandA}, {"offHoursUntil", until ? json(*until) : json()}}.dump());
    }

    // The texts of the off-hours banners on the shown screen: in its view, neither on their way out
    // nor gone.
    std::vector<std::string> offHoursBanners() const {
        std::vector<std::string> texts;
        const auto screen = shownScreen();
        if (!screen) return texts;
        for (const auto& view : screen->view()->subviews()) {
            const auto banner = std::dynamic_pointer_cast<Toast>(view);
            if (!banner || banner->type != Toast::ToastType::offhoursToast) continue;
            if (banner->state != Toast::ToastState::AnimatedIn) continue;
            texts.push_back(banner->label ? banner->label->text().value_or("") : std::string());
        }
        return texts;
    }
    // Any off-hours banner in the screen's view, on its way out included.
    bool anyOffHoursBannerInView() const {
        const auto screen = shownScreen();
        if (!screen) return false;
        for (const auto& view : screen->view()->subviews()) {
            const auto banner = std::dynamic_pointer_cast<Toast>(view);
            if (banner && banner->type == Toast::ToastType::offhoursToast) return true;
        }
        return false;
    }
    static std::string naming(std::int64_t until) {
        return UITimestampsFormatter::getOffhoursText(platform::foundation::Date(static_cast<double>(until) / 1000.0));
    }
};

// Moved earlier or later, the off hours are shown at once: one banner, naming the end the back
// end said last, which leaves at that end; no banner naming an earlier end comes after it.
TEST_F(OffHoursEndToEndTest, OffHoursMovedShowTheirNewEndAtOnceInOneBannerThatLeavesThen) {
    const std::int64_t now = showTheAnsweredConversation();
    // 12:03, moved earlier to 12:01, later to 12:05, earlier to 12:02.
    const std::vector<std::int64_t> ends = {now + 180'000, now + 60'000, now + 300'000, now + 120'000};
    for (std::size_t i = 1; i < ends.size(); ++i) ASSERT_NE(naming(ends[i]), naming(ends[i - 1]));
    for (const auto end : ends) {
        SCOPED_TRACE(naming(end));
        setOffHours(end);
        EXPECT_TRUE(runUntil([&] { return offHoursBanners() == std::vector<std::string>{naming(end)}; }, ReplyBound))
            << ::testing::PrintToString(offHoursBanners());
    }
    // The library's clock to a second before the last end, then past it.
    const double last = static_cast<double>(ends.back()) / 1000.0;
    advance(last - clock->now() - 1);
    EXPECT_EQ(offHoursBanners(), std::vector<std::string>{naming(ends.back())});
    advance(2);
    EXPECT_TRUE(offHoursBanners().empty()) << ::testing::PrintToString(offHoursBanners());
    // Past every end the back end named: nothing comes back.
    for (int step = 0; step < 4; ++step) {
        advance(50);
        EXPECT_TRUE(offHoursBanners().empty()) << ::testing::PrintToString(offHoursBanners());
    }
    for (const auto& line : errorLines) ADD_FAILURE() << "error logged: " << line;
}

// The back end ends the off hours before the time it named (its change carries no time to respond,
// as no text waits for the agent): the banner leaves at once, the host hears that the off hours are
// over, and a connection banner come and gone does not bring the banner back.
TEST_F(OffHoursEndToEndTest, OffHoursTheBackEndEndsTakeTheirBannerAwayAtOnce) {
    const std::int64_t now = showTheAnsweredConversation();
    setOffHours(now + 3'600'000);
    ASSERT_TRUE(runUntil([&] { return offHoursBanners() == std::vector<std::string>{naming(now + 3'600'000)}; },
                         ReplyBound))
        << ::testing::PrintToString(offHoursBanners());
    ASSERT_TRUE(runUntil([&] { return listener->offHours == std::vector<bool>{true}; }, ReplyBound))
        << ::testing::PrintToString(listener->offHours);

    setOffHours(std::nullopt);
    EXPECT_TRUE(runUntil([&] { return offHoursBanners().empty(); }, ReplyBound))
        << "the banner stays: " << ::testing::PrintToString(offHoursBanners());
    advance(1);
    EXPECT_FALSE(anyOffHoursBannerInView());
    EXPECT_TRUE(runUntil([&] { return listener->offHours == (std::vector<bool>{true, false}); }, ReplyBound))
        << ::testing::PrintToString(listener->offHours);

    // A connection banner come and gone brings nothing back.
    const auto screen = shownScreen();
    ASSERT_NE(screen, nullptr);
    screen->connectionStateChanged(ConnectionState::connecting);
    advance(1);
    screen->connectionStateChanged(ConnectionState::connected);
    advance(1);
    EXPECT_FALSE(anyOffHoursBannerInView());
    for (const auto& line : errorLines) ADD_FAILURE() << "error logged: " << line;
}

// Off hours that end by the clock, as named or after a move: the host hears that they are over
// when the banner leaves, with no change from the back end, and the back end's next change (its
// own end of them) tells it nothing twice.
TEST_F(OffHoursEndToEndTest, OffHoursThatEndByTheClockAreToldToTheHostWhenTheBannerLeaves) {
    showTheAnsweredConversation();
    struct Case {
        const char* name;
        std::vector<std::int64_t> ends;  // from the service's now; the last one holds
        std::vector<bool> heard;         // what the host has heard before the end
    };
    const std::vector<Case> cases = {
        {"as named", {120'000}, {true}},
        {"moved later", {300'000, 420'000}, {true, true}},
    };
    std::vector<bool> heard;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::int64_t serviceNow = setTheServicesClock();
        for (const auto after : c.ends) {
            setOffHours(serviceNow + after);
            ASSERT_TRUE(runUntil(
                [&] { return offHoursBanners() == std::vector<std::string>{naming(serviceNow + after)}; }, ReplyBound))
                << ::testing::PrintToString(offHoursBanners());
        }
        heard.insert(heard.end(), c.heard.begin(), c.heard.end());
        ASSERT_TRUE(runUntil([&] { return listener->offHours.size() >= heard.size(); }, ReplyBound))
            << ::testing::PrintToString(listener->offHours);
        ASSERT_EQ(listener->offHours, heard)
            << ::testing::PrintToString(listener->offHours);
        const double end = static_cast<double>(serviceNow + c.ends.back()) / 1000.0;
        advance(end - clock->now() - 1);
        EXPECT_EQ(listener->offHours, heard) << "told before the end";
        advance(2);
        EXPECT_TRUE(offHoursBanners().empty()) << ::testing::PrintToString(offHoursBanners());
        heard.push_back(false);
        EXPECT_EQ(listener->offHours, heard) << "not told when the banner left";
        // The back end ends them too, later: the host hears nothing new (the next case's reports
        // come after this change, on the same stream).
        setOffHours(std::nullopt);
    }
    for (const auto& line : errorLines) ADD_FAILURE() << "error logged: " << line;
}

// ---- More than one Messaging object: one session, every object told the truth ----

namespace {

// What a consumer's row with the text reads in the conversation, the newest such row.
std::optional<MessagingMessage::Status> statusIn(const MessagingConversation& conversation, const std::string& text) {
    std::optional<MessagingMessage::Status> status;
    for (const auto& row : conversation.messages())
        if (row.sender == MessagingMessage::Sender::consumer && row.text == text) status = row.status;
    return status;
}

bool deliveredIn(const MessagingConversation& conversation, const std::string& text) {
    const auto status = statusIn(conversation, text);
    return status && *status != MessagingMessage::Status::sending && *status != MessagingMessage::Status::error;
}

bool contains(const std::vector<std::string>& texts, const std::string& text) {
    return std::find(texts.begin(), texts.end(), text) != texts.end();
}

// Another part of the host with a Messaging object of its own, following a brand.
struct OtherPart {
    std::shared_ptr<HostErrors> errors = std::make_shared<HostErrors>();
    std::shared_ptr<Listener> listener = std::make_shared<Listener>();
    std::shared_ptr<Messaging> messaging;
    std::unique_ptr<MessagingConversation> conversation;

    explicit OtherPart(const MessagingConsumerProperties& properties, const std::string& brand)
        : messaging(Messaging::create(properties, errors)) {
        if (!messaging) return;
        conversation = messaging->followConversation(brand, listener);
        listener->conversation = conversation.get();
    }
    ~OtherPart() { listener->conversation = nullptr; }
};

}  // namespace

class MultipleObjectsEndToEndTest : public MessagingEndToEndTest {
protected:
    std::unique_ptr<OtherPart> otherPart(const std::string& brand) {
        auto other = std::make_unique<OtherPart>(consumerProperties(), brand);
        EXPECT_NE(other->messaging, nullptr);
        return other;
    }

    // The consumer's open conversation of the brand at the back end.
    std::string openDialog(const std::string& brand, const std::string& consumerID) {
        for (const auto& c : backend.control("GET", "/control/conversations?brandId=" + brand))
            if (c["consumerId"] == consumerID && c["state"] == "OPEN") return c["dialogId"].get<std::string>();
        return {};
    }

    std::set<std::string> subscribedBrands(const std::string& consumerID) {
        std::set<std::string> brands;
        for (const auto& subscription : backend.control("GET", "/control/subscriptions"))
            if (subscription.value("consumerId", "") == consumerID) brands.insert(subscription.value("brandId", ""));
        return brands;
    }

    void sendAndDeliver(MessagingConversation& followed, const std::string& text) {
        ASSERT_TRUE(runUntil([&] { return followed.isReady(); }, Patience)) << "not ready to send " << text;
        followed.send(text);
        ASSERT_TRUE(runUntil([&] { return deliveredIn(followed, text); }, Patience))
            << text << " reads " << static_cast<int>(statusIn(followed, text).value_or(MessagingMessage::Status::sending));
    }
};

// A reset asked of either object forgets the consumer for both: every screen leaves the display,
// each followed conversation reads the new consumer's id, gets ready again and sends as it;
// nothing goes out as the consumer that was forgotten, also when both conversations had been
// closed before.
TEST_F(MultipleObjectsEndToEndTest, AResetForgetsTheConsumerForEveryLiveObject) {
    struct Case {
        const char* name;
        bool newerResets;
        bool closedFirst;
    };
    const Case cases[] = {
        {"the older object resets", false, false},
        {"the newer object resets", true, false},
        {"the older object resets once both conversations were closed", false, true},
    };
    follow(BrandA);
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ++round;
        const auto other = otherPart(BrandB);
        ASSERT_NE(other->conversation, nullptr);
        // The newer object also shows a screen in the host's view controller.
        other->messaging->showConversation(BrandC, BrandC, std::nullopt, hostRoot);
        runUntilIdle();
        ASSERT_NE(shownScreen(), nullptr);
        const std::string tag = " (" + std::to_string(round) + ")";
        // An agent that answered now would have its reply reported read into a conversation
        // closed under it: it stays silent from here on.
        if (c.closedFirst) backend.control("POST", "/control/agent/pause", json{{"paused", true}}.dump());
        sendAndDeliver(*conversation, "A before" + tag);
        sendAndDeliver(*other->conversation, "B before" + tag);
        const std::string before = conversation->consumerID();
        ASSERT_EQ(other->conversation->consumerID(), before);
        if (c.closedFirst) {
            for (const auto* brand : {BrandA, BrandB}) {
                const auto dialog = openDialog(brand, before);
                ASSERT_FALSE(dialog.empty()) << "no open conversation of " << brand;
                backend.control("POST", "/control/conversations/close",
                                json{{"dialogId", dialog}, {"reason", "AGENT"}}.dump());
            }
            ASSERT_TRUE(runUntil([&] {
                return !listener->resolved.empty() && !other->listener->resolved.empty();
            }, Patience)) << "the closes were not heard";
            listener->resolved.clear();
        }

        int completions = 0;
        auto& resetting = c.newerResets ? other->messaging : messaging;
        resetting->reset([&] { ++completions; }, [](const platform::foundation::Error& error) {
            ADD_FAILURE() << "the reset failed: " << error.localizedDescription();
        });
        ASSERT_TRUE(runUntil([&] { return completions == 1; }, Patience));

        const std::string after = conversation->consumerID();
        EXPECT_FALSE(after.empty());
        EXPECT_NE(after, before);
        EXPECT_EQ(other->conversation->consumerID(), after) << "the objects disagree on the consumer";
        EXPECT_EQ(shownScreen(), nullptr) << "a screen of the forgotten consumer stays on display";
        EXPECT_TRUE(runUntil([&] { return conversation->isReady() && other->conversation->isReady(); }, Patience))
            << "ready: " << conversation->isReady() << other->conversation->isReady();
        sendAndDeliver(*conversation, "A after" + tag);
        sendAndDeliver(*other->conversation, "B after" + tag);
        EXPECT_TRUE(contains(backend.consumerTexts(BrandA, after), "A after" + tag));
        EXPECT_TRUE(contains(backend.consumerTexts(BrandB, after), "B after" + tag));
        EXPECT_FALSE(contains(backend.consumerTexts(BrandA, before), "A after" + tag)) << "sent as the forgotten consumer";
        EXPECT_FALSE(contains(backend.consumerTexts(BrandB, before), "B after" + tag)) << "sent as the forgotten consumer";
        EXPECT_TRUE(other->errors->codes.empty());
    }
    for (const auto& line : errorLines) ADD_FAILURE() << "error logged: " << line;
}

// A newer object following another brand leaves the older's subscription in place: the agent's
// close of the older's conversation reaches its host, whose next text opens a new one.
TEST_F(MultipleObjectsEndToEndTest, EveryBrandALiveObjectFollowsStaysSubscribed) {
    follow(BrandA);
    sendAndHearTheReply("to the first brand");
    const auto other = otherPart(BrandB);
    sendAndDeliver(*other->conversation, "to the second brand");
    const std::string consumer = conversation->consumerID();
    EXPECT_EQ(subscribedBrands(consumer), (std::set<std::string>{BrandA, BrandB}));

    const auto dialog = openDialog(BrandA, consumer);
    ASSERT_FALSE(dialog.empty());
    backend.control("POST", "/control/conversations/close", json{{"dialogId", dialog}, {"reason", "AGENT"}}.dump());
    EXPECT_TRUE(runUntil([&] { return !listener->resolved.empty(); }, Patience)) << "the close was not heard";
    sendAndDeliver(*conversation, "after the close");
    EXPECT_NE(openDialog(BrandA, consumer), dialog);
    EXPECT_TRUE(other->errors->codes.empty());
}

// A text given up is told to the delegate of the object that follows its conversation, and to no
// other object's.
TEST_F(MultipleObjectsEndToEndTest, AGivenUpTextIsToldOnlyToTheObjectThatFollowsItsConversation) {
    const auto errors = std::make_shared<HostErrors>();
    messaging->setDelegate(errors);
    follow(BrandA);
    const auto other = otherPart(BrandB);
    ASSERT_TRUE(runUntil([&] { return conversation->isReady() && other->conversation->isReady(); }, Patience));
    const long notSent = static_cast<long>(rawValue(MessagingErrorCode::messageNotSent));

    struct Case {
        const char* text;
        MessagingConversation* sender;
        HostErrors* told;
        HostErrors* untold;
    };
    const Case cases[] = {
        {"refused for the first object", conversation.get(), errors.get(), other->errors.get()},
        {"refused for the second object", other->conversation.get(), other->errors.get(), errors.get()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        c.told->codes.clear();
        c.untold->codes.clear();
        backend.control("POST", "/control/faults", json{{"endpoint", "message"}, {"status", 500}, {"count", 1}}.dump());
        c.sender->send(c.text);
        ASSERT_TRUE(runUntil([&] { return statusIn(*c.sender, c.text) == MessagingMessage::Status::error; }, Patience));
        ASSERT_TRUE(runUntil([&] { return !c.told->codes.empty(); }, Patience));
        runUntilIdle();
        EXPECT_EQ(c.told->codes, std::vector<long>{notSent});
        EXPECT_TRUE(c.untold->codes.empty()) << "another object's delegate heard the 9990";
    }
}

// A host sends a text and lets its conversation go in the same turn ("send and close"); the back
// end refuses the text. The object that sent it hears 9990 once, though it follows nothing any
// more; when that object went too, every live object hears it, as none follows the brand.
TEST_F(MultipleObjectsEndToEndTest, ATextRefusedAfterItsConversationWasLeftIsToldToItsSenderOrElseToEveryone) {
    const auto errors = std::make_shared<HostErrors>();
    messaging->setDelegate(errors);
    const auto other = otherPart(BrandB);
    const long notSent = static_cast<long>(rawValue(MessagingErrorCode::messageNotSent));
    const auto refused = [](const std::string& text) {
        for (const auto& message : DataManager::instance().queryEntities<QVMessageEntity>())
            if (message->isUserMessage() && message->content() == text)
                return message->status() == QVMessageEntity::MessageStatus::error;
        return false;
    };
    struct Case {
        const char* text;
        const char* brand;
        bool senderGoesToo;
    };
    const Case cases[] = {
        {"sent and left", BrandA, false},
        {"sent and left by an object that went", BrandC, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        errors->codes.clear();
        other->errors->codes.clear();
        auto senderErrors = std::make_shared<HostErrors>();
        auto sender = c.senderGoesToo ? Messaging::create(consumerProperties(), senderErrors) : messaging;
        ASSERT_NE(sender, nullptr);
        auto followed = sender->followConversation(c.brand, std::make_shared<Listener>());
        ASSERT_TRUE(runUntil([&] { return followed->isReady(); }, Patience));
        backend.control("POST", "/control/faults", json{{"endpoint", "message"}, {"status", 500}, {"count", 1}}.dump());
        followed->send(c.text);
        followed.reset();
        if (c.senderGoesToo) sender.reset();
        ASSERT_TRUE(runUntil([&] { return refused(c.text); }, Patience));
        runUntilIdle();
        if (c.senderGoesToo) {
            EXPECT_EQ(errors->codes, std::vector<long>{notSent});
            EXPECT_EQ(other->errors->codes, std::vector<long>{notSent});
            EXPECT_TRUE(senderErrors->codes.empty()) << "told after it went";
        } else {
            EXPECT_EQ(errors->codes, std::vector<long>{notSent});
            EXPECT_TRUE(other->errors->codes.empty()) << "an object that neither follows nor sent it heard the 9990";
        }
    }
}

// A newer object, even one that follows nothing, leaves the older's host hearing its agent: the
// typing, its end and the close.
TEST_F(MultipleObjectsEndToEndTest, AnOlderObjectHearsItsAgentBesideANewerOne) {
    follow(BrandA);
    sendAndHearTheReply("before the newer object");
    auto newer = Messaging::create(consumerProperties());
    ASSERT_NE(newer, nullptr);
    backend.control("POST", "/control/agent/pause", json{{"paused", true}}.dump());
    const auto dialog = openDialog(BrandA, conversation->consumerID());
    ASSERT_FALSE(dialog.empty());

    listener->typing.clear();
    backend.control("POST", "/control/agent/typing", json{{"dialogId", dialog}, {"composing", true}}.dump());
    EXPECT_TRUE(runUntil([&] { return !listener->typing.empty() && listener->typing.back(); }, Patience))
        << "the older host was not told the agent types";
    backend.control("POST", "/control/agent/typing", json{{"dialogId", dialog}, {"composing", false}}.dump());
    EXPECT_TRUE(runUntil([&] { return !listener->typing.empty() && !listener->typing.back(); }, Patience))
        << "the older host was not told the agent stopped typing";
    backend.control("POST", "/control/conversations/close", json{{"dialogId", dialog}, {"reason", "AGENT"}}.dump());
    EXPECT_TRUE(runUntil([&] { return !listener->resolved.empty(); }, Patience)) << "the close was not heard";
    newer.reset();
}

// A conversation screen the host keeps in its view controller after letting go of the object that
// made it still sends and shows the agent's reply.
TEST_F(MultipleObjectsEndToEndTest, AScreenKeptAfterItsObjectWentStillSends) {
    show(BrandA);
    const auto screen = shownScreen();
    ASSERT_NE(screen, nullptr);
    ASSERT_TRUE(runUntil([&] { return ZEMManager::instance().subscriptions.count(BrandA) != 0; }, Patience));
    messaging.reset();
    runUntilIdle();
    ASSERT_EQ(shownScreen(), screen);

    screen->sendMessage("from the kept screen");
    EXPECT_TRUE(runUntil([&] { return contains(backend.consumerTexts(BrandA), "from the kept screen"); }, Patience))
        << "the text did not reach the back end";
    EXPECT_TRUE(runUntil([&] { return screenShowsLast("You said: from the kept screen"); }, Patience))
        << "the reply is not shown";
}

// A text sent while a reset runs waits for the new consumer and goes out as it, answered.
TEST_F(MultipleObjectsEndToEndTest, ATextSentWhileAResetRunsGoesOutAsTheNewConsumer) {
    const auto errors = std::make_shared<HostErrors>();
    messaging->setDelegate(errors);
    follow(BrandA);
    sendAndHearTheReply("before the reset");
    const std::string before = conversation->consumerID();

    int completions = 0;
    messaging->reset([&] { ++completions; }, [](const platform::foundation::Error& error) {
        ADD_FAILURE() << "the reset failed: " << error.localizedDescription();
    });
    conversation->send("during the reset");
    ASSERT_TRUE(runUntil([&] { return completions == 1; }, Patience));
    const std::string after = conversation->consumerID();
    ASSERT_NE(after, before);

    EXPECT_TRUE(runUntil([&] { return deliveredIn(*conversation, "during the reset"); }, Patience))
        << "reads " << static_cast<int>(statusOf("during the reset").value_or(MessagingMessage::Status::sending));
    EXPECT_TRUE(runUntil([&] { return listener->shown.count("You said: during the reset") == 1; }, ReplyBound));
    EXPECT_EQ(backend.consumerTexts(BrandA, after), std::vector<std::string>{"during the reset"});
    EXPECT_EQ(backend.consumerTexts(BrandA, before), std::vector<std::string>{"before the reset"});
    EXPECT_TRUE(errors->codes.empty());
    for (const auto& line : errorLines) ADD_FAILURE() << "error logged: " << line;
}

// A conversation followed or a screen shown in the same turn as a reset, by the object that resets
// or by a new one, waits for the reset: a text sent there goes out as the new consumer, never as
// the one being forgotten. The host sends at once where it can, else once the screen is there.
TEST_F(MultipleObjectsEndToEndTest, WhatIsFollowedOrShownAsAResetStartsSendsAsTheNewConsumer) {
    enum class Way { followedBySameObject, followedByNewObject, shownBySameObject };
    struct Case {
        const char* name;
        Way way;
        const char* brand;
    };
    const Case cases[] = {
        {"followed by the object that resets", Way::followedBySameObject, BrandA},
        {"followed by a new object", Way::followedByNewObject, BrandB},
        {"shown by the object that resets", Way::shownBySameObject, BrandC},
    };
    const auto errors = std::make_shared<HostErrors>();
    messaging->setDelegate(errors);
    follow(BrandA);
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string tag = " (" + std::to_string(++round) + ")";
        sendAndDeliver(*conversation, "before" + tag);
        const std::string before = conversation->consumerID();
        ASSERT_FALSE(before.empty());

        int completions = 0;
        messaging->reset([&] { ++completions; }, [](const platform::foundation::Error& error) {
            ADD_FAILURE() << "the reset failed: " << error.localizedDescription();
        });
        const std::string text = "during the reset" + tag;
        auto duringListener = std::make_shared<Listener>();
        std::unique_ptr<MessagingConversation> during;
        std::unique_ptr<OtherPart> other;
        bool sent = false;
        switch (c.way) {
        case Way::followedBySameObject:
            during = messaging->followConversation(c.brand, duringListener);
            ASSERT_NE(during, nullptr);
            during->send(text);
            sent = true;
            break;
        case Way::followedByNewObject:
            other = otherPart(c.brand);
            ASSERT_NE(other->conversation, nullptr);
            other->conversation->send(text);
            sent = true;
            break;
        case Way::shownBySameObject:
            messaging->showConversation(c.brand, c.brand, std::nullopt, hostRoot);
            if (const auto screen = shownScreen()) {
                screen->sendMessage(text);
                sent = true;
            }
            break;
        }
        ASSERT_TRUE(runUntil([&] { return completions == 1; }, Patience));
        const std::string after = conversation->consumerID();
        ASSERT_NE(after, before);
        if (!sent) {
            ASSERT_TRUE(runUntil([&] { return shownScreen() != nullptr; }, Patience)) << "the screen never showed";
            shownScreen()->sendMessage(text);
        }
        EXPECT_TRUE(runUntil([&] { return contains(backend.consumerTexts(c.brand, after), text); }, Patience))
            << "not at the back end as the new consumer";
        EXPECT_FALSE(contains(backend.consumerTexts(c.brand, before), text)) << "sent as the forgotten consumer";
        messaging->hideConversation(c.brand);
        runUntilIdle();
    }
    EXPECT_TRUE(errors->codes.empty());
    for (const auto& line : errorLines) ADD_FAILURE() << "error logged: " << line;
}

// Texts held by a reset are the session's: when their conversation object is dropped or left before
// the reset answers, they still go out as the new consumer, and one the back end refuses is told
// (9990) to the delegate of the object that followed it.
TEST_F(MultipleObjectsEndToEndTest, TextsHeldByAResetGoOutWhenTheirConversationGoesFirst) {
    enum class End { dropped, left };
    struct Case {
        const char* name;
        End end;
        bool refused;
        const char* brand;
    };
    const Case cases[] = {
        {"dropped", End::dropped, false, BrandA},
        {"left", End::left, false, BrandB},
        {"dropped, the back end refuses the text", End::dropped, true, BrandC},
    };
    const auto errors = std::make_shared<HostErrors>();
    messaging->setDelegate(errors);
    const long notSent = static_cast<long>(rawValue(MessagingErrorCode::messageNotSent));
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string tag = " (" + std::to_string(++round) + ")";
        auto followed = messaging->followConversation(c.brand, listener);
        ASSERT_NE(followed, nullptr);
        sendAndDeliver(*followed, "before" + tag);
        const std::string before = followed->consumerID();
        errors->codes.clear();

        int completions = 0;
        messaging->reset([&] { ++completions; }, [](const platform::foundation::Error& error) {
            ADD_FAILURE() << "the reset failed: " << error.localizedDescription();
        });
        const std::vector<std::string> texts = c.refused ? std::vector<std::string>{"refused" + tag}
                                                          : std::vector<std::string>{"first" + tag, "second" + tag};
        for (const auto& text : texts) followed->send(text);
        if (c.refused)
            backend.control("POST", "/control/faults", json{{"endpoint", "message"}, {"status", 500}, {"count", 1}}.dump());
        if (c.end == End::dropped) {
            followed.reset();
        } else {
            followed->leave();
        }
        ASSERT_TRUE(runUntil([&] { return completions == 1; }, Patience));
        // Read without following anything: nothing but the held texts opens the new session.
        const auto user = UserManager::instance().localUser();
        ASSERT_NE(user, nullptr);
        const std::string after = user->uid();
        ASSERT_NE(after, before);

        if (c.refused) {
            EXPECT_TRUE(runUntil([&] { return !errors->codes.empty(); }, Patience)) << "the refusal was not told";
            runUntilIdle();
            EXPECT_EQ(errors->codes, std::vector<long>{notSent});
        } else {
            auto sorted = [](std::vector<std::string> list) {
                std::sort(list.begin(), list.end());
                return list;
            };
            EXPECT_TRUE(runUntil([&] { return sorted(backend.consumerTexts(c.brand, after)) == sorted(texts); }, Patience))
                << "held texts at the back end as the new consumer: " << backend.consumerTexts(c.brand, after).size();
            EXPECT_TRUE(errors->codes.empty());
        }
        EXPECT_EQ(backend.consumerTexts(c.brand, before), std::vector<std::string>{"before" + tag})
            << "sent as the forgotten consumer";
    }
}

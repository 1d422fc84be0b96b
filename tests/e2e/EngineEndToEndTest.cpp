// The whole library below the screens against the local back end: the session model with the real
// conversation engine and the stored model. What the consumer types is stored and published, what
// the agent does arrives through the stream and is stored.
#include "e2e/EndToEndTest.h"

#include "content/cells/RemoteMessageStructuredContentContainerCell.h"
#include "content/cells/RemoteMessageStructuredContentContainerCellDelegate.h"
#include "content/model/StructuredContentItemContainer.h"
#include "content/model/StructuredContentPublishTextAction.h"
#include "content/parser/StructuredContentParser.h"
#include "content/views/StructuredContentButton.h"
#include "engine/publish/MessagePublishStatus.h"

#include "engine/ZEMSessionEngine.h"
#include "engine/forms/SecureFormManager.h"
#include "persistence/entities/QVFormEntity.h"
#include "platform/ui/controls/WebScriptMessage.h"
#include "engine/handler/ZEMConversationHandler.h"
#include "engine/manager/ZEMManager.h"
#include "linkpreview/LinkPreviewFetchRules.h"
#include "persistence/entities/QVCustomBoardEntity.h"
#include "persistence/entities/QVLinkPreviewEntity.h"
#include "persistence/entities/QVBrandEntity.h"
#include "persistence/entities/QVConversationEntity.h"
#include "persistence/entities/QVMessageEntity.h"
#include "persistence/entities/QVUserEntity.h"
#include "persistence/queries/BrandQuery.h"
#include "persistence/stack/DataManager.h"
#include "platform/foundation/Date.h"
#include "session/model/QVModel.h"
#include "session/model/QVModelDelegate.h"
#include "session/network/ORVConnectionError.h"
#include "session/stream/MessageStream.h"
#include "persistence/entities/QVFileEntity.h"
#include "protocol/GeneralResponseEvent.h"
#include "protocol/responses/PublishEvent.h"
#include "protocol/responses/RequestStovraURL.h"
#include "support/LogCapture.h"
#include "support/StoreTest.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <iostream>
#include <chrono>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

using namespace orvanta;
using namespace orvanta::testing;
using nlohmann::json;

namespace {

constexpr const char* EngineBrand = "brand-engine";

class EngineEndToEndTest : public EndToEndTest {
protected:
    // The agent writes before the consumer's screen is there: the message comes with the catch-up
    // transcript once the screen registers. Whether it was stored in time.
    bool showAfterTheAgentWroteWhileAway(const std::string& text) {
        dialogId = backend.control("POST", "/control/conversations/open",
                                   json{{"consumerId", consumerId}, {"brandId", EngineBrand}}.dump())["dialogId"]
                       .get<std::string>();
        backend.control("POST", "/control/agent/message",
                        json{{"dialogId", dialogId}, {"text", text}, {"agentId", "agent-7"}}.dump());
        BrandQuery query(EngineBrand);
        screen = std::make_shared<BrandScreen>(EngineBrand, query.createNewConversation());
        model->addDelegate(screen);
        return runUntil([&] { return storedRemoteText(text) != nullptr; }, Patience);
    }

    void SetUp() override {
        EndToEndTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(store.start(directory.path() / "container"));
        model = startEngineModel();
        ASSERT_TRUE(model->localUser());
        consumerId = model->localUser()->uid();
    }

    void TearDown() override {
        stopEngineModel(model, screen);
        store.stop();
        // A test that installed the card parser leaves the protocol layer as it found it.
        GeneralResponse::Event::StructuredContentMessage::setContainerParser(nullptr);
        EndToEndTest::TearDown();
    }

    // The service opens a conversation for the consumer; a screen of the brand registers with a
    // conversation made locally, and the subscription brings the service's conversation in.
    void openConversation() {
        dialogId = backend.control("POST", "/control/conversations/open",
                                   json{{"consumerId", consumerId}, {"brandId", EngineBrand}}.dump())["dialogId"]
                       .get<std::string>();
        BrandQuery query(EngineBrand);
        screen = std::make_shared<BrandScreen>(EngineBrand, query.createNewConversation());
        model->addDelegate(screen);
        ASSERT_TRUE(runUntil([&] { return storedConversation() != nullptr; }, Patience))
            << "state " << static_cast<int>(model->connectionState());
        // The service's conversation took the place of the one made locally.
        screen->shown = storedConversation();
    }

    std::shared_ptr<QVConversationEntity> storedConversation() const { return storedConversationWithId(dialogId); }

    std::shared_ptr<QVMessageEntity> storedMessage(const std::string& uid) const {
        return firstStoredMessage(storedConversation(),
                                  [&](const QVMessageEntity& message) { return message.uid() == uid; });
    }

    std::shared_ptr<QVMessageEntity> storedRemoteText(const std::string& text) const {
        return firstStoredMessage(storedConversation(), [&](const QVMessageEntity& message) {
            return !message.isUserMessage() && message.content() == text;
        });
    }

    // Whether the session is trying to connect.
    bool attempting() const {
        const auto state = model->connectionState();
        return state == ConnectionState::initial || state == ConnectionState::connectingSilently ||
               state == ConnectionState::connecting || state == ConnectionState::stillConnecting;
    }

    // Nothing but the library's own back-off brings the session back. Between attempts the manual
    // clock moves in small steps; while one is under way it stands still, so that a handshake slowed
    // by a loaded machine does not time out and the library time taken is the back-off's alone. An
    // attempt still under way after AttemptPatience real seconds is against a server that took the
    // connection and stays silent: the clock then moves past the library's connect time-out, which
    // ends it. Gives up after Patience real seconds, saying what it saw.
    ::testing::AssertionResult reconnectByItself() {
        constexpr double AttemptPatience = 30;
        const auto started = std::chrono::steady_clock::now();
        const auto elapsed = [&] {
            return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        };
        int attempts = 0;
        int silent = 0;
        while (model->connectionState() != ConnectionState::connected) {
            if (elapsed() >= Patience) {
                return ::testing::AssertionFailure()
                       << "not connected after " << elapsed() << " s: state " << name(model->connectionState()) << ", "
                       << attempts << " attempts seen, " << silent << " of them ended by the connect time-out";
            }
            if (!attempting()) {
                advance(0.25);
                runUntil([&] { return attempting(); }, 0.01);
                continue;
            }
            ++attempts;
            if (!runUntil([&] { return !attempting(); }, std::min(AttemptPatience, Patience - elapsed()))) {
                ++silent;
                advance(MessageStream::ConnectTimeout);
            }
        }
        return ::testing::AssertionSuccess();
    }

    // The agent-side reports of the conversation: "<status> <sequence list>" in order, by the agent.
    std::vector<std::string> agentReports() const {
        std::vector<std::string> out;
        const auto conversations = backend.control("GET", "/control/conversations?consumerId=" + consumerId);
        for (const auto& conversation : conversations) {
            if (conversation["dialogId"] != dialogId) continue;
            for (const auto& event : conversation["events"]) {
                if (event["originatorId"] == consumerId || event["event"]["type"] != "AcceptStatusEvent") continue;
                out.push_back(event["event"]["status"].get<std::string>() + " " + event["event"]["sequenceList"].dump());
            }
        }
        return out;
    }

    // What the consumer reported, as the back end recorded it: "<status> <sequence list>".
    std::vector<std::string> consumerReports() const {
        std::vector<std::string> out;
        for (const auto& entry : backend.control("GET", "/control/conversations/reports?dialogId=" + dialogId)) {
            const auto& event = entry["event"];
            if (event["type"] != "AcceptStatusEvent") continue;
            out.push_back(event["status"].get<std::string>() + " " + event["sequenceList"].dump());
        }
        return out;
    }

    // No log line at INFO or above holds any of the texts.
    static void expectNoneLoggedAtInfoOrAbove(const LogCapture& logs, const std::vector<std::string>& secrets) {
        for (const auto& record : logs.records()) {
            if (record.level < LogLevel::INFO) continue;
            for (const auto& secret : secrets) {
                EXPECT_EQ(record.text.find(secret), std::string::npos) << record.text;
            }
        }
    }

    TestStore store;
    std::shared_ptr<QVModel> model;
    std::shared_ptr<BrandScreen> screen;
    std::string consumerId;
    std::string dialogId;
};

TEST_F(EngineEndToEndTest, ATypedMessageIsStoredPublishedAcknowledgedAndTheAgentsReplyIsStored) {
    backend.control("POST", "/control/agent/script",
                    json{{"brandId", EngineBrand}, {"agentId", "agent-7"}, {"replies", {"Hi, how can I help?"}}}.dump());
    openConversation();
    const auto conversation = storedConversation();
    ASSERT_TRUE(conversation);

    // The consumer's text enters through the engine's send entry.
    ZEMManager::instance().sendMessage(conversation, "I need help", nullptr, nullptr);
    // Stored at once, pending; the back end's answer gives it its sequence and uid.
    ASSERT_TRUE(runUntil([&] {
        for (const auto& message : conversation->conversationMessages()) {
            if (message->isUserMessage() && message->sequence() &&
                message->status() == QVMessageEntity::MessageStatus::distributed) {
                return true;
            }
        }
        return false;
    }, Patience));
    std::shared_ptr<QVMessageEntity> sent;
    for (const auto& message : conversation->conversationMessages()) {
        if (message->isUserMessage()) sent = message;
    }
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->content(), "I need help");
    EXPECT_EQ(sent->uid(), QVMessageEntity::buildUID(conversation->handlerId(), *sent->sequence()));
    const auto events = backend.control("GET", "/control/conversations?consumerId=" + consumerId + "&brandId=" + EngineBrand);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0]["dialogId"], dialogId);

    // The scripted agent answers through the stream; the answer is stored as the agent's.
    EXPECT_GE(backend.control("POST", "/control/agent/flush")["ran"].get<int>(), 1);
    ASSERT_TRUE(runUntil([&] { return storedRemoteText("Hi, how can I help?") != nullptr; }, Patience));
    const auto reply = storedRemoteText("Hi, how can I help?");
    ASSERT_TRUE(reply->sequence());
    EXPECT_GT(*reply->sequence(), *sent->sequence());
    EXPECT_EQ(reply->uid(), QVMessageEntity::buildUID(conversation->handlerId(), *reply->sequence()));
}

TEST_F(EngineEndToEndTest, AnAgentsLinkGetsThePreviewOfTheLinkedPage) {
    // The back end's preview pages are on loopback: reached only with the test allowance.
    LinkPreviewFetchRules::shared().allowNonPublicAddressesForTesting = true;
    const std::string link = backend.url("/preview/article");
    backend.control("POST", "/control/agent/script",
                    json{{"brandId", EngineBrand}, {"agentId", "agent-7"}, {"replies", {"Read " + link}}}.dump());
    openConversation();
    const auto conversation = storedConversation();
    ASSERT_TRUE(conversation);
    ZEMManager::instance().sendMessage(conversation, "Any news?", nullptr, nullptr);
    ASSERT_TRUE(runUntil([&] {
        for (const auto& message : conversation->conversationMessages()) {
            if (message->isUserMessage() && message->status() == QVMessageEntity::MessageStatus::distributed) return true;
        }
        return false;
    }, Patience));
    EXPECT_GE(backend.control("POST", "/control/agent/flush")["ran"].get<int>(), 1);
    ASSERT_TRUE(runUntil([&] {
        const auto reply = storedRemoteText("Read " + link);
        return reply && reply->linkPreviewState() == std::string("LOADED");
    }, Patience));
    const auto reply = storedRemoteText("Read " + link);
    const auto boards = reply->customBoards();
    ASSERT_EQ(boards.size(), 1u);
    const auto items = boards.front()->linkPreviewItems();
    ASSERT_EQ(items.size(), 1u);
    const auto item = items.front();
    EXPECT_EQ(item->captionTitle(), "Tidewell & the sea");
    EXPECT_EQ(item->captionDescription(), "Don't miss the tides");
    EXPECT_EQ(item->captionSiteName(), "Tidewell");
    EXPECT_EQ(item->imageURL(), backend.url("/preview/image.jpg"));
    std::optional<platform::ui::Image> image;
    item->getImage([&](const std::optional<platform::ui::Image>& shown) { image = shown; },
                   [](const platform::foundation::Error&) { ADD_FAILURE() << "no image"; });
    const bool shown = runUntil([&] { return image.has_value(); }, Patience);
    LinkPreviewFetchRules::shared() = LinkPreviewFetchRules{};
    ASSERT_TRUE(shown);
    EXPECT_EQ(item->imageState(), "DOWNLOADED");
}

TEST_F(EngineEndToEndTest, TheAgentClosingTheConversationResolvesItWithTheResolveNotice) {
    openConversation();
    const auto conversation = storedConversation();
    ASSERT_TRUE(conversation);
    backend.control("POST", "/control/agent/assign", json{{"dialogId", dialogId}, {"agentId", "agent-7"}}.dump());
    backend.control("POST", "/control/agent/message",
                    json{{"dialogId", dialogId}, {"text", "Anything else?"}, {"agentId", "agent-7"}}.dump());
    ASSERT_TRUE(runUntil([&] { return storedRemoteText("Anything else?") != nullptr; }, Patience));
    // A report still on its way when the conversation closes is refused by the back end.
    expectedRefusals.push_back("is closed");

    backend.control("POST", "/control/conversations/close", json{{"dialogId", dialogId}, {"reason", "AGENT"}}.dump());
    // The change comes on the stream; coming back to the foreground subscribes again and finds
    // the same.
    model->reopenConnection();
    ASSERT_TRUE(runUntil([&] { return conversation->resolved(); }, Patience));
    EXPECT_EQ(conversation->state(), QVConversationEntity::ConversationState::Close);
    EXPECT_TRUE(runUntil([&] {
        return storedMessage(QVMessageEntity::buildUID(conversation->handlerId(), -2)) != nullptr;
    }, Patience));
}

// A message the agent sent while the consumer was away comes with the catch-up transcript: it is
// reported accepted once, like one that comes live.
TEST_F(EngineEndToEndTest, AnAgentMessageFetchedByTranscriptIsReportedAcceptedOnce) {
    ASSERT_TRUE(showAfterTheAgentWroteWhileAway("While you were away"));
    const auto away = storedRemoteText("While you were away");
    ASSERT_TRUE(runUntil([&] { return away->status() == QVMessageEntity::MessageStatus::accepted; }, Patience));

    backend.control("POST", "/control/agent/message",
                    json{{"dialogId", dialogId}, {"text", "And now live"}, {"agentId", "agent-7"}}.dump());
    ASSERT_TRUE(runUntil([&] { return storedRemoteText("And now live") != nullptr; }, Patience));
    const auto live = storedRemoteText("And now live");
    ASSERT_TRUE(runUntil([&] { return live->status() == QVMessageEntity::MessageStatus::accepted; }, Patience));
    runUntilIdle();
    EXPECT_EQ(consumerReports(), (std::vector<std::string>{"ACCEPT " + json::array({*away->sequence()}).dump(),
                                                           "ACCEPT " + json::array({*live->sequence()}).dump()}));
}

// A report the back end refuses because the conversation is closed ends that conversation's
// reports: asked again (a row read again, a message handed over again), it is not sent again.
TEST_F(EngineEndToEndTest, AReportRefusedForAClosedConversationIsNotSentAgain) {
    openConversation();
    const auto conversation = storedConversation();
    ASSERT_TRUE(conversation);
    backend.control("POST", "/control/agent/message",
                    json{{"dialogId", dialogId}, {"text", "Before the close"}, {"agentId", "agent-7"}}.dump());
    ASSERT_TRUE(runUntil([&] { return storedRemoteText("Before the close") != nullptr; }, Patience));
    const auto message = storedRemoteText("Before the close");
    ASSERT_TRUE(runUntil([&] { return message->status() == QVMessageEntity::MessageStatus::accepted; }, Patience));
    expectedRefusals.push_back("is closed");
    backend.control("POST", "/control/conversations/close", json{{"dialogId", dialogId}, {"reason", "AGENT"}}.dump());

    // The library's requests the back end refused because the conversation is closed.
    const auto refusedReports = [&] {
        int count = 0;
        for (const auto& entry : backend.control("GET", "/control/requests")) {
            if (entry.value("status", 0) == 409 && entry.value("reason", "").find("is closed") != std::string::npos) ++count;
        }
        return count;
    };
    int failures = 0;
    for (int attempt = 1; attempt <= 3; ++attempt) {
        ZEMConversationHandler::instance().updateMessagePublishStatus(
            conversation, {message}, std::nullopt, ZEMConversationHandler::MessagePublishStatus::Read, nullptr,
            [&](const platform::foundation::Error&) { ++failures; });
        ASSERT_TRUE(runUntil([&] { return failures == attempt; }, Patience)) << attempt;
    }
    runUntilIdle();
    EXPECT_EQ(refusedReports(), 1) << ::testing::PrintToString(libraryRequests());
    EXPECT_NE(message->status(), QVMessageEntity::MessageStatus::read);
}

// One connect asks for the server's clock and for each conversation's new messages once.
TEST_F(EngineEndToEndTest, OneConnectAsksForTheClockAndTheTranscriptOnceEach) {
    openConversation();
    ASSERT_TRUE(runUntil([&] { return model->connectionState() == ConnectionState::connected; }, Patience));
    const auto settled = [&](const std::string& endpoint) {
        const auto requests = libraryRequests();
        return std::count_if(requests.begin(), requests.end(),
                             [&](const std::string& request) { return request.rfind(endpoint + " ", 0) == 0; });
    };
    ASSERT_TRUE(runUntil([&] { return settled("conversationTranscript") >= 1; }, Patience));
    // Whatever else was coming has come by the time a later request is answered.
    backend.control("POST", "/control/agent/message",
                    json{{"dialogId", dialogId}, {"text", "After the start"}, {"agentId", "agent-7"}}.dump());
    ASSERT_TRUE(runUntil([&] { return storedRemoteText("After the start") != nullptr; }, Patience));
    runUntilIdle();
    EXPECT_EQ(settled("clock"), 1) << ::testing::PrintToString(libraryRequests());
    EXPECT_EQ(settled("conversationTranscript"), 1) << ::testing::PrintToString(libraryRequests());
}

// What each side sees of the other's messages: the consumer's text is accepted, then read by the
// agent; the agent's message is accepted by the consumer when it arrives and read when shown
// (the screen's call, made here directly), each report once and in that order.
TEST_F(EngineEndToEndTest, AcceptAndReadReportsReachEachSideOnceInOrder) {
    auto logs = LogCapture::shared();
    backend.control("POST", "/control/agent/script",
                    json{{"brandId", EngineBrand}, {"agentId", "agent-7"}, {"replies", {"Happy to help"}}}.dump());
    openConversation();
    const auto conversation = storedConversation();
    ASSERT_TRUE(conversation);

    ZEMManager::instance().sendMessage(conversation, "My order number is private", nullptr, nullptr);
    std::shared_ptr<QVMessageEntity> sent;
    ASSERT_TRUE(runUntil([&] {
        for (const auto& message : conversation->conversationMessages()) {
            if (message->isUserMessage() && message->sequence()) sent = message;
        }
        return sent != nullptr;
    }, Patience));
    const auto sentSequence = json::array({*sent->sequence()}).dump();

    backend.control("POST", "/control/agent/flush");
    ASSERT_TRUE(runUntil([&] { return sent->status() == QVMessageEntity::MessageStatus::read; }, Patience));
    ASSERT_TRUE(runUntil([&] { return storedRemoteText("Happy to help") != nullptr; }, Patience));
    const auto reply = storedRemoteText("Happy to help");
    ASSERT_TRUE(reply->sequence());
    const auto replySequence = json::array({*reply->sequence()}).dump();

    // The reply is acknowledged on arrival.
    ASSERT_TRUE(runUntil([&] { return reply->status() == QVMessageEntity::MessageStatus::accepted; }, Patience));
    EXPECT_EQ(consumerReports(), std::vector<std::string>{"ACCEPT " + replySequence});

    // Shown to the end user: read.
    int completions = 0;
    int failures = 0;
    ZEMConversationHandler::instance().updateMessagePublishStatus(
        conversation, {reply}, std::nullopt, ZEMConversationHandler::MessagePublishStatus::Read, [&] { ++completions; },
        [&](const platform::foundation::Error&) { ++failures; });
    ASSERT_TRUE(runUntil([&] { return completions + failures > 0; }, Patience));
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(failures, 0);
    ASSERT_TRUE(runUntil([&] { return reply->status() == QVMessageEntity::MessageStatus::read; }, Patience));

    EXPECT_EQ(consumerReports(), (std::vector<std::string>{"ACCEPT " + replySequence, "READ " + replySequence}));
    EXPECT_EQ(agentReports(), (std::vector<std::string>{"ACCEPT " + sentSequence, "READ " + sentSequence}));
    expectNoneLoggedAtInfoOrAbove(*logs, {"My order number is private", "Happy to help"});
}

// An upload address from the engine takes the bytes; a download address for the same path
// gives them back.
TEST_F(EngineEndToEndTest, UploadAndDownloadAddressesComeOnTheStreamAndServeTheSameBytes) {
    auto logs = LogCapture::shared();
    openConversation();
    const auto conversation = storedConversation();
    ASSERT_TRUE(conversation);
    auto& handler = ZEMConversationHandler::instance();

    std::optional<RequestStovraURL> upload;
    std::optional<platform::foundation::Error> failure;
    const std::string bytes = std::string("\xFF\xD8\xFF", 3) + "photo bytes";
    handler.requestUploadURL(
        conversation, static_cast<double>(bytes.size()), "JPG", [&](const RequestStovraURL& answer) { upload = answer; },
        [&](const platform::foundation::Error& error) { failure = error; });
    ASSERT_TRUE(runUntil([&] { return upload || failure; }, Patience));
    ASSERT_TRUE(upload) << failure->localizedDescription();
    ASSERT_TRUE(upload->body);
    const auto path = upload->body->relativePath;
    EXPECT_EQ(path.rfind("/storage/", 0), 0u);
    EXPECT_FALSE(upload->body->tempURLSig.empty());
    EXPECT_FALSE(upload->body->tempURLExpiry.empty());
    const auto put = backend.request(
        "PUT", path + "?temp_url_sig=" + upload->body->tempURLSig + "&temp_url_expires=" + upload->body->tempURLExpiry,
        bytes);
    EXPECT_EQ(put.status, 201) << put.body;

    auto file = DataManager::instance().createObject<QVFileEntity>(true);
    file->setStovraRelativePath(path);
    std::optional<RequestStovraURL> download;
    handler.requestDownloadURL(
        conversation, file, [&](const RequestStovraURL& answer) { download = answer; },
        [&](const platform::foundation::Error& error) { failure = error; });
    ASSERT_TRUE(runUntil([&] { return download || failure; }, Patience));
    ASSERT_TRUE(download && download->body) << (failure ? failure->localizedDescription() : "no address");
    EXPECT_EQ(download->body->relativePath, path);
    const auto got = backend.request(
        "GET", path + "?temp_url_sig=" + download->body->tempURLSig + "&temp_url_expires=" + download->body->tempURLExpiry);
    EXPECT_EQ(got.status, 200);
    EXPECT_EQ(got.body, bytes);
    expectNoneLoggedAtInfoOrAbove(*logs, {upload->body->tempURLSig, download->body->tempURLSig});
}

// Photos travel both ways as content events: the agent's arrives with its preview and names a
// file of the store; the consumer's is recorded by the back end.
TEST_F(EngineEndToEndTest, PhotoEventsTravelBothWays) {
    auto logs = LogCapture::shared();
    openConversation();
    const auto conversation = storedConversation();
    ASSERT_TRUE(conversation);

    const auto shared = backend.control("POST", "/control/agent/photo",
                                        json{{"dialogId", dialogId}, {"caption", "The receipt"}, {"agentId", "agent-7"}}.dump());
    const auto path = shared["relativePath"].get<std::string>();
    std::shared_ptr<QVMessageEntity> photo;
    ASSERT_TRUE(runUntil([&] {
        for (const auto& message : conversation->conversationMessages()) {
            if (message->file() && message->file()->stovraRelativePath() == path) photo = message;
        }
        return photo != nullptr;
    }, Patience));
    EXPECT_FALSE(photo->isUserMessage());

    const std::string preview = "data:image/jpeg;base64,/9j/4AAQSkZJRgABAQ";
    json event{{"contentType", "hosted/file"},
               {"message", {{"caption", "My photo"}, {"relativePath", "/storage/uploads/mine.jpg"}, {"fileType", "JPG"},
                            {"preview", preview}}}};
    std::optional<std::int64_t> sequence;
    bool failed = false;
    ZEMConversationHandler::instance().publishMessagingEvent(
        conversation, MessagingServiceEvent::MessagingServiceEventType::ContentEvent, event, std::nullopt, consumerId,
        [&](const PublishEvent& answer) { sequence = answer.body ? answer.body->sequence : std::nullopt; },
        [&](const platform::foundation::Error&) { failed = true; });
    ASSERT_TRUE(runUntil([&] { return sequence || failed; }, Patience));
    ASSERT_TRUE(sequence);
    const auto reports = backend.control("GET", "/control/conversations/reports?dialogId=" + dialogId);
    bool recorded = false;
    for (const auto& entry : reports) {
        if (entry["sequence"] == *sequence) {
            recorded = entry["event"]["contentType"] == "hosted/file" && entry["event"]["message"]["preview"] == preview;
        }
    }
    EXPECT_TRUE(recorded) << reports.dump();
    expectNoneLoggedAtInfoOrAbove(*logs, {"/9j/4AAQSkZJRgABAQ", "My photo", "The receipt"});
}

// Prosody stops in the middle of a conversation and comes back 30 s later (on the library's
// clock). The session reconnects by itself; what the consumer typed meanwhile reaches the service
// once each, and every agent message sent during the outage is stored.
TEST_F(EngineEndToEndTest, AnXmppOutageOfThirtySecondsLosesAndDuplicatesNothing) {
    openConversation();
    const auto conversation = storedConversation();
    ASSERT_TRUE(conversation);
    ASSERT_TRUE(runUntil([&] { return model->connectionState() == ConnectionState::connected; }, Patience));
    backend.control("POST", "/control/agent/assign", json{{"dialogId", dialogId}, {"agentId", "agent-7"}}.dump());

    backend.stopXmpp();
    // The drop is retried after the back-off, and with the server away the retry fails.
    ASSERT_TRUE(advanceUntil([&] { return model->connectionState() == ConnectionState::failed; }, 0.25, Patience))
        << "state " << name(model->connectionState());
    const std::vector<std::string> typed{"typed during the outage 1", "typed during the outage 2"};
    for (const auto& text : typed) ZEMManager::instance().sendMessage(conversation, text, nullptr, nullptr);
    const std::vector<std::string> agentTexts{"agent during the outage 1", "agent during the outage 2",
                                              "agent during the outage 3"};
    for (const auto& text : agentTexts) {
        backend.control("POST", "/control/agent/message",
                        json{{"dialogId", dialogId}, {"text", text}, {"agentId", "agent-7"}}.dump());
    }
    // Thirty seconds of the library's time with the server away: every retry it makes fails.
    for (int second = 0; second < 30; ++second) {
        advance(1.0);
        runUntilIdle();
    }
    EXPECT_NE(model->connectionState(), ConnectionState::connected);

    ASSERT_TRUE(backend.restartXmpp()) << backend.lastError();
    ASSERT_TRUE(reconnectByItself());

    for (const auto& text : agentTexts) {
        EXPECT_TRUE(runUntil([&] { return storedRemoteText(text) != nullptr; }, Patience)) << text;
    }
    ASSERT_TRUE(runUntil([&] {
        const auto texts = backend.consumerTexts(EngineBrand, consumerId);
        return std::all_of(typed.begin(), typed.end(), [&](const std::string& text) {
            return std::count(texts.begin(), texts.end(), text) >= 1;
        });
    }, Patience));
    // A resend after the outage carries the event id of the first attempt: still once each.
    runUntilIdle();
    const auto texts = backend.consumerTexts(EngineBrand, consumerId);
    for (const auto& text : typed) EXPECT_EQ(std::count(texts.begin(), texts.end(), text), 1) << text;
    for (const auto& message : conversation->conversationMessages()) {
        if (message->isUserMessage()) {
            EXPECT_EQ(message->status(), QVMessageEntity::MessageStatus::distributed);
        }
    }
}

// What the conversation screen does with a pressed card button: each publishText action is sent as
// the consumer's message, then the press is reported as ACTION with the click's metadata.
class CardScreen final : public RemoteMessageStructuredContentContainerCellDelegate {
public:
    explicit CardScreen(std::shared_ptr<QVConversationEntity> conversation) : conversation(std::move(conversation)) {}

    void structuredContentContainerCellDidPress(const std::vector<std::shared_ptr<StructuredContentAction>>& withActions,
                                                const std::optional<std::vector<json>>& metadata,
                                                const std::shared_ptr<QVMessageEntity>& ownerMessage) override {
        ++presses;
        for (const auto& action : withActions) {
            if (const auto publish = std::dynamic_pointer_cast<StructuredContentPublishTextAction>(action)) {
                ZEMManager::instance().sendMessage(conversation, publish->text, nullptr, nullptr);
            }
        }
        std::optional<json> reported;
        if (metadata) reported = json(*metadata);
        ZEMConversationHandler::instance().updateMessagePublishStatus(
            conversation, {ownerMessage}, reported, MessagePublishStatus::Action, [this] { reportedAction = true; },
            [this](const platform::foundation::Error&) { actionFailed = true; });
    }
    void structuredContentContainerNeedsReload(const std::shared_ptr<QVMessageEntity>&) override {}

    std::shared_ptr<QVConversationEntity> conversation;
    int presses = 0;
    bool reportedAction = false;
    bool actionFailed = false;
};

TEST_F(EngineEndToEndTest, TheAgentsCardIsStoredShownAndItsButtonPublishesTextAndReportsAction) {
    StructuredContentParser::install();
    openConversation();
    const auto conversation = storedConversation();
    ASSERT_TRUE(conversation);

    const json metadata = json::parse(R"([{"type":"ExternalId","id":"plan-gold"},{"type":"BotResponse","intent":"buy"}])");
    const json card{{"type", "vertical"},
                    {"elements",
                     {{{"type", "text"}, {"text", "Choose a plan"}},
                      {{"type", "button"},
                       {"title", "Gold"},
                       {"click",
                        {{"metadata", metadata}, {"actions", {{{"type", "publishText"}, {"text", "I want gold"}}}}}}}}}};
    const auto sent = backend.control(
        "POST", "/control/agent/event",
        json{{"dialogId", dialogId}, {"agentId", "agent-7"}, {"event", {{"type", "RichContentEvent"}, {"content", card}}}}
            .dump());
    const auto cardSequence = sent["sequence"].get<std::int64_t>();

    // Stored as the agent's card, its tree archived with the message.
    std::shared_ptr<QVMessageEntity> stored;
    ASSERT_TRUE(runUntil([&] {
        stored = storedMessage(QVMessageEntity::buildUID(conversation->handlerId(), cardSequence));
        return stored != nullptr;
    }, Patience));
    EXPECT_FALSE(stored->isUserMessage());
    EXPECT_EQ(stored->messageType(), std::string(RemoteMessageStructuredContentContainerCell::reuseIdentifier));
    ASSERT_TRUE(stored->structuredContentItemContainerAs<StructuredContentItemContainer>());

    // Shown as the agent's bubble: the card's button is the one control the tap goes through.
    auto cardScreen = std::make_shared<CardScreen>(conversation);
    auto cell = RemoteMessageStructuredContentContainerCell::make();
    cell->structuredContentCellDelegate = cardScreen;
    cell->setCellWithMessage(stored, false);
    const auto container = cell->stackViewContainer.lock();
    ASSERT_TRUE(container);
    std::vector<std::shared_ptr<StructuredContentButton>> buttons;
    for (const auto& view : container->descendants([](const platform::ui::View& candidate) {
             return dynamic_cast<const StructuredContentButton*>(&candidate) != nullptr;
         })) {
        buttons.push_back(std::dynamic_pointer_cast<StructuredContentButton>(view));
    }
    ASSERT_EQ(buttons.size(), 1u);
    EXPECT_TRUE(buttons[0]->simulateTap());
    EXPECT_EQ(cardScreen->presses, 1);

    // The text reaches the back end as the consumer's message, and the press as ACTION on the card.
    ASSERT_TRUE(runUntil([&] { return cardScreen->reportedAction || cardScreen->actionFailed; }, Patience));
    EXPECT_FALSE(cardScreen->actionFailed);
    ASSERT_TRUE(runUntil([&] {
        for (const auto& message : conversation->conversationMessages()) {
            if (message->isUserMessage() && message->content() == "I want gold" && message->sequence()) return true;
        }
        return false;
    }, Patience));
    std::vector<std::string> consumerTexts;
    for (const auto& listed : backend.control("GET", "/control/conversations?consumerId=" + consumerId)) {
        if (listed["dialogId"] != dialogId) continue;
        for (const auto& event : listed["events"]) {
            if (event["originatorId"] == consumerId && event["event"]["type"] == "ContentEvent") {
                consumerTexts.push_back(event["event"]["message"].get<std::string>());
            }
        }
    }
    EXPECT_EQ(consumerTexts, std::vector<std::string>{"I want gold"});
    std::vector<json> actions;
    for (const auto& entry : backend.control("GET", "/control/conversations/reports?dialogId=" + dialogId)) {
        if (entry["event"]["type"] == "AcceptStatusEvent" && entry["event"]["status"] == "ACTION") actions.push_back(entry["event"]);
    }
    ASSERT_EQ(actions.size(), 1u);
    EXPECT_EQ(actions[0]["sequenceList"], json::array({cardSequence}));
    EXPECT_EQ(actions[0]["metadata"], metadata);
}

// A back end that answers only in the forms the protocol gives: its discovery answer names no
// component, its answers to stream requests come as protocol messages of their own, its envelopes
// leave out what is optional. One whole conversation still works.
class StrictEngineEndToEndTest : public EngineEndToEndTest {
protected:
    StrictEngineEndToEndTest() { backend.options().strict = true; }

    // The consumer's reports of each message, as the back end recorded them: ACCEPT, then READ
    // (a card's ACTION aside).
    void expectEachAcceptedThenRead(const std::vector<std::shared_ptr<QVMessageEntity>>& messages) const {
        const auto recorded = consumerReports();
        for (const auto& message : messages) {
            std::vector<std::string> statuses;
            for (const auto& report : recorded) {
                const auto space = report.find(' ');
                if (report.rfind("ACTION ", 0) == 0) continue;
                const auto sequences = json::parse(report.substr(space + 1));
                if (std::find(sequences.begin(), sequences.end(), json(*message->sequence())) != sequences.end()) {
                    statuses.push_back(report.substr(0, space));
                }
            }
            EXPECT_EQ(statuses, (std::vector<std::string>{"ACCEPT", "READ"})) << *message->sequence();
        }
    }

    std::shared_ptr<QVMessageEntity> waitForMessage(const std::shared_ptr<QVConversationEntity>& conversation,
                                                    std::int64_t sequence) {
        std::shared_ptr<QVMessageEntity> found;
        runUntil([&] {
            found = storedMessage(QVMessageEntity::buildUID(conversation->handlerId(), sequence));
            return found != nullptr;
        }, Patience);
        return found;
    }
};

TEST_F(StrictEngineEndToEndTest, AConversationWithTextsPhotosACardTheAgentsCloseAndAnOutageWorks) {
    StructuredContentParser::install();
    backend.control("POST", "/control/agent/script",
                    json{{"brandId", EngineBrand}, {"agentId", "agent-7"}, {"replies", {"Hello from the agent"}}}.dump());
    // The agent writes before the consumer is there: the message comes with the transcript.
    ASSERT_TRUE(showAfterTheAgentWroteWhileAway("While you were away"));
    const auto conversation = storedConversation();
    ASSERT_TRUE(conversation);
    screen->shown = conversation;
    ASSERT_TRUE(runUntil([&] { return model->connectionState() == ConnectionState::connected; }, Patience));
    std::vector<std::shared_ptr<QVMessageEntity>> agentMessages{storedRemoteText("While you were away")};

    // Texts both ways; the agent's comes from the service's component address.
    ZEMManager::instance().sendMessage(conversation, "Hello from the consumer", nullptr, nullptr);
    ASSERT_TRUE(runUntil([&] {
        for (const auto& message : conversation->conversationMessages()) {
            if (message->isUserMessage() && message->status() == QVMessageEntity::MessageStatus::distributed) return true;
        }
        return false;
    }, Patience));
    backend.control("POST", "/control/agent/flush");
    ASSERT_TRUE(runUntil([&] { return storedRemoteText("Hello from the agent") != nullptr; }, Patience));
    agentMessages.push_back(storedRemoteText("Hello from the agent"));

    // A photo both ways: the agent's arrives; the consumer's upload address is a stream request.
    const auto shared = backend.control("POST", "/control/agent/photo",
                                        json{{"dialogId", dialogId}, {"caption", "The receipt"}, {"agentId", "agent-7"}}.dump());
    const auto photo = waitForMessage(conversation, shared["sequence"].get<std::int64_t>());
    ASSERT_TRUE(photo);
    agentMessages.push_back(photo);
    std::optional<RequestStovraURL> upload;
    std::optional<platform::foundation::Error> failure;
    const std::string bytes = std::string("\xFF\xD8\xFF", 3) + "photo bytes";
    ZEMConversationHandler::instance().requestUploadURL(
        conversation, static_cast<double>(bytes.size()), "JPG", [&](const RequestStovraURL& answer) { upload = answer; },
        [&](const platform::foundation::Error& error) { failure = error; });
    ASSERT_TRUE(runUntil([&] { return upload || failure; }, Patience));
    ASSERT_TRUE(upload && upload->body) << (failure ? failure->localizedDescription() : "no body");
    const auto path = upload->body->relativePath;
    EXPECT_EQ(backend.request("PUT", path + "?temp_url_sig=" + upload->body->tempURLSig + "&temp_url_expires=" +
                                         upload->body->tempURLExpiry, bytes).status, 201);
    std::optional<std::int64_t> photoSequence;
    ZEMConversationHandler::instance().publishMessagingEvent(
        conversation, MessagingServiceEvent::MessagingServiceEventType::ContentEvent,
        json{{"contentType", "hosted/file"},
             {"message", {{"caption", "My photo"}, {"relativePath", path}, {"fileType", "JPG"},
                          {"preview", "data:image/jpeg;base64,/9j/4AAQSkZJRgABAQ"}}}},
        std::nullopt, consumerId,
        [&](const PublishEvent& answer) { photoSequence = answer.body ? answer.body->sequence : std::nullopt; },
        [&](const platform::foundation::Error& error) { failure = error; });
    ASSERT_TRUE(runUntil([&] { return photoSequence.has_value(); }, Patience));

    // A card's button publishes its text and reports the press.
    const json card{{"type", "vertical"},
                    {"elements",
                     {{{"type", "button"},
                       {"title", "Gold"},
                       {"click", {{"actions", {{{"type", "publishText"}, {"text", "I want gold"}}}}}}}}}};
    const auto sentCard = backend.control(
        "POST", "/control/agent/event",
        json{{"dialogId", dialogId}, {"agentId", "agent-7"}, {"event", {{"type", "RichContentEvent"}, {"content", card}}}}
            .dump());
    const auto cardMessage = waitForMessage(conversation, sentCard["sequence"].get<std::int64_t>());
    ASSERT_TRUE(cardMessage);
    agentMessages.push_back(cardMessage);
    auto cardScreen = std::make_shared<CardScreen>(conversation);
    auto cell = RemoteMessageStructuredContentContainerCell::make();
    cell->structuredContentCellDelegate = cardScreen;
    cell->setCellWithMessage(cardMessage, false);
    const auto container = cell->stackViewContainer.lock();
    ASSERT_TRUE(container);
    const auto buttons = container->descendants([](const platform::ui::View& candidate) {
        return dynamic_cast<const StructuredContentButton*>(&candidate) != nullptr;
    });
    ASSERT_EQ(buttons.size(), 1u);
    EXPECT_TRUE(std::dynamic_pointer_cast<StructuredContentButton>(buttons[0])->simulateTap());
    ASSERT_TRUE(runUntil([&] { return cardScreen->reportedAction || cardScreen->actionFailed; }, Patience));
    EXPECT_FALSE(cardScreen->actionFailed);
    ASSERT_TRUE(runUntil([&] {
        const auto texts = backend.consumerTexts(EngineBrand, consumerId);
        return std::count(texts.begin(), texts.end(), "I want gold") == 1;
    }, Patience));

    // Every agent message is accepted on arrival, then read when shown: once each, in that order.
    for (const auto& message : agentMessages) {
        ASSERT_TRUE(runUntil([&] { return message->status() == QVMessageEntity::MessageStatus::accepted; }, Patience))
            << *message->sequence();
    }
    int completions = 0;
    ZEMConversationHandler::instance().updateMessagePublishStatus(
        conversation, agentMessages, std::nullopt, ZEMConversationHandler::MessagePublishStatus::Read,
        [&] { ++completions; }, [&](const platform::foundation::Error&) { ADD_FAILURE() << "READ failed"; });
    ASSERT_TRUE(runUntil([&] { return completions == 1; }, Patience));
    expectEachAcceptedThenRead(agentMessages);

    // The agent closes the conversation while the consumer is connected: it resolves at once.
    backend.control("POST", "/control/conversations/close", json{{"dialogId", dialogId}, {"reason", "AGENT"}}.dump());
    ASSERT_TRUE(runUntil([&] { return conversation->resolved(); }, Patience));
    EXPECT_EQ(conversation->state(), QVConversationEntity::ConversationState::Close);
    EXPECT_EQ(model->connectionState(), ConnectionState::connected);

    // An outage of the XMPP server: the session comes back by itself.
    backend.stopXmpp();
    ASSERT_TRUE(advanceUntil([&] { return model->connectionState() == ConnectionState::failed; }, 0.25, Patience))
        << "state " << name(model->connectionState());
    ASSERT_TRUE(backend.restartXmpp()) << backend.lastError();
    ASSERT_TRUE(reconnectByItself());
}

// Texts typed while the XMPP server is away each try to connect at once; failing, those attempts
// leave the back-off as it was, so the session comes back with the attempt it had scheduled, as
// when nothing was typed (before, each one counted as a retry and doubled the next wait).
TEST_F(EngineEndToEndTest, TextsTypedDuringAnOutageDoNotPushTheReconnectOut) {
    openConversation();
    const auto conversation = storedConversation();
    ASSERT_TRUE(conversation);
    ASSERT_TRUE(runUntil([&] { return model->connectionState() == ConnectionState::connected; }, Patience));
    const auto now = [] { return platform::foundation::Date::now().timeIntervalSince1970(); };
    for (const int lines : {0, 5}) {
        SCOPED_TRACE(std::to_string(lines) + " lines typed");
        backend.stopXmpp();
        // The drop is retried after the back-off; with the server away the retry fails and the
        // next one waits about 4 s.
        ASSERT_TRUE(advanceUntil([&] { return model->connectionState() == ConnectionState::failed; }, 0.25, Patience))
            << "state " << name(model->connectionState());
        ASSERT_TRUE(model->reconnectScheduled());
        for (int line = 0; line < lines; ++line) {
            advance(0.5);
            ZEMManager::instance().sendMessage(conversation, "typed while away " + std::to_string(line), nullptr, nullptr);
            // Each line's attempt runs and fails while the server is away.
            ASSERT_TRUE(runUntil([&] { return attempting(); }, Patience));
            ASSERT_TRUE(runUntil([&] { return model->connectionState() == ConnectionState::failed; }, Patience));
            EXPECT_EQ(model->retryConnectCount(), 1);
        }
        ASSERT_TRUE(backend.restartXmpp()) << backend.lastError();
        const double restarted = now();
        // Only the back-off moves the library's clock: it stands still while an attempt runs.
        ASSERT_TRUE(reconnectByItself());
        const double back = now() - restarted;
        std::cout << "[ figure ] " << lines << " lines typed: connected " << back
                  << " s (library time) after the server was back" << std::endl;
        // The attempt scheduled 4 s at most after the failed retry.
        EXPECT_LE(back, 4.25);
    }
}

// Every open unsubscribes the consumer at the back end. After a lost stream comes back, the
// session subscribes again, so what an agent changes while the consumer is connected still
// reaches the screen at once.
// The back end numbers a conversation's events from 0, as the library accepts them: after a
// conversation of several events, a reconnect asks only for the events after the last one
// accepted and gets none of the old ones again.
TEST_F(StrictEngineEndToEndTest, AReconnectAsksOnlyForNewerEventsAndGetsNoneOfTheOld) {
    auto logs = LogCapture::shared();
    openConversation();
    const auto conversation = storedConversation();
    ASSERT_TRUE(conversation);
    ASSERT_TRUE(runUntil([&] { return model->connectionState() == ConnectionState::connected; }, Patience));
    for (const std::string text : {"First from the agent", "Second from the agent", "Third from the agent"}) {
        backend.control("POST", "/control/agent/message",
                        json{{"dialogId", dialogId}, {"text", text}, {"agentId", "agent-7"}}.dump());
        ASSERT_TRUE(runUntil([&] { return storedRemoteText(text) != nullptr; }, Patience)) << text;
        // Its ACCEPT is an event of the conversation too.
        const auto message = storedRemoteText(text);
        ASSERT_TRUE(runUntil([&] { return message->status() == QVMessageEntity::MessageStatus::accepted; }, Patience));
    }
    const auto lastSequence = [&] {
        std::int64_t last = -1;
        for (const auto& each : backend.control("GET", "/control/conversations?consumerId=" + consumerId)) {
            if (each["dialogId"] != dialogId) continue;
            for (const auto& event : each["events"]) last = std::max(last, event["sequence"].get<std::int64_t>());
        }
        return last;
    };
    // Every event of the conversation is accepted, the consumer's reports included.
    ASSERT_TRUE(runUntil([&] {
        const auto last = lastSequence();
        return last >= 3 && conversation->lastReceivedSequence() == last;
    }, Patience)) << conversation->lastReceivedSequence() << " of " << lastSequence();
    const auto accepted = conversation->lastReceivedSequence();

    const auto transcriptAsks = [&] {
        std::vector<std::string> asked;
        for (const auto& entry : backend.control("GET", "/control/requests")) {
            if (entry.value("endpoint", "") != "conversationTranscript") continue;
            asked.push_back(entry["params"].value("newerThanSequence", ""));
        }
        return asked;
    };
    const auto before = transcriptAsks().size();
    logs->clear();
    backend.stopXmpp();
    ASSERT_TRUE(advanceUntil([&] { return model->connectionState() != ConnectionState::connected; }, 0.25, Patience));
    ASSERT_TRUE(backend.restartXmpp()) << backend.lastError();
    ASSERT_TRUE(reconnectByItself());
    ASSERT_TRUE(runUntil([&] { return transcriptAsks().size() > before; }, Patience));
    const std::string retrieved = "Retrieved new messages for conversation handler = " + conversation->handlerId();
    ASSERT_TRUE(runUntil([&] {
        const auto records = logs->records();
        return std::any_of(records.begin(), records.end(),
                           [&](const auto& record) { return record.text.rfind(retrieved, 0) == 0; });
    }, Patience));
    const auto asked = transcriptAsks();
    for (std::size_t i = before; i < asked.size(); ++i) EXPECT_EQ(asked[i], std::to_string(accepted));
    for (const auto& record : logs->records()) {
        if (record.text.rfind(retrieved, 0) == 0) {
            EXPECT_EQ(record.text, retrieved + ", numberOfMessages = 0");
        }
    }
}

TEST_F(StrictEngineEndToEndTest, ChangesPushedAfterTheStreamCameBackAreApplied) {
    openConversation();
    const auto conversation = storedConversation();
    ASSERT_TRUE(conversation);
    ASSERT_TRUE(runUntil([&] { return model->connectionState() == ConnectionState::connected; }, Patience));
    const auto subscribedBefore = ZEMManager::instance().subscriptions[EngineBrand];
    ASSERT_FALSE(subscribedBefore.empty());

    backend.stopXmpp();
    ASSERT_TRUE(advanceUntil([&] { return model->connectionState() == ConnectionState::failed; }, 0.25, Patience))
        << "state " << name(model->connectionState());
    ASSERT_TRUE(backend.restartXmpp()) << backend.lastError();
    ASSERT_TRUE(reconnectByItself());

    // The back end holds a subscription of the consumer again, and the session recorded its id.
    const auto subscribed = [&] {
        for (const auto& entry : backend.control("GET", "/control/subscriptions")) {
            if (entry["consumerId"] == consumerId && entry["brandId"] == EngineBrand) {
                return entry["subscriptionId"].get<std::string>();
            }
        }
        return std::string();
    };
    ASSERT_TRUE(runUntil([&] { return !subscribed().empty(); }, Patience));
    ASSERT_TRUE(runUntil([&] { return ZEMManager::instance().subscriptions[EngineBrand] == subscribed(); }, Patience));
    EXPECT_NE(ZEMManager::instance().subscriptions[EngineBrand], subscribedBefore);

    // Only the library's own time stands still from here on: no other open can happen.
    backend.control("POST", "/control/conversations/close", json{{"dialogId", dialogId}, {"reason", "AGENT"}}.dump());
    ASSERT_TRUE(runUntil([&] { return conversation->resolved(); }, Patience));
    EXPECT_EQ(conversation->state(), QVConversationEntity::ConversationState::Close);
    EXPECT_EQ(model->connectionState(), ConnectionState::connected);
}

// What the conversation screen does with the agent's messages: it asks their READ once told they
// arrived, and, when it opens, for every message that still awaits one; a message whose READ the
// back end answered becomes read.
class ReadingScreen final : public ZEMConversationHandlerDelegate {
public:
    using Heard = std::function<void(const ZEMConversationHandler::ReportOutcome&)>;

    void didReceive(const Messages& messages, const Conversation& conversation) override {
        Messages agents;
        for (const auto& message : messages) {
            if (message && message->isRemoteMessage()) agents.push_back(message);
        }
        read(conversation, agents);
    }

    // `heard`, when given, is told the READ's outcome.
    static void read(const Conversation& conversation, const Messages& messages, Heard heard = nullptr) {
        if (messages.empty()) return;
        ZEMConversationHandler::instance().updateMessagePublishStatus(
            conversation, messages, std::nullopt, ZEMConversationHandler::MessagePublishStatus::Read,
            [heard](const ZEMConversationHandler::ReportOutcome& outcome) {
                for (const auto& message : outcome.answered) message->setStatus(QVMessageEntity::MessageStatus::read);
                if (!outcome.answered.empty()) DataManager::instance().saveData(outcome.answered.front());
                if (heard) heard(outcome);
            });
    }
};

// The back end fails status reports (500) while the agent writes: whenever their ACCEPTs pass,
// each message is reported ACCEPT once, then READ once, never READ alone.
class FailingReportsEndToEndTest : public StrictEngineEndToEndTest {
protected:
    static constexpr int AgentMessages = 5;

    // The conversation shown, the back end failing every report, and the agent's messages
    // stored, with at least one report failed.
    void agentWritesWhileReportsFail() {
        openConversation();
        ZEMManager::instance().delegate = reader;
        ASSERT_TRUE(runUntil([&] { return model->connectionState() == ConnectionState::connected; }, Patience));
        backend.control("POST", "/control/faults",
                        json{{"endpoint", "message"}, {"status", 500}, {"count", 1000}}.dump());
        for (int i = 1; i <= AgentMessages; ++i) {
            const json message{
                {"dialogId", dialogId}, {"text", "While reports fail " + std::to_string(i)}, {"agentId", "agent-7"}};
            const auto sent = backend.control("POST", "/control/agent/message", message.dump());
            sequences.push_back(sent["sequence"].get<std::int64_t>());
        }
        ASSERT_TRUE(runUntil([&] { return storedAgentMessages().size() == sequences.size(); }, Patience));
        ASSERT_TRUE(runUntil([&] { return failedReports() > 0; }, Patience));
        runUntilIdle();
    }

    std::vector<std::shared_ptr<QVMessageEntity>> storedAgentMessages() const {
        std::vector<std::shared_ptr<QVMessageEntity>> found;
        const auto conversation = storedConversation();
        if (!conversation) return found;
        for (const auto sequence : sequences) {
            if (auto message = storedMessage(QVMessageEntity::buildUID(conversation->handlerId(), sequence))) {
                found.push_back(message);
            }
        }
        return found;
    }

    // Every agent message is stored as read, and the back end holds its ACCEPT and then its READ,
    // once each.
    void expectStoredReadAndEachReportedOnce() {
        const auto messages = storedAgentMessages();
        ASSERT_TRUE(runUntil([&] {
            return std::all_of(messages.begin(), messages.end(), [](const auto& message) {
                return message->status() == QVMessageEntity::MessageStatus::read;
            });
        }, Patience));
        runUntilIdle();
        expectEachAcceptedThenRead(messages);
    }

    std::size_t failedReports(int status = 500) const {
        const auto requests = libraryRequests();
        return static_cast<std::size_t>(
            std::count(requests.begin(), requests.end(), "message " + std::to_string(status)));
    }

    // Whether the back end holds a READ of every agent message.
    bool allRead() const {
        std::set<std::int64_t> read;
        for (const auto& report : consumerReports()) {
            if (report.rfind("READ ", 0) != 0) continue;
            for (const auto& sequence : json::parse(report.substr(5))) read.insert(sequence.get<std::int64_t>());
        }
        return std::all_of(sequences.begin(), sequences.end(), [&](std::int64_t s) { return read.count(s) == 1; });
    }

    // The host ends; the back end stops failing reports; the host starts again on the same store
    // and the screen opens on the conversation once the new session's catch-up transcript was
    // applied: an answer still on its way when the test ends would open the store again after
    // the test let it go.
    void restartOnceReportsPass() {
        const auto transcripts = [&] {
            const auto requests = libraryRequests();
            return std::count(requests.begin(), requests.end(), "conversationTranscript 200");
        };
        const auto before = transcripts();
        ASSERT_TRUE(stopEngineModel(model, screen));
        store.stop();
        backend.control("DELETE", "/control/faults");
        ASSERT_TRUE(store.start(directory.path() / "container"));
        model = startEngineModel();
        ZEMManager::instance().delegate = reader;
        screen = std::make_shared<BrandScreen>(EngineBrand, storedConversation());
        model->addDelegate(screen);
        ASSERT_TRUE(runUntil([&] { return model->connectionState() == ConnectionState::connected; }, Patience));
        ASSERT_TRUE(runUntil([&] {
            return transcripts() > before && !ZEMConversationHandler::instance().isFetchingHistoryQueryMessages();
        }, Patience)) << ::testing::PrintToString(libraryRequests());
        ASSERT_TRUE(storedConversation());
        ReadingScreen::read(storedConversation(), storedConversation()->messagesAwaitingRead());
    }

    // The agent writes a message; its sequence is kept, and the message as soon as it is stored.
    std::shared_ptr<QVMessageEntity> agentWrites(const std::string& text) {
        const auto sent = backend.control(
            "POST", "/control/agent/message",
            json{{"dialogId", dialogId}, {"text", text}, {"agentId", "agent-7"}}.dump());
        sequences.push_back(sent["sequence"].get<std::int64_t>());
        const auto conversation = storedConversation();
        return conversation ? waitForMessage(conversation, sequences.back()) : nullptr;
    }

    bool holds(const std::string& report) const {
        const auto reports = consumerReports();
        return std::find(reports.begin(), reports.end(), report) != reports.end();
    }

    std::shared_ptr<ReadingScreen> reader = std::make_shared<ReadingScreen>();
    std::vector<std::int64_t> sequences;
};

TEST_F(FailingReportsEndToEndTest, AfterARestartEachMessageIsReportedAcceptedThenReadOnce) {
    ASSERT_NO_FATAL_FAILURE(agentWritesWhileReportsFail());
    ASSERT_NO_FATAL_FAILURE(restartOnceReportsPass());

    ASSERT_TRUE(runUntil([&] { return allRead(); }, Patience)) << ::testing::PrintToString(consumerReports());
    expectStoredReadAndEachReportedOnce();
}

// Agent message B is accepted while the conversation is not shown. The back end then fails
// reports (503) until A's ACCEPT ends after its tries; meanwhile the screen reads B and A, so the
// READ of both waits behind A's ACCEPT, and leaves with B alone. The screen is told B is read, not
// A: A keeps its ACCEPT owed, and after a restart the back end gets A's ACCEPT, then its READ.
TEST_F(FailingReportsEndToEndTest, AMessageTakenOutOfAReadKeepsItsAcceptOwedAcrossARestart) {
    openConversation();
    ASSERT_TRUE(runUntil([&] { return model->connectionState() == ConnectionState::connected; }, Patience));
    auto b = agentWrites("Accepted while away");
    ASSERT_TRUE(b);
    const auto acceptB = "ACCEPT " + json::array({sequences[0]}).dump();
    ASSERT_TRUE(runUntil([&] { return holds(acceptB) && b->status() == QVMessageEntity::MessageStatus::accepted; },
                         Patience))
        << ::testing::PrintToString(consumerReports());

    // Five refusals: the first try of A's ACCEPT and the four the back-off makes.
    backend.control("POST", "/control/faults", json{{"endpoint", "message"}, {"status", 503}, {"count", 5}}.dump());
    auto a = agentWrites("Arrived while reports fail");
    ASSERT_TRUE(a);
    ASSERT_TRUE(runUntil([&] { return failedReports(503) == 1; }, Patience))
        << ::testing::PrintToString(libraryRequests());
    std::vector<ZEMConversationHandler::ReportOutcome> heard;
    ReadingScreen::read(storedConversation(), {b, a},
                        [&heard](const ZEMConversationHandler::ReportOutcome& outcome) { heard.push_back(outcome); });

    const auto readB = "READ " + json::array({sequences[0]}).dump();
    ASSERT_TRUE(advanceUntil([&] { return !heard.empty(); }, 1.0, Patience))
        << ::testing::PrintToString(consumerReports());
    runUntilIdle();
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].answered, ZEMConversationHandler::Messages{b});
    EXPECT_EQ(heard[0].unanswered, ZEMConversationHandler::Messages{a}) << "its READ never left";
    ASSERT_TRUE(heard[0].error);
    EXPECT_EQ(httpStatusOf(*heard[0].error), 503);
    EXPECT_EQ(failedReports(503), 5u);
    EXPECT_EQ(consumerReports(), (std::vector<std::string>{acceptB, readB}));
    EXPECT_NE(a->status(), QVMessageEntity::MessageStatus::read) << "its READ never left";
    EXPECT_EQ(a->reportState(), QVMessageEntity::ReportState::awaitingAccept);
    a.reset();
    b.reset();

    ASSERT_NO_FATAL_FAILURE(restartOnceReportsPass());
    ASSERT_TRUE(runUntil([&] { return allRead(); }, Patience)) << ::testing::PrintToString(consumerReports());
    expectStoredReadAndEachReportedOnce();
}

TEST_F(FailingReportsEndToEndTest, WhenTheBackEndRecoversTheReportsGoAfterTheBackOff) {
    ASSERT_NO_FATAL_FAILURE(agentWritesWhileReportsFail());
    backend.control("DELETE", "/control/faults");
    // Only the back-off brings the reports back: the manual clock moves.
    ASSERT_TRUE(advanceUntil([&] { return allRead(); }, 1.0, Patience)) << ::testing::PrintToString(consumerReports());
    expectStoredReadAndEachReportedOnce();
}

// The page of a secure form as the web view would show it: the test fetches it from the local
// gateway and hands the web view what a browser engine would (the answer, the title, the
// page's script messages).
class FormPage {
public:
    FormPage(const LocalBackend& backend, std::string pagePath) : backend_(backend), pagePath_(std::move(pagePath)) {}

    std::string url() const { return backend_.url(pagePath_); }

    // Loads the page (or the address with another path and query) and answers the web view.
    int load(QVWKWebView& web, const std::string& pathAndQuery) const {
        if (!web.isLoading()) web.navigate({{backend_.url(pathAndQuery), 60}, mainFrame()});
        const auto reply = backend_.request("GET", pathAndQuery);
        web.navigationResponse({backend_.url(pathAndQuery), reply.status, true});
        const auto open = reply.body.find("<title>");
        const auto close = reply.body.find("</title>");
        if (open != std::string::npos && close != std::string::npos) {
            web.finishLoad(reply.body.substr(open + 7, close - open - 7));
        } else {
            web.failLoad(platform::foundation::Error("NSURLErrorDomain", reply.status));
        }
        return reply.status;
    }

    void post(QVWKWebView& web, const json& message) const {
        web.postScriptMessage(SecureFormManager::JSEvents::onPCIMessage, message.dump(), mainFrame());
    }

private:
    platform::ui::FrameInfo mainFrame() const {
        return {true, {url(), 60}, platform::ui::SecurityOrigin::of(url()).value_or(platform::ui::SecurityOrigin{})};
    }

    const LocalBackend& backend_;
    std::string pagePath_;
};

TEST_F(EngineEndToEndTest, ASecureFormIsViewedFailsAndIsSubmittedThroughItsWebPage) {
    auto logs = LogCapture::shared();
    logs->clear();
    auto& forms = SecureFormManager::instance();
    forms.resetForTesting();
    openConversation();
    const auto conversation = storedConversation();
    ASSERT_TRUE(conversation);

    // The agent's invitation arrives and is stored with its form.
    const auto offered = backend.control("POST", "/control/agent/form",
                                         json{{"dialogId", dialogId}, {"title", "Card payment"}}.dump());
    const auto invitationSequence = offered["sequence"].get<std::int64_t>();
    const auto invitationId = offered["invitationId"].get<std::string>();
    const auto pagePath = offered["pagePath"].get<std::string>();
    const auto otk = pagePath.substr(pagePath.find("otk=") + 4);
    std::shared_ptr<QVFormEntity> form;
    ASSERT_TRUE(runUntil([&] {
        form = forms.getForm(invitationId);
        return form && form->ownerConversation() && form->ownerMessages().front()->sequence();
    }, Patience));
    EXPECT_EQ(form->ownerMessages().front()->sequence(), invitationSequence);
    EXPECT_EQ(form->state(), "CREATED");

    // Opened in the web view and shown: the page reports that it was viewed.
    const FormPage page(backend, pagePath);
    ASSERT_TRUE(forms.openForm(form, page.url()));
    const auto web = forms.webView();
    EXPECT_EQ(page.load(*web, pagePath), 200);
    EXPECT_EQ(web->documentTitle(), "Card payment");
    EXPECT_TRUE(forms.hasSecureFormAlreadyLoadedInWebView(*form));
    page.post(*web, {{"state", "viewed"}});
    EXPECT_EQ(form->state(), "VIEWED");
    const auto reported = [&](const std::string& report) {
        const auto reports = consumerReports();
        return std::find(reports.begin(), reports.end(), report) != reports.end();
    };
    const auto onInvitation = json::array({invitationSequence}).dump();
    ASSERT_TRUE(runUntil([&] { return reported("VIEWED " + onInvitation); }, Patience));

    // A reload with a key the gateway refuses fails the form, and the failure is reported.
    EXPECT_EQ(page.load(*web, "/forms/" + invitationId + "?otk=stale"), 401);
    EXPECT_EQ(form->state(), "ERROR");
    ASSERT_TRUE(runUntil([&] { return reported("ERROR " + onInvitation); }, Patience));

    // The filled-in page submits: the submission reaches the gateway and the form is closed.
    EXPECT_EQ(page.load(*web, pagePath), 200);
    page.post(*web, {{"state", "submit"}, {"token", "sub-77aa"}});
    EXPECT_EQ(form->state(), "SUBMITTED");
    EXPECT_EQ(form->submissionID(), "sub-77aa");
    EXPECT_FALSE(forms.openFormFor(page.url()));
    ASSERT_TRUE(runUntil([&] {
        for (const auto& listed : backend.control("GET", "/control/forms")) {
            if (listed["invitationId"] == invitationId && listed.value("submissionId", "") == "sub-77aa") return true;
        }
        return false;
    }, Patience));
    std::shared_ptr<QVMessageEntity> submission;
    ASSERT_TRUE(runUntil([&] {
        for (const auto& message : conversation->conversationMessages()) {
            if (message->isUserMessage() && message->form() == form && message->sequence()) submission = message;
        }
        return submission != nullptr;
    }, Patience));
    EXPECT_EQ(backend.request("GET", pagePath).status, 410) << "a submitted form's page is closed";

    // A second submit of the same page changes nothing.
    page.post(*web, {{"state", "submit"}, {"token", "sub-other"}});
    EXPECT_EQ(form->submissionID(), "sub-77aa");
    expectNoneLoggedAtInfoOrAbove(*logs, {otk, "sub-77aa"});
    for (const auto& record : logs->records()) EXPECT_EQ(record.text.find(otk), std::string::npos) << record.text;
    forms.resetForTesting();
}

}  // namespace

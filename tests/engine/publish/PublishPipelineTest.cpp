#include "engine/factory/BaseConversationManager.h"
#include "engine/publish/PublishTestSupport.h"
#include "engine/manager/ZEMManager.h"
#include "engine/publish/StatusReportQueue.h"
#include "engine/handler/QVMessagingSDKErrorCode.h"
#include "session/network/ORVConnectionError.h"
#include "platform/dispatch/Clock.h"
#include "platform/net/UrlError.h"
#include "files/QVFileManager.h"
#include "foundation/constants/QVLanguagesKeys.h"
#include "foundation/localization/LanguagesManager.h"
#include "protocol/responses/PublishEvent.h"
#include "persistence/entities/QVFileEntity.h"
#include "persistence/entities/QVFormEntity.h"
#include "persistence/stack/DataManager.h"
#include "platform/store/Database.h"
#include "platform/store/StoreFile.h"
#include "platform/ui/app/Application.h"

#include <algorithm>
#include <functional>
#include <utility>

namespace orvanta::testing {
namespace {

using platform::foundation::Date;

class PublishPipelineTest : public PublishTest {};

TEST_F(PublishPipelineTest, PublishesTextAndSettlesWithTheSequence) {
    auto conversation = makeConversation();
    auto message = makeMessage(conversation, "hello");
    network->sendAnswers.push_back(FakeNetworkConnection::sequenceAnswer(7));

    auto outcome = publish(conversation, message);
    ASSERT_EQ(network->sent.size(), 1u);
    EXPECT_EQ(outcome->total(), 0) << "answers arrive later on the main queue";
    const auto& envelope = network->sent[0].envelope;
    EXPECT_EQ(envelope["type"], ".zem.ms.PublishEvent");
    EXPECT_EQ(envelope["kind"], "req");
    EXPECT_FALSE(envelope.contains("reqId"));
    EXPECT_TRUE(envelope["id"].is_string());
    EXPECT_EQ(envelope["body"]["brandId"], kBrandID);
    EXPECT_EQ(envelope["body"]["dialogId"], kConversationID);
    EXPECT_EQ(envelope["body"]["consumerId"], kUserID);
    EXPECT_EQ(envelope["body"]["event"], (nlohmann::json{{"type", "ContentEvent"}, {"contentType", "text/plain"},
                                                          {"message", "hello"}}));
    ASSERT_TRUE(envelope["body"]["eventId"].is_string());
    ASSERT_TRUE(message->eventId().has_value());
    // The same id as the stored message's: the stream's echo finds the message by it.
    EXPECT_EQ(envelope["body"]["eventId"].get<std::string>(), *message->eventId());

    runUntilIdle();
    EXPECT_EQ(message->uid(), std::string(kHandlerID) + "\\7");
    EXPECT_EQ(message->statusRaw(), "distributed");
    EXPECT_EQ(outcome->completions, 1);
    EXPECT_TRUE(outcome->failures.empty());
    ASSERT_EQ(delegate->count("messagesStatusDidChange"), 1u);
    const auto call = delegate->callsOf("messagesStatusDidChange")[0];
    EXPECT_EQ(call.conversation, conversation);
    EXPECT_EQ(call.messages, ZEMConversationHandler::Messages{message});
    EXPECT_TRUE(sdkErrors->received.empty());
    EXPECT_FALSE(context->hasChanges()) << "the changes are saved";
}

// A conversation's texts leave one at a time in the order they were handed over: the next once the
// one before was answered or given up, a given-up one holding back none behind it. Another
// conversation's texts do not wait for them.
TEST_F(PublishPipelineTest, TextsOfAConversationLeaveOneAtATimeInOrderAndAGivenUpOneHoldsNoneBack) {
    auto conversation = makeConversation();
    auto other = makeConversation("C-other", "brand-other", "H-other");
    std::vector<std::shared_ptr<QVMessageEntity>> texts;
    std::vector<std::shared_ptr<Outcome>> outcomes;
    for (const char* text : {"one", "two", "three"}) {
        texts.push_back(makeMessage(conversation, text));
        outcomes.push_back(publish(conversation, texts.back()));
    }
    const auto elsewhere = publish(other, makeMessage(other, "elsewhere"));
    const auto sentTexts = [&] {
        std::vector<std::string> sent;
        for (const auto& each : network->sent) sent.push_back(each.envelope["body"]["event"]["message"]);
        return sent;
    };
    EXPECT_EQ(sentTexts(), (std::vector<std::string>{"one", "elsewhere"}));

    // Refused: given up, and the next leaves.
    ASSERT_TRUE(network->answerSend(0, FakeNetworkConnection::fail(500)));
    runUntilIdle();
    EXPECT_EQ(texts[0]->status(), Status::error);
    EXPECT_EQ(sentTexts(), (std::vector<std::string>{"one", "elsewhere", "two"}));
    EXPECT_EQ(outcomes[2]->total(), 0);

    ASSERT_TRUE(network->answerSend(2, FakeNetworkConnection::sequenceAnswer(1)));
    runUntilIdle();
    EXPECT_EQ(sentTexts(), (std::vector<std::string>{"one", "elsewhere", "two", "three"}));
    ASSERT_TRUE(network->answerSend(3, FakeNetworkConnection::sequenceAnswer(2)));
    ASSERT_TRUE(network->answerSend(1, FakeNetworkConnection::sequenceAnswer(1)));
    runUntilIdle();
    EXPECT_EQ(outcomes[0]->failures.size(), 1u);
    EXPECT_EQ(outcomes[1]->completions, 1);
    EXPECT_EQ(outcomes[2]->completions, 1);
    EXPECT_EQ(elsewhere->completions, 1);
    EXPECT_EQ(texts[2]->sequence(), 2);
}

// A back end that stays silent for a whole time-out: the texts waiting behind the one under way
// are given up with it, each told once, rather than each waiting a time-out of its own. A text
// written after that goes out.
TEST_F(PublishPipelineTest, TextsWaitingBehindOneTheBackEndNeverAnsweredAreGivenUpWithIt) {
    auto conversation = makeConversation();
    std::vector<std::shared_ptr<QVMessageEntity>> texts;
    std::vector<std::shared_ptr<Outcome>> outcomes;
    for (const char* text : {"one", "two", "three"}) {
        texts.push_back(makeMessage(conversation, text));
        outcomes.push_back(publish(conversation, texts.back()));
    }
    ASSERT_EQ(network->sent.size(), 1u);
    ASSERT_TRUE(network->answerSend(0, FakeNetworkConnection::fail(platform::net::UrlError::TimedOut,
                                                                   platform::net::UrlError::Domain)));
    runUntilIdle();
    EXPECT_EQ(network->sent.size(), 1u);
    for (std::size_t i = 0; i < texts.size(); ++i) {
        EXPECT_EQ(texts[i]->status(), Status::error) << i;
        EXPECT_EQ(outcomes[i]->failures.size(), 1u) << i;
    }
    EXPECT_EQ(sdkErrors->received.size(), 3u);

    publish(conversation, makeMessage(conversation, "later"));
    EXPECT_EQ(network->sent.size(), 2u);
}

// A publish whose request fails in the transport (the answer cut or lost, the connection reset or
// refused) goes again with its event id after a back-off, the texts behind it waiting, until an
// answer comes; an answer of the back end, a refusal or a time-out ends it at once.
TEST_F(PublishPipelineTest, APublishThatFailsInTheTransportGoesAgainWithItsEventId) {
    namespace UrlError = platform::net::UrlError;
    struct Case {
        const char* name;
        DictRequestResults failure;
        bool sentAgain;
        // A time-out gives up the texts that waited behind it as well.
        bool behindGoes;
    };
    const Case cases[] = {
        {"answer cut or lost", FakeNetworkConnection::fail(UrlError::NetworkConnectionLost, UrlError::Domain), true, true},
        {"connection refused", FakeNetworkConnection::fail(UrlError::CannotConnectToHost, UrlError::Domain), true, true},
        {"refused by the back end", FakeNetworkConnection::fail(503), false, true},
        {"no answer within the time-out", FakeNetworkConnection::fail(UrlError::TimedOut, UrlError::Domain), false, false},
    };
    auto conversation = makeConversation();
    std::int64_t sequence = 40;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        network->sent.clear();
        network->timeouts.clear();
        sdkErrors->received.clear();
        const auto first = makeMessage(conversation, std::string(c.name));
        const auto behind = makeMessage(conversation, std::string(c.name) + ", behind");
        const auto firstOutcome = publish(conversation, first);
        const auto behindOutcome = publish(conversation, behind);
        ASSERT_EQ(network->sent.size(), 1u);
        ASSERT_TRUE(network->answerSend(0, c.failure));
        runUntilIdle();
        if (c.sentAgain) {
            advance(0.49);
            EXPECT_EQ(network->sent.size(), 1u) << "sent again before its back-off";
            advance(0.02);
            ASSERT_EQ(network->sent.size(), 2u);
            EXPECT_EQ(network->sent[1].envelope["body"]["event"]["message"], c.name);
            EXPECT_EQ(network->sent[1].envelope["body"]["eventId"], network->sent[0].envelope["body"]["eventId"]);
            ASSERT_EQ(network->timeouts.size(), 2u);
            EXPECT_EQ(network->timeouts[0], std::optional<double>(60.0));
            ASSERT_TRUE(network->timeouts[1]);
            EXPECT_NEAR(*network->timeouts[1], 59.5, 1e-6) << "the 60 s count from its first leaving";
            ASSERT_TRUE(network->answerSend(1, FakeNetworkConnection::sequenceAnswer(++sequence)));
            runUntilIdle();
            EXPECT_EQ(first->status(), Status::distributed);
            EXPECT_EQ(firstOutcome->completions, 1);
            EXPECT_TRUE(firstOutcome->failures.empty());
            EXPECT_TRUE(sdkErrors->received.empty());
        } else {
            EXPECT_EQ(first->status(), Status::error);
            EXPECT_EQ(firstOutcome->failures.size(), 1u);
        }
        // The text behind it left once the first ended, and only then.
        if (c.behindGoes) {
            EXPECT_EQ(network->sent.back().envelope["body"]["event"]["message"], std::string(c.name) + ", behind");
            network->answerSend(network->sent.size() - 1, FakeNetworkConnection::sequenceAnswer(++sequence));
        }
        advance(10);
        EXPECT_EQ(behindOutcome->completions, c.behindGoes ? 1 : 0);
        EXPECT_EQ(network->sent.size(), (c.sentAgain ? 2u : 1u) + (c.behindGoes ? 1u : 0u)) << "nothing more goes";
    }
}

// A back end that keeps failing in the transport: the text goes again after 0.5, 1, 2, 4 and then
// every 8 s, each request waiting only what is left of the 60 s since it first left, and is given
// up when the next could not leave before them, with the text that waited behind it, each told
// once.
TEST_F(PublishPipelineTest, ATextTheTransportKeepsFailingIsGivenUpSixtySecondsAfterItFirstLeft) {
    namespace UrlError = platform::net::UrlError;
    auto conversation = makeConversation();
    const auto first = makeMessage(conversation, "first");
    const auto behind = makeMessage(conversation, "behind");
    const auto firstOutcome = publish(conversation, first);
    const auto behindOutcome = publish(conversation, behind);
    std::vector<double> leftAt;
    const double start = platform::dispatch::Clock::current().now();
    for (double t = 0; t <= 70; t += 0.25) {
        while (leftAt.size() < network->sent.size()) {
            leftAt.push_back(platform::dispatch::Clock::current().now() - start);
            network->answerSend(leftAt.size() - 1,
                                FakeNetworkConnection::fail(UrlError::CannotConnectToHost, UrlError::Domain));
            runUntilIdle();
        }
        advance(0.25);
    }
    EXPECT_EQ(leftAt, (std::vector<double>{0, 0.5, 1.5, 3.5, 7.5, 15.5, 23.5, 31.5, 39.5, 47.5, 55.5}));
    ASSERT_EQ(network->timeouts.size(), leftAt.size());
    for (std::size_t i = 0; i < leftAt.size(); ++i) {
        ASSERT_TRUE(network->timeouts[i]);
        EXPECT_NEAR(*network->timeouts[i], 60.0 - leftAt[i], 1e-6) << i;
        EXPECT_EQ(network->sent[i].envelope["body"]["eventId"], first->eventId().value_or("")) << i;
    }
    EXPECT_EQ(first->status(), Status::error);
    EXPECT_EQ(behind->status(), Status::error) << "given up with it, never sent";
    EXPECT_EQ(firstOutcome->failures.size(), 1u);
    EXPECT_EQ(behindOutcome->failures.size(), 1u);
    EXPECT_EQ(sdkErrors->received.size(), 2u);
}

// Past the send time-out, what the tries met decides: a text whose request left and was never
// answered (a silent back end) may be at the back end, so it is never told; it keeps its place and
// goes again every 8 s, each request with a whole time-out of its own, until it is answered, and
// the text behind it follows. One whose handshakes were dropped sent nothing: it is given up at
// the time-out, with the text behind it.
TEST_F(PublishPipelineTest, PastTheTimeOutATextThatMayHaveLandedKeepsItsPlaceAndOneThatSentNothingIsGivenUp) {
    namespace UrlError = platform::net::UrlError;
    const auto failure = [](long code, bool left) {
        auto error = UrlError::make(code, "failed");
        auto info = error.userInfo();
        info[UrlError::RequestLeftKey] = left;
        return DictRequestResults::error(platform::foundation::Error(error.domain(), error.code(), std::move(info)));
    };
    struct Case {
        const char* name;
        DictRequestResults met;
        bool kept;
    };
    const Case cases[] = {
        {"the request left, no answer came", failure(UrlError::TimedOut, true), true},
        {"the handshake dropped", failure(UrlError::NetworkConnectionLost, false), false},
    };
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string id = std::to_string(round++);
        auto conversation = makeConversation("C-" + id, kBrandID, "H-" + id);
        network->sent.clear();
        network->timeouts.clear();
        sdkErrors->received.clear();
        const auto first = makeMessage(conversation, "first");
        const auto behind = makeMessage(conversation, "behind");
        const auto firstOutcome = publish(conversation, first);
        const auto behindOutcome = publish(conversation, behind);
        std::vector<double> leftAt;
        const double start = platform::dispatch::Clock::current().now();
        for (double t = 0; t <= 80; t += 0.25) {
            while (leftAt.size() < network->sent.size()) {
                leftAt.push_back(platform::dispatch::Clock::current().now() - start);
                const bool firstsTry = network->sent.back().envelope["body"]["eventId"] == first->eventId().value_or("");
                network->answerSend(leftAt.size() - 1, firstsTry && t < 75 ? c.met
                                                                             : FakeNetworkConnection::sequenceAnswer(
                                                                                   static_cast<std::int64_t>(leftAt.size())));
                runUntilIdle();
            }
            advance(0.25);
        }
        if (c.kept) {
            EXPECT_EQ(first->status(), Status::distributed);
            EXPECT_EQ(behind->status(), Status::distributed);
            ASSERT_GE(leftAt.size(), 4u);
            // The tries past the time-out: 8 s apart, each waiting a whole time-out; the text
            // behind leaves last, once the first was answered.
            const auto n = leftAt.size();
            EXPECT_GE(leftAt[n - 2], 75.0);
            EXPECT_NEAR(leftAt[n - 2] - leftAt[n - 3], 8.0, 1e-6);
            EXPECT_NEAR(*network->timeouts[n - 2], 60.0, 1e-6);
            EXPECT_EQ(network->sent[n - 1].envelope["body"]["eventId"], behind->eventId().value_or(""));
            EXPECT_TRUE(firstOutcome->failures.empty());
            EXPECT_TRUE(sdkErrors->received.empty());
        } else {
            EXPECT_EQ(first->status(), Status::error);
            EXPECT_EQ(behind->status(), Status::error) << "given up with it, never sent";
            EXPECT_EQ(leftAt.back(), 55.5);
            EXPECT_EQ(sdkErrors->received.size(), 2u);
        }
        EXPECT_EQ(firstOutcome->total(), 1);
        EXPECT_EQ(behindOutcome->total(), 1);
    }
}

// A photo holds its place among its conversation's messages from its Send: a text written after it
// waits until the photo is published; a photo whose upload failed gives its place up, as does one
// whose place nobody holds any more, and the text goes.
TEST_F(PublishPipelineTest, APlaceHeldForAPhotoKeepsTheTextsWrittenAfterItBehindIt) {
    enum class End { published, givenUp, dropped };
    auto conversation = makeConversation();
    std::int64_t sequence = 0;
    for (const auto end : {End::published, End::givenUp, End::dropped}) {
        SCOPED_TRACE(static_cast<int>(end));
        network->sent.clear();
        auto photo = makeMessage(conversation, "caption", Type::userPhoto);
        auto file = DataManager::instance().createObject<QVFileEntity>(true);
        file->setState(QVFileEntity::FileState::Synced);
        file->setStovraRelativePath(std::string("/storage/a.jpg"));
        file->setFileExtension(std::string("JPG"));
        photo->setFile(file);
        auto place = handler().holdPublishPlace(conversation);
        ASSERT_TRUE(place);
        const auto text = makeMessage(conversation, "after the photo");
        const auto textOutcome = publish(conversation, text);
        runUntilIdle();
        EXPECT_TRUE(network->sent.empty()) << "the text went before the photo";
        if (end != End::dropped) handler().keepPublishPlaceFor(photo, place);
        place.reset();
        if (end == End::published) {
            handler().handleMessage(conversation, photo, kUserID, std::string("data:image/jpeg;base64,AA=="), [] {},
                                    [](const Error&) {});
            runUntilIdle();
            ASSERT_EQ(network->sent.size(), 1u);
            EXPECT_TRUE(network->sent[0].envelope["body"]["event"]["message"].is_object()) << "the photo first";
            network->answerSend(0, FakeNetworkConnection::sequenceAnswer(++sequence));
        }
        if (end == End::givenUp) handler().givePublishPlaceUp(photo);
        runUntilIdle();
        ASSERT_FALSE(network->sent.empty());
        EXPECT_EQ(network->sent.back().envelope["body"]["event"]["message"], "after the photo");
        network->answerSend(network->sent.size() - 1, FakeNetworkConnection::sequenceAnswer(++sequence));
        runUntilIdle();
        EXPECT_EQ(textOutcome->completions, 1);
    }
}

// The service recognises a repeated publish only by its event id: every publish of a message,
// also a resend after a restart, carries the one it was made with, stored before it first left.
TEST_F(PublishPipelineTest, EveryPublishOfAMessageCarriesTheEventIdItWasMadeWith) {
    struct Factory : BaseConversationManager {};
    Factory factory;
    auto conversation = makeConversation();
    auto made = factory.createTextMessage(conversation, "made here", std::nullopt, Type::user);
    ASSERT_TRUE(made->eventId().has_value());
    // A row stored without one (an older version's) gets one at its first publish.
    auto stored = makeMessage(conversation, "stored");
    save();
    runUntilIdle();

    for (const auto& message : {made, stored}) {
        SCOPED_TRACE(message == made ? "made by the factory" : "stored without an id");
        network->sent.clear();
        network->sendAnswers.push_back(FakeNetworkConnection::fail(103));
        publish(conversation, message);
        // The id is in the store before the event leaves (the send fate it has in memory only is
        // carried by the outcome's save).
        ASSERT_TRUE(message->eventId().has_value());
        auto rows = DataManager::persistentStoreCoordinator()->database().query(
            "SELECT count(*) FROM \"QVMessageEntity\" WHERE \"eventId\" = ?",
            {platform::store::Value(*message->eventId())});
        ASSERT_TRUE(rows.ok());
        EXPECT_EQ(rows.value()[0][0].integer(), 1) << "the id is stored before the event leaves";
        runUntilIdle();
        ASSERT_EQ(message->status(), Status::error);
        const auto id = message->eventId();
        ASSERT_TRUE(id.has_value());

        network->sendAnswers.push_back(FakeNetworkConnection::sequenceAnswer(5));
        handler().sendMessageIfPossible(conversation, message, nullptr, nullptr);
        runUntilIdle();
        ASSERT_EQ(network->sent.size(), 2u);
        EXPECT_EQ(network->sent[0].envelope["body"]["eventId"], *id);
        EXPECT_EQ(network->sent[1].envelope["body"]["eventId"], *id);
        EXPECT_EQ(message->eventId(), id);
    }
}

TEST_F(PublishPipelineTest, SendMessageIfPossibleHandsBackTheSameMessageForTheLocalUser) {
    auto conversation = makeConversation();
    auto message = makeMessage(conversation, "hi");
    network->sendAnswers.push_back(FakeNetworkConnection::sequenceAnswer(3));
    std::vector<std::shared_ptr<QVMessageEntity>> completed;
    handler().sendMessageIfPossible(
        conversation, message, [&](const std::shared_ptr<QVMessageEntity>& sent) { completed.push_back(sent); },
        [](const Error&) { ADD_FAILURE() << "failure"; });
    runUntilIdle();
    ASSERT_EQ(completed.size(), 1u);
    EXPECT_EQ(completed[0], message);
    ASSERT_EQ(network->sent.size(), 1u);
    EXPECT_EQ(network->sent[0].envelope["body"]["consumerId"], kUserID);
}

// With no session to send through, a text is given up where the host sees it: the row reads
// failed, the delegate and SDK_ERROR hear 9990 and the caller its failure, never left pending.
TEST_F(PublishPipelineTest, WithoutASessionToSendThroughTheMessageFailsVisibly) {
    const std::pair<const char*, std::function<void()>> cases[] = {
        {"no session model", [] { handler().qvModel.reset(); }},
        {"no transport", [] { handler().socket.reset(); }},
    };
    int index = 0;
    for (const auto& [name, unwire] : cases) {
        SCOPED_TRACE(name);
        handler().qvModel = model;
        handler().socket = network;
        const std::string id = std::to_string(index++);
        auto conversation = makeConversation("C-" + id, kBrandID, "H-" + id);
        auto message = makeMessage(conversation, "text");
        save();
        sdkErrors->received.clear();
        delegate->calls.clear();
        unwire();

        Outcome outcome;
        handler().sendMessageIfPossible(
            conversation, message, [&](const std::shared_ptr<QVMessageEntity>&) { ++outcome.completions; },
            [&](const Error& error) { outcome.failures.push_back(error); });
        runUntilIdle();
        EXPECT_EQ(message->status(), Status::error);
        EXPECT_FALSE(context->hasChanges()) << "the failure is saved";
        ASSERT_EQ(outcome.failures.size(), 1u);
        EXPECT_EQ(outcome.failures[0].code(), static_cast<long>(QVMessagingSDKErrorCode::messageSentError));
        EXPECT_EQ(outcome.completions, 0);
        EXPECT_EQ(delegate->count("messagesStatusDidChange"), 1u);
        ASSERT_EQ(sdkErrors->received.size(), 1u);
        ASSERT_TRUE(sdkErrors->errorAt(0).has_value());
        EXPECT_EQ(sdkErrors->errorAt(0)->code(), static_cast<long>(QVMessagingSDKErrorCode::messageSentError));
        EXPECT_TRUE(network->sent.empty());
    }
}

TEST_F(PublishPipelineTest, SendTimeOutBoundary) {
    struct Case {
        const char* name;
        double age;                       // seconds since the message's timestamp
        std::optional<double> resentAgo;  // seconds since a resend
        MessagingConfig::UInt minutes;
        bool sent;
    };
    const Case cases[] = {
        {"exactly at the limit", 3600, std::nullopt, 60, true},
        {"one second past", 3601, std::nullopt, 60, false},
        {"61 minutes old", 3660, std::nullopt, 60, false},
        {"resent ten seconds ago", 3660, 10, 60, true},
        {"time-out of zero", 0.5, std::nullopt, 0, false},
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MessagingConfig::shared().sendingMessageTimeoutInMinutes = c.minutes;
        const std::string id = std::to_string(index++);
        auto conversation = makeConversation("C-" + id, kBrandID, "H-" + id);
        auto message = makeMessage(conversation, "text", Type::user, kNow - c.age);
        if (c.resentAgo) message->setLastSendingTimestamp(Date(kNow - *c.resentAgo));
        network->sent.clear();
        sdkErrors->received.clear();
        delegate->calls.clear();
        network->sendAnswers.push_back(FakeNetworkConnection::sequenceAnswer(1));

        auto outcome = publish(conversation, message);
        runUntilIdle();
        EXPECT_EQ(outcome->total(), 1);
        if (c.sent) {
            EXPECT_EQ(network->sent.size(), 1u);
            EXPECT_EQ(message->status(), Status::distributed);
            EXPECT_TRUE(sdkErrors->received.empty());
        } else {
            network->sendAnswers.clear();
            EXPECT_TRUE(network->sent.empty());
            EXPECT_EQ(message->status(), Status::error);
            ASSERT_EQ(outcome->failures.size(), 1u);
            EXPECT_EQ(outcome->failures[0].domain(), "Messaging");
            EXPECT_EQ(outcome->failures[0].code(), 408);
            EXPECT_EQ(outcome->failures[0].stringValue("Message"), "Server request timed out");
            ASSERT_EQ(sdkErrors->received.size(), 1u);
            const auto posted = sdkErrors->errorAt(0);
            ASSERT_TRUE(posted.has_value());
            EXPECT_EQ(posted->domain(), "Messaging");
            EXPECT_EQ(posted->code(), 9990);
            EXPECT_EQ(posted->stringValue("Message"), "Message send failure");
            EXPECT_EQ(delegate->count("messagesStatusDidChange"), 1u);
        }
    }
}

TEST_F(PublishPipelineTest, MaskedMessageSendsOnlyTheMaskedText) {
    auto conversation = makeConversation();
    auto message = makeMessage(conversation, "card 1234", Type::userMasked);
    message->maskedContent = "card ****";
    network->sendAnswers.push_back(FakeNetworkConnection::sequenceAnswer(4));
    auto outcome = publish(conversation, message);
    ASSERT_EQ(network->sent.size(), 1u);
    EXPECT_EQ(network->sent[0].envelope["body"]["event"]["message"], "card ****");
    EXPECT_EQ(network->sent[0].envelope.dump().find("1234"), std::string::npos);
    runUntilIdle();
    EXPECT_EQ(outcome->completions, 1);
    EXPECT_FALSE(message->maskedContent.has_value());
}

// As after a restart: the text chosen when the message was masked lived in memory only. The
// stored content of a message masked in real time is that text; anything else cannot be sent.
TEST_F(PublishPipelineTest, AMaskedMessageFromAnEarlierRunSendsItsStoredTextOnlyWhenMaskedInRealTime) {
    const struct {
        std::optional<std::string> maskingType;
        bool sent;
    } cases[] = {{"realTimeMasking", true}, {"clientSideMasking", false}, {std::nullopt, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.maskingType.value_or("(stored before the masking type was kept)"));
        network->sent.clear();
        auto conversation = makeConversation();
        auto message = makeMessage(conversation, "card ****", Type::userMasked);
        message->setMaskingType(c.maskingType);
        network->sendAnswers.push_back(FakeNetworkConnection::sequenceAnswer(4));
        auto outcome = publish(conversation, message);
        runUntilIdle();
        if (c.sent) {
            ASSERT_EQ(network->sent.size(), 1u);
            EXPECT_EQ(network->sent[0].envelope["body"]["event"]["message"], "card ****");
            EXPECT_EQ(outcome->completions, 1);
            EXPECT_EQ(message->status(), Status::distributed);
        } else {
            network->sendAnswers.clear();
            EXPECT_TRUE(network->sent.empty());
            ASSERT_EQ(outcome->failures.size(), 1u);
            EXPECT_EQ(outcome->failures[0].code(), 9990);
            // The reason is the text the screen shows for a masked message that cannot be resent.
            EXPECT_EQ(outcome->failures[0].stringValue("Message"),
                      LanguagesManager::localizedStringForKey(QVLanguagesKeys::maskedMessageResendError));
            EXPECT_EQ(message->status(), Status::error);
        }
    }
}

// Nothing that can be sent: the attempt ends in failure 9990 with the message in error.
TEST_F(PublishPipelineTest, AMaskedMessageWithoutMaskedTextEndsInFailure) {
    auto conversation = makeConversation();
    auto masked = makeMessage(conversation, "card 1234", Type::userMasked);
    auto outcome = std::make_shared<Outcome>();
    handler().handleMessage(
        conversation, masked, kUserID, std::nullopt, [outcome] { ++outcome->completions; },
        [outcome](const Error& error) { outcome->failures.push_back(error); });
    runUntilIdle();
    EXPECT_TRUE(network->sent.empty());
    ASSERT_EQ(outcome->total(), 1);
    ASSERT_EQ(outcome->failures.size(), 1u);
    EXPECT_EQ(outcome->failures[0].code(), 9990);
    EXPECT_EQ(masked->status(), Status::error);
    EXPECT_EQ(sdkErrors->received.size(), 1u);
    EXPECT_EQ(handler().pendingMessageInSendingProcess.count(masked), 0u);
}

// Photos and form submissions go out as their content events and settle as a text does.
TEST_F(PublishPipelineTest, PhotoAndFormSubmissionArePublishedAndSettleOnce) {
    auto conversation = makeConversation();
    auto submission = makeMessage(conversation, "form sent", Type::user);
    auto form = DataManager::instance().createObject<QVFormEntity>(true);
    form->setInvitationID(std::string("INV-1"));
    form->setSubmissionID(std::string("SUB-1"));
    submission->setForm(form);
    auto photo = makeMessage(conversation, "caption", Type::userPhoto);
    photo->setContentType(std::string("hosted/file"));
    auto file = DataManager::instance().createObject<QVFileEntity>(true);
    file->setState(QVFileEntity::FileState::Synced);
    file->setStovraRelativePath(std::string("/storage/a.jpg"));
    file->setFileExtension(std::string("JPG"));
    photo->setFile(file);

    struct Case {
        const char* name;
        std::shared_ptr<QVMessageEntity> message;
        std::optional<std::string> preview;
        nlohmann::json event;
        bool succeeds;
    };
    const Case cases[] = {
        {"form submission", submission, std::nullopt,
         {{"type", "ContentEvent"},
          {"contentType", "forms/secure-submission"},
          {"message", {{"submissionId", "SUB-1"}, {"invitationId", "INV-1"}}}},
         true},
        {"photo", photo, std::string("data:image/jpeg;base64,AA=="),
         {{"type", "ContentEvent"},
          {"contentType", "hosted/file"},
          {"message",
           {{"caption", "caption"}, {"relativePath", "/storage/a.jpg"}, {"fileType", "JPG"},
            {"preview", "data:image/jpeg;base64,AA=="}}}},
         false},
    };
    std::int64_t sequence = 10;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        network->sent.clear();
        auto outcome = std::make_shared<Outcome>();
        handler().handleMessage(
            conversation, c.message, kUserID, c.preview, [outcome] { ++outcome->completions; },
            [outcome](const Error& error) { outcome->failures.push_back(error); });
        runUntilIdle();
        ASSERT_EQ(network->sent.size(), 1u);
        EXPECT_EQ(network->sent[0].envelope["body"]["event"], c.event);
        EXPECT_EQ(network->sent[0].envelope["body"]["eventId"], c.message->eventId().value_or(""));
        EXPECT_EQ(outcome->total(), 0);
        network->answerSend(0, c.succeeds ? FakeNetworkConnection::sequenceAnswer(++sequence)
                                          : FakeNetworkConnection::fail(103));
        runUntilIdle();
        EXPECT_EQ(outcome->total(), 1);
        EXPECT_EQ(outcome->completions, c.succeeds ? 1 : 0);
        EXPECT_EQ(c.message->status(), c.succeeds ? Status::distributed : Status::error);
        EXPECT_EQ(handler().pendingMessageInSendingProcess.count(c.message), 0u);
    }
}

TEST_F(PublishPipelineTest, PhotoWithoutThumbnailFailsWithTheFileError) {
    auto conversation = makeConversation();
    auto photo = makeMessage(conversation, "caption", Type::userPhoto);
    auto file = DataManager::instance().createObject<QVFileEntity>(true);
    file->setState(QVFileEntity::FileState::Synced);
    photo->setFile(file);
    auto outcome = publish(conversation, photo);
    runUntilIdle();
    ASSERT_EQ(outcome->failures.size(), 1u);
    EXPECT_EQ(outcome->failures[0].code(), static_cast<long>(QVFileManagerErrors::PhotoFilePathInvalid));
    EXPECT_EQ(photo->status(), Status::pending);
    EXPECT_TRUE(network->sent.empty());
}

TEST_F(PublishPipelineTest, PhotoNotUploadedIsUploadedAgainAndItsFailureReported) {
    auto conversation = makeConversation();
    auto photo = makeMessage(conversation, "caption", Type::userPhoto);
    auto file = DataManager::instance().createObject<QVFileEntity>(true);
    file->setState(QVFileEntity::FileState::UploadError);
    photo->setFile(file);
    ZEMManager::instance();  // the manager makes itself the delegate on first use
    handler().delegate = delegate;

    auto outcome = publish(conversation, photo);
    EXPECT_EQ(outcome->total(), 0);
    runUntilIdle();
    EXPECT_EQ(outcome->failures.size(), 1u);
    EXPECT_EQ(outcome->completions, 0);
    EXPECT_EQ(photo->status(), Status::error);
    EXPECT_TRUE(network->sent.empty());
    EXPECT_TRUE(logs->hasPrefix(LogLevel::DEBUG, "Failed uploading pending image with error: "));
}

TEST_F(PublishPipelineTest, RemoteMessageIsNotPublished) {
    auto conversation = makeConversation();
    auto remote = makeMessage(conversation, "from agent", Type::remoteUser);
    auto outcome = publish(conversation, remote);
    runUntilIdle();
    EXPECT_EQ(outcome->total(), 0);
    EXPECT_TRUE(network->sent.empty());
    EXPECT_TRUE(network->requests.empty());
}

TEST_F(PublishPipelineTest, EnvelopeOfAConversationWithoutBrandOrId) {
    auto conversation = makeConversation();
    conversation->setOwnerBrand(nullptr);
    handler().publishMessagingEvent(conversation, MessagingServiceEvent::MessagingServiceEventType::ContentEvent,
                                    nlohmann::json{{"message", "x"}}, std::nullopt, kUserID, nullptr, nullptr);
    ASSERT_EQ(network->sent.size(), 1u);
    EXPECT_EQ(network->sent[0].envelope["body"]["brandId"], "");

    // No back-end id, or no transport: nothing is sent and no callback runs.
    int callbacks = 0;
    auto local = makeConversation(std::nullopt, kBrandID, "H-local");
    handler().publishMessagingEvent(
        local, MessagingServiceEvent::MessagingServiceEventType::ContentEvent, nlohmann::json{{"message", "x"}},
        std::nullopt, kUserID, [&](const PublishEvent&) { ++callbacks; }, [&](const Error&) { ++callbacks; });
    handler().socket.reset();
    handler().publishMessagingEvent(
        conversation, MessagingServiceEvent::MessagingServiceEventType::ContentEvent, nlohmann::json{{"message", "x"}},
        std::nullopt, kUserID, [&](const PublishEvent&) { ++callbacks; }, [&](const Error&) { ++callbacks; });
    runUntilIdle();
    EXPECT_EQ(network->sent.size(), 1u);
    EXPECT_EQ(callbacks, 0);
}

TEST_F(PublishPipelineTest, StatusReportsNameTheSequencesOfOneConversationAndEndOnce) {
    auto first = makeConversation();
    auto second = makeConversation("C2", kBrandID, "H-2");
    auto a = makeMessage(first, "a", Type::remoteUser, std::nullopt, 1);
    auto b = makeMessage(second, "b", Type::remoteUser, std::nullopt, 2);
    auto c3 = makeMessage(first, "c", Type::remoteUser, std::nullopt, 3);
    auto notice = makeMessage(first, "n", Type::localSystem, std::nullopt, -4);
    auto local = makeConversation(std::nullopt, kBrandID, "H-local");
    auto unsent = makeMessage(local, "c", Type::remoteUser);
    auto withoutSequence = makeMessage(first, "w", Type::remoteUser);
    withoutSequence->setUid(std::string("H-1\\x"));
    using Status = ZEMConversationHandler::MessagePublishStatus;

    struct Case {
        const char* name;
        ZEMConversationHandler::Messages messages;
        Status status;
        std::optional<nlohmann::json> metadata;
        std::optional<nlohmann::json> event;  // what goes out; none: nothing
        std::optional<DictRequestResults> answer;
        int completions;
        int failures;
    };
    const nlohmann::json action = nlohmann::json::array({{{"type", "ExternalId"}, {"id", "B-1"}}});
    const Case cases[] = {
        {"empty list", {}, Status::Read, std::nullopt, std::nullopt, std::nullopt, 1, 0},
        {"only local notices", {notice}, Status::Read, std::nullopt, std::nullopt, std::nullopt, 1, 0},
        {"no sequence to name", {withoutSequence}, Status::Read, std::nullopt, std::nullopt, std::nullopt, 1, 0},
        {"first message's conversation without id", {unsent, a}, Status::Read, std::nullopt, std::nullopt, std::nullopt, 0, 0},
        {"messages of two conversations", {c3, b, a}, Status::Read, std::nullopt,
         nlohmann::json{{"type", "AcceptStatusEvent"}, {"sequenceList", {3, 1}}, {"status", "READ"}},
         FakeNetworkConnection::sequenceAnswer(9), 1, 0},
        {"action with its metadata", {a}, Status::Action, action,
         nlohmann::json{{"type", "AcceptStatusEvent"}, {"sequenceList", {1}}, {"status", "ACTION"}, {"metadata", action}},
         FakeNetworkConnection::sequenceAnswer(10), 1, 0},
        {"refused report", {a}, Status::Accepted, std::nullopt,
         nlohmann::json{{"type", "AcceptStatusEvent"}, {"sequenceList", {1}}, {"status", "ACCEPT"}},
         FakeNetworkConnection::fail(103), 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        network->sent.clear();
        int completions = 0;
        int failures = 0;
        handler().updateMessagePublishStatus(
            first, c.messages, c.metadata, c.status, [&] { ++completions; }, [&](const Error&) { ++failures; });
        runUntilIdle();
        if (!c.event) {
            EXPECT_TRUE(network->sent.empty());
        } else {
            ASSERT_EQ(network->sent.size(), 1u);
            EXPECT_EQ(network->sent[0].envelope["body"]["event"], *c.event);
            EXPECT_EQ(network->sent[0].envelope["body"]["dialogId"], "C1");
            EXPECT_EQ(completions + failures, 0);
            network->answerSend(0, *c.answer);
            runUntilIdle();
        }
        EXPECT_EQ(completions, c.completions);
        EXPECT_EQ(failures, c.failures);
    }
    // Reports change no status by themselves.
    EXPECT_EQ(a->status(), QVMessageEntity::MessageStatus::pending);
    EXPECT_TRUE(network->requests.empty());
}

// A READ never overtakes the ACCEPT of the same message: the reports of a conversation leave one
// at a time, a report the network lost is sent again after the back-off's waits ahead of the others,
// and one the back end answered is never sent twice. Another conversation's reports do not wait.
TEST_F(PublishPipelineTest, StatusReportsOfAConversationLeaveInOrderOneAtATimeAndALostOneIsSentAgain) {
    auto first = makeConversation();
    auto second = makeConversation("C2", kBrandID, "H-2");
    auto a = makeMessage(first, "a", Type::remoteUser, std::nullopt, 1);
    auto b = makeMessage(second, "b", Type::remoteUser, std::nullopt, 2);
    using Status = ZEMConversationHandler::MessagePublishStatus;
    network->sent.clear();
    std::vector<std::string> outcomes;
    auto report = [&](const std::shared_ptr<QVMessageEntity>& message, const std::shared_ptr<QVConversationEntity>& in,
                      Status status, const std::string& name) {
        handler().updateMessagePublishStatus(
            in, {message}, std::nullopt, status, [&outcomes, name] { outcomes.push_back(name + " done"); },
            [&outcomes, name](const Error&) { outcomes.push_back(name + " failed"); });
    };
    const auto statusOf = [&](std::size_t index) {
        return network->sent[index].envelope["body"]["event"]["status"].get<std::string>();
    };
    report(a, first, Status::Accepted, "accept");
    report(a, first, Status::Read, "read");
    report(b, second, Status::Accepted, "other");
    runUntilIdle();
    ASSERT_EQ(network->sent.size(), 2u);
    EXPECT_EQ(statusOf(0), "ACCEPT");
    EXPECT_EQ(network->sent[1].envelope["body"]["dialogId"], "C2");

    // Lost on the way: sent again after the transport's back-off, 3 s, then 6 s, before the READ.
    const auto lost = DictRequestResults::error(
        platform::net::UrlError::make(platform::net::UrlError::NetworkConnectionLost, "The network connection was lost."));
    network->answerSend(0, lost);
    runUntilIdle();
    advance(2.99);
    EXPECT_EQ(network->sent.size(), 2u);
    advance(0.01);
    ASSERT_EQ(network->sent.size(), 3u);
    EXPECT_EQ(statusOf(2), "ACCEPT");
    network->answerSend(2, lost);
    runUntilIdle();
    advance(5.99);
    EXPECT_EQ(network->sent.size(), 3u);
    advance(0.01);
    ASSERT_EQ(network->sent.size(), 4u);
    EXPECT_EQ(statusOf(3), "ACCEPT");
    EXPECT_TRUE(outcomes.empty());

    // Answered: done, and only then the READ leaves.
    network->answerSend(3, FakeNetworkConnection::sequenceAnswer(5));
    runUntilIdle();
    ASSERT_EQ(network->sent.size(), 5u);
    EXPECT_EQ(statusOf(4), "READ");
    // A refusal is an answer: not sent again.
    network->answerSend(4, FakeNetworkConnection::fail(103));
    network->answerSend(1, FakeNetworkConnection::sequenceAnswer(6));
    runUntilIdle();
    advance(60);
    EXPECT_EQ(network->sent.size(), 5u);
    EXPECT_EQ(outcomes, (std::vector<std::string>{"accept done", "read failed", "other done"}));
}

// The reports of a conversation have one owner: those of one status waiting together leave as one
// report, still ACCEPT before READ; a sequence already queued, under way or answered with a status
// is not reported again by a second road, which hears the outcome of the report that carries it.
TEST_F(PublishPipelineTest, StatusReportsWaitingTogetherGoAsOneAndNoneIsReportedTwice) {
    auto first = makeConversation();
    auto a = makeMessage(first, "a", Type::remoteUser, std::nullopt, 1);
    auto b = makeMessage(first, "b", Type::remoteUser, std::nullopt, 2);
    auto c = makeMessage(first, "c", Type::remoteUser, std::nullopt, 3);
    using Status = ZEMConversationHandler::MessagePublishStatus;
    network->sent.clear();
    std::vector<std::string> outcomes;
    auto report = [&](ZEMConversationHandler::Messages messages, Status status, const std::string& name) {
        handler().updateMessagePublishStatus(
            first, std::move(messages), std::nullopt, status, [&outcomes, name] { outcomes.push_back(name + " done"); },
            [&outcomes, name](const Error&) { outcomes.push_back(name + " failed"); });
    };
    const auto event = [&](std::size_t index) { return network->sent[index].envelope["body"]["event"]; };
    report({a}, Status::Accepted, "accept a");
    report({b}, Status::Accepted, "accept b");
    report({a}, Status::Read, "read a");
    report({a}, Status::Read, "read a again");  // a second road to the same READ
    report({b, a}, Status::Read, "read b");
    report({c}, Status::Accepted, "accept c");
    runUntilIdle();
    ASSERT_EQ(network->sent.size(), 1u);
    EXPECT_EQ(event(0)["sequenceList"], nlohmann::json::array({1}));

    network->answerSend(0, FakeNetworkConnection::sequenceAnswer(10));
    runUntilIdle();
    // What waited behind the first ACCEPT: the ACCEPT of b, then the READs of a and b together,
    // then c's ACCEPT, asked after them.
    ASSERT_EQ(network->sent.size(), 2u);
    EXPECT_EQ(event(1)["status"], "ACCEPT");
    EXPECT_EQ(event(1)["sequenceList"], nlohmann::json::array({2}));
    network->answerSend(1, FakeNetworkConnection::sequenceAnswer(11));
    runUntilIdle();
    ASSERT_EQ(network->sent.size(), 3u);
    EXPECT_EQ(event(2)["status"], "READ");
    EXPECT_EQ(event(2)["sequenceList"], nlohmann::json::array({1, 2}));
    network->answerSend(2, FakeNetworkConnection::sequenceAnswer(12));
    runUntilIdle();
    ASSERT_EQ(network->sent.size(), 4u);
    EXPECT_EQ(event(3)["status"], "ACCEPT");
    EXPECT_EQ(event(3)["sequenceList"], nlohmann::json::array({3}));
    network->answerSend(3, FakeNetworkConnection::sequenceAnswer(13));
    runUntilIdle();
    EXPECT_EQ(outcomes, (std::vector<std::string>{"accept a done", "accept b done", "read a done", "read a again done",
                                                   "read b done", "accept c done"}));

    // Answered already: done at once, nothing sent.
    report({a, b}, Status::Read, "read a and b later");
    runUntilIdle();
    EXPECT_EQ(network->sent.size(), 4u);
    EXPECT_EQ(outcomes.back(), "read a and b later done");
}

// A report the back end refuses because the conversation is closed ends the conversation's
// reports: those waiting behind it fail with the same refusal, later ones fail at once, and none
// is sent again. Another conversation's reports go on.
TEST_F(PublishPipelineTest, AReportRefusedForAClosedConversationEndsItsReports) {
    auto first = makeConversation();
    auto second = makeConversation("C2", kBrandID, "H-2");
    auto a = makeMessage(first, "a", Type::remoteUser, std::nullopt, 1);
    auto b = makeMessage(first, "b", Type::remoteUser, std::nullopt, 2);
    auto other = makeMessage(second, "o", Type::remoteUser, std::nullopt, 3);
    using Status = ZEMConversationHandler::MessagePublishStatus;
    network->sent.clear();
    std::vector<long> refusals;
    int completions = 0;
    auto report = [&](const std::shared_ptr<QVConversationEntity>& in, const std::shared_ptr<QVMessageEntity>& message,
                      Status status) {
        handler().updateMessagePublishStatus(
            in, {message}, std::nullopt, status, [&] { ++completions; },
            [&](const Error& error) { refusals.push_back(httpStatusOf(error).value_or(0)); });
    };
    report(first, a, Status::Accepted);
    report(first, b, Status::Accepted);
    report(first, a, Status::Read);
    runUntilIdle();
    ASSERT_EQ(network->sent.size(), 1u);
    network->answerSend(0, DictRequestResults::error(makeRefusedAnswerError(409)));
    runUntilIdle();
    EXPECT_EQ(refusals, (std::vector<long>{409, 409, 409}));
    EXPECT_EQ(network->sent.size(), 1u);

    // Asked again, on any road: refused at once, never sent.
    for (int again = 0; again < 3; ++again) report(first, b, Status::Read);
    runUntilIdle();
    advance(60);
    EXPECT_EQ(network->sent.size(), 1u);
    EXPECT_EQ(refusals.size(), 6u);

    report(second, other, Status::Accepted);
    runUntilIdle();
    ASSERT_EQ(network->sent.size(), 2u);
    EXPECT_EQ(network->sent[1].envelope["body"]["dialogId"], "C2");
    network->answerSend(1, FakeNetworkConnection::sequenceAnswer(4));
    runUntilIdle();
    EXPECT_EQ(completions, 1);
}

// A report the network keeps losing is sent again after each wait of the transport's back-off
// (3, 6, 12 and 24 s); when the back-off gives up it ends for this session, and the READ of the
// same message, which waited behind it, ends with it unsent. The ACCEPT stays owed in the store
// (the next session asks it again); READ asked again asks the ACCEPT first.
TEST_F(PublishPipelineTest, AReportTheNetworkKeepsLosingEndsAfterTheBackOffAndTakesTheReadAlong) {
    auto first = makeConversation();
    auto a = makeMessage(first, "a", Type::remoteUser, std::nullopt, 1);
    network->sent.clear();
    using Status = ZEMConversationHandler::MessagePublishStatus;
    std::vector<std::string> outcomes;
    const auto report = [&](Status status, const std::string& name) {
        handler().updateMessagePublishStatus(
            first, {a}, std::nullopt, status, [&outcomes, name] { outcomes.push_back(name + " done"); },
            [&outcomes, name](const Error&) { outcomes.push_back(name + " failed"); });
    };
    report(Status::Accepted, "accept");
    report(Status::Read, "read");
    const auto lost = DictRequestResults::error(
        platform::net::UrlError::make(platform::net::UrlError::CannotConnectToHost, "Could not connect to the server."));
    const double waits[] = {3, 6, 12, 24};
    runUntilIdle();
    for (std::size_t attempt = 0; attempt <= std::size(waits); ++attempt) {
        ASSERT_EQ(network->sent.size(), attempt + 1);
        EXPECT_EQ(network->sent[attempt].envelope["body"]["event"]["status"], "ACCEPT");
        network->answerSend(attempt, lost);
        runUntilIdle();
        if (attempt == std::size(waits)) break;
        advance(waits[attempt] - 0.01);
        EXPECT_EQ(network->sent.size(), attempt + 1) << "before the wait of " << waits[attempt] << " s";
        advance(0.01);
    }
    advance(600);
    EXPECT_EQ(network->sent.size(), 5u);
    EXPECT_EQ(outcomes, (std::vector<std::string>{"accept failed", "read failed"}));
    EXPECT_EQ(a->reportState(), QVMessageEntity::ReportState::awaitingAccept);
    EXPECT_EQ(logs->count(LogLevel::WARNING, "Status report"), 0u);

    // Asked again, the READ brings its ACCEPT back first.
    report(Status::Read, "read again");
    runUntilIdle();
    ASSERT_EQ(network->sent.size(), 6u);
    EXPECT_EQ(network->sent[5].envelope["body"]["event"]["status"], "ACCEPT");
    network->answerSend(5, FakeNetworkConnection::sequenceAnswer(7));
    runUntilIdle();
    EXPECT_EQ(a->reportState(), std::nullopt);
    ASSERT_EQ(network->sent.size(), 7u);
    EXPECT_EQ(network->sent[6].envelope["body"]["event"]["status"], "READ");
    network->answerSend(6, FakeNetworkConnection::sequenceAnswer(8));
    runUntilIdle();
    EXPECT_EQ(outcomes.back(), "read again done");
}

// A failed report is classified once by what the answer says. One that may pass later (no
// answer, the back end failing or busy) is sent again after the back-off's first wait, and the
// READ behind it follows once it passed. One refused for good ends, with the READ of the same
// message, in one WARNING, and neither is sent again, in this session or after a restart (the
// message keeps the refusal). A closed conversation (409) ends every report of it, as before, and
// leaves no ACCEPT owed.
TEST_F(PublishPipelineTest, AFailedReportIsRetriedOrEndedByWhatTheAnswerSays) {
    using Status = ZEMConversationHandler::MessagePublishStatus;
    using Refusal = StatusReportQueue::Refusal;
    struct Case {
        const char* name;
        DictRequestResults answer;
        Refusal expected;
    };
    const auto refused = [](long status) { return DictRequestResults::error(makeRefusedAnswerError(status)); };
    const Case cases[] = {
        {"500", refused(500), Refusal::retryable},
        {"503", refused(503), Refusal::retryable},
        {"408", refused(408), Refusal::retryable},
        {"429", refused(429), Refusal::retryable},
        {"no answer", DictRequestResults::error(platform::net::UrlError::make(platform::net::UrlError::TimedOut, "t")),
         Refusal::retryable},
        {"400", refused(400), Refusal::final},
        {"403", refused(403), Refusal::final},
        {"the transport's own failure", FakeNetworkConnection::fail(105), Refusal::retryable},
        {"404", refused(404), Refusal::final},
        {"an answer of no use", FakeNetworkConnection::fail(103), Refusal::final},
        {"409", refused(409), Refusal::closed},
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ++index;
        auto conversation = makeConversation("C-" + std::to_string(index), kBrandID, "H-" + std::to_string(index));
        auto message = makeMessage(conversation, "m", Type::remoteUser, std::nullopt, 1);
        network->sent.clear();
        logs->clear();
        std::vector<std::string> outcomes;
        const auto report = [&](Status status, const std::string& name) {
            handler().updateMessagePublishStatus(
                conversation, {message}, std::nullopt, status,
                [&outcomes, name] { outcomes.push_back(name + " done"); },
                [&outcomes, name](const Error&) { outcomes.push_back(name + " failed"); });
        };
        report(Status::Accepted, "accept");
        report(Status::Read, "read");
        runUntilIdle();
        ASSERT_EQ(network->sent.size(), 1u);
        ASSERT_TRUE(c.answer.errorValue());
        EXPECT_EQ(StatusReportQueue::classify(*c.answer.errorValue()), c.expected);
        network->answerSend(0, c.answer);
        runUntilIdle();
        advance(2.99);
        if (c.expected == Refusal::retryable) {
            EXPECT_EQ(network->sent.size(), 1u);
            advance(0.01);
            ASSERT_EQ(network->sent.size(), 2u);
            EXPECT_EQ(network->sent[1].envelope["body"]["event"]["status"], "ACCEPT");
            network->answerSend(1, FakeNetworkConnection::sequenceAnswer(2));
            runUntilIdle();
            ASSERT_EQ(network->sent.size(), 3u);
            EXPECT_EQ(network->sent[2].envelope["body"]["event"]["status"], "READ");
            network->answerSend(2, FakeNetworkConnection::sequenceAnswer(3));
            runUntilIdle();
            EXPECT_EQ(outcomes, (std::vector<std::string>{"accept done", "read done"}));
            EXPECT_EQ(message->reportState(), std::nullopt);
            EXPECT_EQ(logs->count(LogLevel::WARNING, "Status report"), 0u);
            continue;
        }
        advance(600);
        EXPECT_EQ(network->sent.size(), 1u);
        EXPECT_EQ(outcomes, (std::vector<std::string>{"accept failed", "read failed"}));
        EXPECT_EQ(logs->count(LogLevel::WARNING, "Status report"), 1u);
        if (c.expected == Refusal::closed) {
            // Nothing is owed after a restart either; what is asked again in this session fails
            // at once (AReportRefusedForAClosedConversationEndsItsReports).
            EXPECT_EQ(message->reportState(), std::nullopt);
            continue;
        }
        EXPECT_EQ(message->reportState(), QVMessageEntity::ReportState::refused);
        // Asked again in a later session: nothing is sent.
        handler().resetForTesting();
        handler().socket = network;
        handler().qvModel = model;
        handler().delegate = delegate;
        report(Status::Accepted, "accept again");
        report(Status::Read, "read again");
        runUntilIdle();
        EXPECT_EQ(network->sent.size(), 1u);
        EXPECT_EQ(logs->count(LogLevel::WARNING, "Status report"), 1u);
        // Nothing sent is not done.
        EXPECT_EQ(outcomes, (std::vector<std::string>{"accept failed", "read failed", "accept again failed",
                                                      "read again failed"}));
    }
}

// MARK: - Conversations made on the back end first

class PublishNewConversationTest : public PublishTest {
protected:
    void SetUp() override {
        PublishTest::SetUp();
        platform::ui::Application::shared().enterForeground();
    }
};

TEST_F(PublishNewConversationTest, BothMessagesGoOutOnceTheConversationIsCreated) {
    network->failUnservedKinds = false;  // hold the creation request
    auto conversation = makeConversation(std::nullopt);
    auto first = makeMessage(conversation, "one");
    clock->set(kNow + 1);
    auto second = makeMessage(conversation, "two");
    auto firstOutcome = publish(conversation, first);
    auto secondOutcome = publish(conversation, second);
    runUntilIdle();
    const auto creations = network->requestsOf(RequestType::CONSUMER_REQUEST_CONVERSATION);
    ASSERT_EQ(creations.size(), 1u);
    EXPECT_TRUE(network->sent.empty());

    network->standingSendAnswer = FakeNetworkConnection::sequenceAnswer(1);
    ASSERT_TRUE(network->answerRequest(0, FakeNetworkConnection::ok({{"body", {{"conversationId", "C9"}}}})));
    runUntilIdle();
    EXPECT_EQ(conversation->uid(), "C9");
    EXPECT_EQ(conversation->stateRaw(), "OPEN");
    EXPECT_EQ(delegate->count("conversationInitializedOnZEM"), 1u);
    ASSERT_EQ(network->sent.size(), 2u);
    EXPECT_EQ(network->sent[0].envelope["body"]["event"]["message"], "one");
    EXPECT_EQ(network->sent[1].envelope["body"]["event"]["message"], "two");
    EXPECT_EQ(network->sent[0].envelope["body"]["dialogId"], "C9");
    EXPECT_TRUE(handler().conversationsPendingInitialization.empty());
    EXPECT_TRUE(handler().pendingMessageInSendingProcess.empty());
    // Each caller hears how its message's send ended, also the one that found the creation
    // already asked for.
    EXPECT_EQ(firstOutcome->completions, 1);
    EXPECT_EQ(secondOutcome->completions, 1);
    EXPECT_EQ(firstOutcome->total() + secondOutcome->total(), 2);
}

// A screen's send and a pending pass can hand over one message while its conversation is made:
// neither caller's outcome is lost, and the message goes out once.
TEST_F(PublishNewConversationTest, TheSameMessageHandedOverTwiceGivesEachCallerOneOutcome) {
    struct Case {
        const char* name;
        bool created;
    } cases[] = {{"refused", false}, {"created", true}};  // refused first: no open conversation to move to
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        network->requests.clear();
        network->sent.clear();
        network->failUnservedKinds = false;  // hold the creation request
        auto conversation = makeConversation(std::nullopt, kBrandID, std::string("H-twice-") + c.name);
        auto message = makeMessage(conversation, "once");
        auto firstOutcome = publish(conversation, message);
        auto secondOutcome = publish(conversation, message);
        runUntilIdle();
        ASSERT_EQ(network->requestsOf(RequestType::CONSUMER_REQUEST_CONVERSATION).size(), 1u);

        network->standingSendAnswer = FakeNetworkConnection::sequenceAnswer(1);
        if (c.created) {
            ASSERT_TRUE(network->answerRequest(0, FakeNetworkConnection::ok({{"body", {{"conversationId", "C-twice"}}}})));
        } else {
            ASSERT_TRUE(network->answerRequest(0, FakeNetworkConnection::fail(101)));
        }
        runUntilIdle();
        EXPECT_EQ(network->sent.size(), c.created ? 1u : 0u);
        EXPECT_EQ(firstOutcome->total(), 1);
        EXPECT_EQ(secondOutcome->total(), 1);
        EXPECT_EQ(firstOutcome->completions, c.created ? 1 : 0);
        EXPECT_EQ(secondOutcome->completions, c.created ? 1 : 0);
        EXPECT_EQ(message->status(), c.created ? Status::distributed : Status::error);
    }
}

TEST_F(PublishNewConversationTest, RefusedWithoutAnOpenConversationTheMessageFails) {
    auto conversation = makeConversation(std::nullopt);
    auto received = makeMessage(conversation, "agent", Type::remoteUser, kNow - 60, 7);
    conversation->acceptSequence(7);
    auto message = makeMessage(conversation, "hello");
    clock->set(kNow + 1);
    auto second = makeMessage(conversation, "while asking");
    auto outcome = publish(conversation, message);
    auto secondOutcome = publish(conversation, second);  // finds the creation already asked for
    runUntilIdle();

    // The second attempt ends with the same refusal; its message stays for a later pass.
    ASSERT_EQ(secondOutcome->failures.size(), 1u);
    EXPECT_EQ(secondOutcome->failures[0].code(), 101);
    EXPECT_EQ(secondOutcome->total(), 1);
    EXPECT_EQ(second->status(), Status::pending);
    EXPECT_EQ(message->status(), Status::error);
    ASSERT_TRUE(message->uid().has_value());
    EXPECT_NE(message->uid(), received->uid());
    EXPECT_EQ(message->uid()->rfind(std::string(kHandlerID) + "\\", 0), 0u);
    EXPECT_FALSE(message->sequence().has_value());
    EXPECT_FALSE(message->getLocalMessageType().has_value());
    EXPECT_EQ(delegate->count("messagesStatusDidChange"), 1u);
    ASSERT_EQ(outcome->failures.size(), 1u);
    EXPECT_EQ(outcome->failures[0].code(), 101);
    EXPECT_EQ(outcome->completions, 0);
    EXPECT_TRUE(sdkErrors->received.empty());
    EXPECT_TRUE(network->sent.empty());
}

TEST_F(PublishNewConversationTest, RefusedWithAnOpenConversationTheMessagesMoveThere) {
    auto open = makeConversation(kConversationID, kBrandID, "H-open");
    auto waiting = makeMessage(open, "waiting in open", Type::user, kNow - 30);
    auto failed = makeConversation(std::nullopt, kBrandID, "H-failed");
    auto earlier = makeMessage(failed, "earlier", Type::user, kNow - 20);
    auto message = makeMessage(failed, "hello");
    save();

    network->sendAnswers = {FakeNetworkConnection::sequenceAnswer(1), FakeNetworkConnection::sequenceAnswer(2),
                            FakeNetworkConnection::sequenceAnswer(3)};
    auto outcome = publish(failed, message);
    runUntilIdle();
    EXPECT_EQ(outcome->completions, 1);  // sent in the open conversation
    EXPECT_EQ(outcome->total(), 1);
    EXPECT_EQ(message->ownerConversation(), open);
    EXPECT_EQ(earlier->ownerConversation(), open);
    EXPECT_EQ(open->conversationMessagesCount(), 3u);
    for (const auto& stored : DataManager::instance().getEntities<QVConversationEntity>()) {
        EXPECT_NE(stored->handlerId(), "H-failed") << "the refused conversation is deleted";
    }
    std::vector<std::string> texts;
    for (const auto& sent : network->sent) {
        EXPECT_EQ(sent.envelope["body"]["dialogId"], kConversationID);
        texts.push_back(sent.envelope["body"]["event"]["message"]);
    }
    std::sort(texts.begin(), texts.end());
    EXPECT_EQ(texts, (std::vector<std::string>{"earlier", "hello", "waiting in open"}));
}

// Messages handed over by a pending pass wait for the creation request; when it ends they are
// free again: moved ones go out in the open conversation, the rest can be tried again.
TEST_F(PublishNewConversationTest, PendingPassMessagesAreFreedWhenTheCreationIsRefused) {
    struct Case {
        const char* name;
        bool openConversation;
    };
    const Case cases[] = {{"brand has an open conversation", true}, {"brand has none", false}};
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string id = std::to_string(index++);
        const std::string brand = "B-" + id;
        std::shared_ptr<QVConversationEntity> open;
        if (c.openConversation) open = makeConversation("C-open-" + id, brand, "H-open-" + id);
        auto refused = makeConversation(std::nullopt, brand, "H-refused-" + id);
        auto first = makeMessage(refused, "one");
        clock->advance(1);
        auto second = makeMessage(refused, "two");
        save();
        network->sent.clear();
        network->requests.clear();
        network->sendAnswers = {FakeNetworkConnection::sequenceAnswer(1), FakeNetworkConnection::sequenceAnswer(2)};

        handler().sendPendingMessages(refused);  // one creation request; it fails with 101
        runUntilIdle();
        EXPECT_TRUE(handler().pendingMessageInSendingProcess.empty());
        if (c.openConversation) {
            ASSERT_EQ(network->sent.size(), 2u);
            for (const auto& sent : network->sent) EXPECT_EQ(sent.envelope["body"]["dialogId"], "C-open-" + id);
            EXPECT_EQ(first->status(), Status::distributed);
            EXPECT_EQ(second->status(), Status::distributed);
        } else {
            EXPECT_TRUE(network->sent.empty());
            EXPECT_EQ(first->status(), Status::error);
            EXPECT_EQ(second->status(), Status::pending);
            // The next pass asks for the conversation again for the message still pending.
            handler().sendPendingMessages(refused);
            EXPECT_EQ(network->requestsOf(RequestType::CONSUMER_REQUEST_CONVERSATION).size(), 2u);
            runUntilIdle();
            EXPECT_EQ(second->status(), Status::error);
        }
    }
}

// A conversation made on the back end frees only its own messages: another conversation's
// message on its way is not published again by a pending pass.
TEST_F(PublishNewConversationTest, CreationDoesNotFreeOtherConversationsMessagesOnTheirWay) {
    network->failUnservedKinds = false;  // hold the creation request
    auto other = makeConversation("C-other", kBrandID, "H-other");
    auto onItsWay = makeMessage(other, "on its way");
    handler().sendPendingMessages(other);
    ASSERT_EQ(network->sent.size(), 1u);

    auto created = makeConversation(std::nullopt, kBrandID, "H-new");
    auto message = makeMessage(created, "hello");
    publish(created, message);
    runUntilIdle();
    ASSERT_TRUE(network->answerRequest(0, FakeNetworkConnection::ok({{"body", {{"conversationId", "C-new"}}}})));
    runUntilIdle();
    EXPECT_EQ(handler().pendingMessageInSendingProcess.count(onItsWay), 1u);
    handler().sendPendingMessages(other);
    std::size_t published = 0;
    for (const auto& sent : network->sent) published += sent.envelope["body"]["event"]["message"] == "on its way";
    EXPECT_EQ(published, 1u);
    EXPECT_EQ(network->sent.back().envelope["body"]["event"]["message"], "hello");
}

// A consumer about to be forgotten: a text left "sending" with no try to come is told once, also
// one an earlier session's try may have delivered (its row goes with the store, and nothing would
// ever send or tell it).
TEST_F(PublishPipelineTest, AResetTellsEveryTextWithNoTryToComeWhateverItsEarlierTriesDid) {
    using SendFate = QVMessageEntity::SendFate;
    auto conversation = makeConversation();
    const auto unsent = makeMessage(conversation, "never left");
    const auto maybeHeld = makeMessage(conversation, "cut in an earlier session");
    maybeHeld->setSendFate(SendFate::mayBeAtBackEnd);
    save();
    handler().giveUpUnsentMessages();
    runUntilIdle();
    for (const auto& message : {unsent, maybeHeld}) {
        SCOPED_TRACE(message->content());
        EXPECT_EQ(message->status(), Status::error);
    }
    EXPECT_EQ(sdkErrors->received.size(), 2u);
    EXPECT_TRUE(network->sent.empty());
}

}  // namespace
}  // namespace orvanta::testing

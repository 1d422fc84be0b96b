/*
 * Checks the handler's requests about an existing conversation: urgency, chat state, and the
 * addresses for uploading and downloading a file. A typical test calls the handler, compares the
 * kind and exact payload recorded by the fake network, then runs the main queue and looks at the
 * outcome. Answers queued by kind are served in order, and a kind with none queued is refused with
 * code 101. Outcomes come back through the delegate for urgency, through the conversation and the
 * log for chat state, and through callbacks for addresses.
 */
#include "ConversationsFixture.h"

#include "foundation/constants/RequestType.h"
#include "persistence/entities/QVFileEntity.h"
#include "protocol/responses/RequestStovraURL.h"

namespace orvanta::testing {
namespace {

using Json = nlohmann::json;
using ChatState = QVConversationEntity::ChatState;

// Each test gets one saved conversation that has an id; a test that needs the handler to hold a
// request back changes its state or removes the id.
class RequestsTest : public ConversationsTest {
protected:
    void SetUp() override {
        ConversationsTest::SetUp();
        conversation = makeConversation();
        save();
    }

    // There is one entry in bodies for each completion, null where the answer gave no body, so an
    // index follows the order of the completions.
    struct UrlOutcome {
        std::vector<std::shared_ptr<RequestStovraURL::Body>> bodies;
        int completions = 0;
        std::vector<platform::foundation::Error> failures;
    };

    // The body is a shared pointer, so the test can examine it after the answer passed by
    // reference is gone.
    std::function<void(const RequestStovraURL&)> completionInto(UrlOutcome& outcome) {
        return [&outcome](const RequestStovraURL& answer) {
            ++outcome.completions;
            outcome.bodies.push_back(answer.body);
        };
    }
    // The outcome is held by reference here as well and must stay alive until the queue has run.
    ZEMConversationHandler::Failure failureInto(UrlOutcome& outcome) {
        return [&outcome](const platform::foundation::Error& error) { outcome.failures.push_back(error); };
    }

    std::shared_ptr<QVConversationEntity> conversation;
};

// The flag picks URGENT or NORMAL, and a refusal of either is reported the same way; only a served
// answer reports that the request finished.
TEST_F(RequestsTest, UrgencyAsksForTheTypeAndReportsTheOutcome) {
    struct Case {
        bool urgent;
        std::optional<DictRequestResults> answer;
        const char* ttrType;
        const char* callback;
    };
    const Case cases[] = {
        {true, std::nullopt, "URGENT", "urgentRequestDidFail"},
        {false, std::nullopt, "NORMAL", "urgentRequestDidFail"},
        {true, FakeNetworkConnection::ok(Json{{"kind", "resp"}}), "URGENT", "urgentRequestDidFinish"},
    };
    // Compared after each case: even an accepted request leaves the stored type as it was.
    const auto typeBefore = conversation->ttrTypeRaw();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ttrType);
        delegate->calls.clear();
        // Emptied for each case so that index 0 is this case's own request.
        network->requests.clear();
        if (c.answer) network->requestAnswers[RequestType::UPDATE_CONVERSATION_FIELD].push_back(*c.answer);
        handler().sendUrgentRequest(conversation, c.urgent);
        ASSERT_EQ(network->requests.size(), 1u);
        EXPECT_EQ(network->requests[0].type, RequestType::UPDATE_CONVERSATION_FIELD);
        // "conversationField" is an object, not a list.
        EXPECT_EQ(network->requests[0].payload,
                  (Json{{"conversationId", kConversationID},
                        {"conversationField", Json{{"field", "TTRField"}, {"ttrType", c.ttrType}, {"value", 0}}}}));
        EXPECT_TRUE(delegate->calls.empty());  // the outcome comes later, on the main queue
        runUntilIdle();
        ASSERT_EQ(delegate->calls.size(), 1u);
        EXPECT_EQ(delegate->calls[0].name, c.callback);
        EXPECT_EQ(delegate->calls[0].conversation, conversation);
        if (!c.answer) {
            EXPECT_EQ(delegate->calls[0].error->code(), 101);
        }
        EXPECT_EQ(conversation->ttrTypeRaw(), typeBefore);
    }
}

// The missing id ends the call before the transport is reached, without a delegate call or a log
// line, so the caller gets no sign of it.
TEST_F(RequestsTest, UrgencyWithoutConversationIdDoesNothing) {
    conversation->setUid(std::nullopt);
    handler().sendUrgentRequest(conversation, true);
    runUntilIdle();
    EXPECT_TRUE(network->requests.empty());
    EXPECT_TRUE(delegate->calls.empty());
    EXPECT_TRUE(logs->records().empty());
}

// The stored chat state follows the transport's success, not the sending. The refused first
// attempt leaves it Inactive; the second, with an answer queued, moves it to Composing.
TEST_F(RequestsTest, ChatStateIsPublishedForAConversationWithId) {
    handler().publishChatState(conversation, ChatState::Composing);
    ASSERT_EQ(network->requests.size(), 1u);
    EXPECT_EQ(network->requests[0].type, RequestType::PUBLISH_MESSAGING_EVENT);
    // The outer parentheses keep the macro from splitting its arguments at the commas inside the
    // braces.
    EXPECT_EQ(network->requests[0].payload,
              (Json{{"dialogId", kConversationID}, {"event", {{"type", "ChatStateEvent"}, {"chatState", "COMPOSING"}}}}));
    runUntilIdle();
    // Refused by the transport: the state stays.
    EXPECT_EQ(conversation->chatState, ChatState::Inactive);
    EXPECT_TRUE(logs->hasPrefix(LogLevel::TRACE, "Failed sending chat state: Composing with error: "));

    network->requestAnswers[RequestType::PUBLISH_MESSAGING_EVENT].push_back(FakeNetworkConnection::ok(Json::object()));
    handler().sendChatState(conversation, ChatState::Composing);
    runUntilIdle();
    EXPECT_EQ(conversation->chatState, ChatState::Composing);
    EXPECT_TRUE(logs->has(LogLevel::TRACE, "Did finish sending chat state: Composing"));
}

// Two guards that differ in what they leave behind: a PENDING conversation logs the reason even
// though it has an id, while a missing id in an OPEN one is passed over silently.
TEST_F(RequestsTest, ChatStateIsNotPublishedForAPendingConversationOrOneWithoutId) {
    conversation->setStateRaw(std::string("PENDING"));
    handler().publishChatState(conversation, ChatState::Active);
    EXPECT_TRUE(logs->has(LogLevel::TRACE, std::string("conversation state is pending so chatState is not valid, "
                                                       "(for conversation: ") + kHandlerID));

    // The pending case has just written to the log, and the next check expects it to be empty.
    logs->clear();
    conversation->setStateRaw(std::string("OPEN"));
    conversation->setUid(std::nullopt);
    handler().publishChatState(conversation, ChatState::Active);
    EXPECT_TRUE(logs->records().empty());
    runUntilIdle();
    EXPECT_TRUE(network->requests.empty());
}

TEST_F(RequestsTest, UploadAddressRequest) {
    struct Case {
        double size;
        const char* extension;
        const char* sentSize;
    };
    const Case cases[] = {{1536.7, "JPG", "1537"}, {0.3, "png", "0"}, {2048, "jpeg", "2048"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sentSize);
        network->requests.clear();
        UrlOutcome outcome;
        handler().requestUploadURL(conversation, c.size, c.extension, completionInto(outcome), failureInto(outcome));
        ASSERT_EQ(network->requests.size(), 1u);
        EXPECT_EQ(network->requests[0].type, RequestType::REQUEST_UPLOAD_URL);
        EXPECT_EQ(network->requests[0].payload, (Json{{"fileSize", c.sentSize}, {"fileType", c.extension}}));
        // The refusal does not arrive inside the call; it waits for the main queue.
        EXPECT_TRUE(outcome.failures.empty());
        runUntilIdle();
        ASSERT_EQ(outcome.failures.size(), 1u);
        EXPECT_EQ(outcome.failures[0].code(), 101);
        EXPECT_EQ(outcome.completions, 0);
    }
}

// The partial answer lacks temp_url_expires. It still counts as a success, so the completion runs
// with a null body and a caller has to check the body before using it.
TEST_F(RequestsTest, AddressAnswersReachTheCompletionWithOrWithoutBody) {
    const Json complete = {{"body",
                            {{"relativePath", "/v1/files/p.jpg"},
                             {"queryParams", {{"temp_url_sig", "sig"}, {"temp_url_expires", "123"}}}}}};
    const Json partial = {{"body", {{"relativePath", "/v1/files/p.jpg"}, {"queryParams", {{"temp_url_sig", "sig"}}}}}};
    network->requestAnswers[RequestType::REQUEST_UPLOAD_URL].push_back(FakeNetworkConnection::ok(complete));
    network->requestAnswers[RequestType::REQUEST_UPLOAD_URL].push_back(FakeNetworkConnection::ok(partial));
    UrlOutcome outcome;
    // The two calls take the queued answers in order, so the first gets the complete one and the
    // second the partial one.
    handler().requestUploadURL(conversation, 10, "jpg", completionInto(outcome), failureInto(outcome));
    handler().requestUploadURL(conversation, 10, "jpg", completionInto(outcome), failureInto(outcome));
    runUntilIdle();
    ASSERT_EQ(outcome.completions, 2);
    EXPECT_TRUE(outcome.failures.empty());
    ASSERT_NE(outcome.bodies[0], nullptr);
    EXPECT_EQ(outcome.bodies[0]->relativePath, "/v1/files/p.jpg");
    EXPECT_EQ(outcome.bodies[0]->tempURLExpiry, "123");
    EXPECT_EQ(outcome.bodies[1], nullptr);
}

// A missing path is found before anything is sent and fails inside the call, unlike a refusal by
// the transport, which comes later.
TEST_F(RequestsTest, DownloadAddressNeedsTheFilesPath) {
    auto file = DataManager::instance().createObject<QVFileEntity>(true);
    UrlOutcome outcome;
    handler().requestDownloadURL(conversation, file, completionInto(outcome), failureInto(outcome));
    ASSERT_EQ(outcome.failures.size(), 1u);  // at once
    EXPECT_EQ(outcome.failures[0].domain(), "ZEMConversationHandler");
    EXPECT_EQ(outcome.failures[0].code(), 6001);
    EXPECT_EQ(outcome.failures[0].stringValue("Message"), "No relative path exists");
    EXPECT_TRUE(network->requests.empty());

    file->setStovraRelativePath(std::string("/v1/files/x.jpg"));
    // The outcome is used again, so this refusal becomes its second entry.
    handler().requestDownloadURL(conversation, file, completionInto(outcome), failureInto(outcome));
    ASSERT_EQ(network->requests.size(), 1u);
    EXPECT_EQ(network->requests[0].type, RequestType::REQUEST_DOWNLOAD_URL);
    EXPECT_EQ(network->requests[0].payload, (Json{{"relativePath", "/v1/files/x.jpg"}}));
    runUntilIdle();
    ASSERT_EQ(outcome.failures.size(), 2u);
    EXPECT_EQ(outcome.failures[1].code(), 101);
    EXPECT_TRUE(logs->hasPrefix(LogLevel::TRACE, "requestDownloadURL failed:\n"));
}

// Neither request fails inside its call. Once the queue runs, the upload request tells its failure
// callback and the urgent request tells the delegate.
TEST_F(RequestsTest, WithoutTransportEveryRequestFailsLater) {
    handler().socket.reset();
    UrlOutcome outcome;
    handler().requestUploadURL(conversation, 1, "jpg", completionInto(outcome), failureInto(outcome));
    handler().sendUrgentRequest(conversation, true);
    EXPECT_TRUE(outcome.failures.empty());
    runUntilIdle();
    EXPECT_EQ(outcome.failures.size(), 1u);
    EXPECT_EQ(delegate->count("urgentRequestDidFail"), 1u);
}

}  // namespace
}  // namespace orvanta::testing

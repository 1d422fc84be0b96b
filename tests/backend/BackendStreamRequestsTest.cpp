/*
 * Calls StreamRequests::answer() directly, without a stream, with the envelopes a consumer would
 * send. The requests act on a MessagingService and an ObjectStore that the tests then question
 * themselves, so an answer is checked by its effect and not only by its shape. A refusal is an
 * ApiError that carries an HTTP-style status.
 */
#include "tools/backend/ApiError.h"
#include "tools/backend/MessagingService.h"
#include "tools/backend/ObjectStore.h"
#include "tools/backend/ServiceClock.h"
#include "tools/backend/StreamRequests.h"

#include "protocol/responses/RequestConversation.h"
#include "protocol/responses/RequestStovraURL.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>

using nlohmann::json;
using namespace orvanta::backend;

namespace {

class BackendStreamRequestsTest : public ::testing::Test {
protected:
    json ask(const std::string& type, json body, const std::string& consumerId = "consumer-1") {
        return requests.answer(consumerId, json{{"kind", "req"}, {"id", "R-1"}, {"type", type}, {"body", std::move(body)}});
    }

    // Returns the status of the refusal, or 0 if the request was accepted. Exceptions of other
    // types pass through and fail the test.
    int refusal(const std::string& type, json body, const std::string& consumerId = "consumer-1") {
        try {
            ask(type, std::move(body), consumerId);
        } catch (const ApiError& error) {
            return error.status();
        }
        return 0;
    }

    ServiceClock clock;
    MessagingService messaging{clock, Outbox{}};
    // The limit is 1024 bytes: a declared fileSize of "12" gets an address, while "2048" gets 413.
    ObjectStore objects{clock, 1024};
    StreamRequests requests{messaging, objects, clock};
};

TEST_F(BackendStreamRequestsTest, AnUploadAddressServesAPutAndADownloadAddressAGetOfTheSamePath) {
    // The size travels as a string; the number 1 is refused in the table below. The type may be in
    // capitals and ends the path in lower case.
    const auto upload = ask(".zem.ms.GenerateURLForUploadFile", {{"fileSize", "12"}, {"fileType", "JPG"}});
    EXPECT_EQ(upload["reqId"], "R-1");
    const orvanta::RequestStovraURL uploadAnswer(upload);
    ASSERT_TRUE(uploadAnswer.body);
    const auto& path = uploadAnswer.body->relativePath;
    EXPECT_EQ(path.rfind("/storage/uploads/", 0), 0u);
    EXPECT_EQ(path.substr(path.size() - 4), ".jpg");
    // authorize() throws when it refuses, so returning at all is the check here.
    objects.authorize("PUT", path, uploadAnswer.body->tempURLSig, uploadAnswer.body->tempURLExpiry);
    // An upload signature does not read.
    EXPECT_THROW(objects.authorize("GET", path, uploadAnswer.body->tempURLSig, uploadAnswer.body->tempURLExpiry), ApiError);

    const orvanta::RequestStovraURL download(ask(".zem.ms.GenerateURLForDownloadFile", {{"relativePath", path}}));
    ASSERT_TRUE(download.body);
    EXPECT_EQ(download.body->relativePath, path);
    objects.authorize("GET", path, download.body->tempURLSig, download.body->tempURLExpiry);
}

TEST_F(BackendStreamRequestsTest, ConversationRequestsActForTheirOwnConsumerOnly) {
    const orvanta::RequestConversation created(ask(".zem.cm.ConsumerRequestConversation",
                                                   {{"brandId", "brand-1"}, {"skillId", "-1"}}));
    ASSERT_TRUE(created.body && created.body->conversationID);
    const auto dialogId = *created.body->conversationID;

    ask(".zem.cm.UpdateConversationField",
        {{"conversationId", dialogId}, {"conversationField", {{"field", "TTRField"}, {"ttrType", "URGENT"}, {"value", 0}}}});
    EXPECT_EQ(messaging.conversation(dialogId)->ttrType, "URGENT");
    ask(".zem.ms.PublishEvent", {{"dialogId", dialogId}, {"event", {{"type", "ChatStateEvent"}, {"chatState", "COMPOSING"}}}});
    EXPECT_EQ(messaging.conversation(dialogId)->consumerChatState, "COMPOSING");

    // The same kind of request that consumer-1 may send gets 403 from consumer-2, and the stored
    // chat state must stay COMPOSING.
    EXPECT_EQ(refusal(".zem.ms.PublishEvent",
                      {{"dialogId", dialogId}, {"event", {{"type", "ChatStateEvent"}, {"chatState", "ACTIVE"}}}},
                      "consumer-2"),
              403);
    EXPECT_EQ(messaging.conversation(dialogId)->consumerChatState, "COMPOSING");
}

TEST_F(BackendStreamRequestsTest, RefusesWhatItDoesNotServe) {
    struct Case {
        const char* type;
        json body;
        int status;
    };
    // Download paths must lie under /storage/ and may not climb out with "..", and a file type may
    // not carry path characters, since it becomes part of the stored path. An unknown conversation
    // gives 404, and a request type that is not served gives 400.
    const Case cases[] = {
        {".zem.ms.GenerateURLForUploadFile", {{"fileSize", "2048"}, {"fileType", "jpg"}}, 413},
        {".zem.ms.GenerateURLForUploadFile", {{"fileSize", "1"}, {"fileType", "../x"}}, 400},
        {".zem.ms.GenerateURLForUploadFile", {{"fileSize", 1}, {"fileType", "jpg"}}, 400},
        {".zem.ms.GenerateURLForDownloadFile", {{"relativePath", "/etc/passwd"}}, 400},
        {".zem.ms.GenerateURLForDownloadFile", {{"relativePath", "/storage/../x"}}, 400},
        {".zem.cm.UpdateConversationField",
         {{"conversationId", "none"}, {"conversationField", {{"field", "TTRField"}, {"ttrType", "URGENT"}, {"value", 0}}}},
         404},
        {".zem.ms.token.GenerateUploadToken", json::object(), 400},
    };
    for (const auto& c : cases) EXPECT_EQ(refusal(c.type, c.body), c.status) << c.type << " " << c.body.dump();
    // Only envelopes of kind "req" are answered; a "resp" is refused.
    EXPECT_THROW(requests.answer("consumer-1", json{{"kind", "resp"}, {"id", "R"}, {"type", "x"}, {"body", json::object()}}),
                 ApiError);
}

}  // namespace

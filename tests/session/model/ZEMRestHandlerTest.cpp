/*
 * Checks how a conversation request fails while the handler is inactive: the error comes through
 * the main queue after the call has returned, and leaving out both handlers is allowed.
 */
#include "session/model/ZEMRestHandler.h"

#include "platform/dispatch/Queue.h"
#include "protocol/responses/RequestConversation.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <optional>

using namespace orvanta;
using platform::foundation::Error;

namespace {

using ZEMRestHandlerTest = orvanta::testing::ManualClockTest;

TEST_F(ZEMRestHandlerTest, ARequestWhileInactiveFailsLaterOnTheMainQueueAndNeverCompletes) {
    bool completed = false;
    std::optional<Error> failure;
    bool onMain = false;
    ZEMRestHandler::instance().requestConversationFromZEM(
        "brand-1", {{"brandId", "brand-1"}}, [&](const RequestConversation&) { completed = true; },
        [&](const Error& error) {
            failure = error;
            onMain = platform::dispatch::isMainThread();
        });
    EXPECT_FALSE(failure);  // never inside the call
    runUntilIdle();
    ASSERT_TRUE(failure);
    EXPECT_TRUE(onMain);
    EXPECT_FALSE(completed);
    EXPECT_EQ(failure->domain(), "ZEMRestHandler");
    // rfind from position 0 can match only at the start, so a result of 0 means the message has
    // this prefix; a missing message becomes empty text and fails the check.
    EXPECT_EQ(failure->stringValue("Message").value_or("").rfind(".zem.cm.ConsumerRequestConversation", 0), 0u);

    // Without a failure handler nothing is called.
    ZEMRestHandler::instance().requestConversationFromZEM("brand-1", nlohmann::json::object(), nullptr, nullptr);
    // Drains the queue so that a call to an empty handler would show up within this test.
    runUntilIdle();
}

}  // namespace

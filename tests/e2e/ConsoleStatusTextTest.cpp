#include "examples/console/ConversationPrinter.h"

#include <gtest/gtest.h>

namespace {

using orvanta::QVMessageEntity;
using Status = QVMessageEntity::MessageStatus;
using orvanta::console::ConversationPrinter;

// The console names each step of a message's way as the library orders them, so the words a
// user sees never run backwards: the server's receipt, then the agent side's ACCEPT, then READ.
TEST(ConsoleStatusTextTest, TheLibrarysDeliveryOrderReadsForwards) {
    const std::pair<Status, const char*> steps[] = {
        {Status::created, "sending"},   {Status::pending, "sending"}, {Status::distributed, "sent"},
        {Status::accepted, "delivered"}, {Status::viewed, "read"},    {Status::read, "read"},
    };
    for (const auto& [status, words] : steps) EXPECT_EQ(ConversationPrinter::statusText(status), words);
    EXPECT_EQ(ConversationPrinter::statusText(Status::error), "error");
}

}  // namespace

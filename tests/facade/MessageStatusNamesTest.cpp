#include "facade/ConversationFollower.h"

#include <gtest/gtest.h>

#include <utility>

namespace {

using orvanta::ConversationFollower;
using orvanta::MessagingMessage;
using Stored = orvanta::QVMessageEntity::MessageStatus;
using Shown = MessagingMessage::Status;

// The names a host sees follow the library's delivery order, so they never run backwards: the
// server's receipt, then the agent side's ACCEPT, then READ.
TEST(MessageStatusNamesTest, TheLibrarysDeliveryOrderReadsForwards) {
    const std::pair<Stored, Shown> steps[] = {
        {Stored::created, Shown::sending},     {Stored::pending, Shown::sending}, {Stored::distributed, Shown::sent},
        {Stored::accepted, Shown::delivered}, {Stored::viewed, Shown::read},     {Stored::read, Shown::read},
        {Stored::error, Shown::error},
    };
    for (const auto& [stored, shown] : steps) {
        EXPECT_EQ(ConversationFollower::statusOf(stored), shown) << static_cast<int>(stored);
    }
}

}  // namespace

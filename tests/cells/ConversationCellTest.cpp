#include "cells/ConversationCell.h"
#include "CellsTestFixture.h"
#include "persistence/entities/QVBrandEntity.h"
#include "persistence/entities/QVUserEntity.h"
#include "persistence/managers/UserManager.h"

#include <gtest/gtest.h>

namespace orvanta::testing {
namespace {

using Status = QVMessageEntity::MessageStatus;
using platform::foundation::Date;

class ConversationRowTest : public CellsTest {
protected:
    void SetUp() override {
        CellsTest::SetUp();
        UserManager::instance().setMyUserID("me");
        me = makeUser("me");
        agent = makeUser("agent");
    }
    void TearDown() override {
        UserManager::instance().setMyUserID(std::nullopt);
        ScreenSettings::shared().reset();
        CellsTest::TearDown();
    }
    std::shared_ptr<QVConversationEntity> conversationOf(const std::string& brandName) {
        auto conversation = makeConversation("brand-" + brandName);
        conversation->ownerBrand()->setName(brandName);
        return conversation;
    }
    void add(const std::shared_ptr<QVConversationEntity>& conversation, const std::shared_ptr<QVUserEntity>& author,
             Status status, const std::string& text, double at) {
        auto added = makeMessage(conversation, status);
        added->setOwnerUser(author);
        added->setContent(text);
        added->setTimestamp(Date(at));
    }
    std::shared_ptr<ConversationCell> shown(const std::shared_ptr<QVConversationEntity>& conversation,
                                            std::shared_ptr<ConversationCell> row = nullptr) {
        if (!row) row = ConversationCell::make();
        row->conversation = conversation;
        row->setLabels();
        return row;
    }
    std::shared_ptr<QVUserEntity> me, agent;
};

TEST_F(ConversationRowTest, NewestByTimestampAndUnreadBadge) {
    auto conversation = conversationOf("Acme");
    // Stored out of time order: the newest is not the last one stored.
    add(conversation, agent, Status::pending, "second", 2000);
    add(conversation, agent, Status::pending, "newest", 3000);
    add(conversation, agent, Status::pending, "first", 1000);
    add(conversation, me, Status::pending, "mine", 500);
    auto row = shown(conversation);
    EXPECT_EQ(row->remoteName.lock()->text(), "Acme");
    EXPECT_EQ(row->lastMessage.lock()->text(), "newest");
    EXPECT_FALSE(row->unreadContainer.lock()->isHidden());
    EXPECT_EQ(row->unreadCount.lock()->text(), "3");

    for (const auto& message : conversation->conversationMessages()) message->setStatusRaw("read");
    shown(conversation, row);
    EXPECT_TRUE(row->unreadContainer.lock()->isHidden());
    EXPECT_EQ(row->unreadCount.lock()->text(), "0");
}

TEST_F(ConversationRowTest, ReusedRowForConversationWithoutMessagesOrBrand) {
    auto busy = conversationOf("Acme");
    add(busy, agent, Status::pending, "hello", 1000);
    auto row = shown(busy);
    ASSERT_FALSE(row->unreadContainer.lock()->isHidden());

    auto empty = conversationOf("Quiet");
    shown(empty, row);
    EXPECT_EQ(row->remoteName.lock()->text(), "Quiet");
    EXPECT_EQ(row->lastMessage.lock()->text(), "");
    EXPECT_TRUE(row->unreadContainer.lock()->isHidden());

    auto brandless = QVConversationEntity::createNewConversation(nullptr);
    ASSERT_TRUE(brandless);
    add(brandless, agent, Status::pending, "hi", 1000);
    shown(brandless, row);
    EXPECT_EQ(row->remoteName.lock()->text(), "");
    EXPECT_EQ(row->lastMessage.lock()->text(), "hi");

    row->conversation = nullptr;
    row->setLabels();  // nothing to show: the row keeps what it had
    EXPECT_EQ(row->lastMessage.lock()->text(), "hi");
}

TEST_F(ConversationRowTest, BadgeStyleAndRadiusCappedAtHalfHeight) {
    auto& config = ScreenSettings::shared();
    struct Case {
        float setting;
        double height, expected;
    };
    for (const auto& c : {Case{12, 20, 10}, Case{12, 30, 12}, Case{0, 24, 0}}) {
        config.unreadCountBadgeCornerRadius = c.setting;
        auto row = std::make_shared<ConversationCell>();
        auto badge = platform::ui::View::make(platform::ui::Rect{0, 0, 40, c.height});
        auto count = platform::ui::Label::make();
        row->unreadContainer = badge;
        row->unreadCount = count;
        row->awakeFromNib();
        EXPECT_DOUBLE_EQ(badge->layer()->cornerRadius(), c.expected);
        EXPECT_TRUE(badge->layer()->masksToBounds());
        EXPECT_DOUBLE_EQ(badge->layer()->borderWidth(), 0.0);
        EXPECT_EQ(badge->backgroundColor(), config.unreadCountBadgeBackgroundColor);
        EXPECT_EQ(count->textColor(), config.unreadCountBadgeTextColor);
    }
}

}  // namespace
}  // namespace orvanta::testing

#include "ConversationScreenFixture.h"

#include "persistence/entities/QVLinkPreviewEntity.h"
#include "persistence/stack/DataManager.h"
#include "platform/store/Key.h"

#include <gtest/gtest.h>

namespace orvanta::testing {
namespace {

class LinkPreviewRecoveryTest : public ConversationScreenTest {
protected:
    std::shared_ptr<QVMessageEntity> previewing(const std::shared_ptr<QVConversationEntity>& conversation,
                                                std::optional<std::string> state, double timestamp) {
        auto message = makeMessage(conversation, "https://news.example", Type::user, timestamp);
        message->setStatus(Status::read);
        message->setLinkPreviewState(std::move(state));
        return message;
    }
    std::shared_ptr<QVLinkPreviewEntity> item(std::optional<std::string> state) {
        auto made = DataManager::instance().createObject<QVLinkPreviewEntity>(true);
        made->setImageState(std::move(state));
        return made;
    }
};

TEST_F(LinkPreviewRecoveryTest, PreviewsLeftLoadingAnywhereAreSettledAsFailedWhenTheScreenAppears) {
    auto conversation = makeConversation();
    auto loading = previewing(conversation, std::string("LOADING"), kNow - 50);
    auto otherBrand = previewing(makeConversation("C7", "B7", "handler-7"), std::string("LOADING"), kNow - 40);
    auto lowercase = previewing(conversation, std::string("loading"), kNow - 30);
    auto loaded = previewing(conversation, std::string("LOADED"), kNow - 20);
    auto plain = previewing(conversation, std::nullopt, kNow - 10);
    auto downloading = item(std::string("DOWNLOADING"));
    auto downloaded = item(std::string("DOWNLOADED"));
    save();

    show();
    EXPECT_EQ(loading->linkPreviewState(), std::string("FAILED"));
    EXPECT_EQ(otherBrand->linkPreviewState(), std::string("FAILED"));
    // Only the state as written is settled: the store's match ignores case, the screen does not.
    EXPECT_EQ(lowercase->linkPreviewState(), std::string("loading"));
    EXPECT_EQ(loaded->linkPreviewState(), std::string("LOADED"));
    EXPECT_EQ(plain->linkPreviewState(), std::nullopt);
    EXPECT_EQ(downloading->imageState(), std::string("FAILED"));
    EXPECT_EQ(downloaded->imageState(), std::string("DOWNLOADED"));
    // Saved: what the store reads back is the settled state.
    runUntilIdle();
    EXPECT_FALSE(context->hasChanges());
    const auto failed = DataManager::instance().queryEntities<QVMessageEntity>(
        platform::store::key(QVMessageEntity::Keys::linkPreviewState) == std::string("FAILED"));
    EXPECT_EQ(failed.size(), 2u);
}

TEST_F(LinkPreviewRecoveryTest, AScreenWithoutAQueryLeavesThemAlone) {
    auto loading = previewing(makeConversation(), std::string("LOADING"), kNow - 50);
    auto downloading = item(std::string("DOWNLOADING"));
    save();
    screen = makeScreen();
    screen->conversationQuery.reset();
    show();
    EXPECT_EQ(loading->linkPreviewState(), std::string("LOADING"));
    EXPECT_EQ(downloading->imageState(), std::string("DOWNLOADING"));
}

}  // namespace
}  // namespace orvanta::testing

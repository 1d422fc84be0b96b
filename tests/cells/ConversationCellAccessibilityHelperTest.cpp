#include "cells/ConversationCellAccessibilityHelper.h"
#include "CellsTestFixture.h"
#include "foundation/localization/LanguagesManager.h"
#include "persistence/entities/QVConversationEntity.h"
#include "persistence/entities/QVUserEntity.h"
#include "platform/ui/controls/ImageView.h"
#include "platform/ui/controls/Label.h"

#include <gtest/gtest.h>

namespace orvanta::testing {
namespace {

using Key = QVLanguagesKeys;
using Helper = ConversationCellAccessibilityHelper;

class SpokenTextTest : public CellsTest {
protected:
    // A message of the given stored kind in a conversation whose assigned agent has nickName
    // (no agent at all for nothing).
    std::shared_ptr<QVMessageEntity> said(const std::string& kind, const std::string& content,
                                          const std::optional<std::string>& nickName) {
        auto conversation = makeConversation("brand-" + std::to_string(++made_));
        if (nickName) {
            auto agent = makeUser("agent-" + std::to_string(made_));
            agent->setNickName(*nickName);
            conversation->setAssignedAgentId(agent->uid());
        }
        auto shown = makeMessage(conversation, QVMessageEntity::MessageStatus::pending);
        shown->setMessageType(kind);
        shown->setContent(content);
        return shown;
    }
    static std::string text(Key key, std::initializer_list<FormatArgument> arguments = {}) {
        return LanguagesManager::localizedFormat(key, arguments);
    }
    int made_ = 0;
};

TEST_F(SpokenTextTest, TextBySideKindAndAgentName) {
    struct Case {
        const char* kind;
        std::optional<std::string> nickName;
        std::string expected;
    };
    const Case cases[] = {
        {"userMsg", "Ann", text(Key::accessibilityMessageFromUser, {"hello 100%"})},
        {"userMsgMasked", std::nullopt, text(Key::accessibilityMessageFromUser, {"hello 100%"})},
        {"userStructuredContent", std::nullopt, text(Key::accessibilityMessageFromUser, {"hello 100%"})},
        {"userPhoto", std::nullopt, text(Key::accessibilityPhotoMessageFromUser)},  // a caption is not spoken
        {"remoteUserMsg", "Ann", text(Key::accessibilityMessageFromAgentWithName, {"Ann", "hello 100%"})},
        {"remoteSystemMsg", "Ann", text(Key::accessibilityMessageFromAgentWithName, {"Ann", "hello 100%"})},
        {"remoteUserStructuredContent", "", text(Key::accessibilityMessageFromAgentWithoutName, {"hello 100%"})},
        {"remoteUserSecureForm", std::nullopt, text(Key::accessibilityMessageFromAgentWithoutName, {"hello 100%"})},
        {"remoteUserPhoto", "Ann", text(Key::accessibilityPhotoMessageFromAgentWithName, {"Ann"})},
        {"remoteUserPhoto", std::nullopt, text(Key::accessibilityPhotoMessageFromAgentWithoutName)},
        {"controllerMsg", "Ann", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        const auto spoken = Helper::accessibilityLabelTextForMessage(*said(c.kind, "hello 100%", c.nickName));
        EXPECT_EQ(spoken, c.expected);
    }
    // The content is an argument only: its placeholders stay as they are.
    EXPECT_EQ(Helper::accessibilityLabelTextForMessage(*said("remoteUserMsg", "%@ %1$@ %%", "Ann")),
              "Ann said: %@ %1$@ %%");
    EXPECT_EQ(Helper::accessibilityLabelTextForMessage(*said("userMsg", "%@ %d", std::nullopt)),
              text(Key::accessibilityMessageFromUser, {"%@ %d"}));
    EXPECT_EQ(logs->count(LogLevel::WARNING, "Accessibility for system messages"), 0u);
}

TEST_F(SpokenTextTest, SystemRowsGiveTheirContentAndAWarning) {
    for (const auto* kind : {"localSystemMsg", "seperatorSystemMsg"})
        EXPECT_EQ(Helper::accessibilityLabelTextForMessage(*said(kind, "Chat ended", "Ann")), "Chat ended");
    EXPECT_EQ(logs->count(LogLevel::WARNING, "Accessibility for system messages should not be treated here"), 2u);
}

TEST_F(SpokenTextTest, OneLineForABubble) {
    auto label = [](std::optional<std::string> text) {
        auto made = platform::ui::Label::make();
        made->setText(std::move(text));
        return made;
    };
    auto checks = platform::ui::ImageView::make();
    auto unlabelled = platform::ui::ImageView::make();
    checks->setAccessibilityLabel("Read");
    struct Case {
        std::shared_ptr<platform::ui::Label> receipt;
        std::shared_ptr<platform::ui::ImageView> checkmark;
        std::shared_ptr<platform::ui::Label> time;
        std::string expected;
    };
    const Case cases[] = {
        {label("Seen"), checks, label("10:02"), "Hi. Read Seen 10:02"},
        {nullptr, nullptr, label("10:02"), "Hi. 10:02"},
        {nullptr, nullptr, nullptr, "Hi. "},
        {nullptr, unlabelled, label("10:02"), "Hi. 10:02"},
        {label("Seen"), nullptr, nullptr, "Hi. Seen "},
        {label(""), nullptr, label(std::nullopt), "Hi.  "},
    };
    for (const auto& c : cases) EXPECT_EQ(Helper::accessibilityLabelForCell("Hi", c.receipt, c.checkmark, c.time), c.expected);
    EXPECT_EQ(Helper::accessibilityLabelForCell("", nullptr, nullptr, nullptr), ". ");
}

}  // namespace
}  // namespace orvanta::testing

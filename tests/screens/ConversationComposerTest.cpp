/*
 * Exercises how text leaves the conversation screen and how the composer fits into it: what is
 * stripped or refused, which conversation a send goes into, the host's prefilled text, the
 * view-only form, scrolling as the composer changes height, and the editing signals passed to the
 * adapter. The tests call the screen's methods as the input view would, and after a send they run
 * the loop until idle before they read the store and the fake network. Where something must be in
 * place before the screen shows, the test makes the screen, sets it, and then calls show.
 */
#include "ConversationScreenFixture.h"

#include "foundation/localization/LanguagesManager.h"
#include "platform/ui/views/LayoutConstraint.h"
#include "screens/adapter/UIAdapterDelegate.h"
#include "screens/conversation/ConversationComposer.h"
#include "views/composer/InputTextView.h"
#include "views/controls/CustomResponderTextView.h"

#include <gtest/gtest.h>

namespace orvanta::testing {
namespace {

// U+FFFC in UTF-8.
const std::string ORC = "\xEF\xBF\xBC";

class ComposerTest : public ConversationScreenTest {
protected:
    // The consumer's text messages of the conversation, in store order.
    static std::vector<std::string> sentTexts(const std::shared_ptr<QVConversationEntity>& conversation) {
        std::vector<std::string> out;
        // A missing conversation counts as one without texts, so callers need no check of their
        // own.
        if (!conversation) return out;
        // Just messages of the user type are taken, so a welcome or an agent's message cannot
        // upset a comparison.
        for (const auto& message : conversation->sortedMessages())
            if (message->messageType() == std::string(rawValue(Type::user))) out.push_back(message->content());
        return out;
    }
};

// A text's object replacement characters are left out and nothing else; a text that then shows
// nothing is not sent at all, as the host's send refuses it.
TEST_F(ComposerTest, ObjectReplacementCharactersAreRemovedAndNothingElse) {
    const auto conversation = makeConversation();
    save();
    show();
    // A conversation's texts leave one at a time: each is answered so that the next goes.
    network->standingSendAnswer = FakeNetworkConnection::ok(nlohmann::json::object());
    // An absent sent means the text must not go out at all, which is not the same as going out
    // empty.
    struct Case {
        std::string typed;
        std::optional<std::string> sent;
    };
    // Blanks decide whether a text goes, but they are not trimmed: " spaced " between two
    // replacement characters keeps both its spaces. In the same way a zero-width space is refused
    // when alone and sent along when an "a" follows it.
    const Case cases[] = {
        {ORC, std::nullopt},
        {ORC + ORC + ORC, std::nullopt},
        {"", std::nullopt},
        {"hello" + ORC + "world", "helloworld"},
        {ORC + " spaced " + ORC, " spaced "},
        {"  \n", std::nullopt},
        {"\xE2\x80\x8B", std::nullopt},                    // a zero-width space
        {"\xEF\xBB\xBF" + ORC + " \xE2\x80\x8B", std::nullopt},  // a zero-width no-break space beside others
        {"\xE2\x80\x8B" "a", "\xE2\x80\x8B" "a"},
        {"caf\xC3\xA9 \xF0\x9F\x98\x80", "caf\xC3\xA9 \xF0\x9F\x98\x80"},
    };
    // Grows over the cases, which share one conversation, so a refused text has to leave the whole
    // list as it was. Four of the ten cases add to it.
    std::vector<std::string> expected;
    for (const auto& c : cases) {
        // Reset on each pass, so that the flag tells of this text alone. It has to be read before
        // the loop runs.
        screen->shouldScrollToBottom = false;
        screen->inputTextViewSendButtonPressed(c.typed);
        // The list's next update reads and clears it.
        EXPECT_EQ(screen->shouldScrollToBottom, c.sent.has_value()) << c.typed;
        runUntilIdle();
        if (c.sent) expected.push_back(*c.sent);
        EXPECT_EQ(sentTexts(conversation), expected) << c.typed;
    }
    // The network must have seen as many sends as there are accepted texts, so a refused one
    // cannot have slipped out without being stored.
    EXPECT_EQ(network->sent.size(), expected.size());
}

TEST_F(ComposerTest, TheFirstSendInABrandWithoutAConversationMakesItAndSendsIntoIt) {
    // Made but not shown, because showing a screen can make a conversation too; here it has to
    // come from the send.
    screen = makeScreen();
    ASSERT_FALSE(screen->conversation());
    screen->sendMessage("hi" + ORC);
    EXPECT_TRUE(screen->shouldScrollToBottom);
    runUntilIdle();
    const auto made = screen->conversation();
    ASSERT_TRUE(made);
    EXPECT_EQ(made->ownerBrand()->uid(), kBrandID);
    EXPECT_EQ(sentTexts(made), std::vector<std::string>{"hi"});
    ASSERT_EQ(network->sent.size(), 1u);

    // After the agent closed it, the next send opens another one.
    made->setStateRaw(std::string(rawValue(State::Close)));
    save();
    screen->sendMessage("again");
    runUntilIdle();
    const auto next = screen->conversation();
    ASSERT_TRUE(next);
    // A closed conversation no longer counts as the screen's, so the send makes a new one. The old
    // text stays behind: the new conversation holds "again" and nothing else.
    EXPECT_NE(next, made);
    EXPECT_EQ(sentTexts(next), std::vector<std::string>{"again"});
}

TEST_F(ComposerTest, ATextWithNowhereToGoIsLoggedAsAnErrorWithoutItsContent) {
    screen = makeScreen();
    // With this query the screen stays without a conversation even after it has been shown and
    // asked to send.
    screen->conversationQuery = std::make_shared<BarrenQuery>(kBrandID);
    show();
    logs->clear();
    screen->sendMessage("secret words");
    runUntilIdle();
    EXPECT_FALSE(screen->conversation());
    EXPECT_TRUE(network->sent.empty());
    const auto errors = logs->lines(LogLevel::ERROR, "Cannot send message without a conversation");
    ASSERT_EQ(errors.size(), 1u);
    for (const auto& record : logs->records()) {
        // The comparison takes in INFO and the levels above it, the error line included. Lower
        // levels are not held to this.
        if (record.level >= LogLevel::INFO) {
            EXPECT_EQ(record.text.find("secret"), std::string::npos) << record.text;
        }
    }
}

TEST_F(ComposerTest, TheHostTextIsShownOnlyBesideExactlyOneMessage) {
    // The cases in order of the messages the conversation holds (none: no conversation).
    std::shared_ptr<QVConversationEntity> conversation;
    // The passes build on one another: -1 has no conversation, 0 makes an empty one, and 1 and 2
    // each add an agent's message. From 0 on, the loop value is therefore the number of messages
    // held.
    for (const int messages : {-1, 0, 1, 2}) {
        SCOPED_TRACE(messages);
        if (messages == 0) conversation = makeConversation();
        if (messages > 0) agentMessage(conversation, messages, kNow - 100 + messages);
        save();
        // As the facade fills the scene: the host's text after it is made, before it shows.
        screen = makeScreen();
        // No conversation: a brand of its own (showing it makes one there).
        if (messages < 0) screen->conversationQuery = std::make_shared<BrandQuery>("B-empty");
        // Taken before the screen shows, so that the comparison further down can tell that showing
        // did not replace the view.
        const auto composer = screen->userInputView();
        screen->initialUserText = "Order 42";
        show();
        const bool shown = messages == 1;
        EXPECT_EQ(composer->textView->text(), shown ? "Order 42" : "");
        // Text that was shown is taken out of initialUserText. In the other three passes it stays
        // there and the field is left empty.
        EXPECT_EQ(screen->initialUserText.has_value(), !shown);
        EXPECT_EQ(screen->userInputView(), composer);
        dismiss();
        screen.reset();
    }
}

TEST_F(ComposerTest, ConfiguringShowsTheCameraByTheSettingAndTakesTheScreenAsDelegate) {
    show();
    const auto composer = screen->userInputView();
    // The delegate is held weakly, so it is locked first; the cast lets the two pointers be
    // compared as the same type.
    EXPECT_EQ(composer->delegate.lock(), std::static_pointer_cast<InputTextViewDelegate>(screen));
    EXPECT_EQ(composer->caption, LanguagesManager::localizedStringForKey(QVLanguagesKeys::writeMessage));
    EXPECT_FALSE(composer->isHidden());
    // The height the composer was laid out with is the starting point: later size changes are
    // measured against userInputLastHeight.
    EXPECT_DOUBLE_EQ(screen->userInputLastHeight, composer->frame().size.height);
}

TEST_F(ComposerTest, AViewOnlyScreenHidesTheComposerAndLeavesItUnwired) {
    screen = makeScreen();
    screen->isViewOnly = true;
    auto composer = screen->userInputView();
    // Starts at 80 so that the collapse to 0 can be seen. It has to be handed over before show,
    // during which the composer is set up.
    auto height = platform::ui::LayoutConstraint::make(composer, platform::ui::LayoutAttribute::height, 80);
    screen->userInputHeightConstraint = height;
    show();
    EXPECT_TRUE(composer->isHidden());
    EXPECT_DOUBLE_EQ(height->constant(), 0);
    EXPECT_FALSE(composer->delegate.lock());
}

TEST_F(ComposerTest, ComposerHeightChangesKeepTheVisibleRowsInPlace) {
    auto conversation = makeConversation();
    // Sixty messages a minute apart, from 6000 to 2460 seconds ago, make a list much taller than
    // the table.
    for (int i = 0; i < 60; ++i) userMessage(conversation, 10 + i, kNow - 6000 + i * 60);
    save();
    show();
    auto table = screen->tableView();
    // Rows take their own heights once they have been on screen: scroll through them all so
    // that the end stays where it is.
    for (double y = 0; y < table->contentSize().height; y += table->frame().size.height) {
        table->setContentOffset({0, y});
        table->layoutIfNeeded();
    }
    // The furthest the table can scroll: content height less visible height. It has to be above
    // 300 so that the offsets 180 to 220 used below really lie in the middle.
    const double end = table->contentSize().height - table->frame().size.height;
    ASSERT_GT(end, 300);
    struct Case {
        const char* name;
        double offset;
        double growth;
        double after;
    };
    // Away from the end the offset moves by the composer's growth and stops at 0: 200 with a
    // growth of 20 becomes 220, while 10 with -20 would be -10 and becomes 0. At the end it stays
    // where it is, whichever way the composer changes.
    const Case cases[] = {
        {"grows in the middle", 200, 20, 220},
        {"shrinks in the middle", 200, -20, 180},
        {"shrinks near the top", 10, -20, 0},
        {"shrinks at the end", end, -20, end},
        {"grows at the end", end, 20, end},
    };
    for (const auto& c : cases) {
        table->setContentOffset({0, c.offset});
        // Set by hand so that the growth is exact: a reported height of 100 against a last height
        // of 80 is a growth of 20.
        screen->userInputLastHeight = 80;
        screen->inputTextViewSizeDidChange({320, 80 + c.growth});
        advance(0.5);
        EXPECT_DOUBLE_EQ(table->contentOffset().y, c.after) << c.name;
        // The reported height becomes the new last height, or the next change would be measured
        // from a stale one.
        EXPECT_DOUBLE_EQ(screen->userInputLastHeight, 80 + c.growth) << c.name;
    }
}

TEST_F(ComposerTest, AShortListNeverMoves) {
    auto conversation = makeConversation();
    userMessage(conversation, 1, kNow - 60);
    save();
    show();
    auto table = screen->tableView();
    // The case depends on this: the content fits into the table, so there is nowhere to scroll and
    // the offset must stay 0 even for a growth of 20.
    ASSERT_LT(table->contentSize().height, table->frame().size.height);
    for (const double growth : {20.0, -20.0}) {
        screen->userInputLastHeight = 80;
        screen->inputTextViewSizeDidChange({320, 80 + growth});
        advance(0.5);
        EXPECT_DOUBLE_EQ(table->contentOffset().y, 0) << growth;
    }
}

// An adapter that records the composer signals it answers.
class RecordingAdapter : public UIAdapterDelegate {
public:
    // The flag decides whether the three editing signals are claimed; other selectors are refused
    // either way.
    explicit RecordingAdapter(bool answers) : answers_(answers) {}
    bool respondsToSelector(Selector operation) const override {
        return answers_ && (operation == Selector::textViewDidBeginEditingWithConversation ||
                            operation == Selector::textViewDidEndEditingWithConversation ||
                            operation == Selector::textViewShouldChangeTextInRange);
    }
    void textViewDidBeginEditingWithConversation(const Conversation& conversation) override {
        calls.push_back("begin");
        conversations.push_back(conversation);
    }
    void textViewDidEndEditingWithConversation(const Conversation& conversation) override {
        calls.push_back("end");
        conversations.push_back(conversation);
    }
    // Refuses each edit on purpose. The test expects true from the screen, so a screen that passed
    // this answer on would fail.
    bool textViewShouldChangeTextInRange(platform::ui::TextView&, platform::ui::TextRange,
                                         const std::string& replacementText, const Conversation& conversation) override {
        calls.push_back("change " + replacementText);
        conversations.push_back(conversation);
        return false;  // not heeded
    }
    std::vector<std::string> calls;
    std::vector<Conversation> conversations;

private:
    bool answers_;
};

TEST_F(ComposerTest, EditingReachesOnlyAnAdapterThatAnswersAndEveryEditIsAccepted) {
    const auto conversation = makeConversation();
    save();
    show();
    auto& textView = *screen->userInputView()->textView;
    // No adapter at all.
    EXPECT_TRUE(screen->inputTextViewShouldChangeText(textView, {0, 0}, "a"));
    screen->inputTextViewDidBeginEditing(textView);

    // First an adapter that is present but claims nothing, which must not be called, then one that
    // claims all three signals. The edit is accepted in both passes.
    for (const bool answers : {false, true}) {
        auto adapter = std::make_shared<RecordingAdapter>(answers);
        screen->adapterDelegate = adapter;
        screen->inputTextViewDidBeginEditing(textView);
        EXPECT_TRUE(screen->inputTextViewShouldChangeText(textView, {0, 0}, "a"));
        screen->inputTextViewDidEndEditing(textView);
        if (!answers) {
            EXPECT_TRUE(adapter->calls.empty());
            continue;
        }
        EXPECT_EQ(adapter->calls, (std::vector<std::string>{"begin", "change a", "end"}));
        for (const auto& given : adapter->conversations) EXPECT_EQ(given, conversation);
    }
}

}  // namespace
}  // namespace orvanta::testing

/*
 * Pins down the conversation's behaviour: the guarded state machine, gap-tolerant sequence
 * tracking, message selection and paging, creation, and its texts. Tests write raw values to set
 * up a situation, act through the guarded methods, then compare both the stored text and the
 * captured log lines. Message queries are checked before and after save(), because a result must
 * be the same whether the messages are still pending in memory or already in the store. The paging
 * tests add a shared set of ten messages, inserted out of order, on top of the same fixture.
 */
#include "persistence/entities/ConversationStoreFixture.h"
#include "persistence/managers/UserManager.h"
#include "foundation/settings/CoreSettings.h"
#include "platform/foundation/Locale.h"
#include "platform/foundation/TimeZone.h"
#include "platform/store/FetchRequest.h"
#include "platform/store/Key.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <set>

namespace orvanta::testing {
namespace {

using platform::foundation::Date;
using platform::store::key;

// Turns messages into their uids so that a failed comparison prints readable names in order. A
// message without a uid shows as "?" instead of being dropped, which keeps the length right.
std::vector<std::string> uidsOf(const std::vector<std::shared_ptr<QVMessageEntity>>& messages) {
    std::vector<std::string> uids;
    for (const auto& message : messages) uids.push_back(message->uid().value_or("?"));
    return uids;
}

class ConversationEntityTest : public ConversationStoreTest {
protected:
    // The consumer's own user, stored or made.
    std::shared_ptr<QVUserEntity> consumer() {
        // Without a user ID there is no consumer and the result is null, so callers assert on it
        // first. The look-up comes before the creation so that a second user with the same uid is
        // not made.
        auto& users = UserManager::instance();
        if (!users.myUserID()) return nullptr;
        auto me = users.getUserFromDatabase(*users.myUserID());
        return me ? me : makeUser(*users.myUserID());
    }
};

// MARK: - State

TEST_F(ConversationEntityTest, StateReadUpperCasesRewritesInactiveAndDefaultsToClose) {
    struct Case {
        std::optional<std::string> stored;
        State expected;
        std::optional<std::string> storedAfter;
        bool warned;
    };
    // Reading compares in upper case, but only the "inactive" spellings are rewritten in storage,
    // to "CLOSE". So "open" reads as Open and stays "open". Unknown, empty and absent values read
    // as Close, stay as they were, and log one warning each.
    const Case cases[] = {
        {"inactive", State::Close, "CLOSE", false},
        {"InActive", State::Close, "CLOSE", false},
        {"INACTIVE", State::Close, "CLOSE", false},
        {"open", State::Open, "open", false},
        {"Locked", State::Locked, "Locked", false},
        {"PENDING", State::Pending, "PENDING", false},
        {"XYZ", State::Close, "XYZ", true},
        {std::nullopt, State::Close, std::nullopt, true},
        {"", State::Close, "", true},
    };
    auto conversation = makeConversation();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored.value_or("<absent>"));
        conversation->setStateRaw(c.stored);
        // Cleared after the write, so that only lines logged by the read are counted.
        logs->clear();
        EXPECT_EQ(conversation->state(), c.expected);
        // Must follow the call to state(), since it is that read which rewrites "inactive".
        EXPECT_EQ(conversation->stateRaw(), c.storedAfter);
        const auto warnings = logs->lines(LogLevel::TRACE, "Warning: couldn't find proper conversation state");
        ASSERT_EQ(warnings.size(), c.warned ? 1u : 0u);
        if (c.warned) {
            EXPECT_EQ(warnings[0],
                      "Warning: couldn't find proper conversation state. default value is returned instead");
        }
    }
}

TEST_F(ConversationEntityTest, SetStateFollowsTheWholeTransitionTable) {
    // This order labels both the rows and the columns of the table, so a change here needs the
    // same change in both directions there. For example, row 1, column 0 is Close to Open and
    // holds 'r', while row 1, column 2 is Close to Locked and holds 'w'.
    const State all[] = {State::Open, State::Close, State::Locked, State::Created, State::Pending};
    // Rows: current state; columns: new state; 'u' unchanged, 'w' written, 'r' refused.
    const char* table[] = {
        "uwwrr",  // Open
        "ruwrr",  // Close
        "wwuww",  // Locked
        "wrwuw",  // Created
        "rrwru",  // Pending
    };
    auto conversation = makeConversation();
    for (int row = 0; row < 5; ++row) {
        for (int column = 0; column < 5; ++column) {
            const State current = all[row];
            const State next = all[column];
            const std::string currentName(QVConversationEntity::caseName(current));
            const std::string nextName(QVConversationEntity::caseName(next));
            SCOPED_TRACE(currentName + " -> " + nextName);
            // Raw text skips the guard, so each cell starts from its row's state whatever the
            // previous cell left behind.
            conversation->setStateRaw(std::string(rawValue(current)));
            logs->clear();
            const bool result = conversation->setState(next);
            const auto changed = logs->lines(LogLevel::DEBUG, "Changed conversation state");
            const auto refused = logs->lines(LogLevel::WARNING, "CAN'T CHANGE");
            switch (table[row][column]) {
            case 'u':
                EXPECT_TRUE(result);
                EXPECT_EQ(conversation->stateRaw(), std::string(rawValue(current)));
                // Setting the state it already has succeeds silently, with no line at any level.
                EXPECT_TRUE(logs->records().empty());
                break;
            case 'w':
                EXPECT_TRUE(result);
                EXPECT_EQ(conversation->stateRaw(), std::string(rawValue(next)));
                ASSERT_EQ(changed.size(), 1u);
                EXPECT_EQ(changed[0], "Changed conversation state from: " + currentName + " to " + nextName);
                EXPECT_TRUE(refused.empty());
                break;
            // Covers 'r': the call returns false, the stored text keeps the old state, and the one
            // warning names both states.
            default:
                EXPECT_FALSE(result);
                EXPECT_EQ(conversation->stateRaw(), std::string(rawValue(current)));
                ASSERT_EQ(refused.size(), 1u);
                EXPECT_EQ(refused[0], "CAN'T CHANGE CONVERSATION'S STATE FROM " + currentName + " TO " + nextName + "!");
                EXPECT_TRUE(changed.empty());
            }
        }
    }
}

// Follows three cells of the table in a row: Close to Open is refused, Close to Locked is written,
// and Locked to Open is written. The refused first step must leave the conversation in Close for
// the second to start from.
TEST_F(ConversationEntityTest, ClosedConversationReopensOnlyThroughLocked) {
    auto conversation = makeConversation();
    conversation->setStateRaw(std::string("CLOSE"));
    EXPECT_FALSE(conversation->setState(State::Open));
    EXPECT_TRUE(conversation->setState(State::Locked));
    EXPECT_TRUE(conversation->setState(State::Open));
    EXPECT_EQ(conversation->stateRaw(), std::string("OPEN"));
    EXPECT_TRUE(conversation->isOpen());
}

// The guard works from the state as read, not from the raw text. "XYZ" reads as Close, so the move
// to Open is refused just as it is from Close, the warning says Close, and the unknown text is
// left in place.
TEST_F(ConversationEntityTest, UnknownStoredStateChangesAsClose) {
    auto conversation = makeConversation();
    conversation->setStateRaw(std::string("XYZ"));
    logs->clear();
    EXPECT_FALSE(conversation->setState(State::Open));
    EXPECT_EQ(logs->lines(LogLevel::WARNING, "CAN'T CHANGE CONVERSATION'S STATE FROM Close TO Open!").size(), 1u);
    EXPECT_EQ(conversation->stateRaw(), std::string("XYZ"));
}

// Resolving sets the resolved flag and the reason even when the guard refuses the move to Close.
// Open may close, so its text becomes "CLOSE"; Created may not, so the second conversation ends up
// resolved while still "CREATED". Without an argument the reason is "CONSUMER", and "SYSTEM" is
// what makes it count as resolved automatically.
TEST_F(ConversationEntityTest, ResolveClosesAndRecordsTheReasonWhereTheGuardAllows) {
    auto open = makeConversation();
    open->setStateRaw(std::string("OPEN"));
    open->resolve();
    EXPECT_EQ(open->stateRaw(), std::string("CLOSE"));
    EXPECT_TRUE(open->resolved());
    EXPECT_EQ(open->closeReason(), std::string("CONSUMER"));
    EXPECT_FALSE(open->isResolvedAutomatically());

    auto created = makeConversation();
    logs->clear();
    created->resolve("SYSTEM");
    EXPECT_EQ(created->stateRaw(), std::string("CREATED"));
    EXPECT_TRUE(created->resolved());
    EXPECT_EQ(created->closeReason(), std::string("SYSTEM"));
    EXPECT_TRUE(created->isResolvedAutomatically());
    EXPECT_EQ(logs->lines(LogLevel::WARNING, "CAN'T CHANGE CONVERSATION'S STATE FROM Created TO Close!").size(), 1u);
}

// Unlike the state, the raw text is not upper-cased before it is compared, so "urgent" is not
// urgent. Absent and unknown texts are simply not urgent.
TEST_F(ConversationEntityTest, UrgencyReadsTheExactRawText) {
    auto conversation = makeConversation();
    const std::pair<std::optional<std::string>, bool> cases[] = {
        {"URGENT", true}, {"urgent", false}, {"NORMAL", false}, {"XYZ", false}, {std::nullopt, false}};
    for (const auto& [raw, urgent] : cases) {
        conversation->setTtrTypeRaw(raw);
        EXPECT_EQ(conversation->isCurrentlyUrgent(), urgent) << raw.value_or("<absent>");
    }
    conversation->setTtrType(QVConversationEntity::TTRType::Urgent);
    EXPECT_EQ(conversation->ttrTypeRaw(), std::string("URGENT"));
    EXPECT_TRUE(conversation->isCurrentlyUrgent());
}

// The conversion from raw text is case-sensitive for each enum tried. The leniency towards "open"
// therefore belongs to state(), which upper-cases first, and other callers of fromRaw do not get
// it.
TEST_F(ConversationEntityTest, EnumRawTextsMatchExactly) {
    EXPECT_EQ(fromRaw<State>("OPEN"), State::Open);
    EXPECT_EQ(fromRaw<State>("open"), std::nullopt);
    EXPECT_EQ(fromRaw<QVConversationEntity::ChatState>("PAUSE"), QVConversationEntity::ChatState::Pause);
    EXPECT_EQ(fromRaw<QVConversationEntity::ActivityState>("IN_FRONT"), QVConversationEntity::ActivityState::InFront);
    EXPECT_EQ(fromRaw<QVConversationEntity::TTRType>("Urgent"), std::nullopt);
}

// MARK: - Sequences

TEST_F(ConversationEntityTest, AcceptSequenceFillsGapsInAnyOrder) {
    auto conversation = makeConversation();
    // A new conversation stands at -1, so the run has to begin at 0 before 1 to 4 can advance it.
    conversation->acceptSequence(0);
    for (std::int64_t n = 1; n <= 4; ++n) conversation->acceptSequence(n);
    ASSERT_EQ(conversation->lastReceivedSequence(), 4);

    struct Step {
        std::int64_t accept;
        std::int64_t last;
        std::set<std::int64_t> waiting;
    };
    // The last received number moves only while the next one is present. At 5, numbers 7 and 8
    // have to wait because 6 is missing; when 6 arrives, the run continues through 7 and 8, the
    // last becomes 8 and the waiting set empties. A late 3 lies below 8, so it does not move the
    // last number back but stays in the set, and repeating it changes nothing.
    const Step steps[] = {
        {5, 5, {}}, {7, 5, {7}}, {8, 5, {7, 8}}, {6, 8, {}}, {3, 8, {3}}, {3, 8, {3}},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.accept);
        logs->clear();
        conversation->acceptSequence(step.accept);
        EXPECT_EQ(conversation->lastReceivedSequence(), step.last);
        EXPECT_EQ(conversation->currentlyAcceptedSequences, step.waiting);
        const auto accepted = logs->lines(LogLevel::DEBUG, "Accepted Sequence ");
        ASSERT_EQ(accepted.size(), 1u);
        // The line reports the last number of the unbroken run, not the one just handed in:
        // accepting 7 logs 5. Every call logs once, even when nothing advances.
        EXPECT_EQ(accepted[0],
                  "Accepted Sequence " + std::to_string(step.last) + " in Optional(\"" + *conversation->uid() + "\")");
    }
}

TEST_F(ConversationEntityTest, NewConversationAcceptsZeroFirst) {
    auto first = makeConversation();
    EXPECT_EQ(first->lastReceivedSequence(), -1);
    first->acceptSequence(0);
    EXPECT_EQ(first->lastReceivedSequence(), 0);

    // Starting with 1 leaves a gap at 0, so the number waits and the last stays at -1.
    auto second = makeConversation();
    second->acceptSequence(1);
    EXPECT_EQ(second->lastReceivedSequence(), -1);
    EXPECT_EQ(second->currentlyAcceptedSequences, std::set<std::int64_t>{1});
}

TEST_F(ConversationEntityTest, AcceptSequenceAtTheTopOfTheRangeDoesNotOverflow) {
    auto conversation = makeConversation();
    const auto max = std::numeric_limits<std::int64_t>::max();
    conversation->acceptSequence(0);
    // The largest value is far beyond the next expected 1, so it waits, and looking for its
    // successor must not wrap round. The smallest value lies below the last number and is held
    // too. Neither moves the last number from 0.
    conversation->acceptSequence(max);
    EXPECT_EQ(conversation->lastReceivedSequence(), 0);
    conversation->acceptSequence(std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(conversation->lastReceivedSequence(), 0);
    EXPECT_EQ(conversation->currentlyAcceptedSequences,
              (std::set<std::int64_t>{std::numeric_limits<std::int64_t>::min(), max}));
}

TEST_F(ConversationEntityTest, AcceptedSequenceIsStoredAndGapsAreNot) {
    auto conversation = makeConversation();
    // Kept as a plain string because the conversation has to be found again after the stack is
    // rebuilt.
    const std::string handlerId = conversation->handlerId();
    conversation->acceptSequence(0);
    conversation->acceptSequence(2);
    save();
    // Rebuilding the stack forces a fresh object from the store. The last number 0 comes back,
    // while the 2 that was waiting behind the missing 1 lived only in memory and is gone.
    DataManager::instance().resetStack();
    ASSERT_TRUE(DataManager::instance().initialize());
    auto reopened = DataManager::instance().queryEntity<QVConversationEntity>(key("handlerId") == handlerId);
    ASSERT_NE(reopened, nullptr);
    EXPECT_EQ(reopened->lastReceivedSequence(), 0);
    EXPECT_TRUE(reopened->currentlyAcceptedSequences.empty());
}

// MARK: - Messages

TEST_F(ConversationEntityTest, UnreadMessagesArePendingMessagesOfOthers) {
    auto me = consumer();
    ASSERT_NE(me, nullptr);
    auto agent = makeUser("agent-1");
    auto conversation = makeConversation();

    // Only the first and the last of these count. The status must be exactly "pending", so
    // "Pending" is left out; the consumer's own message and the one without an author are left out
    // as well. An author whose uid is empty still counts as somebody else.
    auto unread1 = addMessage(conversation, 1, agent, "pending");
    addMessage(conversation, 2, agent, "Pending");
    addMessage(conversation, 3, agent, "read");
    addMessage(conversation, 4, agent, "distributed");
    addMessage(conversation, 5, me, "pending");
    addMessage(conversation, 6, nullptr, "pending");
    auto unread2 = addMessage(conversation, 7, makeUser(""), "pending");

    const std::vector<std::shared_ptr<QVMessageEntity>> expected{unread1, unread2};
    EXPECT_EQ(conversation->unreadMessages(), expected);
    EXPECT_EQ(conversation->unreadMessagesCount(), 2u);  // unsaved changes
    save();
    EXPECT_EQ(conversation->unreadMessages(), expected);
    EXPECT_EQ(conversation->unreadMessagesCount(), 2u);  // counted in the store

    // The row in the store still says pending at this point, so the count of 1 before the save
    // shows that the change in memory overrides it.
    unread1->setStatus(Status::read);
    EXPECT_EQ(conversation->unreadMessagesCount(), 1u);
    save();
    EXPECT_EQ(conversation->unreadMessagesCount(), 1u);
}

// Three pending messages exist in all, and each conversation must count just its own, 1 and 2.
TEST_F(ConversationEntityTest, UnreadCountIgnoresOtherConversations) {
    auto agent = makeUser("agent-1");
    auto mine = makeConversation();
    auto other = makeConversation();
    addMessage(mine, 1, agent, "pending");
    addMessage(other, 1, agent, "pending");
    addMessage(other, 2, agent, "pending");
    save();
    EXPECT_EQ(mine->unreadMessagesCount(), 1u);
    EXPECT_EQ(other->unreadMessagesCount(), 2u);
}

// What the screen reports READ when it opens: every message not read yet whose author is not the
// consumer, in time order, read by the store as by memory, unsaved changes included.
TEST_F(ConversationEntityTest, MessagesAwaitingReadAreTheUnreadMessagesOfOthersInTimeOrder) {
    auto me = consumer();
    ASSERT_NE(me, nullptr);
    auto agent = makeUser("agent-1");
    auto conversation = makeConversation();
    auto other = makeConversation();
    struct Case {
        std::optional<double> time;
        std::shared_ptr<QVUserEntity> author;
        std::optional<std::string> status;
        bool awaiting;
    };
    // Awaiting is wider than unread: any status other than the exact text "read" qualifies, so
    // "distributed", "accept", "Read" and an absent status are all in. The author rule is the same
    // as for unread messages: the consumer's own and those without an author stay out.
    const std::vector<Case> cases = {
        {30, agent, "pending", true},      {10, agent, "read", false},   {20, agent, "distributed", true},
        {std::nullopt, agent, "accept", true}, {5, me, "pending", false}, {6, nullptr, "pending", false},
        {7, agent, "Read", true},          {8, agent, std::nullopt, true}, {20, makeUser(""), "pending", true},
        {1, me, "read", false},
    };
    std::vector<std::shared_ptr<QVMessageEntity>> messages;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        messages.push_back(addMessage(conversation, cases[i].time, cases[i].author, cases[i].status));
        // The uid carries the index of the case, so "m3" is the fourth entry above.
        messages.back()->setUid("m" + std::to_string(i));
    }
    // A matching message in another conversation, which must not turn up in the results.
    addMessage(other, 2, agent, "pending");
    // Takes the conversation's own time order and keeps the messages flagged as awaiting. The
    // position found in the insertion list is what leads from a message back to its case.
    const auto expected = [&] {
        std::vector<std::string> uids;
        for (const auto& message : conversation->sortedMessages()) {
            const auto at = std::find(messages.begin(), messages.end(), message) - messages.begin();
            if (cases[static_cast<std::size_t>(at)].awaiting) uids.push_back(*message->uid());
        }
        return uids;
    }();
    // Fixes the order independently of sortedMessages: m3 has no time and comes first, then m6 at
    // 7 and m7 at 8. Then m2 and m8 share time 20 and keep insertion order, and m0 at 30 is last.
    EXPECT_EQ(expected, (std::vector<std::string>{"m3", "m6", "m7", "m2", "m8", "m0"}));
    EXPECT_EQ(uidsOf(conversation->messagesAwaitingRead()), expected) << "unsaved";
    EXPECT_TRUE(conversation->hasMessages());
    save();
    EXPECT_EQ(uidsOf(conversation->messagesAwaitingRead()), expected) << "stored";
    messages[0]->setStatus(Status::read);
    EXPECT_EQ(uidsOf(conversation->messagesAwaitingRead()), (std::vector<std::string>{"m3", "m6", "m7", "m2", "m8"}))
        << "a status changed in memory counts before it is saved";
    EXPECT_FALSE(makeConversation()->hasMessages());
}

class ConversationPagingTest : public ConversationEntityTest {
protected:
    // Ten messages m0..m9 in time order, inserted out of order.
    void SetUp() override {
        ConversationEntityTest::SetUp();
        conversation = makeConversation();
        // Each number serves as both time and name: 4 becomes "m4" at 1004. The scrambled
        // insertion means that a result in insertion order cannot pass for time order.
        for (int position : {4, 0, 9, 2, 7, 1, 8, 3, 6, 5}) {
            auto message = addMessage(conversation, 1000.0 + position);
            message->setUid("m" + std::to_string(position));
        }
    }

    std::vector<std::string> positions(std::initializer_list<int> list) {
        std::vector<std::string> out;
        for (int p : list) out.push_back("m" + std::to_string(p));
        return out;
    }

    std::shared_ptr<QVConversationEntity> conversation;
};

// A page ends at the given index and reaches back by the given count, so (5, 3) is m3 to m5. At
// the start it is cut short: (1, 3) gives m0 and m1. An index past the end is pulled back to the
// last message, so (20, 3) gives m7 to m9. A negative index or a count of zero gives an empty
// page.
TEST_F(ConversationPagingTest, PagesAreWindowsOfTheTimeOrder) {
    // The unsaved pass has to come first, since nothing is left pending once the messages are
    // saved.
    for (bool saved : {false, true}) {
        SCOPED_TRACE(saved ? "saved" : "unsaved");
        if (saved) save();
        EXPECT_EQ(uidsOf(conversation->sortedMessages()), positions({0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
        EXPECT_EQ(uidsOf(conversation->getMessagesPage(5, 3)), positions({3, 4, 5}));
        EXPECT_EQ(uidsOf(conversation->getMessagesPage(1, 3)), positions({0, 1}));
        EXPECT_EQ(uidsOf(conversation->getMessagesPage(20, 3)), positions({7, 8, 9}));
        EXPECT_EQ(uidsOf(conversation->getMessagesPage(9, 100)), positions({0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
        EXPECT_TRUE(conversation->getMessagesPage(-1, 3).empty());
        EXPECT_TRUE(conversation->getMessagesPage(5, 0).empty());
        // With both arguments at the maximum, index and count arithmetic must not overflow; the
        // page is then all ten messages.
        EXPECT_TRUE(conversation->getMessagesPage(std::numeric_limits<std::int64_t>::max(),
                                                  std::numeric_limits<std::int64_t>::max())
                        .size() == 10);
        EXPECT_EQ(conversation->lastMessageObj()->uid(), std::string("m9"));
    }
    // Index 0 in a conversation without messages gives an empty page, not an error.
    EXPECT_TRUE(makeConversation()->getMessagesPage(0, 3).empty());
    EXPECT_EQ(makeConversation()->lastMessageObj(), nullptr);
}

TEST_F(ConversationPagingTest, DatelessAndEqualTimestampsHaveOneOrderEverywhere) {
    // Two without a date and two sharing m4's date: dateless first, ties in insertion order.
    addMessage(conversation, std::nullopt)->setUid("none-a");
    addMessage(conversation, 1004.0)->setUid("tie-b");
    addMessage(conversation, std::nullopt)->setUid("none-c");
    addMessage(conversation, 1004.0)->setUid("tie-d");
    const std::vector<std::string> expected{"none-a", "none-c", "m0", "m1", "m2", "m3", "m4",
                                            "tie-b",  "tie-d",  "m5", "m6", "m7", "m8", "m9"};
    for (bool saved : {false, true}) {
        SCOPED_TRACE(saved ? "saved" : "unsaved");
        if (saved) save();
        EXPECT_EQ(uidsOf(conversation->sortedMessages()), expected);
        std::vector<std::string> paged;
        // Fourteen messages in pages of two: the indices 1, 3 and so on to 13 give windows 0-1,
        // 2-3 up to 12-13, which cover every position once. If paging broke ties differently from
        // sortedMessages, a message would be repeated or lost where two pages meet.
        for (std::int64_t index = 1; index < 14; index += 2) {
            for (auto& uid : uidsOf(conversation->getMessagesPage(index, 2))) paged.push_back(uid);
        }
        EXPECT_EQ(paged, expected);
        EXPECT_EQ(conversation->lastMessageObj()->uid(), std::string("m9"));
    }
}

TEST_F(ConversationPagingTest, NewestMessageIsTheLastOfTheTimeOrderWithTiesAndWithoutDates) {
    // A later row at the newest time, and a conversation whose messages all lack a date.
    addMessage(conversation, 1009.0)->setUid("tie-late");
    auto dateless = makeConversation();
    addMessage(dateless, std::nullopt)->setUid("first");
    addMessage(dateless, std::nullopt)->setUid("second");
    for (bool saved : {false, true}) {
        SCOPED_TRACE(saved ? "saved" : "unsaved");
        if (saved) save();
        // Both rules lead to the end of the sorted list: of m9 and "tie-late", both at 1009, the
        // one inserted later wins, and among dateless messages the last inserted does.
        EXPECT_EQ(conversation->lastMessageObj()->uid(), uidsOf(conversation->sortedMessages()).back());
        EXPECT_EQ(conversation->lastMessageObj()->uid(), std::string("tie-late"));
        EXPECT_EQ(dateless->lastMessageObj()->uid(), std::string("second"));
    }
}

// Latest goes by timestamp, not insertion: agent-1 at 10 beats agent-2 at 5, although agent-2's
// message was added afterwards. When the latest message has no author the answer is null, with no
// fallback to an earlier author.
TEST_F(ConversationEntityTest, LastMessageOriginatorIsTheAuthorOfTheLatestMessage) {
    auto agent = makeUser("agent-1");
    auto conversation = makeConversation();
    addMessage(conversation, 10, agent);
    addMessage(conversation, 5, makeUser("agent-2"));
    EXPECT_EQ(conversation->lastMessageOriginator(), agent);
    addMessage(conversation, 20, nullptr);
    EXPECT_EQ(conversation->lastMessageOriginator(), nullptr);
}

// One message is not enough to stop querying, but two are, and a single accepted sequence is
// enough even with no messages at all.
TEST_F(ConversationEntityTest, ShouldQueryMessagesUntilASequenceOrTwoMessages) {
    auto conversation = makeConversation();
    EXPECT_TRUE(conversation->shouldQueryMessages());
    addMessage(conversation, 1);
    EXPECT_TRUE(conversation->shouldQueryMessages());
    addMessage(conversation, 2);
    EXPECT_FALSE(conversation->shouldQueryMessages());

    auto accepted = makeConversation();
    accepted->acceptSequence(0);
    EXPECT_FALSE(accepted->shouldQueryMessages());

    // Readable by key in predicates, as the engine and the data manager select by it.
    save();
    platform::store::FetchRequest request(QVConversationEntity::ENTITY_NAME);
    // Both conversations no longer need querying, and both are still in CREATED, so both are
    // selected.
    request.predicate = key("shouldQueryMessages") == false || key("stateRaw") != "CLOSE";
    EXPECT_EQ(context->fetch(request).value().size(), 2u);
    request.predicate = key("shouldQueryMessages") == true;
    EXPECT_TRUE(context->fetch(request).value().empty());
}

// MARK: - Creation and look-up

TEST_F(ConversationEntityTest, CreateNewConversationMakesAnUnsavedCreatedConversation) {
    // Set before anything is created, because the creation date is taken from this clock.
    clock->set(1'700'000'000.0);
    auto brand = makeBrand("brand-1");
    // Saves the brand first, so that the pending changes seen at the end come from the new
    // conversations.
    save();
    auto first = QVConversationEntity::createNewConversation(brand);
    auto second = QVConversationEntity::createNewConversation(brand);
    for (const auto& conversation : {first, second}) {
        // The length of a UUID in text form, 32 digits and 4 hyphens; the check below requires its
        // letters to be upper case.
        EXPECT_EQ(conversation->handlerId().size(), 36u);
        EXPECT_EQ(conversation->uid(), conversation->handlerId());
        const std::string id = conversation->handlerId();
        EXPECT_TRUE(std::none_of(id.begin(), id.end(), [](char c) { return c >= 'a' && c <= 'z'; })) << id;
        EXPECT_EQ(conversation->stateRaw(), std::string("CREATED"));
        EXPECT_EQ(conversation->type(), std::string("ZEM"));
        EXPECT_FALSE(conversation->resolved());
        EXPECT_EQ(conversation->creationDate(), Date(1'700'000'000.0));
        EXPECT_EQ(conversation->ownerBrand(), brand);
        EXPECT_TRUE(conversation->isInserted());
    }
    EXPECT_NE(first->handlerId(), second->handlerId());
    EXPECT_TRUE(context->hasChanges());
    EXPECT_EQ(brand->brandConversations().size(), 2u);
}

// Unlike createNewConversation, this look-up saves what it makes, so the context has no changes
// afterwards. The second call must find the same conversation, which leaves one brand and one
// conversation in the store.
TEST_F(ConversationEntityTest, ConversationForBrandCreatesWhatIsMissingAndSaves) {
    auto made = QVConversationEntity::conversation("brand-9");
    ASSERT_NE(made, nullptr);
    EXPECT_FALSE(context->hasChanges());
    ASSERT_NE(made->ownerBrand(), nullptr);
    EXPECT_EQ(made->ownerBrand()->uid(), "brand-9");
    EXPECT_EQ(QVConversationEntity::conversation("brand-9"), made);
    EXPECT_EQ(DataManager::instance().getEntities<QVBrandEntity>().size(), 1u);
    EXPECT_EQ(DataManager::instance().getEntities<QVConversationEntity>().size(), 1u);
}

// MARK: - Texts

TEST_F(ConversationEntityTest, ResolveDateStringFollowsTheConfiguredFormatInTheDeviceZone) {
    platform::foundation::TimeZone::setCurrent("Asia/Tokyo");
    const Date date(1'700'000'000.0);  // 2023-11-14 22:13:20 UTC, 07:13 in Tokyo
    // A configured format takes precedence over the locale's style; resetting the settings further
    // down is what brings the locale into play.
    CoreSettings::shared().qvDateTimeFormat = "HH:mm";
    auto conversation = makeConversation();
    EXPECT_EQ(conversation->getResolveDateString(date), "07:13");
    CoreSettings::shared().reset();
    platform::foundation::Locale::setCurrentIdentifier("en_US");
    const std::string styled = conversation->getResolveDateString(date);
    // Tokyo is nine hours ahead of UTC, so the date has already moved on to the 15th. Searching
    // for parts leaves the text between date and time free.
    EXPECT_NE(styled.find("11/15/23"), std::string::npos) << styled;
    EXPECT_NE(styled.find("7:13"), std::string::npos) << styled;
    // Zone and locale are process-wide, so they are put back for the tests that follow.
    platform::foundation::TimeZone::setCurrent(std::nullopt);
    platform::foundation::Locale::setCurrentIdentifier(std::nullopt);
}

TEST_F(ConversationEntityTest, DescriptionCarriesIdsAndCountsButNoMessageText) {
    auto conversation = makeConversation();
    conversation->setCreationDate(Date(1'525'168'800.0));
    conversation->setLastMessage(std::string("my secret plan"));
    addMessage(conversation, 1);
    const std::string text = conversation->description();
    // The last message appears only as its size: "my secret plan" is 14 bytes. The sequence is -1
    // because none was accepted, and the count comes from the one message added.
    EXPECT_EQ(text, "<< UID: Optional(\"" + conversation->handlerId() + "\"), handlerID: " + conversation->handlerId() +
                        ", state: CREATED, reationDate: 2018-05-01 10:00:00 +0000, lastMessage: <14 bytes>"
                        ", lastReceivedSequence: -1, numberOfMessages: 1 >>");
    EXPECT_EQ(text.find("secret"), std::string::npos);

    // Once its deletion is saved, the object can still be asked through the held pointer, but it
    // describes itself as empty text.
    context->deleteObject(conversation);
    save();
    EXPECT_EQ(conversation->description(), "");
}

TEST_F(ConversationEntityTest, ActivityStateWritesAreLoggedWithTheBrand) {
    auto conversation = makeConversation("brand-7");
    EXPECT_EQ(conversation->activityState(), QVConversationEntity::ActivityState::InFront);
    EXPECT_FALSE(conversation->isActivityInIdle());
    conversation->setActivityState(QVConversationEntity::ActivityState::Idle);
    // Writing the same value again logs again, hence two lines below; setState, by contrast, stays
    // silent when nothing changes.
    conversation->setActivityState(QVConversationEntity::ActivityState::Idle);
    EXPECT_TRUE(conversation->isActivityInIdle());
    const auto lines = logs->lines(LogLevel::DEBUG, "Conversation activity state changed to: ");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "Conversation activity state changed to: Idle for brandID: brand-7\n");
    EXPECT_EQ(conversation->chatState, QVConversationEntity::ChatState::Inactive);
}

}  // namespace
}  // namespace orvanta::testing

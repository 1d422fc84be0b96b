/*
 * Checks the handler that keeps unseen messages in time order beside a separate badge count, and
 * the archived form of the badge details. The handler tests pass messages to add() and read both
 * numbers, which drift apart once an older message arrives or one of them is reset. The archive
 * tests write keyed fields, by hand or through UnreadBadgeDetails itself, and read them back as
 * that class. No test here commits or refetches; the fixture serves to make messages with chosen
 * times.
 */
#include "MessageListFixture.h"
#include "persistence/messagelist/QVUnseenMessagesHandler.h"
#include "persistence/messagelist/UnreadBadgeDetails.h"
#include "platform/foundation/ArchiveValue.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/KeyedArchiverEncoder.h"
#include "platform/foundation/KeyedArchiverRegistry.h"

namespace orvanta::testing {
namespace {

using Type = QVUnseenMessagesHandler::UnseenMessagesCounterType;

class QVUnseenMessagesHandlerTest : public MessageListTest {
protected:
    // Messages by minute, made on demand; the same minute twice gives two messages.
    std::shared_ptr<QVMessageEntity> message(double minute) { return addMessage(0, minute); }

    std::vector<std::shared_ptr<QVMessageEntity>> listed() const { return handler.separatorUnseenMessages; }

    QVUnseenMessagesHandler handler;
};

TEST_F(QVUnseenMessagesHandlerTest, TheFirstMessageIsFirstLastAndCounted) {
    EXPECT_EQ(handler.firstUnseenMessage(), nullptr);
    EXPECT_EQ(handler.lastMessage(), nullptr);
    auto only = message(10);
    handler.add(only);
    EXPECT_EQ(listed(), (std::vector{only}));
    EXPECT_EQ(handler.numberOfUnseenMessages(Type::badge), 1);
    EXPECT_EQ(handler.numberOfUnseenMessages(Type::separator), 1);
    EXPECT_EQ(handler.firstUnseenMessage(), only);
    EXPECT_EQ(handler.lastMessage(), only);
}

// Each case adds messages by minute (names are indexes into the added messages) and gives the
// list order and the badge count that follow.
TEST_F(QVUnseenMessagesHandlerTest, AddOrderAndCounter) {
    struct Case {
        const char* name;
        std::vector<double> minutes;
        std::vector<int> order;
        // Grows only with messages that go to the end of the list.
        std::int64_t badge;
    };
    // A message counts for the badge unless it is older than the last one listed, and it goes
    // after those with an equal time. For {10, 20, 30, 20} the fourth lands behind the first 20
    // but before 30, so the order is 0, 1, 3, 2 and the badge stays at 3.
    const Case cases[] = {
        {"newer ones append and count", {10, 20, 30}, {0, 1, 2}, 3},
        {"an older one goes first, uncounted", {20, 30, 10}, {2, 0, 1}, 2},
        {"one between goes between, uncounted", {10, 30, 20}, {0, 2, 1}, 2},
        {"equal to the last appends and counts", {10, 20, 20}, {0, 1, 2}, 3},
        {"equal to an earlier one goes after it, uncounted", {10, 20, 30, 20}, {0, 1, 3, 2}, 3},
        {"equal to the first goes after every equal one", {10, 10, 30, 10}, {0, 1, 3, 2}, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A handler for each case, as the fixture's one would carry messages over from the case
        // before.
        QVUnseenMessagesHandler fresh;
        std::vector<std::shared_ptr<QVMessageEntity>> added;
        for (double minute : c.minutes) {
            added.push_back(message(minute));
            fresh.add(added.back());
        }
        std::vector<std::shared_ptr<QVMessageEntity>> expected;
        for (int index : c.order) expected.push_back(added[static_cast<std::size_t>(index)]);
        EXPECT_EQ(fresh.separatorUnseenMessages, expected);
        EXPECT_EQ(fresh.numberOfUnseenMessages(Type::badge), c.badge);
        // The separator number matches the length of the list, so it includes the messages that
        // the badge leaves out.
        EXPECT_EQ(fresh.numberOfUnseenMessages(Type::separator), static_cast<std::int64_t>(c.minutes.size()));
        EXPECT_EQ(fresh.firstUnseenMessage(), expected.front());
        EXPECT_EQ(fresh.lastMessage(), expected.back());
    }
}

TEST_F(QVUnseenMessagesHandlerTest, TheSameMessageTwiceChangesNothingEvenWithANewTimestamp) {
    auto first = message(10);
    auto second = message(20);
    handler.add(first);
    handler.add(second);
    // Minute 40 would make this the newest message, so taking it for a new one would append and
    // count it. It has to be recognised as the same message whatever its time, and it keeps its
    // old place.
    first->setTimestamp(platform::foundation::Date(at(0, 40)));
    handler.add(first);
    handler.add(second);
    EXPECT_EQ(listed(), (std::vector{first, second}));
    EXPECT_EQ(handler.numberOfUnseenMessages(Type::badge), 2);
}

TEST_F(QVUnseenMessagesHandlerTest, ResetsClearTheirOwnCounterOnly) {
    auto early = message(10);
    auto late = message(20);
    handler.add(early);
    handler.add(late);

    // Leaves the list alone, so the earlier message is still the first unseen one.
    handler.reset(Type::badge);
    EXPECT_EQ(handler.numberOfUnseenMessages(Type::badge), 0);
    EXPECT_EQ(handler.numberOfUnseenMessages(Type::separator), 2);
    EXPECT_EQ(handler.firstUnseenMessage(), early);
    // An older message after the badge reset still does not count.
    handler.add(message(5));
    // Minute 5 goes before 10 and 20, which are still listed: the list decides what counts, not
    // the badge being at 0.
    EXPECT_EQ(handler.numberOfUnseenMessages(Type::badge), 0);

    // Empties the list, so the next message is the first one again and counts for both numbers.
    handler.reset(Type::separator);
    handler.add(message(30));
    EXPECT_EQ(handler.numberOfUnseenMessages(Type::separator), 1);
    EXPECT_EQ(handler.numberOfUnseenMessages(Type::badge), 1);

    handler.resetAll();
    EXPECT_EQ(handler.numberOfUnseenMessages(Type::separator), 0);
    EXPECT_EQ(handler.numberOfUnseenMessages(Type::badge), 0);
    EXPECT_EQ(handler.firstUnseenMessage(), nullptr);
    EXPECT_EQ(handler.lastMessage(), nullptr);
}

// Writes the given fields as an UnreadBadgeDetails archive would hold them.
class RawBadgeArchive : public platform::foundation::KeyedArchiverCoding {
public:
    // Written under their keys just as given, so a test can leave a field out or give it another
    // type.
    std::map<std::string, platform::foundation::ArchiveValue> fields;
    // Uses the tag of UnreadBadgeDetails, so the registry decodes the archive as that class and
    // not as this one.
    std::string archiveClassTag() const override { return UnreadBadgeDetails::CLASS_TAG; }
    void encode(platform::foundation::KeyedArchiverEncoder& coder) const override {
        for (const auto& [key, value] : fields) coder.encodeValue(key, value);
    }
};

// Archives the root and reads it back with only UnreadBadgeDetails registered. A failure in either
// step is recorded without stopping, and an object of another type gives null, so callers assert
// the result before using it.
std::shared_ptr<UnreadBadgeDetails> decodeBadge(const platform::foundation::KeyedArchiverCoding& root) {
    platform::foundation::KeyedArchiverRegistry registry;
    UnreadBadgeDetails::registerArchiveClass(&registry);
    const auto data = platform::foundation::KeyedArchiver::archivedData(root, registry);
    EXPECT_TRUE(data.ok());
    const auto decoded = platform::foundation::KeyedArchiver::unarchiveObject(data.value, registry);
    EXPECT_TRUE(decoded.ok());
    return std::dynamic_pointer_cast<UnreadBadgeDetails>(decoded.object);
}

TEST(UnreadBadgeDetailsTest, DecodesWhatItEncodes) {
    using platform::foundation::ArchiveValue;
    RawBadgeArchive archive;
    // The half second shows that fractions are kept, and a double holds it exactly, so the values
    // can be compared with EXPECT_EQ.
    archive.fields["date"] = ArchiveValue::date(1772452800.5);
    archive.fields["badgeCounter"] = ArchiveValue::integer(7);
    archive.fields["sequence"] = ArchiveValue::integer(42);
    archive.fields["conversationID"] = ArchiveValue::string("conv-1");
    auto details = decodeBadge(archive);
    ASSERT_NE(details, nullptr);
    ASSERT_TRUE(details->date);
    EXPECT_EQ(details->date->timeIntervalSince1970(), 1772452800.5);
    EXPECT_EQ(details->badgeCounter, 7);
    EXPECT_EQ(details->sequence, 42);
    EXPECT_EQ(details->conversationID, "conv-1");

    // The first archive was written by hand and tests decoding alone; archiving the decoded object
    // shows that its own encoding uses the same keys and types.
    auto again = decodeBadge(*details);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->date, details->date);
    EXPECT_EQ(again->badgeCounter, 7);
    EXPECT_EQ(again->sequence, 42);
    EXPECT_EQ(again->conversationID, "conv-1");
}

TEST(UnreadBadgeDetailsTest, MissingOrMistypedValuesReadAsEmpty) {
    using platform::foundation::ArchiveValue;
    RawBadgeArchive missing;
    // With no fields at all, the date and the conversation ID stay unset, while the two numbers
    // read as 0.
    auto empty = decodeBadge(missing);
    ASSERT_NE(empty, nullptr);
    EXPECT_FALSE(empty->date);
    EXPECT_FALSE(empty->conversationID);
    EXPECT_EQ(empty->badgeCounter, 0);
    EXPECT_EQ(empty->sequence, 0);

    RawBadgeArchive mistyped;
    mistyped.fields["date"] = ArchiveValue::string("yesterday");
    mistyped.fields["conversationID"] = ArchiveValue::integer(5);
    // One well-typed field among the wrong ones shows that a mistyped value does not stop the
    // others from being read.
    mistyped.fields["badgeCounter"] = ArchiveValue::integer(3);
    auto partial = decodeBadge(mistyped);
    ASSERT_NE(partial, nullptr);
    EXPECT_FALSE(partial->date);
    EXPECT_FALSE(partial->conversationID);
    EXPECT_EQ(partial->badgeCounter, 3);
    EXPECT_EQ(partial->sequence, 0);
}

}  // namespace
}  // namespace orvanta::testing

/*
 * Checks the rules of the message entity: which status may replace which, how the sequence and the
 * local kind are read from the uid, how day texts follow zone and locale, and how boards reach a
 * caller. Expected statuses come from a single table, guardTable, used directly for one write and
 * through afterWrite() for two in a row. The cases change the message made in SetUp() in place, so
 * the status loops reset its raw status before each run. Cases that set the current zone or locale
 * hand both back at their end, so that later cases do not inherit them.
 */
#include "persistence/entities/ConversationStoreFixture.h"
#include "persistence/entities/QVCustomBoardEntity.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/Locale.h"
#include "platform/foundation/TimeZone.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

namespace orvanta::testing {
namespace {

using platform::foundation::Date;
using MessageType = QVMessageEntity::MessageType;
using LocalType = QVMessageEntity::LocalMessageType;
using Status = QVMessageEntity::MessageStatus;

class MessageEntityTest : public ConversationStoreTest {
protected:
    void SetUp() override {
        // The base set-up runs first because the two helpers called next belong to the base class.
        ConversationStoreTest::SetUp();
        conversation = makeConversation();
        message = addMessage(conversation, 100.0);
    }

    std::shared_ptr<QVConversationEntity> conversation;
    std::shared_ptr<QVMessageEntity> message;
};

// MARK: - Status

// The statuses in their declared order, and the guard's table over them: row the current
// status, column the one written; 'w' written, 'd' dropped.
const Status statuses[] = {Status::created, Status::pending, Status::accepted, Status::distributed,
                           Status::read,    Status::error,   Status::viewed};
// Rows and columns are found by the enum's integer value, so a new or moved status means
// reordering both this table and the list above. Row accepted, "ddwdwdw", lets accepted, read and
// viewed through and drops created, pending, distributed and error. Row read drops everything, so
// read is final, and the error column has its one 'w' in row pending, so a failure counts only
// while a message is being sent.
const char* const guardTable[] = {"wwwwwdw", "dwwwwww", "ddwdwdw", "ddwwwdw", "ddddddd", "wwwwwdw", "wwwwwdw"};

// The status after writing next over current, as the table says.
Status afterWrite(Status current, Status next) {
    // Writing a status over itself gives the same result whether the table says 'w' or 'd', so the
    // dropped entries for read and error on the diagonal change nothing.
    return guardTable[static_cast<int>(current)][static_cast<int>(next)] == 'w' ? next : current;
}

TEST_F(MessageEntityTest, StatusWriteGuardFollowsTheWholeTable) {
    // The stored text of accepted is "accept". Letter case matters too, which is why "Pending"
    // belongs with the unknown texts.
    const std::optional<std::string> currents[] = {"created", "pending", "accept", "distributed", "read",
                                                   "error",   "viewed",  std::nullopt, "", "Pending"};
    const auto& nexts = statuses;
    // Rows in the order of currents (the last three read as error); columns in the order of nexts.
    const char* table[] = {
        guardTable[0], guardTable[1], guardTable[2], guardTable[3], guardTable[4],
        guardTable[5], guardTable[6], guardTable[5], guardTable[5], guardTable[5],
    };
    for (std::size_t row = 0; row < std::size(currents); ++row) {
        for (std::size_t column = 0; column < std::size(nexts); ++column) {
            const auto& current = currents[row];
            SCOPED_TRACE(current.value_or("<absent>") + " -> " + std::string(rawValue(nexts[column])));
            // The raw setter goes round the guard. Without it the loop could not leave read, which
            // takes no further status.
            message->setStatusRaw(current);
            // Clearing comes after the raw write so that the check below sees what setStatus()
            // logged. A dropped write has to be as silent as a written one.
            logs->clear();
            message->setStatus(nexts[column]);
            if (table[row][column] == 'w') {
                EXPECT_EQ(message->statusRaw(), std::string(rawValue(nexts[column])));
            } else {
                // The raw text is compared, not status(), because a dropped write must leave an
                // absent text absent. Both nullopt and "error" read as error, so status() would
                // not show the difference.
                EXPECT_EQ(message->statusRaw(), current);
            }
            EXPECT_TRUE(logs->records().empty());
        }
    }
}

// Two writes in a row, in both orders, from every status: each write obeys the table on its
// own, and the delivery reports (the publish answer, the agent side's ACCEPT, READ) end at the
// furthest of the two whichever comes first.
TEST_F(MessageEntityTest, EveryPairOfStatusWritesInBothOrdersFollowsTheTable) {
    const auto& all = statuses;
    // How far a delivery has got; 0 for the statuses outside the chain.
    const auto progress = [](Status status) {
        switch (status) {
        case Status::distributed: return 1;
        case Status::accepted: return 2;
        case Status::read: return 3;
        default: return 0;
        }
    };
    for (const Status start : all) {
        for (const Status first : all) {
            for (const Status second : all) {
                SCOPED_TRACE(std::string(rawValue(start)) + ": " + std::string(rawValue(first)) + " then " +
                             std::string(rawValue(second)));
                message->setStatusRaw(std::string(rawValue(start)));
                message->setStatus(first);
                message->setStatus(second);
                // The table is applied twice: from distributed, read is written, and a following
                // accepted is dropped, which leaves read.
                EXPECT_EQ(message->status(), afterWrite(afterWrite(start, first), second));
                // Pending counts 0 and distributed 1, so the result must be the furthest of the
                // start and both writes. From distributed, accepted and then distributed gives
                // max(1, 2, 1) = 2, which is accepted. Pairs with a status outside the chain are
                // left out: viewed may replace accepted, and its 0 would break the maximum.
                const bool delivering = start == Status::pending || start == Status::distributed;
                if (delivering && progress(first) > 0 && progress(second) > 0) {
                    EXPECT_EQ(progress(message->status()), std::max({progress(start), progress(first), progress(second)}));
                }
            }
        }
    }
}

TEST_F(MessageEntityTest, ALateAnswerOrAResendStepLeavesADeliveredMessageDelivered) {
    // {writes in order, status at the end}, from a message being sent.
    const std::pair<std::vector<Status>, Status> cases[] = {
        {{Status::accepted, Status::distributed}, Status::accepted},
        {{Status::distributed, Status::accepted}, Status::accepted},
        {{Status::accepted, Status::pending}, Status::accepted},
        {{Status::accepted, Status::distributed, Status::read}, Status::read},
        {{Status::distributed, Status::accepted, Status::distributed, Status::read}, Status::read},
        {{Status::accepted, Status::error}, Status::accepted},
    };
    for (const auto& [writes, expected] : cases) {
        // Each sequence has to start again from pending, since the fourth ends at read and would
        // block the fifth. The fifth goes to distributed, then accepted, drops the second
        // distributed and ends at read.
        message->setStatusRaw(std::string(rawValue(Status::pending)));
        std::string trace;
        for (const Status write : writes) {
            trace += std::string(rawValue(write)) + " ";
            message->setStatus(write);
        }
        SCOPED_TRACE(trace);
        EXPECT_EQ(message->status(), expected);
    }
}

TEST_F(MessageEntityTest, StatusReadsErrorForMissingOrUnknownText) {
    // "accepted" is the enumerator's name and not its stored text, so it reads as error like other
    // unknown texts.
    const std::pair<std::optional<std::string>, Status> cases[] = {
        {"accept", Status::accepted}, {"viewed", Status::viewed}, {"accepted", Status::error},
        {"Read", Status::error},      {"", Status::error},        {std::nullopt, Status::error}};
    for (const auto& [raw, expected] : cases) {
        message->setStatusRaw(raw);
        EXPECT_EQ(message->status(), expected) << raw.value_or("<absent>");
    }
}

// MARK: - Uid

TEST_F(MessageEntityTest, SequenceIsReadFromTheUid) {
    // A uid without a backslash is read whole, so "42" gives 42 and "h" gives nothing. Otherwise
    // the part after the backslash must be a number to its last character: a trailing letter, a
    // blank, a lone minus or a second backslash gives nullopt, not a partial number. The largest
    // 64-bit value still fits, while the twenty nines overflow and also give nullopt.
    const std::pair<std::optional<std::string>, std::optional<std::int64_t>> cases[] = {
        {"h\\12", 12},
        {"h\\-1", -1},
        {"42", 42},
        {"h\\0", 0},
        {"h", std::nullopt},
        {"h\\12a", std::nullopt},
        {"h\\", std::nullopt},
        {"h\\-", std::nullopt},
        {"h\\ 12", std::nullopt},
        {"h\\1\\2", std::nullopt},
        {"h\\99999999999999999999", std::nullopt},
        {"h\\9223372036854775807", std::numeric_limits<std::int64_t>::max()},
        {std::nullopt, std::nullopt},
    };
    for (const auto& [uid, expected] : cases) {
        message->setUid(uid);
        EXPECT_EQ(message->sequence(), expected) << uid.value_or("<absent>");
    }
}

TEST_F(MessageEntityTest, SequenceWriteBuildsTheUidFromTheConversation) {
    // The uid is made of the handler id, one backslash and the number, so the handler id has to be
    // set before the sequence is written.
    conversation->setHandlerId("h");
    message->setSequence(7);
    EXPECT_EQ(message->uid(), std::string("h\\7"));
    message->setSequence(-2);
    EXPECT_EQ(message->uid(), std::string("h\\-2"));
    // Clearing the sequence removes the whole uid instead of leaving a handler id without a
    // number.
    message->setSequence(std::nullopt);
    EXPECT_EQ(message->uid(), std::nullopt);

    auto orphan = DataManager::instance().createObject<QVMessageEntity>(true);
    // Without a conversation the handler part is empty but the backslash stays, the same text that
    // buildUID() gives for an empty handler id.
    orphan->setSequence(7);
    EXPECT_EQ(orphan->uid(), std::string("\\7"));
    EXPECT_EQ(QVMessageEntity::buildUID("", 3), "\\3");
    EXPECT_EQ(QVMessageEntity::buildUID("AB-CD", -4), "AB-CD\\-4");
}

TEST_F(MessageEntityTest, LocalMessageTypeIsTheUidsOwnSuffix) {
    const std::string uuid = "3F2504E0-4F89-41D3-9A0C-0305E82C3301";
    // The part after the backslash has to match as a whole: "h\-12" must not pass for the welcome
    // message because it starts with -1. The UUID contains "-4" inside "-4F89", which must not
    // count either, so with "\5" after it there is no local kind. -3 lies between known values but
    // has no kind of its own.
    const std::pair<std::optional<std::string>, std::optional<LocalType>> cases[] = {
        {"h\\-1", LocalType::welcomeMessage},
        {"h\\-2", LocalType::resolveMessage},
        {"h\\-4", LocalType::maskedMessage},
        {uuid + "\\-4", LocalType::maskedMessage},
        {"h\\-3", std::nullopt},
        {"h\\-12", std::nullopt},
        {"h-1", std::nullopt},
        {uuid + "\\5", std::nullopt},
        {uuid + "\\1", std::nullopt},
        {std::nullopt, std::nullopt},
    };
    for (const auto& [uid, expected] : cases) {
        message->setUid(uid);
        EXPECT_EQ(message->getLocalMessageType(), expected) << uid.value_or("<absent>");
    }
    EXPECT_EQ(fromRaw<LocalType>(std::int64_t{-4}), LocalType::maskedMessage);
    EXPECT_EQ(fromRaw<LocalType>(std::int64_t{-3}), std::nullopt);
}

TEST_F(MessageEntityTest, MessagesAreFoundByUidInTheStore) {
    conversation->setHandlerId("h");
    message->setSequence(12);
    save();
    EXPECT_EQ(DataManager::instance().getEntityById<QVMessageEntity>("h\\12"), message);
    // "h\1" is the beginning of the stored "h\12", so a null result shows that the id is compared
    // whole.
    EXPECT_EQ(DataManager::instance().getEntityById<QVMessageEntity>("h\\1"), nullptr);
}

// MARK: - Kinds

TEST_F(MessageEntityTest, KindFamiliesFollowTheStoredText) {
    struct Case {
        MessageType type;
        const char* raw;
        const char* flags;  // system, remote, user, controller, link preview, structured content
    };
    // A letter's place matters: 'c' is controller in the fourth place and structured content in
    // the sixth. The families overlap, as remoteSystem is both system and remote. The link preview
    // kinds are stored as "...StructuredContent" but do not count as structured content; the two
    // container kinds do.
    const Case cases[] = {
        {MessageType::user, "userMsg", "..u..."},
        {MessageType::userMasked, "userMsgMasked", "..u..."},
        {MessageType::seperatorSystem, "seperatorSystemMsg", "s....."},
        {MessageType::localSystem, "localSystemMsg", "s....."},
        {MessageType::remoteUser, "remoteUserMsg", ".r...."},
        {MessageType::remoteSystem, "remoteSystemMsg", "sr...."},
        {MessageType::userPhoto, "userPhoto", "..u..."},
        {MessageType::remoteUserPhoto, "remoteUserPhoto", ".r...."},
        {MessageType::userLinkPreview, "userStructuredContent", "..u.l."},
        {MessageType::remoteUserLinkPreview, "remoteUserStructuredContent", ".r..l."},
        {MessageType::remoteUserSecureForm, "remoteUserSecureForm", ".r...."},
        {MessageType::userStructuredContentContainer, "userStructuredContentContainer", "..u..c"},
        {MessageType::remoteUserStructuredContentContainer, "remoteUserStructuredContentContainer", ".r...c"},
        {MessageType::controller, "controllerMsg", "...c.."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.raw);
        EXPECT_EQ(rawValue(c.type), c.raw);
        EXPECT_EQ(fromRaw<MessageType>(c.raw), c.type);
        EXPECT_EQ(QVMessageEntity::messageTypeFromStored(c.raw), c.type);
        message->setMessageType(c.type);
        // The braces build the string from six single characters, in the order of the flags
        // column.
        const std::string flags = {message->isSystemMessage() ? 's' : '.', message->isRemoteMessage() ? 'r' : '.',
                                   message->isUserMessage() ? 'u' : '.',   message->isControllerMessage() ? 'c' : '.',
                                   message->isLinkPreview() ? 'l' : '.',   message->isStructuredContent() ? 'c' : '.'};
        EXPECT_EQ(flags, c.flags);
    }
    // A message without a type belongs to no family. This differs from a stored text that matches
    // no kind, which messageTypeFromStored() turns into user.
    message->setMessageType(std::nullopt);
    EXPECT_FALSE(message->isSystemMessage() || message->isRemoteMessage() || message->isUserMessage() ||
                 message->isControllerMessage() || message->isLinkPreview() || message->isStructuredContent());
    EXPECT_EQ(QVMessageEntity::messageTypeFromStored("UserMsg"), MessageType::user);
    EXPECT_EQ(QVMessageEntity::messageTypeFromStored("whatever"), MessageType::user);
}

// MARK: - Dates

TEST_F(MessageEntityTest, DayTextChangesAtLocalMidnight) {
    // The day text depends on both settings, so they are fixed here to keep the result independent
    // of the machine.
    platform::foundation::TimeZone::setCurrent("America/New_York");
    platform::foundation::Locale::setCurrentIdentifier("en_US");
    // 2024-03-10 04:58 and 05:02 UTC are 23:58 and 00:02 in New York (EST, UTC-5).
    auto before = addMessage(conversation, 1'710'046'680.0);
    auto after = addMessage(conversation, 1'710'046'920.0);
    // Twelve hours later is 17:02 UTC, which is 13:02 in New York because summer time has started
    // by then, and still the 10th.
    auto sameDay = addMessage(conversation, 1'710'046'920.0 + 3600 * 12);
    EXPECT_EQ(before->timestampRepresentation(), std::string("3/9/24"));
    EXPECT_EQ(after->timestampRepresentation(), std::string("3/10/24"));
    EXPECT_EQ(after->timestampRepresentation(), sameDay->timestampRepresentation());
    // Asked in any order, and again after the zone or the locale changed, each gets its own day.
    EXPECT_EQ(before->timestampRepresentation(), std::string("3/9/24"));
    EXPECT_EQ(sameDay->timestampRepresentation(), std::string("3/10/24"));
    platform::foundation::TimeZone::setCurrent("Pacific/Honolulu");
    // In Honolulu, at UTC-10, 05:02 UTC is 19:02 on the 9th, so the same date now gives the day
    // before.
    EXPECT_EQ(after->timestampRepresentation(), std::string("3/9/24"));
    platform::foundation::Locale::setCurrentIdentifier("de_DE");
    // The zone is still Honolulu, so the day stays the 9th and the locale changes just the way it
    // is written.
    EXPECT_EQ(after->timestampRepresentation(), std::string("09.03.24"));
    platform::foundation::TimeZone::setCurrent("America/New_York");
    EXPECT_EQ(after->timestampRepresentation(), std::string("10.03.24"));
    auto dateless = addMessage(conversation, std::nullopt);
    EXPECT_EQ(dateless->timestampRepresentation(), std::nullopt);
    // Passing nullopt drops the zone and locale set above, so that later cases do not run with New
    // York time and German dates.
    platform::foundation::TimeZone::setCurrent(std::nullopt);
    platform::foundation::Locale::setCurrentIdentifier(std::nullopt);
}

// The message list sections a fetch with one pass: it names every message's day as the message
// itself does, across midnights and the change to summer time, and reads the zone once, at its
// start.
TEST_F(MessageEntityTest, APassNamesEachDayAsTheMessageDoes) {
    platform::foundation::TimeZone::setCurrent("America/New_York");
    platform::foundation::Locale::setCurrentIdentifier("en_US");
    std::vector<std::shared_ptr<QVMessageEntity>> messages;
    // From 2024-03-09 20:00 UTC every 100 minutes for two days: the clocks in New York go forward
    // at 07:00 UTC on the 10th.
    for (int i = 0; i < 30; ++i) messages.push_back(addMessage(conversation, 1'710'014'400.0 + i * 6000.0));
    // A message without a date goes through the pass as well and must give nullopt there too.
    messages.push_back(addMessage(conversation, std::nullopt));
    // The pass must be made after the zone is set. One pass serves the whole list, so a day
    // wrongly carried over from the message before would show up as a mismatch.
    auto pass = QVMessageEntity::timestampRepresentationPass();
    std::set<std::string> days;
    for (const auto& each : messages) {
        SCOPED_TRACE(each->timestamp() ? each->timestamp()->timeIntervalSince1970() : -1.0);
        EXPECT_EQ(pass(*each), each->timestampRepresentation());
        if (auto day = pass(*each)) days.insert(*day);
    }
    // The last dated message comes 29 * 6000 s, or 48 h 20 min, after the first, at 20:20 UTC on
    // the 11th. The list therefore touches three local days.
    EXPECT_EQ(days, (std::set<std::string>{"3/9/24", "3/10/24", "3/11/24"}));
    platform::foundation::TimeZone::setCurrent("Pacific/Honolulu");
    // 2024-03-10 09:20 UTC: 05:20 in New York, 23:20 the day before in Honolulu.
    EXPECT_EQ(pass(*messages[8]), std::string("3/10/24"));
    // A new pass picks up the new zone while the old one keeps New York, so a pass must not be
    // kept across a zone change that should be seen.
    EXPECT_EQ(QVMessageEntity::timestampRepresentationPass()(*messages[8]), std::string("3/9/24"));
    platform::foundation::TimeZone::setCurrent(std::nullopt);
    platform::foundation::Locale::setCurrentIdentifier(std::nullopt);
}

TEST_F(MessageEntityTest, LastSendingTimestampFallsBackToTheTimestamp) {
    // No sending time is set yet, so the message's own date of 100 stands in for it. Setting 250
    // later must leave that date alone, as byDate() searches by timestamp.
    EXPECT_EQ(message->lastSendingTimestamp(), Date(100.0));
    message->setLastSendingTimestamp(Date(250.0));
    EXPECT_EQ(message->lastSendingTimestamp(), Date(250.0));
    EXPECT_EQ(message->timestamp(), Date(100.0));
    EXPECT_EQ(QVMessageEntity::byDate(Date(100.0)).description(), "timestamp == 100");
}

// MARK: - Boards

TEST_F(MessageEntityTest, StoredBoardsAreHandedOverAtOnce) {
    auto first = DataManager::instance().createObject<QVCustomBoardEntity>(true);
    auto second = DataManager::instance().createObject<QVCustomBoardEntity>(true);
    ASSERT_TRUE(message->addCustomBoard(first));
    ASSERT_TRUE(message->addCustomBoard(second));
    bool pendingCalled = false;
    // This plays a caller who is already waiting for boards to be built.
    message->boardsBuildCompleted = [&](const QVMessageEntity::Boards&) { pendingCalled = true; };

    QVMessageEntity::Boards received;
    message->getBoards([&](const QVMessageEntity::Boards& boards) { received = boards; },
                       [](const platform::foundation::Error&) { FAIL(); });
    EXPECT_EQ(received, (QVMessageEntity::Boards{first, second}));
    // Answering from stored boards must not touch the waiting callback. Calling it by hand proves
    // that it is still the one set above.
    ASSERT_TRUE(message->boardsBuildCompleted);
    message->boardsBuildCompleted({});
    EXPECT_TRUE(pendingCalled);
    // The failure callback just passed to getBoards() must not be kept, because that call has
    // already been answered.
    EXPECT_FALSE(message->boardsBuildFailed);
}

TEST_F(MessageEntityTest, WithoutBoardsTheLatestCallbacksWait) {
    int firstCalls = 0;
    int secondCalls = 0;
    // The message has no boards, so both calls wait. There is one slot for each outcome, and the
    // second call overwrites the first caller's callbacks.
    message->getBoards([&](const QVMessageEntity::Boards&) { ++firstCalls; }, [&](const platform::foundation::Error&) {});
    message->getBoards([&](const QVMessageEntity::Boards&) { ++secondCalls; }, [&](const platform::foundation::Error&) {});
    EXPECT_EQ(firstCalls + secondCalls, 0);
    ASSERT_TRUE(message->boardsBuildCompleted);
    ASSERT_TRUE(message->boardsBuildFailed);
    // An empty list is still a result and reaches the callback, so the counts end at 0 and 1.
    message->boardsBuildCompleted({});
    EXPECT_EQ(firstCalls, 0);
    EXPECT_EQ(secondCalls, 1);
}

// MARK: - Description

TEST_F(MessageEntityTest, DescriptionShowsIdsAndStatusButNeverTheText) {
    conversation->setHandlerId("h");
    message->setContent(std::string("meet me at noon"));
    message->maskedContent = "meet me at ****";
    message->setStatusRaw(std::string("pending"));
    // The content shows up as its size: "meet me at noon" is 15 bytes. The uid is nil because no
    // sequence has been written yet, and the date of 100 s prints as 00:01:40.
    EXPECT_EQ(message->description(),
              "<< UID: nil, Content: <15 bytes>, Timestamp: 1970-01-01 00:01:40 +0000, MessageType: remoteUserMsg, "
              "Status: pending, OwnerConversation: h >>");
    message->setSequence(3);
    EXPECT_NE(message->description().find("<< UID: h\\3, "), std::string::npos);
    EXPECT_EQ(message->description().find("noon"), std::string::npos);
    // The masked text has to stay out as well, even though part of it is already starred.
    EXPECT_EQ(message->description().find("****"), std::string::npos);

    // Outside the context the description is empty, not a row of nil fields.
    auto detached = DataManager::instance().createObject<QVMessageEntity>(false);
    EXPECT_EQ(detached->description(), "");
}

TEST_F(MessageEntityTest, InMemoryFieldsStartEmpty) {
    // The distribution type starts with a real value, REALTIME, while the other fields checked
    // here start out absent.
    EXPECT_EQ(message->distributionType, MessagingServiceEvent::NotificationDistributionType::REALTIME);
    EXPECT_FALSE(message->requestedToShowSendingState.has_value());
    EXPECT_FALSE(message->maskedContent.has_value());
    EXPECT_FALSE(message->boardsBuildCompleted);
}

}  // namespace
}  // namespace orvanta::testing

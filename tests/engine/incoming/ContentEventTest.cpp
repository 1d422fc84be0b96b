/*
 * Each test builds a JSON event body, hands it to the handler and checks three things: the message
 * that comes back, the conversation and store, and the log. A null result means that no new
 * message was made, either because the event was refused or because it matched a message already
 * there, first by event id and then by uid. Saves are queued, so tests that look at the store or
 * at unsaved changes run the queue first. Sequence numbers must differ between events meant as new
 * ones, because handler id and sequence together make the uid.
 */
#include "IncomingFixture.h"

#include "persistence/entities/QVFileEntity.h"
#include "persistence/stack/DataManager.h"
#include "persistence/stack/LogPacedSave.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/store/StoreFile.h"
#include "support/LogHoldingReader.h"
#include "support/TestSupport.h"

#include <sqlite3.h>

namespace orvanta::testing {
namespace {

using Json = nlohmann::json;

class ContentEventTest : public IncomingTest {
protected:
    // The cases name this sender only by its id, so the entity has to exist before the event is
    // handled for the message to come out as "controllerMsg".
    std::shared_ptr<QVUserEntity> controller() { return makeUser("controller-1", QVUserEntity::UserType::Controller); }
};

// What a new message holds, by sender and content.
TEST_F(ContentEventTest, NewMessageTakesTypeTextAndStatusFromSenderAndContent) {
    controller();
    struct Case {
        const char* name;
        std::string originator;
        std::string contentType;
        Json message;
        bool linkPreview;
        std::string expectedType;
        std::string expectedText;
        Status expectedStatus;
    };
    // Text is trimmed before open direction controls are closed: in "override closed" the blank
    // and newline go first, so U+202C follows "evil" directly. Closing runs from the innermost
    // control outwards, so U+202B then U+2067 ends with U+2069 then U+202C. A newline already ends
    // what the text opened before it, so the last U+202E of the "kept" case gets no closer. The
    // NUL case passes its length of 4 because a string built from the bare literal would stop at
    // the first NUL.
    const Case cases[] = {
        {"agent text, trimmed", kAgentID, "text/plain", "  \thello there\n", true, "remoteUserMsg", "hello there",
         Status::pending},
        {"own text from another device", kUserID, "text/plain", "mine", true, "userMsg", "mine", Status::distributed},
        {"controller text", "controller-1", "text/plain", "bot says", true, "controllerMsg", "bot says", Status::pending},
        // A file without its preview and path is refused while the event is handled.
        {"controller file", "controller-1", "hosted/file", Json{{"caption", "c"}}, true, "controllerMsg", "c",
         Status::error},
        {"agent link, previews on", kAgentID, "text/plain", "see https://example.com/a", true,
         "remoteUserStructuredContent", "see https://example.com/a", Status::pending},
        {"own link, previews on", kUserID, "text/plain", "https://example.com", true, "userStructuredContent",
         "https://example.com", Status::distributed},
        {"agent link, previews off", kAgentID, "text/plain", "see https://example.com/a", false, "remoteUserMsg",
         "see https://example.com/a", Status::pending},
        {"only an e-mail link", kAgentID, "text/plain", "write to a@example.com", true, "remoteUserMsg",
         "write to a@example.com", Status::pending},
        {"agent photo without caption", kAgentID, "hosted/file", Json{{"fileType", "jpg"}}, true, "remoteUserPhoto", "",
         Status::error},
        {"own photo", kUserID, "hosted/file", Json{{"caption", " look "}}, true, "userPhoto", "look",
         Status::distributed},
        {"form invitation", kAgentID, "forms/secure-invitation",
         Json{{"formId", "F1"}, {"invitationId", "I1"}, {"title", "Card details"}}, true, "remoteUserSecureForm",
         "Card details", Status::pending},
        {"text event whose message is an object", kAgentID, "text/plain", Json{{"a", 1}}, true, "remoteUserMsg", "",
         Status::pending},
        // NUL is dropped; direction controls the text opens are closed at its end, so they
        // cannot reorder what is shown after it.
        {"NUL dropped", kAgentID, "text/plain", std::string("a\0b\0", 4), true, "remoteUserMsg", "ab", Status::pending},
        {"override closed", kAgentID, "text/plain", "\u202Eevil \n", true, "remoteUserMsg", "\u202Eevil\u202C",
         Status::pending},
        {"isolate inside an embedding closed", kAgentID, "text/plain", "\u202Bx\u2067y", true, "remoteUserMsg",
         "\u202Bx\u2067y\u2069\u202C", Status::pending},
        {"closed controls and a new paragraph kept", kAgentID, "text/plain", "\u202Ex\u202C \u2066y\u2069 \u202Ez\nw",
         true, "remoteUserMsg", "\u202Ex\u202C \u2066y\u2069 \u202Ez\nw", Status::pending},
        {"caption of a file", kAgentID, "hosted/file", Json{{"caption", "\u2067c"}}, true, "remoteUserPhoto",
         "\u2067c\u2069", Status::error},
    };
    // A fresh sequence for each case keeps their uids apart. With a repeated one, the second event
    // would match the first message and return null.
    std::int64_t sequence = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The switch is shared by the whole process, so each case sets it rather than inherit the
        // value of the case before.
        MessagingConfig::shared().enableLinkPreview = c.linkPreview;
        ++sequence;
        auto message = handler().handleContentEvent(eventOf(contentBody(sequence, c.originator, c.contentType, c.message)));
        // The checks below dereference the message, so a null ends the test here.
        ASSERT_NE(message, nullptr);
        EXPECT_EQ(message->messageType(), c.expectedType);
        EXPECT_EQ(message->content(), c.expectedText);
        // Read before the queue runs, so Status::error of a remote file is set within the call
        // itself, not by later work.
        EXPECT_EQ(message->status(), c.expectedStatus);
        EXPECT_EQ(message->contentType(), c.contentType);
        EXPECT_EQ(message->uid(), uidOf(sequence));
        EXPECT_EQ(message->ownerConversation(), conversation);
        EXPECT_EQ(message->ownerUser()->uid(), c.originator);
        EXPECT_FALSE(message->eventId().has_value());
        // A photo without a caption still sets the last message, to an empty string and not to an
        // absent value.
        EXPECT_EQ(conversation->lastMessage(), c.expectedText);
        EXPECT_EQ(conversation->lastMessageDate(), message->timestamp());
        // The look-up by uid must give the same object, not a second one for the same row.
        EXPECT_EQ(messageWithUid(uidOf(sequence)), message);
    }
    runUntilIdle();
    // Saved: the rows are in the store once the queued saves ran.
    EXPECT_FALSE(context->hasChanges());
}

TEST_F(ContentEventTest, RefusedEventsStoreNothing) {
    struct Case {
        const char* name;
        Json body;
        LogLevel level;
        std::string logPrefix;
    };
    const Case cases[] = {
        {"no sender", contentBody(1, std::nullopt, "text/plain", "x"), LogLevel::INFO,
         "ERROR: Publish message must have a sender and sequence "},
        {"no sequence", contentBody(std::nullopt, kAgentID, "text/plain", "x"), LogLevel::INFO,
         "ERROR: Publish message must have a sender and sequence "},
        {"unknown content type", contentBody(1, kAgentID, "application/zip", "x"), LogLevel::WARNING,
         "Failed to create new messasge event with unknown content type: nil"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The first two cases expect the same log prefix, so without clearing, the second could
        // pass on the record left by the first.
        logs->clear();
        const auto before = messageCount();
        EXPECT_EQ(handler().handleContentEvent(eventOf(c.body)), nullptr);
        EXPECT_EQ(messageCount(), before);
        EXPECT_TRUE(logs->hasPrefix(c.level, c.logPrefix));
    }
    // A refused event must leave the conversation's last message alone as well: it stays absent,
    // which differs from the empty string a message without text would set.
    EXPECT_FALSE(conversation->lastMessage().has_value());
}

TEST_F(ContentEventTest, StructuredContentFollowsItsSwitchAndSender) {
    const Json card{{"type", "vertical"}, {"elements", Json::array()}};
    // Starts from an ordinary content body and replaces the event's type and content, so the
    // sender and sequence stay where the handler reads them for other events.
    auto cardBody = [&](std::int64_t sequence, const std::string& originator) {
        Json body = contentBody(sequence, originator, "structuredContent", Json());
        body["event"]["type"] = "RichContentEvent";
        body["event"]["content"] = card;
        return body;
    };
    MessagingConfig::shared().enableStrucutredContent = false;
    // With the switch off the result is null and no message has the uid, so the event is dropped
    // whole rather than stored as plain text.
    EXPECT_EQ(handler().handleContentEvent(eventOf(cardBody(1, kAgentID))), nullptr);
    EXPECT_TRUE(logs->has(LogLevel::INFO, "Strucutred Content message received but feature is disabled"));
    EXPECT_EQ(messageWithUid(uidOf(1)), nullptr);

    MessagingConfig::shared().enableStrucutredContent = true;
    auto remote = handler().handleContentEvent(eventOf(cardBody(2, kAgentID)));
    ASSERT_NE(remote, nullptr);
    EXPECT_EQ(remote->messageType(), "remoteUserStructuredContentContainer");
    // The card has no text of its own, so the message holds an empty string; the sender decides
    // only between the remote and the own container type.
    EXPECT_EQ(remote->content(), "");
    EXPECT_EQ(remote->contentType(), "structuredContent");
    auto own = handler().handleContentEvent(eventOf(cardBody(3, kUserID)));
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own->messageType(), "userStructuredContentContainer");
    EXPECT_EQ(own->structuredContentItemContainer(), nullptr);
}

// Server time on the local clock: the clock difference counts in whole seconds.
TEST_F(ContentEventTest, MessageTimeIsServerTimeLessWholeSecondsOfClockDifference) {
    // The half second shows that the server time keeps its own fraction while the clock difference
    // loses its fraction.
    const double server = kNow + 0.5;  // 12:00:00.500
    struct Case {
        std::int64_t clockDiff;
        double expected;
    };
    // The difference is in milliseconds and is cut towards zero: 1999 counts as 1 second and 999
    // as none. For -1999 that gives -1, so the message moves one second later; rounding down would
    // give -2 and move it two.
    const Case cases[] = {{2500, server - 2}, {1999, server - 1}, {-1999, server + 1}, {999, server}, {0, server}};
    std::int64_t sequence = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.clockDiff);
        ZEMManager::instance().clockDiff = c.clockDiff;
        Json body = textBody(++sequence, kAgentID, "t");
        body["serverTimestamp"] = static_cast<std::int64_t>(server * 1000);
        auto message = handler().handleContentEvent(eventOf(body));
        ASSERT_NE(message, nullptr);
        ASSERT_TRUE(message->timestamp().has_value());
        EXPECT_NEAR(message->timestamp()->timeIntervalSince1970(), c.expected, 1e-6);
    }
    // Without a server time: now, as it stands.
    clock->set(kNow + 0.1234);
    // The clock difference is still 0 from the last case. The fraction .1234 is finer than a
    // millisecond, so the check fails if the local time is cut to milliseconds on its way into the
    // message.
    auto message = handler().handleContentEvent(eventOf(textBody(++sequence, kAgentID, "t")));
    ASSERT_NE(message, nullptr);
    EXPECT_NEAR(message->timestamp()->timeIntervalSince1970(), kNow + 0.1234, 1e-6);
}

// A server time before 2000 or more than a day past the server's clock is no time: it would pin
// the message to the top or the bottom of the conversation.
TEST_F(ContentEventTest, ServerTimeOutsideASaneRangeCountsAsAbsent) {
    constexpr double day = 86400;
    constexpr double year2000 = 946684800;
    struct Case {
        const char* name;
        std::int64_t clockDiff;
        double server;
        double expected;
    };
    // The upper limit is measured on the server's clock, which is local time plus the clock
    // difference. In the last case the server stands at kNow + 3600 and the event is 86399 seconds
    // past that, so it is accepted and becomes kNow + 86399 locally; measured on the local clock
    // it would be 89999 seconds ahead and refused. In the case before, 86401 seconds is too far,
    // and the fallback is plain kNow, not shifted by the hour. The year 2000 itself is still
    // accepted.
    const Case cases[] = {
        {"zero", 0, 0, kNow},
        {"just before 2000", 0, year2000 - 1, kNow},
        {"2000 itself", 0, year2000, year2000},
        {"a day ahead, less a second", 0, kNow + day - 1, kNow + day - 1},
        {"more than a day ahead", 0, kNow + day + 1, kNow},
        {"more than a day ahead of a server an hour ahead", 3600 * 1000, kNow + 3600 + day + 1, kNow},
        {"within a day of a server an hour ahead", 3600 * 1000, kNow + 3600 + day - 1, kNow + day - 1},
    };
    std::int64_t sequence = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ZEMManager::instance().clockDiff = c.clockDiff;
        Json body = textBody(++sequence, kAgentID, "t");
        body["serverTimestamp"] = static_cast<std::int64_t>(c.server * 1000);
        auto message = handler().handleContentEvent(eventOf(body));
        ASSERT_NE(message, nullptr);
        ASSERT_TRUE(message->timestamp().has_value());
        EXPECT_NEAR(message->timestamp()->timeIntervalSince1970(), c.expected, 1e-6);
    }
}

TEST_F(ContentEventTest, EchoOfOwnMessageTakesTheSequenceInsteadOfANewMessage) {
    auto sent = makeMessage(conversation, "hello");
    sent->setEventId(std::string("E-1"));
    save();  // the echo comes after the send was saved
    const auto before = messageCount();
    // The event id ties the echo to the sent message, which has no uid until now. The echo
    // supplies sequence 7 for it, and its distribution, QUERY here, is carried over too.
    auto result = handler().handleContentEvent(eventOf(textBody(7, kUserID, "hello", "E-1"), Distribution::QUERY));
    EXPECT_EQ(result, nullptr);
    EXPECT_EQ(messageCount(), before);
    EXPECT_EQ(sent->uid(), uidOf(7));
    EXPECT_EQ(sent->status(), Status::distributed);
    EXPECT_EQ(sent->distributionType, Distribution::QUERY);
    EXPECT_TRUE(logs->hasPrefix(LogLevel::DEBUG, "Found message for eventID. message: "));
}

// What one received message costs the store: one transaction, the look-up through the indexes
// of the event id and the uid, and pages only for the indexes the new row has a value for
// (an agent's message carries no event id and no preview state).
TEST_F(ContentEventTest, AReceivedMessageIsOneTransactionWritingOnlyTheIndexesItFills) {
    // Gets work that is done only for the first messages out of the way, so that the counts below
    // show the steady cost of one more message.
    for (std::int64_t sequence = 1; sequence <= 20; ++sequence) live(textBody(sequence, kAgentID, "warm up"));
    runUntilIdle();
    // SQLite keeps the commit hook, the trace and the page counter per connection, so all three
    // have to be set on the handle the store itself uses.
    sqlite3* db = DataManager::persistentStoreCoordinator()->database().handle();
    struct Counted {
        int transactions = 0;
        std::vector<std::string> statements;
    } counted;
    // The hook must return 0: any other value makes SQLite turn the commit into a rollback.
    sqlite3_commit_hook(
        db, [](void* c) { return ++static_cast<Counted*>(c)->transactions, 0; }, &counted);
    sqlite3_trace_v2(
        db, SQLITE_TRACE_STMT,
        [](unsigned, void* c, void* statement, void*) {
            // The expanded text has the bound values filled in, so the statement can be explained
            // later without binding anything. SQLite allocates it, may return null, and needs it
            // back through sqlite3_free.
            if (char* sql = sqlite3_expanded_sql(static_cast<sqlite3_stmt*>(statement))) {
                static_cast<Counted*>(c)->statements.emplace_back(sql);
                sqlite3_free(sql);
            }
            return 0;
        },
        &counted);
    int pages = 0;
    int highest = 0;
    // The last argument 1 sets the counter to zero, so the later read gives only the pages written
    // for the next message.
    sqlite3_db_status(db, SQLITE_DBSTATUS_CACHE_WRITE, &pages, &highest, 1);

    // The event id is given so that the look-up has one to search for, although the agent's
    // message will not keep it.
    ASSERT_NE(live(textBody(21, kAgentID, "hello there", "E-21")), nullptr);
    runUntilIdle();
    sqlite3_db_status(db, SQLITE_DBSTATUS_CACHE_WRITE, &pages, &highest, 0);
    // Both callbacks point at the local counters and are removed before the plan query below,
    // which would otherwise be recorded as well.
    sqlite3_commit_hook(db, nullptr, nullptr);
    sqlite3_trace_v2(db, 0, nullptr, nullptr);

    // The limit of seven below is one page for each tree touched: the message row, its uid, three
    // by conversation, the author and the conversation's row, 1 + 1 + 3 + 1 + 1. A further index
    // that the row fills would exceed it.
    EXPECT_EQ(counted.transactions, 1);
    // The row, its uid, its conversation (by order, by time, the unread count's), its author,
    // and the conversation's row: no entry for the event id or the preview state it lacks.
    EXPECT_LE(pages, 7);
    std::string lookUp;
    for (const auto& sql : counted.statements) {
        // Finding "SELECT" at position 0 leaves out writes that also mention the column. If
        // several statements fit, the last one is kept.
        if (sql.find("\"eventId\" =") != std::string::npos && sql.rfind("SELECT", 0) == 0) lookUp = sql;
    }
    ASSERT_FALSE(lookUp.empty());
    // SQLite describes each step of a plan in the last column, which is why the rows are read from
    // the back. One statement looks for the event id and the uid together, so its plan has to name
    // both indexes.
    auto plan = DataManager::persistentStoreCoordinator()->database().query("EXPLAIN QUERY PLAN " + lookUp);
    ASSERT_TRUE(plan.ok());
    std::string steps;
    for (const auto& row : plan.value()) steps += row.back().description() + "\n";
    EXPECT_NE(steps.find("QVMessageEntity.eventId"), std::string::npos) << steps;
    EXPECT_NE(steps.find("QVMessageEntity_uid_index"), std::string::npos) << steps;
}

TEST_F(ContentEventTest, EventIdMatchComesBeforeAUidMatch) {
    // This message already has the uid that sequence 7 produces, while the one below has the event
    // id, so the event fits both. It starts as pending because a uid match would move it to
    // distributed and so show itself.
    auto replayed = makeMessage(conversation, "old", Type::remoteUser, std::nullopt, 7);
    replayed->setStatusRaw(std::string(rawValue(Status::pending)));
    auto sent = makeMessage(conversation, "hello");
    sent->setEventId(std::string("E-1"));
    save();
    EXPECT_EQ(handler().handleContentEvent(eventOf(textBody(7, kUserID, "hello", "E-1"))), nullptr);
    EXPECT_EQ(sent->status(), Status::distributed);
    EXPECT_EQ(replayed->status(), Status::pending);
}

TEST_F(ContentEventTest, EventIdOfAnotherConversationDoesNotMatch) {
    auto other = makeConversation("C2", kBrandID, "other-handler");
    auto elsewhere = makeMessage(other, "hello");
    elsewhere->setEventId(std::string("E-1"));
    // The event fits the other message's id but belongs to a different conversation, so a new
    // message takes the uid and the other stays without one.
    auto result = handler().handleContentEvent(eventOf(textBody(7, kUserID, "hello", "E-1")));
    ASSERT_NE(result, nullptr);
    EXPECT_NE(result, elsewhere);
    EXPECT_FALSE(elsewhere->uid().has_value());
    EXPECT_EQ(result->uid(), uidOf(7));
}

// A replayed remote event is matched by uid (handler id and sequence) and never moves its
// message back.
TEST_F(ContentEventTest, ReplayMatchesByUidAndNeverMovesStatusBack) {
    // Paired by index with the expected values. The replay brings distributed, which is a step
    // forward only from pending; for accepted, read and viewed it would be a step back and is
    // ignored.
    const Status stored[] = {Status::pending, Status::distributed, Status::accepted, Status::read, Status::viewed};
    const Status expected[] = {Status::distributed, Status::distributed, Status::accepted, Status::read,
                               Status::viewed};
    for (std::size_t i = 0; i < std::size(stored); ++i) {
        // Sequences 10 to 14 give each round its own uid, so an event can only match the message
        // made in that round.
        const auto sequence = static_cast<std::int64_t>(10 + i);
        SCOPED_TRACE(sequence);
        auto message = makeMessage(conversation, "hi", Type::remoteUser, std::nullopt, sequence);
        message->setStatusRaw(std::string(rawValue(stored[i])));
        const auto before = messageCount();
        EXPECT_EQ(handler().handleContentEvent(eventOf(textBody(sequence, kAgentID, "hi"))), nullptr);
        EXPECT_EQ(messageCount(), before);
        EXPECT_EQ(message->status(), expected[i]);
        EXPECT_EQ(message->uid(), uidOf(sequence));
    }
}

TEST_F(ContentEventTest, SameSequenceInAnotherConversationIsANewMessage) {
    auto other = makeConversation("C2", kBrandID, "other-handler");
    auto elsewhere = makeMessage(other, "x", Type::remoteUser, std::nullopt, 4);
    // Both messages have sequence 4, but their uids begin with different handler ids, so the event
    // finds no match.
    auto result = handler().handleContentEvent(eventOf(textBody(4, kAgentID, "y")));
    ASSERT_NE(result, nullptr);
    EXPECT_NE(result, elsewhere);
    EXPECT_EQ(result->uid(), uidOf(4));
}

TEST_F(ContentEventTest, UidUsesHandlerIdNotTheBackEndId) {
    // If the two ids were equal, the check below would pass whichever of them the uid was built
    // from.
    ASSERT_NE(*conversation->uid(), conversation->handlerId());
    auto message = handler().handleContentEvent(eventOf(textBody(5, kAgentID, "x")));
    ASSERT_NE(message, nullptr);
    // The uid is the handler id, one backslash and the sequence; the second backslash in the
    // literal is only its escape.
    EXPECT_EQ(message->uid(), std::string(kHandlerID) + "\\5");
}

TEST_F(ContentEventTest, FormInvitationLinksOrCreatesItsForm) {
    auto first = handler().handleContentEvent(eventOf(contentBody(
        1, kAgentID, "forms/secure-invitation", Json{{"formId", "F1"}, {"invitationId", "I1"}, {"title", "Card"}})));
    ASSERT_NE(first, nullptr);
    ASSERT_NE(first->form(), nullptr);
    EXPECT_EQ(first->form()->formID(), "F1");
    EXPECT_EQ(first->form()->invitationID(), "I1");
    EXPECT_EQ(first->form()->state(), "CREATED");
    EXPECT_EQ(first->form()->title(), "Card");

    // The same form id brings back the form made for the first invitation, so two messages share
    // one form and the store holds a single one.
    auto second = handler().handleContentEvent(eventOf(
        contentBody(2, kAgentID, "forms/secure-invitation", Json{{"formId", "F1"}, {"invitationId", "I1"}})));
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->form(), first->form());
    EXPECT_EQ(DataManager::instance().getEntities<QVFormEntity>().size(), 1u);

    logs->clear();
    // Without a form id no form is made or linked, yet the message is kept with its type and takes
    // its text from the title.
    auto withoutId = handler().handleContentEvent(
        eventOf(contentBody(3, kAgentID, "forms/secure-invitation", Json{{"invitationId", "I2"}, {"title", "T"}})));
    ASSERT_NE(withoutId, nullptr);
    EXPECT_EQ(withoutId->messageType(), "remoteUserSecureForm");
    EXPECT_EQ(withoutId->content(), "T");
    EXPECT_EQ(withoutId->form(), nullptr);
    EXPECT_TRUE(logs->hasPrefix(LogLevel::INFO, "Missing formID and invitationId for form: "));
}

TEST_F(ContentEventTest, OwnSubmissionMarksItsFormSubmitted) {
    auto invitation = handler().handleContentEvent(eventOf(contentBody(
        1, kAgentID, "forms/secure-invitation", Json{{"formId", "F1"}, {"invitationId", "I1"}, {"title", "Card"}})));
    ASSERT_NE(invitation, nullptr);
    // The submission names its form only by invitation id I1. Through it the handler finds the
    // form, takes the title "Card" for the text and changes the state, so the invitation has to be
    // handled first.
    auto submission = handler().handleContentEvent(eventOf(
        contentBody(2, kUserID, "forms/secure-submission", Json{{"submissionId", "S1"}, {"invitationId", "I1"}})));
    ASSERT_NE(submission, nullptr);
    EXPECT_EQ(submission->messageType(), "userMsg");
    EXPECT_EQ(submission->content(), "You submitted the form Card");
    EXPECT_EQ(invitation->form()->state(), "SUBMITTED");
    EXPECT_FALSE(invitation->form()->submissionID().has_value());

    // An invitation id that no form has still gives a message, with empty text because there is no
    // title to put in it.
    auto unknown = handler().handleContentEvent(
        eventOf(contentBody(3, kUserID, "forms/secure-submission", Json{{"invitationId", "nope"}})));
    ASSERT_NE(unknown, nullptr);
    EXPECT_EQ(unknown->content(), "");
}

// A file message without its preview, type and path cannot be prepared: the refusal comes while
// the event is handled, which puts a remote photo in error and leaves an own (distributed) photo
// as it is.
TEST_F(ContentEventTest, FileThatCannotBePreparedEndsRemotePhotoInError) {
    auto event = eventOf(contentBody(1, kAgentID, "hosted/file", Json{{"caption", "pic"}}));
    std::optional<Error> reported;
    // Both callbacks have to be set before the event is handled, since the failure is reported
    // during that call: it is checked below before the queue runs.
    event->fileMessageFailure = [&](const Error& error) { reported = error; };
    bool ready = false;
    event->fileMessageCompletion = [&](const std::shared_ptr<QVMessageEntity>&) { ready = true; };
    auto remote = handler().handleContentEvent(event);
    auto own = handler().handleContentEvent(eventOf(contentBody(2, kUserID, "hosted/file", Json{{"caption", "me"}})));
    ASSERT_NE(remote, nullptr);
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(remote->status(), Status::error);
    EXPECT_TRUE(reported.has_value());
    // The statuses are checked again after the queued work, which must neither bring the remote
    // photo out of error nor put the own one into it.
    runUntilIdle();
    EXPECT_EQ(remote->status(), Status::error);
    EXPECT_EQ(own->status(), Status::distributed);
    EXPECT_EQ(remote->file(), nullptr);
    ASSERT_TRUE(reported.has_value());
    EXPECT_EQ(reported->domain(), "FileMessagePreviewOperation");
    EXPECT_EQ(reported->code(), 5005);
    EXPECT_FALSE(ready);
    EXPECT_FALSE(context->hasChanges());
}

// Text of received messages stays out of the log at INFO and above.
TEST_F(ContentEventTest, MessageTextNeverReachesInfoLog) {
    const std::string secret = "my card is 4111 1111 1111 1111";
    // Four routes with the same text: an accepted message, one refused for its missing sender, one
    // refused for its content type, and one received live with its save.
    handler().handleContentEvent(eventOf(textBody(1, kAgentID, secret)));
    handler().handleContentEvent(eventOf(contentBody(2, std::nullopt, "text/plain", secret)));
    handler().handleContentEvent(eventOf(contentBody(3, kAgentID, "application/zip", secret)));
    live(textBody(4, kAgentID, secret));
    runUntilIdle();
    for (const auto& record : logs->records()) {
        // Records below INFO may hold the text. In the others a fragment of it is searched for, so
        // a shortened or partly logged text is caught too.
        if (record.level < LogLevel::INFO) continue;
        EXPECT_EQ(record.text.find("4111"), std::string::npos) << record.text;
    }
}

// Messages received faster than the log can be copied back (a reader holds it here): from its
// limit, the save of each waits for the copy, at most LogPacedSave::MaxWait, instead of the main
// queue copying the log itself; once the reader is gone, the copy comes and the save with it.
TEST_F(ContentEventTest, ReceivedMessagesWaitForTheLogsCopyRatherThanCopyItOnTheMainQueue) {
    const auto store = DataManager::persistentStoreCoordinator();
    const auto context = DataManager::managedObjectContext();
    // Counts rows in the store itself, so messages that are still unsaved in the context do not
    // show. A failed query gives -1, which no expected count can equal.
    const auto stored = [&] {
        auto rows = store->database().query("SELECT count(*) FROM \"QVMessageEntity\"");
        return rows.ok() ? rows.value()[0][0].integer().value_or(-1) : -1;
    };
    const auto before = stored();
    // Held by pointer so that it can be let go in the middle of the test. It has to hold the log
    // before the first message is written, or the log could be copied back and never reach its
    // limit.
    auto reader = std::make_unique<LogHoldingReader>(store->path());
    ASSERT_TRUE(reader->holding());
    std::int64_t sequence = 0;
    const auto receive = [&] {
        ++sequence;
        // The 1500 dots make each message fill more of the log, so the limit comes after fewer of
        // them.
        ASSERT_NE(live(textBody(sequence, kAgentID, "answer " + std::to_string(sequence) + std::string(1500, '.'))),
                  nullptr);
        runUntilIdle();
    };
    // The bound of 2000 ends the loop if the limit is never reached, and the check after it then
    // fails. Until the limit, each save has to go through at once.
    while (!store->logAwaitsCopy() && sequence < 2000) {
        receive();
        ASSERT_FALSE(context->hasChanges()) << "message " << sequence << " waited before the log's limit";
    }
    ASSERT_TRUE(store->logAwaitsCopy());

    // The first message past the limit stays unsaved even with the queue idle, and its wait begins
    // here.
    receive();
    EXPECT_TRUE(context->hasChanges());
    advance(LogPacedSave::MaxWait / 2);
    receive();
    EXPECT_TRUE(context->hasChanges()) << "a second save joins the one waiting";
    // The two halves add up to one MaxWait since the first waiting message. The second arrived
    // halfway and must not start the wait anew, so a single save now stores both although the
    // reader still holds the log.
    advance(LogPacedSave::MaxWait / 2);
    EXPECT_FALSE(context->hasChanges());
    EXPECT_EQ(stored(), before + sequence);

    reader.reset();
    receive();
    // The clock is not advanced here, so the save has to follow from the copy, which can finish
    // now that the reader is gone. The guard only keeps a copy that never comes from hanging the
    // test.
    EXPECT_TRUE(platform::dispatch::RunLoop::main().runUntil([&] { return !context->hasChanges(); }, orvanta::testing::HangGuard));
    EXPECT_EQ(stored(), before + sequence);
    // Zero means that the writing side did not copy the log itself at any point, not even while
    // saves were waiting.
    EXPECT_EQ(store->writerCheckpoints(), 0);
    EXPECT_FALSE(store->logAwaitsCopy());
}

}  // namespace
}  // namespace orvanta::testing

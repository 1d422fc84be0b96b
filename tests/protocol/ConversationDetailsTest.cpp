/*
 * Checks how a conversation's JSON becomes a ConversationDetails and how that is written out as
 * text. Only convId is required: unless it is text there is no object, while other members that
 * are missing or of the wrong type just leave their own field empty. The parsing tests go through
 * details() and cover plain members, the derived isClosedByAgent, the participants' lists and the
 * nested values. The rest pin the output of description(), including that of TTR and Delay on
 * their own.
 */
#include "ProtocolTestSupport.h"

#include "protocol/ConversationDetails.h"
#include "protocol/GeneralResponseDelay.h"
#include "protocol/GeneralResponseTTR.h"

#include <gtest/gtest.h>

namespace orvanta {
namespace {

using testing::J;
using Strings = std::optional<std::vector<std::string>>;

// Gives null when the JSON has no usable convId, so a test may dereference the result only for
// input that contains one.
std::shared_ptr<ConversationDetails> details(std::string_view text) { return ConversationDetails::fromJsonDict(J(text)); }

// The id must be text but may be empty. JSON that isn't an object at all, such as [] or null,
// gives null and doesn't throw.
TEST(ConversationDetails, NeedsATextConversationId) {
    for (const char* text : {"{}", R"({"convId":42})", R"({"convId":null})", R"({"convId":{}})", "[]", "null"}) {
        EXPECT_EQ(details(text), nullptr) << text;
    }
    const auto empty = details(R"({"convId":""})");
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->conversationID, "");
}

TEST(ConversationDetails, OnlyAnIdGivesEveryOptionalFieldAbsent) {
    const auto d = details(R"({"convId":"c"})");
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->conversationID, "c");
    EXPECT_FALSE(d->skillId || d->brandId || d->state || d->closeReason || d->topic || d->note);
    EXPECT_FALSE(d->startTs || d->endTs || d->metaDataLastUpdateTs || d->manualETTR);
    EXPECT_FALSE(d->firstConversation || d->csatRate || d->csatResolutionConfirmation);
    EXPECT_TRUE(d->participants == nullptr && d->dialogs == nullptr && d->ttr == nullptr && d->delay == nullptr &&
                d->csat == nullptr);
    // This is a plain bool, not an optional, so false also covers a conversation without any close
    // reason.
    EXPECT_FALSE(d->isClosedByAgent);
}

TEST(ConversationDetails, EveryFieldFromItsMember) {
    const auto d = details(R"({"convId":"c","skillId":"s","participants":{"CONSUMER":["u"]},"dialogs":[{"dialogId":"d"}],
        "brandId":"b","state":"CLOSE","closeReason":"AGENT","startTs":1500,"endTs":2500.5,"metaDataLastUpdateTs":0,
        "firstConversation":true,"csatRate":4.0,"csatResolutionConfirmation":false,"ttr":{"ttrType":"URGENT","value":60},
        "delay":{"type":"OFFHOURS","tillWhen":2500},"manualETTR":1700000000000,"topic":"t","note":"n",
        "csat":{"csatRate":5,"csatResolutionConfirmation":true,"status":"FILLED"}})");
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->skillId, "s");
    ASSERT_NE(d->participants, nullptr);
    EXPECT_EQ(d->participants->consumers, Strings({"u"}));
    ASSERT_NE(d->dialogs, nullptr);
    // Dialogs are kept as the received JSON array, so their members are still looked up by name.
    EXPECT_EQ((*d->dialogs)[0]["dialogId"], "d");
    EXPECT_EQ(d->brandId, "b");
    EXPECT_EQ(d->state, "CLOSE");
    EXPECT_EQ(d->closeReason, "AGENT");
    EXPECT_TRUE(d->isClosedByAgent);
    // Timestamps arrive in milliseconds and are held in seconds: 1500 gives 1.5 and 2500.5 gives
    // 2.5005. A time of 0 is a value, not an absence.
    EXPECT_EQ(d->startTs, 1.5);
    EXPECT_EQ(d->endTs, 2.5005);
    EXPECT_EQ(d->metaDataLastUpdateTs, 0.0);
    EXPECT_EQ(d->firstConversation, true);
    // 4.0 is accepted as the whole number 4. The nested csat has a rate of 5, so taking one for
    // the other would show.
    EXPECT_EQ(d->csatRate, 4);
    EXPECT_EQ(d->csatResolutionConfirmation, false);
    ASSERT_NE(d->ttr, nullptr);
    EXPECT_EQ(d->ttr->ttrType, "URGENT");
    EXPECT_EQ(d->ttr->value, 60);
    ASSERT_NE(d->delay, nullptr);
    EXPECT_EQ(d->delay->type, "OFFHOURS");
    // Unlike the timestamps, tillWhen and manualETTR are not converted to seconds: 2500 stays the
    // integer 2500.
    EXPECT_EQ(d->delay->tillWhen, NumberValue(std::int64_t{2500}));
    EXPECT_EQ(d->manualETTR, NumberValue(std::int64_t{1700000000000}));
    EXPECT_EQ(d->topic, "t");
    EXPECT_EQ(d->note, "n");
    ASSERT_NE(d->csat, nullptr);
    EXPECT_EQ(d->csat->csatRate, 5);
    EXPECT_EQ(d->csat->csatResolutionConfirmation, true);
    EXPECT_EQ(d->csat->status, "FILLED");
}

TEST(ConversationDetails, WrongTypesLeaveOnlyTheirOwnFieldAbsent) {
    const auto d = details(R"({"convId":"c","skillId":1,"participants":[],"dialogs":{},"brandId":"b","state":null,
        "closeReason":1,"startTs":"1500","endTs":true,"firstConversation":"true","csatRate":4.5,"ttr":"URGENT",
        "delay":[],"manualETTR":"5","topic":"t","note":{},"csatResolutionConfirmation":1,"csat":"x"})");
    ASSERT_NE(d, nullptr);
    EXPECT_FALSE(d->skillId);
    EXPECT_EQ(d->participants, nullptr);
    EXPECT_EQ(d->dialogs, nullptr);
    EXPECT_EQ(d->brandId, "b");
    EXPECT_FALSE(d->state);
    EXPECT_FALSE(d->closeReason);
    // A close reason that isn't text counts as no reason, so the flag stays false.
    EXPECT_FALSE(d->isClosedByAgent);
    EXPECT_FALSE(d->startTs || d->endTs);
    EXPECT_FALSE(d->firstConversation || d->csatRate || d->csatResolutionConfirmation);
    EXPECT_TRUE(d->ttr == nullptr && d->delay == nullptr && d->csat == nullptr);
    EXPECT_FALSE(d->manualETTR);
    EXPECT_EQ(d->topic, "t");
    EXPECT_FALSE(d->note);
}

// The flag is true for any text other than exactly "CONSUMER", so "SYSTEM", lower-case "consumer"
// and even "" count as closed by the agent. Without a text reason it is false, and the state
// "CLOSE" alone doesn't set it.
TEST(ConversationDetails, ClosedByAgentUnlessTheConsumerClosed) {
    struct Case {
        const char* member;
        bool closedByAgent;
    };
    const Case cases[] = {
        {R"("closeReason":"CONSUMER")", false}, {R"("closeReason":"AGENT")", true},
        {R"("closeReason":"SYSTEM")", true},    {R"("closeReason":"consumer")", true},
        {R"("closeReason":"")", true},          {R"("closeReason":1)", false},
        {R"("closeReason":null)", false},       {R"("state":"CLOSE")", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.member);
        EXPECT_EQ(details(std::string(R"({"convId":"c",)") + c.member + "}")->isClosedByAgent, c.closedByAgent);
    }
    EXPECT_EQ(ConversationDetails::CloseReason::CLOSE_REASON_AGENT, "AGENT");
    EXPECT_EQ(ConversationDetails::CloseReason::CLOSE_REASON_CONSUMER, "CONSUMER");
    EXPECT_EQ(ConversationDetails::CloseReason::CLOSE_REASON_SYSTEM, "SYSTEM");
}

TEST(ConversationDetails, ParticipantsByRole) {
    // When participantsPId is an object it replaces participants entirely; the two are not merged,
    // so "second" is not picked up.
    const auto pid = details(R"({"convId":"c","participantsPId":{"CONSUMER":["first"]},
        "participants":{"ASSIGNED_AGENT":["second"]}})");
    EXPECT_EQ(pid->participants->consumers, Strings({"first"}));
    EXPECT_FALSE(pid->participants->assignedAgents);

    // An array is not an object, so participants is used instead. Order and duplicates of the ids
    // are kept.
    const auto fallback = details(R"({"convId":"c","participantsPId":["x"],
        "participants":{"ASSIGNED_AGENT":["a1","a2","a1"]}})");
    EXPECT_EQ(fallback->participants->assignedAgents, Strings({"a1", "a2", "a1"}));

    const auto empty = details(R"({"convId":"c","participantsPId":{}})");
    ASSERT_NE(empty->participants, nullptr);
    const auto& p = *empty->participants;
    EXPECT_FALSE(p.assignedAgents || p.consumers || p.managers || p.readers || p.controllers);

    // One element that isn't text voids its whole role, so ["r",3] gives no readers, not just "r".
    // An empty array stays an empty list, distinct from absent. Role names are case-sensitive, so
    // "reader" doesn't fill in for "READER".
    const auto mixed = details(R"({"convId":"c","participantsPId":{"READER":["r",3],"MANAGER":[],
        "CONTROLLER":"c","reader":["x"]}})");
    EXPECT_FALSE(mixed->participants->readers);
    EXPECT_EQ(mixed->participants->managers, Strings(std::vector<std::string>{}));
    EXPECT_FALSE(mixed->participants->controllers);
}

TEST(ConversationDetails, NestedValuesAreMadeEvenWhenEmpty) {
    const auto d = details(R"({"convId":"c","ttr":{},"delay":{"tillWhen":2500.5,"type":3},"csat":{"csatRate":5},
        "dialogs":[]})");
    ASSERT_NE(d->ttr, nullptr);
    EXPECT_FALSE(d->ttr->ttrType || d->ttr->value);
    ASSERT_NE(d->delay, nullptr);
    EXPECT_FALSE(d->delay->type);
    // A number with a fraction is kept as a double, while the whole 2500 in the earlier test is
    // compared as a 64-bit integer.
    EXPECT_EQ(d->delay->tillWhen, NumberValue(2500.5));
    ASSERT_NE(d->csat, nullptr);
    EXPECT_EQ(d->csat->csatRate, 5);
    EXPECT_FALSE(d->csat->csatResolutionConfirmation || d->csat->status);
    // The rate inside csat is not copied up to the conversation's own csatRate.
    EXPECT_FALSE(d->csatRate);
    ASSERT_NE(d->dialogs, nullptr);
    EXPECT_TRUE(d->dialogs->empty());
}

// Absent fields are printed as nil, not skipped, and the order is fixed. The whole text is
// compared, so a new or renamed line in description() needs a change here. manualETTR is printed
// under the label manualTTR.
TEST(ConversationDetails, TextFormOfABareConversation) {
    const std::string expected =
        "ConversationDetails:\n conversationID = c,\n skillId = nil,\n participants = nil,\n dialogs = nil,\n"
        " brandId = nil,\n state = nil,\n closeReason = nil,\n startTs = nil,\n endTs = nil,\n"
        " metaDataLastUpdateTs = nil,\n firstConversation = nil,\n csatRate = nil,\n ttr = nil,\n delay = nil,\n"
        " manualTTR = nil,\n topic = nil,\n note = nil,\n csatResolutionConfirmation = nil,\n isClosedByAgent = false";
    EXPECT_EQ(details(R"({"convId":"c"})")->description(), expected);
}

TEST(ConversationDetails, TextFormOfPresentValues) {
    const auto text = details(R"({"convId":"c","skillId":"s\"1","participants":{},"dialogs":[{"open":true}],
        "closeReason":"AGENT","startTs":1500,"firstConversation":true,"csatRate":4,"ttr":{"ttrType":"NORMAL","value":0},
        "delay":{"tillWhen":2500},"manualETTR":12.5,"csatResolutionConfirmation":false})")->description();
    // The fragments include the separators on both sides, so "Optional(4)" can't match as part of
    // a longer value and the label is matched whole. Quotes inside text are escaped, and
    // participants show only their type name. A startTs of 1500 ms is 1.5 s, printed as 00:00:01
    // without the fraction.
    for (const char* fragment : {
             ",\n skillId = Optional(\"s\\\"1\"),",
             ",\n participants = Optional(OrvantaMessaging.ConversationDetails.Participants),",
             ",\n dialogs = Optional([{\"open\":true}]),",
             ",\n closeReason = Optional(\"AGENT\"),",
             ",\n startTs = Optional(1970-01-01 00:00:01 +0000),",
             ",\n firstConversation = Optional(true),",
             ",\n csatRate = Optional(4),",
             ",\n ttr = Optional(TTR: ttrType = Optional(\"NORMAL\"),\n value = Optional(0)),",
             ",\n delay = Optional(Delay: type = nil,\n tillWhen = Optional(2500)),",
             ",\n manualTTR = Optional(12.5),",
             ",\n csatResolutionConfirmation = Optional(false),\n isClosedByAgent = true",
         }) {
        EXPECT_NE(text.find(fragment), std::string::npos) << fragment << "\nin\n" << text;
    }
}

// 1e300 ms is 1e297 s, far beyond any calendar date, so the text gives the seconds since 1970 in
// place of a date. Only the first digit, the sign and, for startTs, the exponent are checked,
// which leaves the digits between them open.
TEST(ConversationDetails, TextFormSurvivesTimesOutsideTheCalendar) {
    const auto d = details(R"({"convId":"c","startTs":1e300,"endTs":-1e300})");
    const auto text = d->description();
    EXPECT_NE(text.find("startTs = Optional(1"), std::string::npos) << text;
    EXPECT_NE(text.find("e+297 s since 1970),\n endTs"), std::string::npos) << text;
    EXPECT_NE(text.find("endTs = Optional(-1"), std::string::npos) << text;
}

// Zero is a present value and prints as Optional(0), not nil. The large tillWhen has to print with
// all its digits, not in exponent form.
TEST(TimeToRespondAndDelay, TextForms) {
    EXPECT_EQ(GeneralResponse::TTR("NORMAL", 0).description(), "TTR: ttrType = Optional(\"NORMAL\"),\n value = Optional(0)");
    EXPECT_EQ(GeneralResponse::TTR(std::nullopt, std::nullopt).description(), "TTR: ttrType = nil,\n value = nil");
    EXPECT_EQ(GeneralResponse::Delay(std::nullopt, NumberValue(std::int64_t{1700000000000})).description(),
              "Delay: type = nil,\n tillWhen = Optional(1700000000000)");
    EXPECT_EQ(GeneralResponse::Delay("OFFHOURS", std::nullopt).description(),
              "Delay: type = Optional(\"OFFHOURS\"),\n tillWhen = nil");
}

}  // namespace
}  // namespace orvanta

/*
 * Checks how the ring, routing task, agent state and conversation change notifications read their
 * bodies. The last three carry a list of changes and go through the same templated check, after
 * which each has its own test for the fields of a result. The helpers wrap a JSON fragment in an
 * envelope, and for results also in a list with one change, so the cases stay small. Throughout, a
 * wrong JSON type costs only the field it belongs to, whereas a list with one bad element is
 * dropped as a whole.
 */
#include "ProtocolTestSupport.h"

#include "protocol/GeneralResponseDelay.h"
#include "protocol/GeneralResponseDialog.h"
#include "protocol/GeneralResponseTTR.h"
#include "protocol/notifications/AgentStateNotification.h"
#include "protocol/notifications/ConversationChangeNotification.h"
#include "protocol/notifications/RingUpdated.h"
#include "protocol/notifications/RoutingTaskNotification.h"

#include <gtest/gtest.h>

namespace orvanta {
namespace {

using testing::J;
using Strings = std::optional<std::vector<std::string>>;

// The fragment is inserted as raw JSON, so it must be valid on its own. The fixed type "t" lets
// callers confirm that the envelope was read along with the body.
template <typename M>
M withBody(std::string_view body) {
    return M(J(std::string(R"({"type":"t","body":)") + std::string(body) + "}"));
}

TEST(RingUpdated, Body) {
    const auto ring = withBody<RingUpdated>(R"({"ringId":"r","brandId":"b","convId":"c","consumerId":"u","skillId":"s",
        "ringExpiration":1500,"ringState":"WAITING"})");
    ASSERT_NE(ring.body, nullptr);
    EXPECT_EQ(ring.body->ringId, "r");
    EXPECT_EQ(ring.body->brandId, "b");
    EXPECT_EQ(ring.body->conversationID, "c");
    EXPECT_EQ(ring.body->consumerId, "u");
    EXPECT_EQ(ring.body->skillId, "s");
    // Times arrive in thousandths and are stored divided by 1000, so 1500 becomes 1.5.
    EXPECT_EQ(ring.body->ringExpiration, 1.5);
    EXPECT_EQ(ring.body->ringState, "WAITING");

    struct Case {
        const char* body;
        std::optional<double> ringExpiration;
    };
    // Zero is a real value and must come out as 0.0, not as absent. A number written as text is
    // not converted.
    const Case cases[] = {{R"({"ringExpiration":0})", 0.0},
                          {R"({"ringExpiration":1500.5})", 1.5005},
                          {R"({"ringExpiration":"1500"})", {}},
                          {R"({"ringExpiration":null})", {}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        EXPECT_EQ(withBody<RingUpdated>(c.body).body->ringExpiration, c.ringExpiration);
    }

    // The conversation is read from the key convId only; neither of the two longer spellings is
    // accepted. The valid ringId shows that the wrong members beside it do no harm.
    const auto wrong = withBody<RingUpdated>(R"({"conversationID":"c","conversationId":"c","skillId":1,"brandId":2,
        "ringId":"r"})");
    EXPECT_FALSE(wrong.body->conversationID || wrong.body->skillId || wrong.body->brandId);
    EXPECT_EQ(wrong.body->ringId, "r");
    EXPECT_EQ(withBody<RingUpdated>("[]").body, nullptr);
}

// The three subscription notifications share one rule for the change list.
template <typename M>
void checkChangeLists() {
    struct Case {
        const char* body;
        std::optional<std::size_t> changes;
    };
    // Three outcomes are told apart: no body when it is not an object, an empty list when changes
    // is missing, not an array or holds a non-object, and otherwise one entry per element. So
    // [{},{},3] gives 0, not 2.
    const Case cases[] = {
        {"null", {}},
        {R"("s")", {}},
        {"[]", {}},
        {"{}", 0},
        {R"({"changes":[]})", 0},
        {R"({"changes":{}})", 0},
        {R"({"changes":[{},{},3]})", 0},
        {R"({"changes":[{}]})", 1},
        {R"({"changes":[{"type":"a"},{"type":"b"},{"type":"a"}]})", 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        const auto n = withBody<M>(c.body);
        // Checked before the body, because the envelope has to be read even when the body is
        // unusable.
        EXPECT_EQ(n.type, "t");
        if (!c.changes) {
            EXPECT_EQ(n.body, nullptr);
            continue;
        }
        ASSERT_NE(n.body, nullptr);
        ASSERT_TRUE(n.body->changes.has_value());
        EXPECT_EQ(n.body->changes->size(), *c.changes);
    }
    // The middle element is an object with unusable members, so it stays in the list as an empty
    // change. A non-object there would have emptied the list instead.
    const auto ordered = withBody<M>(R"({"subscriptionId":"sub","changes":[{"type":"a"},{"type":7,"result":"r"},{"type":"a"}]})");
    EXPECT_EQ(ordered.body->subscriptionId, "sub");
    const auto& changes = *ordered.body->changes;
    EXPECT_EQ(changes[0]->type, "a");
    EXPECT_FALSE(changes[1]->type);
    EXPECT_EQ(changes[1]->result, nullptr);
    EXPECT_EQ(changes[2]->type, "a");
    EXPECT_FALSE(withBody<M>(R"({"subscriptionId":5})").body->subscriptionId);
}

TEST(RoutingTaskNotification, ChangeLists) { checkChangeLists<RoutingTaskNotification>(); }
TEST(AgentStateNotification, ChangeLists) { checkChangeLists<AgentStateNotification>(); }
TEST(ConversationChangeNotification, ChangeLists) { checkChangeLists<ConversationChangeNotification>(); }

// Places the fragment as the result of a single change and returns that result. The shared pointer
// keeps it alive after the local notification is gone. It is null if the fragment is not an
// object, so callers that dereference it directly must pass one.
template <typename M>
std::shared_ptr<typename M::Result> resultOf(std::string_view result) {
    const auto n = withBody<M>(std::string(R"({"changes":[{"result":)") + std::string(result) + "}]}");
    return (*n.body->changes)[0]->result;
}

TEST(RoutingTaskNotification, Result) {
    const auto r = resultOf<RoutingTaskNotification>(R"({"routingTaskId":"t","taskCompleted":false,"conversationId":"c",
        "consumerId":"u","assignedAgentId":"a"})");
    EXPECT_EQ(r->routingTaskId, "t");
    EXPECT_EQ(r->taskCompleted, false);
    EXPECT_EQ(r->conversationId, "c");
    EXPECT_EQ(r->consumerId, "u");
    EXPECT_EQ(r->assignedAgentId, "a");

    // The text "true" is not accepted as a flag, and neither is null in the check below.
    const auto wrong = resultOf<RoutingTaskNotification>(R"({"taskCompleted":"true","conversationId":5})");
    EXPECT_FALSE(wrong->taskCompleted || wrong->conversationId || wrong->routingTaskId);
    EXPECT_FALSE(resultOf<RoutingTaskNotification>(R"({"taskCompleted":null})")->taskCompleted);
}

TEST(AgentStateNotification, Result) {
    const auto r = resultOf<AgentStateNotification>(R"({"agentUserId":"a","channels":["MESSAGING","VOICE"],
        "availability":"ONLINE","description":"d"})");
    EXPECT_EQ(r->agentUserId, "a");
    EXPECT_EQ(r->channels, Strings({"MESSAGING", "VOICE"}));
    EXPECT_EQ(r->availability, "ONLINE");
    EXPECT_EQ(r->description, "d");

    const auto empty = resultOf<AgentStateNotification>("{}");
    ASSERT_NE(empty, nullptr);
    EXPECT_FALSE(empty->agentUserId || empty->channels || empty->availability || empty->description);
    // One element that is not text discards the whole channel list; "M" is not kept on its own.
    EXPECT_FALSE(resultOf<AgentStateNotification>(R"({"channels":["M",1],"agentUserId":7,"AgentUserId":"a"})")->channels);
    // An empty array gives a present, empty list, which callers can tell from a missing one.
    EXPECT_EQ(resultOf<AgentStateNotification>(R"({"channels":[]})")->channels, Strings(std::vector<std::string>{}));
}

using ChangeResult = ConversationChangeNotification::Result;

TEST(ConversationChangeNotification, ResultRecord) {
    // Fills the whole record with valid values. Both participant keys are given, to show that
    // participantsPId is preferred and participants ignored.
    const auto r = resultOf<ConversationChangeNotification>(R"({"convId":"c","skillId":"s",
        "participantsPId":{"CONSUMER":["u"]},"participants":{"ignored":true},"brandId":"b","state":"OPEN",
        "closeReason":"AGENT","startTs":1500,"endTs":0,"metaDataLastUpdateTs":2500.5,"firstConversation":true,
        "csatRate":5.0,"csatResolutionConfirmation":false,"ttr":{"ttrType":"URGENT","value":60},
        "delay":{"type":"OFFHOURS","tillWhen":2500.5},"manualETTR":1700000000000,"topic":"t","note":"n",
        "routingTaskId":"rt","context":"ctx","dialogs":[{"dialogId":"d","participantsPId":["u","a"],
        "dialogType":"MAIN","channelType":"MESSAGING","open":true},{}]})");
    EXPECT_EQ(r->conversationID, "c");
    EXPECT_EQ(r->skillId, "s");
    ASSERT_NE(r->participants, nullptr);
    EXPECT_EQ(*r->participants, J(R"({"CONSUMER":["u"]})"));
    EXPECT_EQ(r->brandId, "b");
    EXPECT_EQ(r->state, "OPEN");
    EXPECT_EQ(r->closeReason, "AGENT");
    EXPECT_EQ(r->startTs, 1.5);
    // A time of zero is kept as a value and does not mean that the end time is missing.
    EXPECT_EQ(r->endTs, 0.0);
    EXPECT_EQ(r->metaDataLastUpdateTs, 2.5005);
    EXPECT_EQ(r->firstConversation, true);
    // Sent as 5.0 and accepted because it is whole; the next test sends 4.5 and gets nothing.
    EXPECT_EQ(r->csatRate, 5);
    EXPECT_EQ(r->csatResolutionConfirmation, false);
    EXPECT_EQ(r->ttr->ttrType, "URGENT");
    EXPECT_EQ(r->ttr->value, 60);
    EXPECT_EQ(r->delay->type, "OFFHOURS");
    // Unlike startTs and endTs, this value is not divided by 1000; manualETTR below is also kept
    // as sent.
    EXPECT_EQ(r->delay->tillWhen, NumberValue(2500.5));
    EXPECT_EQ(r->manualETTR, 1700000000000);
    EXPECT_EQ(r->topic, "t");
    EXPECT_EQ(r->note, "n");
    EXPECT_EQ(r->routingTaskId, "rt");
    EXPECT_EQ(r->context, "ctx");
    ASSERT_TRUE(r->dialogs.has_value());
    // The empty object counts as a dialog, so two entries are expected. The assertion protects the
    // two index accesses that follow.
    ASSERT_EQ(r->dialogs->size(), 2u);
    const auto& d = *(*r->dialogs)[0];
    EXPECT_EQ(d.dialogId, "d");
    EXPECT_EQ(d.participants, Strings({"u", "a"}));
    EXPECT_EQ(d.dialogType, "MAIN");
    EXPECT_EQ(d.channelType, "MESSAGING");
    EXPECT_EQ(d.open, true);
    const auto& e = *(*r->dialogs)[1];
    EXPECT_FALSE(e.dialogId || e.participants || e.dialogType || e.channelType || e.open);
}

TEST(ConversationChangeNotification, WrongTypesLeaveOnlyTheirOwnFieldAbsent) {
    const auto empty = resultOf<ConversationChangeNotification>("{}");
    ASSERT_NE(empty, nullptr);
    EXPECT_FALSE(empty->conversationID || empty->startTs || empty->manualETTR || empty->context);
    EXPECT_EQ(empty->participants, nullptr);
    // A result without a dialogs key still has a list, only an empty one, just as the change lists
    // do.
    ASSERT_TRUE(empty->dialogs.has_value());
    EXPECT_TRUE(empty->dialogs->empty());

    // Mixes wrong and right members in one result. participantsPId is an array where an object is
    // needed, so the value comes from participants instead. endTs stays valid between the bad
    // fields and must still give 1.0.
    const auto r = resultOf<ConversationChangeNotification>(R"({"conversationID":"c","conversationId":"c",
        "participantsPId":["x"],"participants":{"p":1},"startTs":"1500","endTs":1000,"csatRate":4.5,
        "manualETTR":"17","firstConversation":"true","csatResolutionConfirmation":"true","ttr":3,"delay":{},
        "dialogs":[{"dialogId":"d"},5]})");
    EXPECT_FALSE(r->conversationID);
    EXPECT_EQ(*r->participants, J(R"({"p":1})"));
    EXPECT_FALSE(r->startTs);
    EXPECT_EQ(r->endTs, 1.0);
    EXPECT_FALSE(r->csatRate || r->manualETTR || r->firstConversation || r->csatResolutionConfirmation);
    EXPECT_EQ(r->ttr, nullptr);
    // An empty object is the right type, so a delay is created with its fields absent. The number
    // given for ttr creates nothing.
    ASSERT_NE(r->delay, nullptr);
    EXPECT_FALSE(r->delay->type || r->delay->tillWhen);
    // The valid first dialog is lost as well, because the 5 after it is not an object.
    EXPECT_TRUE(r->dialogs->empty());

    // Within a dialog the participants are a list of texts, not an object. The 1 spoils the
    // preferred list, so all of it is skipped and the fallback key supplies "b"; the "a" is not
    // merged in.
    const auto dialog = resultOf<ConversationChangeNotification>(R"({"dialogs":[{"participantsPId":["a",1],
        "participants":["b"],"open":"true"}]})");
    EXPECT_EQ((*dialog->dialogs)[0]->participants, Strings({"b"}));
    EXPECT_FALSE((*dialog->dialogs)[0]->open);

    // Puts startTs on the body and on the change, but not in the result. Neither may be picked up,
    // since result fields are read from the result object alone.
    const auto elsewhere = withBody<ConversationChangeNotification>(R"({"startTs":1,"changes":[{"startTs":2,
        "result":{"ttr":{}}}]})");
    const auto& onlyTtr = *(*elsewhere.body->changes)[0]->result;
    EXPECT_FALSE(onlyTtr.startTs);
    ASSERT_NE(onlyTtr.ttr, nullptr);
    EXPECT_FALSE(onlyTtr.ttr->ttrType || onlyTtr.ttr->value);
}

}  // namespace
}  // namespace orvanta

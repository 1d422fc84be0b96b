/*
 * Checks how conversation details sent by the service change stored conversations and whom the
 * handler tells about it. Tests build JSON with the fixture's helpers and pass it in as single
 * parsed details or as a whole change notification, which adds sorting, subscription times,
 * dialogs and the history fetch. Results are read back from the entities, the recording delegate,
 * posted notifications and the log. Whether a new conversation is announced depends on the
 * handler's history flag, so tests set that flag before they count calls. The last fixture puts
 * the manager between handler and recorder to cover the notice left by a close.
 */
#include "ConversationsFixture.h"

#include "foundation/constants/QVNotificationName.h"
#include "persistence/queries/BrandQuery.h"

#include <algorithm>

namespace orvanta::testing {
namespace {

using platform::foundation::Date;

class ConversationDetailsTest : public ConversationsTest {
protected:
    // Details applied as one notification after the run's history fetch has started, so that new
    // conversations are announced.
    void applyLater(const std::vector<nlohmann::json>& changes) {
        // While this flag is still true, a new open conversation is stored without
        // newConversationCreated, as the first row of NewConversationsFromTheBackEnd shows.
        handler().setShouldFetchHistoryQueryMessages(false);
        handler().exConversationChangeNotificationReceived(notification(changes), kBrandID);
    }

    // Keeps the order of the calls, which the sorting tests compare. A conversation without an id
    // shows up as "?", so it still takes its place in the list.
    std::vector<std::string> uidsOf(const std::string& callName) const {
        std::vector<std::string> out;
        for (const auto& call : delegate->callsOf(callName)) out.push_back(call.conversation->uid().value_or("?"));
        return out;
    }
};

TEST_F(ConversationDetailsTest, CloseOfAStoredOpenConversationResolvesItOnce) {
    struct Case {
        const char* name;
        const char* state;
        nlohmann::json extra;
        const char* reason;
        bool isAgentSide;
        // The one callback that tells of the close; a survey keeps it from the screen's.
        const char* callback;
        const char* resolvedByLine;
    };
    // Lies a minute before the test's present, so a date taken from the clock instead of endTs
    // would be noticed.
    const double end = kNow - 60;
    // A missing closeReason is stored as SYSTEM although the log line says nil. An empty csat
    // object already counts as a survey, and LOCKED ends up stored as CLOSE.
    const Case cases[] = {
        {"no reason, no survey", "CLOSE", nlohmann::json::object(), "SYSTEM", false, "conversationDidResolve",
         "The conversation has been resolved by nil"},
        {"agent", "CLOSE", {{"closeReason", "AGENT"}}, "AGENT", true, "conversationDidResolve",
         "The conversation has been resolved by Optional(\"AGENT\")"},
        {"consumer", "CLOSE", {{"closeReason", "CONSUMER"}}, "CONSUMER", false, "conversationDidResolve",
         "The conversation has been resolved by Optional(\"CONSUMER\")"},
        {"survey present", "CLOSE", {{"csat", {{"csatRate", 5}}}}, "SYSTEM", false, "conversationDidResolveWithSurvey",
         "The conversation has been resolved by nil"},
        {"agent, survey present", "CLOSE", {{"closeReason", "AGENT"}, {"csat", nlohmann::json::object()}}, "AGENT", true,
         "conversationDidResolveWithSurvey", "The conversation has been resolved by Optional(\"AGENT\")"},
        {"locked", "LOCKED", nlohmann::json::object(), "SYSTEM", false, "conversationDidResolve",
         "The conversation has been resolved by nil"},
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Calls and log lines are dropped between cases, so the counts and the log check below
        // concern the current case alone.
        delegate->calls.clear();
        logs->clear();
        const std::string uid = "C-close-" + std::to_string(index++);
        auto conversation = makeConversation(uid);
        nlohmann::json extra = c.extra;
        extra["endTs"] = ms(end);
        // The false says that this is not the newest change. For a conversation that was stored
        // open, the close is reported all the same; a new one that arrives closed is reported just
        // when it is the newest.
        handler().handleConversationDetails(*parse(details(uid, std::string(c.state), extra)), false);

        EXPECT_TRUE(conversation->resolved());
        EXPECT_EQ(conversation->stateRaw(), "CLOSE");
        EXPECT_EQ(conversation->closeReason(), c.reason);
        EXPECT_EQ(conversation->lastMessageDate(), Date(end));
        const auto resolves = delegate->callsOf(c.callback);
        // Adding both counts rules out that a close with a survey is reported through the plain
        // callback as well.
        EXPECT_EQ(delegate->count("conversationDidResolve") + delegate->count("conversationDidResolveWithSurvey"), 1U);
        ASSERT_EQ(resolves.size(), 1U);
        EXPECT_EQ(resolves[0].conversation, conversation);
        // The flag tells the delegate whether the agent closed the conversation, and holds for
        // both callbacks.
        EXPECT_EQ(resolves[0].flag, c.isAgentSide);
        EXPECT_EQ(resolves[0].date, Date(end));
        EXPECT_TRUE(logs->has(LogLevel::TRACE, c.resolvedByLine));
    }
}

TEST_F(ConversationDetailsTest, ASecondCloseOnlyWritesTheStateAgain) {
    auto conversation = makeConversation();
    const auto record = parse(details(kConversationID, std::string("CLOSE"), {{"closeReason", "AGENT"}}));
    handler().handleConversationDetails(*record, true);
    ASSERT_EQ(delegate->count("conversationDidResolve"), 1u);
    // Marks the conversation with a date of its own. If the second close ran the whole resolve
    // again, this date could be replaced and the callback count would rise.
    conversation->setLastMessageDate(Date(kNow));

    handler().handleConversationDetails(*record, true);
    EXPECT_EQ(delegate->count("conversationDidResolve"), 1u);
    EXPECT_EQ(conversation->stateRaw(), "CLOSE");
    EXPECT_EQ(conversation->lastMessageDate(), Date(kNow));
}

// A missing state leaves the stored one alone, and lower-case "open" is kept as it is written.
// LOCKED is the exception, turned into CLOSE in the test of closes above.
TEST_F(ConversationDetailsTest, StateTextsAreStoredAsTheyCome) {
    struct Case {
        std::optional<std::string> state;
        std::string before;
        std::string after;
    };
    const Case cases[] = {
        {std::nullopt, "OPEN", "OPEN"},
        {std::string("OPEN"), "PENDING", "OPEN"},
        {std::string("open"), "OPEN", "open"},
        {std::string("CLOSE"), "PENDING", "CLOSE"},
        {std::string("CLOSE"), "CREATED", "CLOSE"},
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.state.value_or("none") + " from " + c.before);
        const std::string uid = "C-state-" + std::to_string(index++);
        auto conversation = makeConversation(uid);
        // The starting state is set by hand, so that closes are also tried from PENDING and
        // CREATED and not just from OPEN.
        conversation->setStateRaw(c.before);
        handler().handleConversationDetails(*parse(details(uid, c.state)), false);
        EXPECT_EQ(conversation->stateRaw(), c.after);
        // Resolved has to follow the stored text: of these rows, those ending in exactly "CLOSE"
        // are resolved.
        EXPECT_EQ(conversation->resolved(), c.after == "CLOSE");
    }
}

// An unknown type falls back to NORMAL, while a ttr object without a type changes nothing.
TEST_F(ConversationDetailsTest, TimeToRespondTypeOfAStoredConversation) {
    struct Case {
        nlohmann::json ttr;
        // Empty means that the value from before the call has to remain, not that the stored type
        // becomes empty.
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {{{"ttrType", "URGENT"}}, std::string("URGENT")},
        {{{"ttrType", "CUSTOM"}}, std::string("CUSTOM")},
        {{{"ttrType", "PRIORITIZED"}}, std::string("PRIORITIZED")},
        {{{"ttrType", "SOMETHING"}}, std::string("NORMAL")},
        {{{"value", 3}}, std::nullopt},
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ttr.dump());
        const std::string uid = "C-ttr-" + std::to_string(index++);
        auto conversation = makeConversation(uid);
        // Taken before the details are applied, so the row without a ttrType can be compared with
        // whatever the new entity started with.
        const auto before = conversation->ttrTypeRaw();
        handler().handleConversationDetails(*parse(details(uid, std::string("OPEN"), {{"ttr", c.ttr}})), false);
        EXPECT_EQ(conversation->ttrTypeRaw(), c.expected ? c.expected : before);
    }
}

TEST_F(ConversationDetailsTest, NewConversationsFromTheBackEnd) {
    struct Case {
        const char* name;
        std::optional<std::string> state;
        bool isLast;
        bool historyStarted;
        std::string storedState;
        bool resolved;
        std::size_t created;
        std::size_t resolves;
    };
    // An open conversation is announced once the history fetch has started. A closed one is
    // reported as resolved if it is the newest, whether or not the fetch has started, and is not
    // announced as created. Without a state it is stored as CREATED.
    const Case cases[] = {
        {"open, first notification", std::string("OPEN"), true, false, "OPEN", false, 0, 0},
        {"open, later notification", std::string("OPEN"), true, true, "OPEN", false, 1, 0},
        {"no state, later notification", std::nullopt, false, true, "CREATED", false, 1, 0},
        {"closed, not the newest", std::string("CLOSE"), false, true, "CLOSE", true, 0, 0},
        {"closed, the newest", std::string("CLOSE"), true, true, "CLOSE", true, 0, 1},
        {"locked, the newest", std::string("LOCKED"), true, false, "CLOSE", true, 0, 1},
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        delegate->calls.clear();
        // The handler's flag says that a fetch is still due, the opposite of historyStarted, hence
        // the negation.
        handler().setShouldFetchHistoryQueryMessages(!c.historyStarted);
        const std::string uid = "C-new-" + std::to_string(index++);
        // The two times differ so that a mix-up shows: startTs, 100 seconds back, becomes the
        // creation date, and endTs, 10 seconds back, the last message date.
        handler().handleConversationDetails(
            *parse(details(uid, c.state, {{"startTs", ms(kNow - 100)}, {"endTs", ms(kNow - 10)}})), c.isLast);
        auto conversation = stored(uid);
        ASSERT_NE(conversation, nullptr);
        // The handler id of a new conversation is distinct from the service's id, so code must not
        // use one in place of the other.
        EXPECT_NE(conversation->handlerId(), uid);
        EXPECT_EQ(conversation->ownerBrand()->uid(), kBrandID);
        EXPECT_EQ(conversation->stateRaw(), c.storedState);
        EXPECT_EQ(conversation->resolved(), c.resolved);
        if (c.resolved) {
            EXPECT_EQ(conversation->closeReason(), "SYSTEM");
        }
        EXPECT_EQ(conversation->creationDate(), Date(kNow - 100));
        EXPECT_EQ(conversation->lastMessageDate(), Date(kNow - 10));
        EXPECT_EQ(delegate->count("newConversationCreated"), c.created);
        EXPECT_EQ(delegate->count("conversationDidResolve"), c.resolves);
    }
}

TEST_F(ConversationDetailsTest, NewConversationDatesAndBrand) {
    // Without an end time the metadata update time is the last message date; an unknown brand
    // is created.
    handler().handleConversationDetails(
        *parse(nlohmann::json{{"convId", "C-meta"}, {"brandId", "B-new"}, {"metaDataLastUpdateTs", ms(kNow - 5)}}),
        false);
    auto conversation = stored("C-meta");
    ASSERT_NE(conversation, nullptr);
    EXPECT_EQ(conversation->lastMessageDate(), Date(kNow - 5));
    // No start time was sent, so the creation date is the test's current time.
    EXPECT_EQ(conversation->creationDate(), Date(kNow));
    ASSERT_NE(conversation->ownerBrand(), nullptr);
    EXPECT_EQ(conversation->ownerBrand()->uid(), "B-new");

    // Details without a brand cannot make a conversation.
    handler().handleConversationDetails(*parse(nlohmann::json{{"convId", "C-nobrand"}, {"state", "OPEN"}}), true);
    // Nothing is stored even though the details carry an id and an open state.
    EXPECT_EQ(stored("C-nobrand"), nullptr);
}

TEST_F(ConversationDetailsTest, AnOpenNewConversationClearsTheBrandsLocallyCreatedOnes) {
    auto local = makeConversation(std::nullopt, kBrandID, "LOCAL-HANDLER");
    save();
    // A precondition of the test: it is the CREATED state that marks the local conversation for
    // removal. A PENDING one would take over the service's id, as the next test shows.
    ASSERT_EQ(local->stateRaw(), "CREATED");
    handler().handleConversationDetails(*parse(details("C-open", std::string("OPEN"))), true);
    // Lets queued work finish before the store is queried.
    runUntilIdle();
    // Asks the store again instead of looking at local, which the test still holds whether or not
    // the entity was removed. A query without a result counts as an empty list.
    const auto conversations = BrandQuery(kBrandID).getConversations().value_or(BrandQuery::Conversations{});
    const bool localLeft = std::any_of(conversations.begin(), conversations.end(),
                                       [](const auto& c) { return c->handlerId() == "LOCAL-HANDLER"; });
    EXPECT_FALSE(localLeft);
    EXPECT_NE(stored("C-open"), nullptr);
}

TEST_F(ConversationDetailsTest, APendingConversationTakesTheNewId) {
    auto waiting = makeConversation(std::nullopt);
    waiting->setStateRaw(std::string("PENDING"));
    save();
    // The number of conversations must be the same afterwards, which tells adoption apart from
    // storing a second conversation beside the waiting one.
    const auto before = DataManager::instance().getEntities<QVConversationEntity>().size();

    handler().handleConversationDetails(*parse(details("C-server", std::string("OPEN"))), true);
    EXPECT_EQ(waiting->uid(), "C-server");
    EXPECT_EQ(waiting->stateRaw(), "OPEN");
    EXPECT_EQ(DataManager::instance().getEntities<QVConversationEntity>().size(), before);
    // The lookup by the service's id must give the very object that was waiting, so holders of it
    // see the new id.
    EXPECT_EQ(stored("C-server"), waiting);
    EXPECT_EQ(delegate->count("newConversationCreated"), 0u);
}

TEST_F(ConversationDetailsTest, SeveralPendingConversationsTheFirstIsAdoptedWithAnError) {
    auto first = makeConversation(std::nullopt, kBrandID, "H-1");
    // Lower case on purpose: the search for pending conversations ignores case, otherwise this one
    // would not be found and no error would be logged.
    first->setStateRaw(std::string("pending"));
    auto second = makeConversation(std::nullopt, kBrandID, "H-2");
    second->setStateRaw(std::string("PENDING"));
    save();
    EXPECT_EQ(handler().getPendingConversation(), first);
    // The text is compared with the logged line as it stands, so its wording has to change in both
    // places together.
    EXPECT_TRUE(logs->has(LogLevel::ERROR, "More then one PENDING conversation were found in DB"));
}

TEST_F(ConversationDetailsTest, ParticipantsAndAssignedAgent) {
    // The recorder has to exist before the details are applied, because it hears just what is
    // posted during its lifetime.
    NotificationRecorder agentPosts(QVNotificationName::AGENT_DETAILS_FETCHED);
    auto conversation = makeConversation();
    const nlohmann::json roles = {{"ASSIGNED_AGENT", {"A1"}},
                                  {"CONSUMER", {kUserID}},
                                  {"MANAGER", {"M1"}},
                                  {"READER", {"R1"}},
                                  {"CONTROLLER", {"X1"}}};
    // The assigned agent goes into a field of its own, and the other four roles become
    // participants. That is why A1 is missing from the ids compared below.
    handler().handleConversationDetails(*parse(details(kConversationID, std::string("OPEN"), {{"participants", roles}})),
                                        false);
    EXPECT_EQ(conversation->assignedAgentId(), "A1");
    EXPECT_EQ(conversation->consumerId(), kUserID);
    std::vector<std::string> ids;
    for (const auto& user : conversation->participants()) ids.push_back(user->uid());
    // Sorting makes the comparison independent of the order in which participants are returned.
    // The expected list relies on kUserID sorting between "R1" and "X1".
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (std::vector<std::string>{"M1", "R1", std::string(kUserID), "X1"}));
    EXPECT_EQ(UserManager::instance().getUserFromDatabase("M1")->type(), QVUserEntity::UserType::Manager);
    EXPECT_EQ(UserManager::instance().getUserFromDatabase("X1")->type(), QVUserEntity::UserType::Controller);
    // The new agent is announced with its user (made as an agent when the store had none).
    ASSERT_EQ(agentPosts.received.size(), 1u);
    // The pointer form of any_cast gives null for another type instead of throwing. The shared
    // pointer inside can be empty too, so both are checked.
    const auto* announced = std::any_cast<std::shared_ptr<QVUserEntity>>(&agentPosts.received[0].object);
    ASSERT_TRUE(announced && *announced);
    EXPECT_EQ((*announced)->uid(), "A1");
    EXPECT_EQ((*announced)->type(), QVUserEntity::UserType::Agent);

    // The same agent again: nothing posted; users are only added, never twice.
    handler().handleConversationDetails(*parse(details(kConversationID, std::string("OPEN"), {{"participants", roles}})),
                                        false);
    EXPECT_EQ(agentPosts.received.size(), 1u);
    // Still four after the same roles came twice.
    EXPECT_EQ(conversation->participants().size(), 4u);

    // The agent leaves: the id is cleared and screens are told once, without a user.
    handler().handleConversationDetails(
        *parse(details(kConversationID, std::string("OPEN"), {{"participants", {{"ASSIGNED_AGENT", nlohmann::json::array()}}}})),
        false);
    EXPECT_EQ(conversation->assignedAgentId(), std::nullopt);
    ASSERT_EQ(agentPosts.received.size(), 2u);
    const auto* gone = std::any_cast<std::shared_ptr<QVUserEntity>>(&agentPosts.received[1].object);
    // The posted object still holds a user pointer, but an empty one. Observers therefore have to
    // test the pointer itself before they use the user.
    EXPECT_TRUE(gone && !*gone);
    // The last details named no other roles, and the participants stay: a role that is absent does
    // not remove anyone.
    EXPECT_EQ(conversation->participants().size(), 4u);
}

TEST_F(ConversationDetailsTest, CobrowseDialogsArePostedWithTheirMetadata) {
    NotificationRecorder posts("QVMessagingDialogCOBROWSE");
    // Of the four dialogs, the first alone fits: the second has another channel, the third has no
    // metaData, and the fourth is in lower case.
    const nlohmann::json dialogs = {
        {{"channelType", "COBROWSE"}, {"metaData", {{"sessionId", "S-9"}}}},
        {{"channelType", "MESSAGING"}, {"metaData", {{"x", 1}}}},
        {{"channelType", "COBROWSE"}},
        {{"channelType", "cobrowse"}, {"metaData", {{"y", 2}}}},
    };
    makeConversation();
    applyLater({change(details(kConversationID, std::string("OPEN"), {{"dialogs", dialogs}}))});
    ASSERT_EQ(posts.received.size(), 1u);
    // any_cast needs the exact type, so observers have to ask for a raw handler pointer.
    EXPECT_EQ(std::any_cast<ZEMConversationHandler*>(posts.received[0].object), &handler());
    // The metaData object becomes the user info key by key, with the values still JSON. Exactly
    // one entry shows that nothing else is added to it.
    const auto& info = posts.received[0].userInfo;
    ASSERT_EQ(info.size(), 1u);
    EXPECT_EQ(std::any_cast<nlohmann::json>(info.at("sessionId")), "S-9");

    // A dialog list holding something else than objects is skipped as a whole.
    posts.received.clear();
    // The bare 5 makes the list unusable, so the complete COBROWSE dialog in front of it is not
    // posted either.
    applyLater({change(details(kConversationID, std::string("OPEN"),
                               {{"dialogs", {{{"channelType", "COBROWSE"}, {"metaData", {{"a", 1}}}}, 5}}}))});
    EXPECT_TRUE(posts.received.empty());
}

// MARK: - Change notifications

TEST_F(ConversationDetailsTest, ChangesAreAppliedByStartTimeWithoutStartFirst) {
    // Sorting has to be stable. The two without a start come first in the order they were sent,
    // then C-1 and C-1b, both 30 seconds back, then C-2 at 20 and C-3 at 3.
    const std::vector<nlohmann::json> changes = {
        change(details("C-3", std::string("OPEN"), {{"startTs", ms(kNow - 3)}})),
        change(details("C-1", std::string("OPEN"), {{"startTs", ms(kNow - 30)}})),
        change(details("C-none-a", std::string("OPEN"))),
        change(details("C-2", std::string("OPEN"), {{"startTs", ms(kNow - 20)}})),
        change(details("C-1b", std::string("OPEN"), {{"startTs", ms(kNow - 30)}})),
        change(details("C-none-b", std::string("OPEN"))),
    };
    applyLater(changes);
    // Each change creates a conversation, so the order of these announcements is the order in
    // which the changes were applied.
    EXPECT_EQ(uidsOf("newConversationCreated"),
              (std::vector<std::string>{"C-none-a", "C-none-b", "C-1", "C-1b", "C-2", "C-3"}));
}

TEST_F(ConversationDetailsTest, OnlyTheChangeThatSortsLastIsTheNewest) {
    // C-late is sent first but sorts last by its start time, so taking the newest from the
    // position in the message would report the wrong one.
    applyLater({
        change(details("C-late", std::string("CLOSE"), {{"startTs", ms(kNow - 3)}})),
        change(details("C-early", std::string("CLOSE"), {{"startTs", ms(kNow - 30)}})),
    });
    EXPECT_EQ(uidsOf("conversationDidResolve"), std::vector<std::string>{"C-late"});

    // The change sorting last has no details: no change is the newest. Changes without a start
    // time keep their order.
    delegate->calls.clear();
    // Has a result but no conversationDetails, and therefore no start time either.
    const nlohmann::json empty = {{"type", "UPSERT"}, {"result", {{"convId", "C-x"}}}};
    // Neither change has a start time, so the empty one stays last. C-other is then not the
    // newest, and its close is stored without a report.
    applyLater({change(details("C-other", std::string("CLOSE"))), empty});
    EXPECT_EQ(delegate->count("conversationDidResolve"), 0u);
    EXPECT_NE(stored("C-other"), nullptr);
}

TEST_F(ConversationDetailsTest, NewestUpdateTimeOfDetailsWithBrandBecomesTheSubscriptionTime) {
    nlohmann::json withoutBrand = details("C-b", std::string("OPEN"));
    // This change gets the latest update time of all, so the expected result holds just if changes
    // without a brand are skipped.
    withoutBrand.erase("brandId");
    applyLater({
        change(details("C-a", std::string("OPEN")), ms(kNow - 50)),
        change(withoutBrand, ms(kNow - 1)),
        change(details("C-c", std::string("OPEN")), ms(kNow - 20)),
        change(details("C-d", std::string("OPEN"))),
    });
    ASSERT_EQ(manager().lastSubscriptionsTimes.count(kBrandID), 1u);
    // Of the times 50 and 20 seconds back, the later one counts, and it is saved one millisecond
    // on. The tolerance of a microsecond is tight enough to notice if that millisecond were lost.
    EXPECT_NEAR(manager().lastSubscriptionsTimes.at(kBrandID).timeIntervalSince1970(), kNow - 20 + 0.001, 1e-6);

    // An earlier time never replaces a later one.
    applyLater({change(details("C-a", std::string("OPEN")), ms(kNow - 40))});
    // The change from 40 seconds back lies before the saved 20, so the saved time stands.
    EXPECT_NEAR(manager().lastSubscriptionsTimes.at(kBrandID).timeIntervalSince1970(), kNow - 20 + 0.001, 1e-6);

    // Changes without any update time save nothing.
    manager().lastSubscriptionsTimes.clear();
    applyLater({change(details("C-a", std::string("OPEN")))});
    // No entry at all is expected, rather than one with the current time or zero.
    EXPECT_EQ(manager().lastSubscriptionsTimes.count(kBrandID), 0u);
}

TEST_F(ConversationDetailsTest, OnlyExactlyOpenChangesGetTimeToRespond) {
    // Both conversations are stored as OPEN, so the different outcome can come just from the state
    // text in the change.
    makeConversation("C-up")->setStateRaw(std::string("OPEN"));
    makeConversation("C-low")->setStateRaw(std::string("OPEN"));
    // The same ttr goes with both changes. It is passed beside the details, in the change itself,
    // after the update time that is left empty here.
    const nlohmann::json ttr = {{"effectiveTTR", ms(kNow + 60)}};
    applyLater({
        change(details("C-up", std::string("OPEN")), std::nullopt, ttr),
        change(details("C-low", std::string("open")), std::nullopt, ttr),
    });
    EXPECT_EQ(uidsOf("didReceiveTTRUpdate"), std::vector<std::string>{"C-up"});
}

TEST_F(ConversationDetailsTest, AnEmptyAnswerAnnouncesARunningOffHoursPeriod) {
    NotificationRecorder offHours(QVNotificationName::OFF_HOURS_STATE_CHANGED);
    const Date until(kNow + 600);
    // Set on the manager, per brand: the handler has to look the period up there, since the empty
    // answers below carry no times.
    manager().setOffHoursTime(until, kBrandID);

    // No open conversation of the brand: nothing.
    applyLater({});
    EXPECT_EQ(delegate->count("didReceiveTTRUpdate"), 0u);
    EXPECT_TRUE(offHours.received.empty());

    // With this conversation in the store, the same empty answer now has something to report on.
    auto open = makeConversation();
    save();
    applyLater({});
    const auto reports = delegate->callsOf("didReceiveTTRUpdate");
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].conversation, open);
    // The report is made from the period's end: effective time and delay both hold it, and no
    // manual time is given.
    EXPECT_EQ(reports[0].ttr->effectiveTTR, until);
    EXPECT_EQ(reports[0].ttr->delay, until);
    EXPECT_EQ(reports[0].ttr->manualETTR, std::nullopt);
    ASSERT_EQ(offHours.received.size(), 1u);
    EXPECT_EQ(std::any_cast<std::string>(offHours.received[0].userInfo.at("brandID")), kBrandID);
    EXPECT_TRUE(std::any_cast<bool>(offHours.received[0].userInfo.at("isOffHours")));

    // The period ends by the clock, told once then; the next answer announces nothing.
    advance(601);
    ASSERT_EQ(offHours.received.size(), 2u);
    EXPECT_FALSE(std::any_cast<bool>(offHours.received[1].userInfo.at("isOffHours")));
    applyLater({});
    // Unchanged from before: with the period over, an empty answer reports no time although the
    // conversation is still open.
    EXPECT_EQ(delegate->count("didReceiveTTRUpdate"), 1u);
    EXPECT_EQ(offHours.received.size(), 2u);
}

TEST_F(ConversationDetailsTest, TheFirstNotificationStartsTheHistoryFetchOnce) {
    // Pretends that a fetch is running. The notification must then start no second one, and must
    // leave the flag set so that a later notification can do it.
    handler().setIsFetchingHistoryQueryMessages(true);
    handler().exConversationChangeNotificationReceived(notification({}), kBrandID);
    EXPECT_TRUE(handler().shouldFetchHistoryQueryMessages());
    EXPECT_FALSE(logs->hasPrefix(LogLevel::INFO, "Fetching conversation history of "));

    handler().setIsFetchingHistoryQueryMessages(false);
    handler().exConversationChangeNotificationReceived(notification({}), kBrandID);
    // Cleared as soon as the fetch starts, not when it ends; this is what limits the fetch to one.
    EXPECT_FALSE(handler().shouldFetchHistoryQueryMessages());
    // The fetch is started even with nothing to fetch, so the count in the line is 0.
    EXPECT_TRUE(logs->has(LogLevel::INFO, "Fetching conversation history of 0 conversations"));
    // The fetch ends later on the loop, so its end has to be awaited before the next notification
    // is tried. Otherwise a running fetch could be the reason for the missing log line.
    EXPECT_TRUE(runUntil([] { return !handler().isFetchingHistoryQueryMessages(); }));

    logs->clear();
    handler().exConversationChangeNotificationReceived(notification({}), kBrandID);
    EXPECT_FALSE(logs->hasPrefix(LogLevel::INFO, "Fetching conversation history of "));
}

TEST_F(ConversationDetailsTest, ANotificationWithoutChangesOnlyPostsDialogs) {
    // Has a kind but no body, unlike notification({}), which carries an empty list of changes and
    // does start the history fetch.
    ExConversationChangeNotification withoutBody(nlohmann::json{{"kind", "notification"}});
    handler().exConversationChangeNotificationReceived(withoutBody, kBrandID);
    // The fetch stays due, so a later notification with a list of changes can still start it.
    EXPECT_TRUE(handler().shouldFetchHistoryQueryMessages());
    EXPECT_EQ(manager().lastSubscriptionsTimes.count(kBrandID), 0u);
    // Shows that the notification did reach the handler, without which the unchanged values above
    // would prove nothing.
    EXPECT_TRUE(logs->has(LogLevel::TRACE, "------EX_CONVERSATION_CHANGE_NOTIFICATION called:-------"));
}

}  // namespace
}  // namespace orvanta::testing

namespace orvanta::testing {
namespace {

// With the manager as the handler's delegate, as the library runs.
class ResolveThroughManagerTest : public ConversationsTest {
protected:
    void SetUp() override {
        ConversationsTest::SetUp();
        // Set after the base's SetUp so that this choice stands. The handler now reports to the
        // manager, which passes the close on to the recorder, so the tests see the effect of both.
        handler().delegate = manager().weak_from_this();
        manager().delegate = delegate;
    }
};

TEST_F(ResolveThroughManagerTest, AnAgentsCloseLeavesTheResolveNoticeAfterTheEndTime) {
    NotificationRecorder resolved(QVNotificationName::CONVERSATION_RESOLVED);
    auto agent = makeUser("A1", QVUserEntity::UserType::Agent);
    // The nickname has to be stored before the close, because the text of the notice is expected
    // to contain it.
    agent->setNickName(std::string("Ann"));
    auto conversation = makeConversation();
    conversation->setAssignedAgentId(std::string("A1"));
    save();

    const double end = kNow - 40;
    handler().handleConversationDetails(
        *parse(details(kConversationID, std::string("CLOSE"),
                       {{"closeReason", "AGENT"}, {"endTs", ms(end)}, {"participants", {{"ASSIGNED_AGENT", {"A1"}}}}})),
        true);
    EXPECT_EQ(conversation->closeReason(), "AGENT");
    // The notice is looked up by a uid built from the conversation's handler id and -2, not from
    // the service's conversation id. The test of a system close uses the same uid to show that
    // there is none.
    const auto notice = DataManager::instance().getEntityById<QVMessageEntity>(QVMessageEntity::buildUID(kHandlerID, -2));
    ASSERT_NE(notice, nullptr);
    ASSERT_TRUE(notice->timestamp().has_value());
    // Ten milliseconds after the end time sent by the service, so the notice lies behind a last
    // message of that very time. Using the end instead of the present keeps it in place when the
    // close is learned of late.
    EXPECT_NEAR(notice->timestamp()->timeIntervalSince1970(), end + 0.01, 1e-6);
    EXPECT_NE(notice->content().find("Ann"), std::string::npos);
    const auto forwarded = delegate->callsOf("conversationDidResolve");
    ASSERT_EQ(forwarded.size(), 1u);
    // The agent-side flag has to pass through the manager unchanged.
    EXPECT_TRUE(forwarded[0].flag);
    EXPECT_EQ(resolved.received.size(), 1u);
}

TEST_F(ResolveThroughManagerTest, ASystemCloseResolvesWithoutNotice) {
    auto conversation = makeConversation();
    save();
    // No closeReason is sent, which makes this a close by SYSTEM. Observers are still told that
    // the conversation ended, but no message is added to it.
    handler().handleConversationDetails(*parse(details(kConversationID, std::string("CLOSE"), {{"endTs", ms(kNow)}})),
                                        true);
    EXPECT_TRUE(conversation->resolved());
    EXPECT_EQ(conversation->closeReason(), "SYSTEM");
    EXPECT_EQ(delegate->count("conversationDidResolve"), 1u);
    EXPECT_EQ(DataManager::instance().getEntityById<QVMessageEntity>(QVMessageEntity::buildUID(kHandlerID, -2)), nullptr);
}

}  // namespace
}  // namespace orvanta::testing

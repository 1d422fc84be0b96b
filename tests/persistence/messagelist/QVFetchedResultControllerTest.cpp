/*
 * Checks how the list merges stored messages, one section per day, with custom rows that are not
 * in the store. The usual course is to add messages, commit, refetch so that list and table model
 * agree, place a divider, then change the store and look at the reported paths and at what
 * object() and indexPath() answer. Index paths are positions in the merged list, so a divider
 * shifts the messages below it by one. Where expectConsistent() is called, the replay of the
 * batches so far is checked too.
 */
#include "MessageListFixture.h"

namespace orvanta::testing {
namespace {

using IndexPath = platform::store::IndexPath;
using ChangeType = platform::store::FetchedResultsChangeType;

class QVFetchedResultControllerTest : public MessageListTest {
protected:
    // In order of creation, which a test may make differ from the order in time.
    std::vector<std::shared_ptr<QVMessageEntity>> messages;
};

TEST_F(QVFetchedResultControllerTest, EmptyBeforeTheFirstRefetchAndWithoutMessages) {
    // Both passes expect the same answers: the first has no fetch behind it, and its closing
    // refetch gives the second a fetch that found nothing.
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass == 0 ? "before the first refetch" : "after a refetch of an empty store");
        EXPECT_EQ(list->numberOfSections(), 0);
        EXPECT_EQ(list->numberOfRowsInSection(0), 0);
        EXPECT_EQ(list->sectionName(0), "");
        // Cleared on each pass, so the error checked below must come from this pass's call of
        // object().
        logs->clear();
        EXPECT_TRUE(list->object({0, 0}).isEmpty());
        EXPECT_TRUE(logs->has(LogLevel::ERROR, "Invalid fetched objects for fetchController"));
        EXPECT_FALSE(list->indexPath(QVListObject(std::make_shared<Divider>())));
        if (pass == 0) {
            EXPECT_TRUE(list->refetchTableViewData(query, false));
        }
    }
}

TEST_F(QVFetchedResultControllerTest, OneSectionPerDayInTimeOrderForTheChosenConversations) {
    auto other = makeConversation("handler-2");
    query.conversations.push_back(other);
    // Added out of time order: sorted by time the indexes run 2, 1, 0, 3, with 2 and 1 sharing day
    // 0.
    messages.push_back(addMessage(1, 30));
    messages.push_back(addMessage(0, 20));
    messages.push_back(addMessage(0, 10));
    messages.push_back(addMessage(2, 0));
    auto hidden = addMessage(0, 15, other);
    commit();
    // Leaves out handler-2, so the hidden message is stored but not shown, though its minute 15
    // lies between the two shown on day 0.
    table->handlerIDs = std::vector<std::string>{"handler-1"};

    ASSERT_TRUE(list->refetchTableViewData(query, true));
    table->load();

    EXPECT_TRUE(table->lastShouldIncrease);
    EXPECT_TRUE(logs->hasPrefix(LogLevel::DEBUG, "Perform fetch with predicate: "));
    ASSERT_EQ(list->numberOfSections(), 3);
    EXPECT_EQ(list->sectionName(0), day(messages[2]));
    EXPECT_EQ(list->sectionName(1), day(messages[0]));
    EXPECT_EQ(list->sectionName(2), day(messages[3]));
    EXPECT_NE(list->sectionName(0), list->sectionName(1));
    EXPECT_EQ(list->numberOfRowsInSection(0), 2);
    EXPECT_EQ(list->object({0, 0}).message(), messages[2]);
    EXPECT_EQ(list->object({0, 1}).message(), messages[1]);
    EXPECT_FALSE(list->indexPath(hidden));
    EXPECT_EQ(list->indexPath(messages[3]), (IndexPath{2, 0}));
    // The sections are 0 to 2; an index beyond either end gives an empty name instead of failing.
    EXPECT_EQ(list->sectionName(3), "");
    EXPECT_EQ(list->sectionName(-1), "");
    EXPECT_EQ(list->numberOfRowsInSection(3), 0);

    logs->clear();
    // A row past the end of a section and a section that does not exist both give an empty object,
    // but they log different errors.
    EXPECT_TRUE(list->object({0, 2}).isEmpty());
    EXPECT_TRUE(logs->has(LogLevel::ERROR,
                          "Trying to fetch index path out-of-bound. IndexPath: [0, 2], fetchedObjects.count: 2"));
    EXPECT_TRUE(list->object({5, 0}).isEmpty());
    EXPECT_TRUE(logs->has(LogLevel::ERROR, "Invalid fetched objects for fetchController"));

    // Showing both conversations is a refetch away.
    table->handlerIDs.reset();
    refetch();
    EXPECT_EQ(list->numberOfRowsInSection(0), 3);
    // Minute 15 sorts between 10 and 20, hence row 1.
    EXPECT_EQ(list->object({0, 1}).message(), hidden);
    expectConsistent();
}

TEST_F(QVFetchedResultControllerTest, ANewMessageInADayWithACustomRowAtTheTopIsTheFifthRow) {
    for (int i = 0; i < 3; ++i) messages.push_back(addMessage(0, 10.0 * i));
    commit();
    refetch();
    auto divider = std::make_shared<Divider>();
    // A result that tests false means that the row was placed.
    ASSERT_FALSE(list->insertCustomObject(divider, {0, 0}));

    EXPECT_EQ(list->numberOfRowsInSection(0), 4);
    EXPECT_EQ(list->object({0, 0}).customObject(), divider);
    EXPECT_EQ(list->object({0, 1}).message(), messages[0]);

    auto arrived = addMessage(0, 40);
    commit();

    ASSERT_EQ(table->objectCalls.size(), 1u);
    EXPECT_EQ(table->objectCalls[0].type, ChangeType::Insert);
    // Among the messages alone the new one has index 3; the divider above makes it row 4, and the
    // callback has to name the merged row.
    EXPECT_EQ(table->objectCalls[0].to, (IndexPath{0, 4}));
    EXPECT_EQ(list->numberOfRowsInSection(0), 5);
    EXPECT_EQ(list->object({0, 4}).message(), arrived);
    EXPECT_EQ(list->indexPath(divider), (IndexPath{0, 0}));
    expectConsistent();
}

TEST_F(QVFetchedResultControllerTest, FiveOlderMessagesMoveTheCustomRowFromThreeToEight) {
    for (int i = 0; i < 3; ++i) messages.push_back(addMessage(0, 100.0 + 10.0 * i));
    commit();
    refetch();
    auto divider = std::make_shared<Divider>();
    // Row 3 is just past the three messages, so the divider closes the day. Five messages arriving
    // above it make that 3 + 5 = 8.
    ASSERT_FALSE(list->insertCustomObject(divider, {0, 3}));

    // History arrives at the top of the day, then the screen refetches.
    for (int i = 0; i < 5; ++i) addMessage(0, 10.0 * i);
    commit();
    EXPECT_EQ(list->indexPath(divider), (IndexPath{0, 8}));
    EXPECT_EQ(list->object({0, 8}).customObject(), divider);
    expectConsistent();

    // The batch has already moved the divider, so the refetch must not count the five messages
    // again; a second shift would give row 13.
    refetch();
    EXPECT_EQ(list->numberOfRowsInSection(0), 9);
    EXPECT_EQ(list->object({0, 8}).customObject(), divider);
    EXPECT_EQ(list->indexPath(divider), (IndexPath{0, 8}));
    // The lookup takes a path and a section name and answers with a variant, in which
    // CustomObjectMatch stands for a hit.
    const auto found = list->customObject({0, 8}, list->sectionName(0));
    EXPECT_TRUE(std::holds_alternative<QVFetchedResultController::CustomObjectMatch>(found));
    expectConsistent();
}

// Messages a refetch brings in that the list never heard of (another conversation joins the
// list): older ones at the top of a day push its custom rows down, later ones leave them.
TEST_F(QVFetchedResultControllerTest, ARefetchMovesCustomRowsByTheMessagesGainedAboveTheFirst) {
    struct Case {
        const char* name;
        std::vector<double> joining;  // minutes of the other conversation's messages
        int expectedRow;
    };
    // The own messages are at minutes 100, 110 and 120, with the divider at row 3. In the second
    // case 101 to 104 sort above the last own message but below the first, so they give no offset
    // and the divider stays at 3.
    const Case cases[] = {
        {"five older", {0, 1, 2, 3, 4}, 8},
        {"five after the first", {101, 102, 103, 104, 125}, 3},
        {"none", {}, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto other = makeConversation(std::string("other-") + c.name);
        // Replaces the whole list, so the conversation of the case before is no longer a
        // candidate.
        query.conversations = {conversation, other};
        std::vector<std::shared_ptr<QVMessageEntity>> own;
        for (int i = 0; i < 3; ++i) own.push_back(addMessage(3, 100.0 + 10.0 * i));
        for (double minutes : c.joining) addMessage(3, minutes, other);
        commit();
        // The joining messages are already stored, but the list has not shown them; only the later
        // refetch brings them in.
        table->handlerIDs = std::vector<std::string>{"handler-1"};
        refetch();
        auto divider = std::make_shared<Divider>();
        ASSERT_FALSE(list->insertCustomObject(divider, {0, 3}));

        table->handlerIDs.reset();
        logs->clear();
        refetch();

        EXPECT_EQ(list->indexPath(divider), (IndexPath{0, c.expectedRow}));
        EXPECT_EQ(list->object({0, c.expectedRow}).customObject(), divider);
        // Three own messages and the divider make 4; five joining ones bring it to 9.
        EXPECT_EQ(list->numberOfRowsInSection(0), static_cast<int>(4 + c.joining.size()));
        EXPECT_TRUE(logs->hasPrefix(LogLevel::DEBUG, "row offset for section: " + day(own[0]) + " is "));
        expectConsistent();

        // Clean slate for the next case.
        ASSERT_FALSE(list->removeCustomObject({0, c.expectedRow}));
        // The cases share day 3, so leftover messages would upset the next one. The divider is
        // removed first, while its day is still shown, because a day without messages keeps its
        // custom rows for later.
        for (auto& message : own) context->deleteObject(message);
        for (auto& message : other->conversationMessages()) context->deleteObject(message);
        commit();
        expectConsistent();
    }
}

TEST_F(QVFetchedResultControllerTest, AMessageUnderACustomRowIsFoundAtTheRowThatShowsIt) {
    for (int i = 0; i < 3; ++i) messages.push_back(addMessage(0, 10.0 * i));
    commit();
    refetch();
    ASSERT_FALSE(list->insertCustomObject(std::make_shared<Divider>(), {0, 1}));

    // The rows are message 0, divider, message 1, message 2, so only the messages below the
    // divider move down by one.
    EXPECT_EQ(list->indexPath(messages[0]), (IndexPath{0, 0}));
    EXPECT_EQ(list->indexPath(messages[1]), (IndexPath{0, 2}));
    EXPECT_EQ(list->object(*list->indexPath(messages[1])).message(), messages[1]);
    EXPECT_EQ(list->indexPath(messages[2]), (IndexPath{0, 3}));
}

TEST_F(QVFetchedResultControllerTest, AnUpdateInAMergedDayIsReportedAtTheMergedRow) {
    for (int i = 0; i < 3; ++i) messages.push_back(addMessage(0, 10.0 * i));
    commit();
    refetch();
    ASSERT_FALSE(list->insertCustomObject(std::make_shared<Divider>(), {0, 0}));

    messages[1]->setStatusRaw("read");
    commit();

    ASSERT_EQ(table->objectCalls.size(), 1u);
    EXPECT_EQ(table->objectCalls[0].type, ChangeType::Update);
    // The message has index 1 among the messages and row 2 below the divider. An update gives both
    // paths, and they are equal.
    EXPECT_EQ(table->objectCalls[0].from, (IndexPath{0, 2}));
    EXPECT_EQ(table->objectCalls[0].to, (IndexPath{0, 2}));
    expectConsistent();
}

TEST_F(QVFetchedResultControllerTest, ADayThatLosesItsMessagesKeepsItsCustomRowForWhenItReturns) {
    for (int i = 0; i < 2; ++i) messages.push_back(addMessage(0, 10.0 * i));
    // A message on another day keeps the list from running empty, so the deletes below take away
    // one section of two.
    messages.push_back(addMessage(1, 0));
    commit();
    refetch();
    auto divider = std::make_shared<Divider>();
    ASSERT_FALSE(list->insertCustomObject(divider, {0, 1}));
    const std::string name = list->sectionName(0);

    context->deleteObject(messages[0]);
    context->deleteObject(messages[1]);
    commit();
    expectConsistent();
    // A custom row alone does not keep its day on screen, and while the day is gone the row has no
    // path.
    EXPECT_EQ(list->numberOfSections(), 1);
    EXPECT_FALSE(list->indexPath(divider));
    refetch();
    EXPECT_EQ(list->numberOfSections(), 1);
    // The refetch meets a custom row whose section name has no section; it logs this and keeps the
    // row.
    EXPECT_TRUE(logs->has(LogLevel::INFO, "section name doesn't exist in sections"));

    // The day comes back with one message: the custom row is shown again, within the day.
    auto back = addMessage(0, 5);
    commit();
    expectConsistent();
    ASSERT_EQ(list->sectionName(0), name);
    EXPECT_EQ(list->numberOfRowsInSection(0), 2);
    // One message came back where there were two, and row 1 is now the end of the day, so the
    // divider still fits there.
    EXPECT_EQ(list->indexPath(divider), (IndexPath{0, 1}));
    EXPECT_EQ(list->indexPath(back), (IndexPath{0, 0}));
}

TEST_F(QVFetchedResultControllerTest, WithoutADelegateChangesAreNotForwardedButCountsFollow) {
    for (int i = 0; i < 3; ++i) messages.push_back(addMessage(0, 10.0 * i));
    commit();
    // Cuts only the controller's link; the table itself lives on, so its counters can show that no
    // call arrived.
    list->delegate.reset();
    // Every candidate conversation is shown.
    ASSERT_TRUE(list->refetchTableViewData(query, false));
    ASSERT_FALSE(list->insertCustomObject(std::make_shared<Divider>(), {0, 0}));
    EXPECT_TRUE(table->customCalls.empty());

    addMessage(0, 5);
    commit();
    EXPECT_EQ(table->batches, 0);
    EXPECT_EQ(table->willChangeCalls, 0);
    // Three messages, the divider and the new message.
    EXPECT_EQ(list->numberOfRowsInSection(0), 5);
    EXPECT_EQ(list->object({0, 1}).message(), list->object({0, 1}).managedObject());
    // The rows are the divider, then minutes 0, 5, 10 and 20, which puts minute 10 at row 3.
    EXPECT_EQ(list->indexPath(messages[1]), (IndexPath{0, 3}));
}

}  // namespace
}  // namespace orvanta::testing

/*
 * Checks which conversations a brand query and a consumer query select from the store, in what
 * order, and when they answer with an empty list, no list or a null pointer. The fixture makes
 * brands by account id and conversations with a chosen state and dates; a test then usually saves
 * and asks a query built from the same id. Some tests leave changes unsaved on purpose, because
 * the queries must see those too. The consumer tests reuse the brand fixture and add a consumer id
 * to the conversations.
 */
#include "persistence/entities/ConversationStoreFixture.h"
#include "persistence/entities/QVAccountEntity.h"
#include "persistence/managers/BrandManager.h"
#include "persistence/queries/BrandQuery.h"
#include "persistence/queries/ConsumerQuery.h"
#include "platform/store/Key.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace orvanta::testing {
namespace {

using platform::foundation::Date;
using platform::store::key;

class BrandQueryTest : public ConversationStoreTest {
protected:
    // Makes the account and its brand when they are missing, and gives back the existing brand
    // otherwise, so a test can name a brand by id alone.
    std::shared_ptr<QVBrandEntity> brandOf(const std::string& accountID) {
        return BrandManager::instance().getOrCreateBrandByAccountID(accountID);
    }

    // Dates are plain seconds, since only their order matters to the queries. Without lastMessage
    // the conversation keeps no last message date. Nothing is saved here; the caller decides when
    // to save.
    std::shared_ptr<QVConversationEntity> conversationOf(const std::shared_ptr<QVBrandEntity>& brand,
                                                         const std::string& stateRaw, double created,
                                                         std::optional<double> lastMessage = std::nullopt) {
        auto conversation = QVConversationEntity::createNewConversation(brand);
        conversation->setStateRaw(stateRaw);
        conversation->setCreationDate(Date(created));
        if (lastMessage) conversation->setLastMessageDate(Date(*lastMessage));
        return conversation;
    }

    // Reduces a list to dates, so that a failure prints readable numbers. The conversations need a
    // creation date, as it is read without a check, and differing dates if they are to be told
    // apart.
    static std::vector<double> creationDates(const ConversationParamProtocol::Conversations& list) {
        std::vector<double> dates;
        for (const auto& conversation : list) dates.push_back(conversation->creationDate()->timeIntervalSince1970());
        return dates;
    }
};

TEST_F(BrandQueryTest, ABrandWithoutConversationsAnswersEmptyAbsentOrNone) {
    BrandQuery query("B1");
    const auto all = query.getConversations();
    ASSERT_TRUE(all.has_value());
    EXPECT_TRUE(all->empty());
    // No list at all, because the brand has no conversation of any state. With at least one
    // conversation the closed lists are present, even if empty.
    EXPECT_EQ(query.getClosedConversations(), std::nullopt);
    EXPECT_EQ(query.getLatestClosedConversation(3), std::nullopt);
    EXPECT_EQ(query.getActiveConversation(), nullptr);
    EXPECT_EQ(query.getOpenConversation(), nullptr);
    // The lookup made the account and its brand.
    EXPECT_EQ(DataManager::instance().getEntities<QVAccountEntity>().size(), 1u);
    // The repeated lookups above share one account and one brand; they do not add a new pair for
    // the same id.
    EXPECT_EQ(DataManager::instance().getEntities<QVBrandEntity>().size(), 1u);
}

TEST_F(BrandQueryTest, LatestClosedConversationsAreTheMostRecentlyCreatedOnes) {
    auto brand = brandOf("B1");
    // Created out of order, so that neither the order of insertion nor its reverse can pass for
    // the sorted result.
    for (double created : {300.0, 100.0, 500.0, 200.0, 400.0}) conversationOf(brand, "CLOSE", created);
    // The newest of them, but open: it would head the lists below if the state were ignored.
    conversationOf(brand, "OPEN", 600.0);
    save();
    BrandQuery query("B1");
    // A count above the five closed conversations gives them all, and so do 0 and negative counts,
    // which set no limit. A count of 2 keeps 500 and 400.
    const struct {
        std::int64_t count;
        std::vector<double> expected;
    } cases[] = {
        {2, {500, 400}},
        {1, {500}},
        {10, {500, 400, 300, 200, 100}},
        {0, {500, 400, 300, 200, 100}},
        {-1, {500, 400, 300, 200, 100}},
    };
    for (const auto& c : cases) {
        const auto latest = query.getLatestClosedConversation(c.count);
        ASSERT_TRUE(latest.has_value()) << c.count;
        EXPECT_EQ(creationDates(*latest), c.expected) << c.count;
    }
}

TEST_F(BrandQueryTest, WithoutAClosedConversationTheClosedListsAreEmptyNotAbsent) {
    auto brand = brandOf("B1");
    // The two dates run against each other: this one was created later (100 against 50) but had
    // its last message earlier (1000 against 2000). That shows which date decides on the active
    // conversation.
    auto earlier = conversationOf(brand, "OPEN", 100, 1000);
    auto later = conversationOf(brand, "OPEN", 50, 2000);
    save();
    BrandQuery query("B1");
    ASSERT_TRUE(query.getClosedConversations().has_value());
    EXPECT_TRUE(query.getClosedConversations()->empty());
    ASSERT_TRUE(query.getLatestClosedConversation(3).has_value());
    EXPECT_TRUE(query.getLatestClosedConversation(3)->empty());

    logs->clear();
    const auto open = query.getOpenConversation();
    // With several open conversations either may be returned; only the warning and the logged list
    // are fixed.
    EXPECT_TRUE(open == earlier || open == later);
    EXPECT_EQ(logs->lines(LogLevel::WARNING, "Brand has more than 1 open conversation for brandID: B1").size(), 1u);
    EXPECT_EQ(logs->lines(LogLevel::DEBUG, "Open conversations:\n [").size(), 1u);

    // Cleared again so that the counts below cover this one call.
    logs->clear();
    EXPECT_EQ(query.getActiveConversation(), later);
    EXPECT_EQ(logs->lines(LogLevel::WARNING, "Brand has more than 1 active conversation for brandID: B1").size(), 1u);
    EXPECT_EQ(logs->lines(LogLevel::DEBUG, "Non closed conversations:\n [").size(), 1u);
}

// Whatever the stored text, a conversation is either closed or active, never both and never
// neither: both questions read the entity's own state.
TEST_F(BrandQueryTest, ClosedAndActiveFollowTheEntitysReadingOfItsState) {
    // Text such as SOMETHING reads as closed, and lower-case open still reads as active. A query
    // that compared the stored text with CLOSE would get SOMETHING and INACTIVE wrong.
    const struct {
        const char* stateRaw;
        bool closed;
    } cases[] = {
        {"CLOSE", true},  {"close", true},    {"INACTIVE", true}, {"SOMETHING", true},
        {"OPEN", false},  {"LOCKED", false},  {"CREATED", false}, {"PENDING", false}, {"open", false},
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stateRaw);
        // Account ids match ignoring case: one id per case.
        const std::string brandID = "brand-" + std::to_string(index++);
        auto conversation = conversationOf(brandOf(brandID), c.stateRaw, 100, 1000);
        save();
        BrandQuery query(brandID);
        const auto closed = query.getClosedConversations();
        ASSERT_TRUE(closed.has_value());
        EXPECT_EQ(closed->size(), c.closed ? 1u : 0u);
        EXPECT_EQ(query.getActiveConversation(), c.closed ? nullptr : conversation);
    }
}

TEST_F(BrandQueryTest, ActiveConversationsWithoutALastMessageComeAfterDatedOnes) {
    auto brand = brandOf("B1");
    auto newUndated = conversationOf(brand, "CREATED", 900);
    auto oldUndated = conversationOf(brand, "CREATED", 100);
    auto dated = conversationOf(brand, "OPEN", 50, 500);
    // Has the latest dates of all but is closed, so it must not be chosen.
    conversationOf(brand, "CLOSE", 1000, 5000);
    save();
    BrandQuery query("B1");
    // A last message date outranks any creation date: this one was created at 50, before both
    // undated ones, and still comes first.
    EXPECT_EQ(query.getActiveConversation(), dated);
    dated->setStateRaw(std::string("CLOSE"));
    // Among undated conversations the later creation wins, 900 before 100. The state was changed
    // without a save, and the query sees it all the same.
    EXPECT_EQ(query.getActiveConversation(), newUndated);
    newUndated->setStateRaw(std::string("CLOSE"));
    EXPECT_EQ(query.getActiveConversation(), oldUndated);
}

TEST_F(BrandQueryTest, UnsavedChangesCountForABrandStoredOrNot) {
    // A brand not saved yet: its relationship is read.
    BrandQuery fresh("B-new");
    auto first = fresh.createNewConversation();
    EXPECT_EQ(fresh.getActiveConversation(), first);
    // Runs the save that createNewConversation() left for later, which turns the new brand into a
    // stored one for the second half.
    runUntilIdle();

    // A stored brand: the store's selection sees the unsaved conversation and state.
    auto second = fresh.createNewConversation();
    first->setStateRaw(std::string("CLOSE"));
    EXPECT_EQ(fresh.getActiveConversation(), second);
    ASSERT_TRUE(fresh.getConversations().has_value());
    EXPECT_EQ(fresh.getConversations()->size(), 2u);
    EXPECT_EQ(fresh.getClosedConversations()->size(), 1u);
}

TEST_F(BrandQueryTest, ANewConversationOfANewBrandIsSavedLater) {
    BrandQuery query("B7");
    auto conversation = query.createNewConversation();
    ASSERT_NE(conversation, nullptr);
    EXPECT_EQ(conversation->state(), QVConversationEntity::ConversationState::Created);
    EXPECT_EQ(conversation->uid(), conversation->handlerId());
    ASSERT_NE(conversation->ownerBrand(), nullptr);
    EXPECT_EQ(conversation->ownerBrand()->uid(), "B7");
    // The save is queued and not done inside the call, so the changes stay pending until the
    // queued work has run.
    EXPECT_TRUE(context->hasChanges());
    runUntilIdle();
    EXPECT_FALSE(context->hasChanges());
    EXPECT_EQ(query.getConversations()->size(), 1u);
}

TEST_F(BrandQueryTest, AccountsMatchIgnoringCaseWhileRelationComparesTheUidExactly) {
    auto conversation = conversationOf(brandOf("abc"), "OPEN", 100);
    save();
    BrandQuery upper("ABC");
    ASSERT_EQ(upper.getConversations()->size(), 1u);
    EXPECT_EQ(upper.getConversations()->front(), conversation);
    // The brand found through ABC keeps its uid abc, and this check compares that uid with the
    // query's own text. A conversation can therefore be listed by a query and still not count as
    // related to it.
    EXPECT_FALSE(upper.isConversationRelatedToQuery(conversation));
    EXPECT_TRUE(BrandQuery("abc").isConversationRelatedToQuery(conversation));
    EXPECT_FALSE(BrandQuery("abc").isConversationRelatedToQuery(nullptr));
}

TEST_F(BrandQueryTest, KeysTypeAndProperties) {
    BrandQuery query("42");
    EXPECT_EQ(query.getQueryType(), "Brand");
    EXPECT_EQ(query.getBrandID(), "42");
    EXPECT_EQ(query.getQueryUID(), "42");
    const auto properties = query.getQueryProperties();
    ASSERT_EQ(properties.size(), 1u);
    // The cast throws for any other stored type, so this also fixes that the value is held as
    // std::string.
    EXPECT_EQ(std::any_cast<std::string>(properties.at("brandID")), "42");
}

class ConsumerQueryTest : public BrandQueryTest {};

TEST_F(ConsumerQueryTest, ListingNeverMakesABrandWhileNamingDoes) {
    ConsumerQuery query("abc", "B9", "token");
    ASSERT_TRUE(query.getConversations().has_value());
    EXPECT_TRUE(query.getConversations()->empty());
    EXPECT_EQ(query.getClosedConversations(), std::nullopt);
    EXPECT_EQ(DataManager::instance().getEntities<QVBrandEntity>().size(), 0u);
    // Called only for its side effect: asking for the name looks the brand up and makes it when
    // missing, which the listings above must not do.
    query.getBrandName();
    EXPECT_EQ(DataManager::instance().getEntities<QVBrandEntity>().size(), 1u);
}

TEST_F(ConsumerQueryTest, SelectsTheConsumersConversationsOfTheBrand) {
    auto brand = brandOf("B1");
    auto mine = conversationOf(brand, "OPEN", 100, 1000);
    mine->setConsumerId(std::string("abc"));
    auto mineClosed = conversationOf(brand, "CLOSE", 200, 2000);
    mineClosed->setConsumerId(std::string("abc"));
    // This one and the next two have later messages than mine, so each would become the active
    // conversation if its filter failed: no consumer id, an id differing in case, and another
    // brand.
    auto anonymous = conversationOf(brand, "OPEN", 300, 3000);
    auto otherConsumer = conversationOf(brand, "OPEN", 400, 4000);
    otherConsumer->setConsumerId(std::string("ABC"));
    auto otherBrand = conversationOf(brandOf("B2"), "OPEN", 500, 5000);
    otherBrand->setConsumerId(std::string("abc"));
    save();

    ConsumerQuery query("abc", "B1", "token");
    auto listed = *query.getConversations();
    // Sorted here because the test relies on no particular order of the list.
    std::sort(listed.begin(), listed.end(),
              [](const auto& a, const auto& b) { return *a->creationDate() < *b->creationDate(); });
    EXPECT_EQ(listed, (ConversationParamProtocol::Conversations{mine, mineClosed}));
    EXPECT_EQ(query.getActiveConversation(), mine);
    EXPECT_EQ(query.getOpenConversation(), mine);
    EXPECT_EQ(*query.getClosedConversations(), ConversationParamProtocol::Conversations{mineClosed});

    EXPECT_FALSE(query.isConversationRelatedToQuery(anonymous));
    EXPECT_FALSE(query.isConversationRelatedToQuery(otherConsumer));
    // Only the consumer id is compared, so a conversation of B2 counts as related although the
    // query for B1 does not list it.
    EXPECT_TRUE(query.isConversationRelatedToQuery(otherBrand));

    // A condition on a computed property is honoured too.
    addMessage(mineClosed, 10);
    addMessage(mineClosed, 20);
    // The == builds a condition from the key and compares nothing here. With its two messages
    // mineClosed meets it, while mine, which has none, does not.
    const auto queried = query.getConversations(key(QVConversationEntity::Keys::shouldQueryMessages) == false);
    EXPECT_EQ(*queried, ConversationParamProtocol::Conversations{mineClosed});
}

TEST_F(ConsumerQueryTest, KeysTypeAndProperties) {
    const struct {
        const char* brand;
        const char* consumer;
        const char* uid;
    } cases[] = {{"7", "abc", "7_abc"}, {"7", "", "7_"}, {"", "abc", "_abc"}};
    for (const auto& c : cases) {
        // The constructor takes the consumer first, whereas the uid puts the brand first. An empty
        // id keeps the underscore, as in 7_ and _abc.
        ConsumerQuery query(c.consumer, c.brand, "token");
        EXPECT_EQ(query.getQueryUID(), c.uid);
        EXPECT_EQ(query.getBrandID(), c.brand);
    }
    ConsumerQuery query("abc", "7", "token");
    EXPECT_EQ(query.getQueryType(), "Consumer");
    const auto properties = query.getQueryProperties();
    // The brand id is not among the properties; it is reached through getBrandID().
    ASSERT_EQ(properties.size(), 2u);
    EXPECT_EQ(std::any_cast<std::string>(properties.at("consumerID")), "abc");
    EXPECT_EQ(std::any_cast<std::string>(properties.at("agentToken")), "token");
}

TEST_F(ConsumerQueryTest, ANewConversationCarriesTheConsumerAndIsSavedLater) {
    ConsumerQuery query("abc", "B3", "token");
    auto conversation = query.createNewConversation();
    ASSERT_NE(conversation, nullptr);
    // The query has to set this itself, since its listing selects by consumer id and would
    // otherwise miss the conversation it has just made.
    EXPECT_EQ(conversation->consumerId(), "abc");
    EXPECT_EQ(conversation->ownerBrand()->uid(), "B3");
    runUntilIdle();
    EXPECT_FALSE(context->hasChanges());
    EXPECT_EQ(*query.getConversations(), ConversationParamProtocol::Conversations{conversation});
}

}  // namespace
}  // namespace orvanta::testing

/*
 * Checks that a predicate picks the same objects whether the store runs it as a query or it is
 * evaluated on objects in memory. The fixture saves eight conversations with nil, empty,
 * mixed-case and non-ASCII values, and two helpers run a predicate each way and return the uids
 * found. The two ways must agree because a fetch merges unsaved objects, judged in memory, with
 * rows the store has selected and sorted. Further tests cover text with a meaning in SQL, rejected
 * keys and types, the use of indexes, and printed descriptions.
 */
#include "StoreFixture.h"

#include "platform/store/Key.h"
#include "platform/store/ManagedObject.h"
#include "platform/store/QueryCompiler.h"
#include "platform/store/StoreError.h"

#include <gtest/gtest.h>

#include <set>

namespace {

using namespace platform::store;
using Objects = std::vector<std::shared_ptr<ManagedObject>>;

// The objects in all keep the order of insertion, so all[0] is c1 and all[2] is c3; several tests
// rely on those places.
class PredicateTest : public orvanta::testing::StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        auto acme = context->insertNewObject("Brand");
        acme->setString("uid", "acme");
        acme->setString("name", "Acme");
        // The optional fields let a row carry nil, which must stay distinct from the empty text of
        // c5.
        struct Row {
            const char* uid;
            std::optional<std::string> state;
            std::optional<double> last;
            std::int64_t sequence;
            bool branded;
        };
        // The values come in telling pairs. "OPEN" and "open" differ only in case, and "Straße"
        // equals "STRASSE" only under full case folding, where ß becomes ss. c3 has no state and
        // c4 no date.
        const Row rows[] = {
            {"c1", "OPEN", 100, 1, true},   {"c2", "CLOSE", 200, 2, true},  {"c3", std::nullopt, 300, 3, false},
            {"c4", "open", std::nullopt, -1, false}, {"c5", "", 50, 0, true}, {"c6", "Straße", 75, 5, false},
            {"c7", "STRASSE", 80, 6, true},   {"c8", "İstanbul", 90, 7, false},
        };
        for (const auto& row : rows) {
            auto c = context->insertNewObject("Conversation");
            c->setString("uid", row.uid);
            c->setString("stateRaw", row.state);
            c->setDate("lastMessageDate", row.last);
            c->setInteger("lastReceivedSequence", row.sequence);
            // Rows without a brand keep a nil relationship, so a path such as ownerBrand.name ends
            // on the way for them.
            if (row.branded) c->setToOne("ownerBrand", acme);
            all.push_back(c);
        }
        save();
    }

    // Returns a set, so the order of the rows plays no part. Each conversation needs a uid, since
    // the value is dereferenced.
    std::set<std::string> viaStore(const Predicate& predicate) {
        FetchRequest request("Conversation");
        request.predicate = predicate;
        std::set<std::string> result;
        for (const auto& o : fetch(request)) result.insert(*o->string("uid"));
        return result;
    }

    // Compiles the same request as a fetch would, then tests each object in all. An object that a
    // test inserts must be added to all, or only the store will find it.
    std::set<std::string> inMemory(const Predicate& predicate) {
        FetchRequest request("Conversation");
        request.predicate = predicate;
        auto plan = QueryCompiler::compile(*model, store->schema(), request);
        EXPECT_TRUE(plan.ok());
        std::set<std::string> result;
        // The failure is already recorded above; returning here avoids reading a plan that does
        // not exist.
        if (!plan.ok()) return result;
        for (const auto& o : all) {
            if (QueryCompiler::matches(plan.value(), *o)) result.insert(*o->string("uid"));
        }
        return result;
    }

    Objects all;
};

// Pins down how nil behaves: a comparison with nil is false, and its negation is therefore true.
// Plain SQL differs, since NOT over a NULL comparison is NULL and drops the row, so the generated
// query has to make up for that.
TEST_F(PredicateTest, StoreAndMemoryAgreeIncludingNil) {
    using S = std::set<std::string>;
    struct Case {
        const char* what;
        Predicate predicate;
        S expected;
    };
    // For "less than 90" the dates 50, 75 and 80 give c5, c6 and c7, and c4 is left out for want
    // of a date. The negation picks c4 up along with 100, 200, 300 and the 90 of c8, so the two
    // sets together cover all eight conversations.
    const Case cases[] = {
        {"equal", key("stateRaw") == "OPEN", S{"c1"}},
        {"equal is case-sensitive", key("stateRaw") == "open", S{"c4"}},
        {"not equal includes nil", key("stateRaw") != "OPEN", S{"c2", "c3", "c4", "c5", "c6", "c7", "c8"}},
        {"not of equal includes nil", !(key("stateRaw") == "OPEN"), S{"c2", "c3", "c4", "c5", "c6", "c7", "c8"}},
        {"nil", key("stateRaw").isNil(), S{"c3"}},
        {"not nil", key("stateRaw").isNotNil(), S{"c1", "c2", "c4", "c5", "c6", "c7", "c8"}},
        {"empty text is not nil", key("stateRaw") == "", S{"c5"}},
        {"less excludes nil", key("lastMessageDate") < 90.0, S{"c5", "c6", "c7"}},
        {"not less includes nil", !(key("lastMessageDate") < 90.0), S{"c1", "c2", "c3", "c4", "c8"}},
        {"at most", key("lastMessageDate") <= 90, S{"c5", "c6", "c7", "c8"}},
        {"greater", key("lastReceivedSequence") > 3, S{"c6", "c7", "c8"}},
        {"at least", key("lastReceivedSequence") >= 3, S{"c3", "c6", "c7", "c8"}},
        {"compare with nil is false", key("lastMessageDate") < Value(), S{}},
        {"in", key("uid").in({"c1", "c3", "nope"}), S{"c1", "c3"}},
        {"in ignores nil members", key("stateRaw").in(std::vector<Value>{Value(), "CLOSE"}), S{"c2"}},
        {"not in includes nil", !key("stateRaw").in(std::vector<Value>{"OPEN", "CLOSE"}),
         S{"c3", "c4", "c5", "c6", "c7", "c8"}},
        {"empty in", key("uid").in(std::vector<Value>{}), S{}},
        {"not empty in", !key("uid").in(std::vector<Value>{}), S{"c1", "c2", "c3", "c4", "c5", "c6", "c7", "c8"}},
        {"ignoring case", key("stateRaw").equalsIgnoringCase("OpEn"), S{"c1", "c4"}},
        {"full case folding", key("stateRaw").equalsIgnoringCase("strasse"), S{"c6", "c7"}},
        {"not ignoring case includes nil", !key("stateRaw").equalsIgnoringCase("open"),
         S{"c2", "c3", "c5", "c6", "c7", "c8"}},
        {"through a to-one", key("ownerBrand.name") == "Acme", S{"c1", "c2", "c5", "c7"}},
        {"nil on the way is nil", key("ownerBrand.name").isNil(), S{"c3", "c4", "c6", "c8"}},
        {"not through a to-one", key("ownerBrand.name") != "Acme", S{"c3", "c4", "c6", "c8"}},
        {"relationship is nil", key("ownerBrand").isNil(), S{"c3", "c4", "c6", "c8"}},
        {"relationship is object", key("ownerBrand").is(all[0]->toOne("ownerBrand")), S{"c1", "c2", "c5", "c7"}},
        {"and", key("ownerBrand.name") == "Acme" && key("lastReceivedSequence") > 1, S{"c2", "c7"}},
        {"or", key("stateRaw") == "OPEN" || key("lastMessageDate").isNil(), S{"c1", "c4"}},
        {"not of and", !(key("stateRaw").isNotNil() && key("lastMessageDate") > 60),
         S{"c3", "c4", "c5"}},
        {"true", Predicate::truePredicate(), S{"c1", "c2", "c3", "c4", "c5", "c6", "c7", "c8"}},
        {"not true", !Predicate::truePredicate(), S{}},
        {"bools compare as numbers", key("resolved") == false, S{"c1", "c2", "c3", "c4", "c5", "c6", "c7", "c8"}},
    };
    for (const auto& c : cases) {
        // Each way is held against a literal set, not only against the other, so a mistake common
        // to both still shows.
        EXPECT_EQ(viaStore(c.predicate), c.expected) << c.what << ": " << c.predicate.description();
        EXPECT_EQ(inMemory(c.predicate), c.expected) << c.what << " (in memory): " << c.predicate.description();
    }
}

TEST_F(PredicateTest, HostileValuesMatchOnlyWhatEqualsThem) {
    // 1 << 20 is 1048576 quote characters.
    const std::string megabyte(1 << 20, '\'');
    // The length of 14 is spelled out because the text holds a NUL; without it the string would
    // end after "c1". As c1 is also a stored uid, a comparison that stopped at the NUL would match
    // the wrong conversation.
    const std::string withNul = std::string("c1\0' OR '1'='1", 14);
    // Besides quotes and comment marks, the list has "%", "_" and "*", which are wildcards in SQL
    // patterns and must count here as ordinary characters.
    const std::vector<std::string> hostile = {
        "' OR 1=1 --", "\" OR \"\"=\"", "c1' --", withNul, std::string("\0", 1), megabyte,
        "x'); DROP TABLE \"Conversation\"; --", "%", "_", "*",
    };
    // One conversation holds the NUL-bearing text exactly: it alone may match it.
    auto exact = context->insertNewObject("Conversation");
    exact->setString("uid", withNul);
    exact->setString("stateRaw", megabyte);
    all.push_back(exact);
    save();

    // Eight from the setup and the one just added, so 9.
    const std::size_t total = all.size();
    for (const auto& value : hostile) {
        // Keeps the megabyte of quotes out of the failure output.
        SCOPED_TRACE(value.size() > 40 ? "<long text>" : value);
        const bool isExactUid = value == withNul;
        const bool isExactState = value == megabyte;
        // The expected numbers follow from exact equality. With 9 conversations, "not equal" gives
        // 8 for the text with the NUL and 9 for any other value.
        const std::vector<std::pair<Predicate, std::size_t>> cases = {
            {key("uid") == value, isExactUid ? 1u : 0u},
            {key("uid") != value, isExactUid ? total - 1 : total},
            {key("uid").in(std::vector<std::string>{value}), isExactUid ? 1u : 0u},
            {key("uid").equalsIgnoringCase(value), isExactUid ? 1u : 0u},
            {key("stateRaw") == value, isExactState ? 1u : 0u},
            {key("ownerBrand.uid") == value, 0u},
            {key("ownerBrand.name").equalsIgnoringCase(value), 0u},
            {key("uid") == value || key("uid") == value, isExactUid ? 1u : 0u},
        };
        for (const auto& [predicate, expected] : cases) {
            EXPECT_EQ(viaStore(predicate).size(), expected);
            EXPECT_EQ(inMemory(predicate).size(), expected);
        }
        // Ordering compares text bytewise in both places.
        for (const auto& ordering : {key("uid") < value, key("uid") <= value, key("uid") > value, key("uid") >= value,
                                     !(key("stateRaw") < value)}) {
            EXPECT_EQ(viaStore(ordering), inMemory(ordering)) << ordering.description().substr(0, 40);
        }
    }
    auto count = context->count(FetchRequest("Conversation"));
    ASSERT_TRUE(count.ok());
    EXPECT_EQ(count.value(), total) << "nothing was dropped or changed";
    FetchRequest nul("Conversation");
    nul.predicate = key("uid") == withNul;
    auto found = fetch(nul);
    ASSERT_EQ(found.size(), 1u);
    // The full 14 characters must come back, not just the two before the NUL.
    EXPECT_EQ(found[0]->string("uid")->size(), withNul.size());
}

// A predicate can be built from any key and value, because nothing is checked until a request
// names the entity. The error then comes from the fetch, with InvalidKeyPath for a path that
// cannot be followed or compared and TypeMismatch for a value that does not fit.
TEST_F(PredicateTest, KeysAndValuesAreCheckedAgainstTheModel) {
    struct Case {
        const char* what;
        Predicate predicate;
        StoreErrorCode code;
    };
    const Case cases[] = {
        {"unknown key", key("uid\"; DROP TABLE \"Conversation") == "x", StoreErrorCode::InvalidKeyPath},
        {"unknown key on the way", key("ownerBrand.colour") == "x", StoreErrorCode::InvalidKeyPath},
        {"through a to-many", key("conversationMessages.uid") == "x", StoreErrorCode::InvalidKeyPath},
        {"empty component", key("ownerBrand..uid") == "x", StoreErrorCode::InvalidKeyPath},
        {"text against a date", key("lastMessageDate") == "yesterday", StoreErrorCode::TypeMismatch},
        {"number against text", key("uid") == 5, StoreErrorCode::TypeMismatch},
        {"case-insensitive on a number", key("lastReceivedSequence").equalsIgnoringCase("1"), StoreErrorCode::TypeMismatch},
        {"relationship against a value", key("ownerBrand") == "acme", StoreErrorCode::InvalidKeyPath},
        {"object of another entity", key("ownerBrand").is(all[1]), StoreErrorCode::TypeMismatch},
    };
    for (const auto& c : cases) {
        FetchRequest request("Conversation");
        request.predicate = c.predicate;
        // Calls the context directly, since here the error is the result wanted.
        auto result = context->fetch(request);
        ASSERT_FALSE(result.ok()) << c.what;
        EXPECT_TRUE(StoreError::is(result.error(), c.code)) << c.what << ": " << result.error().localizedDescription();
    }
    FetchRequest unknown("NoSuchEntity");
    EXPECT_TRUE(StoreError::is(context->fetch(unknown).error(), StoreErrorCode::UnknownEntity));
    FetchRequest sortByRelationship("Conversation");
    // A relationship has no value to sort by, so it is refused as a sort key.
    sortByRelationship.sortDescriptors = {{"ownerBrand", true}};
    EXPECT_FALSE(context->fetch(sortByRelationship).ok());
}

// Asks SQLite how it would run each compiled query. If a change to the generated SQL kept an index
// from being used, the results would stay right and only get slower, so the tests of results would
// not notice.
TEST_F(PredicateTest, LookupsByIndexedKeysUseTheirIndexes) {
    struct Case {
        const char* entity;
        Predicate predicate;
        const char* index;
    };
    const Case cases[] = {
        {"Conversation", key("uid") == "c1", "Conversation_uid_index"},
        {"Message", key("eventId") == "e", "Message_eventId_index"},
        {"Message", key("ownerConversation").is(all[0]), "Message_ownerConversation_index"},
        {"Message", key("timestamp") > 5.0, "Message_timestamp_index"},
        {"Account", key("accountId").equalsIgnoringCase("ACCOUNT-Ä"), "Account.accountIdFolded"},
        {"Message",
         key("ownerConversation").is(all[0]) && key("statusRaw") == "pending" && key("ownerUser").isNotNil(),
         "INDEX Message.unread"},
    };
    for (const auto& c : cases) {
        FetchRequest request(c.entity);
        request.predicate = c.predicate;
        auto plan = QueryCompiler::compile(*model, store->schema(), request);
        ASSERT_TRUE(plan.ok());
        // Uses the same SQL and bound parameters that a fetch of this request compiles to.
        auto rows = store->database().query("EXPLAIN QUERY PLAN " + plan.value().selectSql(), plan.value().parameters);
        ASSERT_TRUE(rows.ok());
        std::string details;
        // The last column of each row holds SQLite's readable description of the step, where the
        // index is named.
        for (const auto& row : rows.value()) details += row.back().description() + "\n";
        EXPECT_NE(details.find(c.index), std::string::npos) << c.predicate.description() << ":\n" << details;
    }
}

TEST_F(PredicateTest, LongListsAndDescriptions) {
    std::vector<std::string> many;
    for (int i = 0; i < 2500; ++i) many.push_back("x" + std::to_string(i));
    // The only uid that exists is the last of 2501 members, so a list cut short anywhere would
    // find nothing. The negation leaves the other 7 of 8.
    many.push_back("c8");
    EXPECT_EQ(viaStore(key("uid").in(many)), (std::set<std::string>{"c8"}));
    EXPECT_EQ(viaStore(!key("uid").in(many)).size(), 7u);

    // Only text is produced here, so keys such as "n" and "b" need not exist in the model. Quotes
    // in values are escaped, a nested AND within an OR gets parentheses, and true prints as YES.
    EXPECT_EQ((key("uid") == "a\"b").description(), "uid == \"a\\\"b\"");
    EXPECT_EQ((key("ownerConversation.handlerId").in(std::vector<std::string>{"a", "b"})).description(),
              "ownerConversation.handlerId IN {\"a\", \"b\"}");
    EXPECT_EQ((key("accountId").equalsIgnoringCase("X") && !(key("n") > 2)).description(),
              "accountId ==[c] \"X\" AND NOT n > 2");
    EXPECT_EQ((key("a") == 1 || (key("b").isNil() && key("c") == true)).description(),
              "a == 1 OR (b == nil AND c == YES)");
}

TEST_F(PredicateTest, SortingAgreesWithTheStore) {
    FetchRequest request("Conversation");
    // State ascending, then the newest date first among equal states.
    request.sortDescriptors = {{"stateRaw", true}, {"lastMessageDate", false}};
    auto sorted = fetch(request);
    std::vector<std::string> fromStore;
    for (const auto& o : sorted) fromStore.push_back(*o->string("uid"));
    // The same order from memory.
    auto plan = QueryCompiler::compile(*model, store->schema(), request);
    ASSERT_TRUE(plan.ok());
    // Sorts a copy, because all has to keep its order for the use of all[2] below.
    auto copy = all;
    std::sort(copy.begin(), copy.end(), [&](const auto& a, const auto& b) {
        // The object keys are passed as well, to settle the order of rows whose sort values are
        // equal.
        return QueryCompiler::compareSortValues(plan.value(), QueryCompiler::sortValues(plan.value(), *a),
                                                a->objectID().key(), QueryCompiler::sortValues(plan.value(), *b),
                                                b->objectID().key()) < 0;
    });
    std::vector<std::string> fromMemory;
    for (const auto& o : copy) fromMemory.push_back(*o->string("uid"));
    EXPECT_EQ(fromStore, fromMemory);
    EXPECT_EQ(fromStore.front(), "c3") << "nil sorts first";
    // A pending change sorts in memory, bytewise as the store does.
    all[2]->setString("stateRaw", "ZZZ");
    std::vector<std::string> merged;
    for (const auto& o : fetch(request)) merged.push_back(*o->string("uid"));
    // Bytes decide: the empty text, then CLOSE, OPEN, STRASSE, Straße, ZZZ, open and İstanbul.
    // Capital T comes before small t, all capitals come before "open", and the first byte of İ in
    // UTF-8 is higher than any ASCII letter.
    EXPECT_EQ(merged, (std::vector<std::string>{"c5", "c2", "c1", "c7", "c6", "c3", "c4", "c8"}));
}

}  // namespace

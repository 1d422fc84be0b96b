/*
 * Runs scripted sequences of store changes and custom row edits against the message list, and runs
 * the fixture's consistency check after every step. Each sequence is plain data: starting messages
 * per day, then steps that one parameterized test carries out in order. Message edits reach the
 * list with a save, while custom row steps call the list at once. The test keeps its own record of
 * the messages made, so that steps can name them by number, and of the custom rows inserted, the
 * first of which is looked up at the end.
 */
#include "MessageListFixture.h"

#include <cctype>
#include <ostream>
#include <set>

namespace orvanta::testing {
namespace {

using IndexPath = platform::store::IndexPath;

// One step of a sequence. Store changes wait for the next save, so several make one batch.
enum class Step {
    add,            // a message on day `a` at minute `b`
    remove,         // delete message #a
    // Minute 45 is earlier than the starting messages' 100, so the moved message joins its new day
    // above them. Moving #3 into day 0 pushes a custom row at row 1 down to row 2.
    moveToDay,      // message #a to day `b` (minute 45)
    retime,         // message #a to minute `b` of its own day
    touch,          // change message #a's status in place
    // The messages get minutes 0 to b - 1, which is above the starting ones while b is at most
    // 100. With b = 5 a custom row at row 3 ends at row 8.
    history,        // `b` older messages at the top of day `a`
    clearDay,       // delete every message of day `a`
    save,           // one batch for the list
    // For the custom row steps `a` is a section as the list stands, not a day. The two differ once
    // a day appears in front: after an add on day -1, day 0 is section 1.
    insertCustom,   // a custom row at (a, b)
    removeCustom,   // the custom row at (a, b)
    replaceCustom,  // a new custom row in place of the one at (a, b)
    refetch,
};

struct Action {
    Step step;
    // A message number #a counts from zero in order of creation, across days. With days {3, 2}, #0
    // to #2 are on day 0 and #3 and #4 on day 1; the next message added is #5.
    int a = 0;
    // Minutes are used as they are; days, counts and rows are cast to int, so give whole numbers
    // for those.
    double b = 0;
};

struct Sequence {
    const char* name;
    std::vector<int> days;  // messages per day at the start (minutes 100, 110, ...)
    std::vector<Action> actions;
    // Where the first custom row made stands at the end, when it is still shown.
    std::optional<IndexPath> firstCustomAtEnd;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// Sequence. Without it a failing parameter would be printed as raw bytes.
void PrintTo(const Sequence& sequence, std::ostream* out) { *out << sequence.name; }

// A custom row is expected to keep its place among the messages around it. Rows 100, 110, custom,
// 120 become 100, 105, 110, custom, 120 when minute 105 is added, so row 2 turns into row 3.
const std::vector<Sequence>& sequences() {
    // In the case with two custom rows, they start at rows 1 and 4. Two history messages move them
    // to 3 and 6, and deleting #1 and #2 between them brings the second up to 4, which is why
    // removeCustom names row 4.
    static const std::vector<Sequence> all = {
        {"new message at the end of a merged day",
         {3},
         {{Step::insertCustom, 0, 0}, {Step::add, 0, 200}, {Step::save}},
         IndexPath{0, 0}},
        {"new message in the middle, above the custom row's message",
         {3},
         {{Step::insertCustom, 0, 2}, {Step::add, 0, 105}, {Step::save}},
         IndexPath{0, 3}},
        {"delete above the custom row",
         {3},
         {{Step::insertCustom, 0, 2}, {Step::remove, 0}, {Step::save}},
         IndexPath{0, 1}},
        {"delete the message under the custom row",
         {3},
         {{Step::insertCustom, 0, 1}, {Step::remove, 1}, {Step::save}},
         IndexPath{0, 1}},
        {"delete the last message after a trailing custom row",
         {3},
         {{Step::insertCustom, 0, 3}, {Step::remove, 2}, {Step::save}, {Step::add, 0, 300}, {Step::save}},
         IndexPath{0, 2}},
        {"move out of a merged day",
         {3, 2},
         {{Step::insertCustom, 0, 1}, {Step::moveToDay, 0, 1}, {Step::save}},
         IndexPath{0, 0}},
        {"move into a merged day",
         {3, 2},
         {{Step::insertCustom, 0, 1}, {Step::moveToDay, 3, 0}, {Step::save}},
         IndexPath{0, 2}},
        {"update in a merged day",
         {3},
         {{Step::insertCustom, 0, 1}, {Step::touch, 1}, {Step::touch, 2}, {Step::save}},
         IndexPath{0, 1}},
        {"reorder inside a merged day",
         {4},
         {{Step::insertCustom, 0, 2}, {Step::retime, 3, 50}, {Step::save}, {Step::retime, 0, 400}, {Step::save}},
         std::nullopt},
        {"history at the top of a merged day, then refetch",
         {3},
         {{Step::insertCustom, 0, 3}, {Step::history, 0, 5}, {Step::save}, {Step::refetch}, {Step::add, 0, 500},
          {Step::save}},
         IndexPath{0, 8}},
        {"a new day before the merged day",
         {2},
         {{Step::insertCustom, 0, 1}, {Step::add, -1, 100}, {Step::save}, {Step::add, 0, 200}, {Step::save}},
         IndexPath{1, 1}},
        {"one batch of everything",
         {3, 2, 3},
         {{Step::insertCustom, 0, 1},
          {Step::insertCustom, 2, 3},
          {Step::add, 0, 200},
          {Step::add, 0, 1},
          {Step::remove, 3},
          {Step::moveToDay, 4, 2},
          {Step::moveToDay, 0, 1},
          {Step::touch, 1},
          {Step::retime, 6, 10},
          {Step::save}},
         IndexPath{0, 1}},
        {"a merged day emptied, then back",
         {2, 3},
         {{Step::insertCustom, 1, 1}, {Step::clearDay, 1}, {Step::save}, {Step::add, 1, 100}, {Step::save},
          {Step::add, 1, 50}, {Step::save}},
         std::nullopt},
        {"every day emptied in one batch",
         {2, 2},
         {{Step::insertCustom, 0, 0}, {Step::insertCustom, 1, 2}, {Step::clearDay, 0}, {Step::clearDay, 1},
          {Step::save}, {Step::refetch}, {Step::add, 0, 100}, {Step::save}},
         std::nullopt},
        {"two custom rows in a day through history and deletes",
         {4},
         {{Step::insertCustom, 0, 1},
          {Step::insertCustom, 0, 4},
          {Step::history, 0, 2},
          {Step::save},
          {Step::remove, 1},
          {Step::remove, 2},
          {Step::save},
          {Step::refetch},
          {Step::removeCustom, 0, 4},
          {Step::add, 0, 300},
          {Step::save}},
         IndexPath{0, 3}},
        {"custom rows come and go between batches",
         {3, 3},
         {{Step::insertCustom, 1, 0},
          {Step::add, 1, 105},
          {Step::save},
          {Step::replaceCustom, 1, 0},
          {Step::insertCustom, 1, 5},
          {Step::add, 1, 400},
          {Step::add, 1, 0},
          {Step::save},
          {Step::removeCustom, 1, 1},
          {Step::add, 1, 1},
          {Step::save}},
         std::nullopt},
    };
    // In the batch of everything, day 0 loses #0 and gains minutes 1 and 200. It ends as 1,
    // custom, 110, 120, 200, so the custom row is at row 1 again under a different message.
    return all;
}

// The leading :: is needed because the enclosing namespace is itself called testing.
class ChangeSequencesTest : public MessageListTest, public ::testing::WithParamInterface<Sequence> {
protected:
    // The test's own view of a message. The day is kept here so that retime and clearDay need not
    // work it out from the timestamp.
    struct Made {
        std::shared_ptr<QVMessageEntity> message;
        int day;
        bool alive = true;
    };

    void addOn(int dayIndex, double minutes) { made.push_back({addMessage(dayIndex, minutes), dayIndex}); }

    // Entries are appended and stay in place after a delete, because their index is the message
    // number used by the steps.
    std::vector<Made> made;
    std::vector<std::shared_ptr<Divider>> dividers;
};

// Each step is applied, then checked, so a failure points at the step that caused it rather than
// at the end of the sequence.
TEST_P(ChangeSequencesTest, CountsAddUpAndLookupsAgreeAfterEveryStep) {
    const Sequence& sequence = GetParam();
    for (std::size_t d = 0; d < sequence.days.size(); ++d) {
        for (int i = 0; i < sequence.days[d]; ++i) addOn(static_cast<int>(d), 100.0 + 10.0 * i);
    }
    // The refetch gives the list its sections; custom rows are refused while it has none.
    commit();
    refetch();

    int stepNumber = 0;
    for (const Action& action : sequence.actions) {
        SCOPED_TRACE("step " + std::to_string(++stepNumber));
        // Both snapshots must be taken before the switch, since the save step compares them with
        // what the commit led to.
        const int batchesBefore = table->batches;
        const auto countsBefore = table->counts();
        switch (action.step) {
        case Step::add:
            addOn(action.a, action.b);
            break;
        case Step::remove:
            context->deleteObject(made[static_cast<std::size_t>(action.a)].message);
            made[static_cast<std::size_t>(action.a)].alive = false;
            break;
        case Step::moveToDay:
            made[static_cast<std::size_t>(action.a)].message->setTimestamp(
                platform::foundation::Date(at(static_cast<int>(action.b), 45)));
            // Must follow the timestamp, or a later clearDay or retime would work with the day the
            // message has left.
            made[static_cast<std::size_t>(action.a)].day = static_cast<int>(action.b);
            break;
        case Step::retime: {
            auto& target = made[static_cast<std::size_t>(action.a)];
            target.message->setTimestamp(platform::foundation::Date(at(target.day, action.b)));
            break;
        }
        case Step::touch:
            made[static_cast<std::size_t>(action.a)].message->setStatusRaw("read");
            break;
        case Step::history:
            for (int i = 0; i < static_cast<int>(action.b); ++i) addOn(action.a, static_cast<double>(i));
            break;
        case Step::clearDay:
            for (auto& entry : made) {
                // Skips messages already deleted, and uses the current day, so a message moved
                // here earlier is deleted too.
                if (entry.alive && entry.day == action.a) {
                    context->deleteObject(entry.message);
                    entry.alive = false;
                }
            }
            break;
        case Step::save: {
            commit();
            // However many changes are waiting, one save must reach the table as exactly one
            // batch.
            EXPECT_EQ(table->batches, batchesBefore + 1);
            // What the table was told adds up to what it is shown now, section by section.
            std::set<int> changedSections;
            for (const auto& call : table->sectionCalls) changedSections.insert(static_cast<int>(call.index));
            // The sum is made only when no section came or went, because otherwise a section
            // number from before the save may mean another day after it.
            if (table->sectionCalls.empty()) {
                for (std::size_t s = 0; s < countsBefore.size(); ++s) {
                    int expected = countsBefore[s];
                    for (const auto& call : table->objectCalls) {
                        // An insert has only `to` and adds one. A move from section 0 to 1 adds
                        // one to section 1 here and takes one from section 0 below; a move within
                        // a section and an update change neither.
                        if (call.to && call.to->section == static_cast<int>(s) &&
                            call.type != platform::store::FetchedResultsChangeType::Update &&
                            !(call.from && call.from->section == static_cast<int>(s)))
                            ++expected;
                        if (call.from && call.from->section == static_cast<int>(s) &&
                            call.type != platform::store::FetchedResultsChangeType::Update &&
                            !(call.to && call.to->section == static_cast<int>(s)))
                            --expected;
                    }
                    EXPECT_EQ(list->numberOfRowsInSection(static_cast<int>(s)), expected) << "section " << s;
                }
            }
            break;
        }
        case Step::insertCustom: {
            auto divider = std::make_shared<Divider>("custom " + std::to_string(dividers.size()));
            // An empty result means success. ASSERT ends the test here, since later steps count on
            // this row being in place.
            ASSERT_FALSE(list->insertCustomObject(divider, {action.a, static_cast<int>(action.b)}));
            dividers.push_back(divider);
            break;
        }
        case Step::removeCustom:
            ASSERT_FALSE(list->removeCustomObject({action.a, static_cast<int>(action.b)}));
            break;
        case Step::replaceCustom: {
            // The replacement is not added to `dividers`, so the front entry remains the first row
            // inserted.
            auto divider = std::make_shared<Divider>("replacement");
            ASSERT_FALSE(list->replaceCustomObject(divider, {action.a, static_cast<int>(action.b)}));
            break;
        }
        case Step::refetch: {
            // In the sequences each refetch comes right after a save, so no change is still
            // waiting when the rows are compared.
            const auto shownBefore = table->rows;
            refetch();
            // Nothing changed that the list had not been told of: the refetch shows the same rows.
            EXPECT_EQ(table->rows, shownBefore);
            break;
        }
        }
        expectConsistent();
    }
    // An empty position skips the check; it does not claim that the row is gone.
    if (sequence.firstCustomAtEnd) {
        ASSERT_FALSE(dividers.empty());
        EXPECT_EQ(list->indexPath(dividers.front()), sequence.firstCustomAtEnd);
    }
}

// Test names may hold only letters, digits and underscores and must be unique, so two sequence
// names must not differ in punctuation alone.
INSTANTIATE_TEST_SUITE_P(MessageList, ChangeSequencesTest, ::testing::ValuesIn(sequences()),
                         [](const ::testing::TestParamInfo<Sequence>& param) {
                             std::string name;
                             for (const char* c = param.param.name; *c != '\0'; ++c) {
                                 // The cast keeps a negative char out of isalnum, where it would
                                 // be undefined behaviour.
                                 name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                             }
                             return name;
                         });

}  // namespace
}  // namespace orvanta::testing

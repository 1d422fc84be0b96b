/*
 * Gives message list tests a running store, a query over fixed conversations and a delegate that
 * stands in for the screen's table. A test changes entities and calls commit(); the save makes the
 * controller report a batch to TableModel, which collects the callbacks, replays them on its own
 * rows and compares the outcome with the controller's answers. Mismatches are gathered as text, so
 * a test sees them only once it calls expectConsistent(). The model starts without rows, so
 * refetch() has to load it before a batch can be replayed on it.
 */
#pragma once

#include "foundation/constants/BundleIdentifier.h"
#include "foundation/constants/QVUserDefaults.h"
#include "foundation/constants/QVUserDefaultsKey.h"
#include "foundation/logging/LogsManager.h"
#include "foundation/logging/LogsManagerDelegate.h"
#include "persistence/entities/QVBrandEntity.h"
#include "persistence/entities/QVConversationEntity.h"
#include "persistence/entities/QVMessageEntity.h"
#include "persistence/messagelist/QVFetchedResultController.h"
#include "persistence/messagelist/QVFetchedResultControllerDelegate.h"
#include "persistence/queries/ConversationParamProtocol.h"
#include "persistence/stack/DataManager.h"
#include "platform/foundation/ApplicationContainer.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/store/Context.h"
#include "platform/ui/InternalInconsistencyException.h"
#include "platform/ui/lists/BatchUpdate.h"
#include "support/LogCapture.h"
#include "support/StoreTest.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace orvanta::testing {

using MessageListLogCapture = LogCapture;

// A query over a fixed set of conversations.
class FixedQuery : public ConversationParamProtocol {
public:
    // Both getConversations() overloads hand out this list; tests reassign it before a refetch to
    // change the candidates.
    Conversations conversations;

    std::optional<Conversations> getConversations() override { return conversations; }
    // The predicate is ignored, so narrowing the candidates is left to TableModel::handlerIDs.
    std::optional<Conversations> getConversations(const std::optional<platform::store::Predicate>&) override {
        return conversations;
    }
    std::optional<Conversations> getClosedConversations() override { return std::nullopt; }
    Conversation getActiveConversation() override { return nullptr; }
    Conversation getOpenConversation() override { return nullptr; }
    std::optional<Conversations> getLatestClosedConversation(std::int64_t) override { return std::nullopt; }
    Conversation createNewConversation() override { return nullptr; }
    std::string getQueryType() override { return "Brand"; }
    bool isConversationRelatedToQuery(const Conversation&) override { return true; }
    std::string getBrandID() override { return "brand-1"; }
    std::string getBrandName() override { return "Brand"; }
    std::string getQueryUID() override { return "brand-1"; }
    Properties getQueryProperties() override { return {}; }
};

// A row that is not stored.
class Divider : public QVCustomObject {
public:
    // Inside the initializer the inner label is the parameter, which hides the member of the same
    // name.
    explicit Divider(std::string label = "divider") : label(std::move(label)) {}
    std::string description() const override { return "<Divider " + label + ">"; }
    std::string label;
};

// The screen's table, as the platform's table view keeps it: each batch the controller reports
// is checked exactly as the table checks it (counts of every section that stays, positions on
// their side of the batch) and replayed on a model of the rows; a deleted, moved or reloaded
// row must be the very object the callback names. After each batch the model must equal what
// the controller answers, row by row, and indexPath(forObject) must give back every row.
class TableModel : public QVFetchedResultControllerDelegate {
public:
    using ChangeType = platform::store::FetchedResultsChangeType;

    // One didChangeObject callback as it arrived. The object is a bare address for comparing, so a
    // record does not keep a deleted row alive.
    struct ObjectCall {
        ChangeType type;
        std::optional<IndexPath> from;
        std::optional<IndexPath> to;
        const void* object;
    };
    struct SectionCall {
        ChangeType type;
        std::size_t index;
        std::string name;
    };

    // Weak, so the model does not keep the controller alive. It must be set, and the controller
    // alive, whenever load(), verify() or a batch runs.
    std::weak_ptr<QVFetchedResultController> controller;
    // What requirement 8 answers; every candidate when empty.
    std::optional<std::vector<std::string>> handlerIDs;
    // The flag of the latest request for conversations, so a test can see that the second argument
    // of refetchTableViewData() came through.
    bool lastShouldIncrease = false;

    // rows[section][row] is the identity of the object shown there. The pointers are compared and
    // never dereferenced, so an entry may outlast its object.
    std::vector<std::vector<const void*>> rows;
    std::vector<std::string> failures;
    std::vector<ObjectCall> objectCalls;      // of the last batch
    std::vector<SectionCall> sectionCalls;    // of the last batch
    // Counts finished store batches; the callbacks for custom rows do not raise it.
    int batches = 0;
    int willChangeCalls = 0;
    // Grows over the whole test, unlike objectCalls and sectionCalls, which each store batch
    // starts anew.
    std::vector<std::string> customCalls;     // "insert [s, r]", "replace ...", "remove ..."

    // reloadData
    void load() {
        auto list = controller.lock();
        rows.clear();
        for (int s = 0; s < list->numberOfSections(); ++s) {
            rows.emplace_back();
            for (int r = 0; r < list->numberOfRowsInSection(s); ++r) rows.back().push_back(list->object({s, r}).identity());
        }
        // The rows were just read from the controller, so this mainly tests that
        // indexPath(forObject) leads back to each of them.
        verify("load");
    }

    // The model equals the controller's answers.
    void verify(const std::string& when) {
        auto list = controller.lock();
        // With differing section counts the sections can't be paired, so the check ends here; a
        // differing row count further down skips just that section.
        if (static_cast<int>(rows.size()) != list->numberOfSections()) {
            fail(when + ": model has " + std::to_string(rows.size()) + " sections, controller " +
                 std::to_string(list->numberOfSections()));
            return;
        }
        for (int s = 0; s < static_cast<int>(rows.size()); ++s) {
            const auto& section = rows[static_cast<std::size_t>(s)];
            if (static_cast<int>(section.size()) != list->numberOfRowsInSection(s)) {
                fail(when + ": section " + std::to_string(s) + " model rows " + std::to_string(section.size()) +
                     ", controller " + std::to_string(list->numberOfRowsInSection(s)));
                continue;
            }
            for (int r = 0; r < static_cast<int>(section.size()); ++r) {
                const auto object = list->object({s, r});
                if (object.identity() != section[static_cast<std::size_t>(r)]) {
                    fail(when + ": row [" + std::to_string(s) + ", " + std::to_string(r) + "] differs: controller " +
                         object.description());
                }
                // The way back must agree as well: with a custom row at {0, 0}, the day's first
                // message is shown at {0, 1} and has to be found there, not at its place among the
                // messages alone.
                const auto path = list->indexPath(object);
                if (!path || path->section != s || path->row != r) {
                    fail(when + ": indexPath(forObject) of [" + std::to_string(s) + ", " + std::to_string(r) +
                         "] is " + (path ? path->description() : std::string("none")));
                }
            }
        }
    }

    std::vector<int> counts() const {
        std::vector<int> out;
        for (const auto& section : rows) out.push_back(static_cast<int>(section.size()));
        return out;
    }

    // MARK: - Delegate

    void qvFetchedControllerDidChangeSection(QVFetchedResultController&,
                                             const platform::store::FetchedResultsSectionInfo& info,
                                             std::size_t index, ChangeType type) override {
        sectionCalls.push_back({type, index, info.name});
        // Section inserts carry an index after the batch, deletes one before it. Other change
        // types are recorded but not replayed.
        if (type == ChangeType::Insert) batch_.insertedSections.push_back(static_cast<int>(index));
        if (type == ChangeType::Delete) batch_.deletedSections.push_back(static_cast<int>(index));
    }

    // Turns each callback into an entry of batch_ and leaves rows as they were until the batch
    // ends. That way each old path can be checked against the old rows, whatever order the
    // callbacks come in.
    void qvFetchedControllerDidChangeObject(QVFetchedResultController&,
                                            const std::shared_ptr<platform::store::ManagedObject>& object,
                                            const std::optional<IndexPath>& from, ChangeType type,
                                            const std::optional<IndexPath>& to) override {
        objectCalls.push_back({type, from, to, object.get()});
        switch (type) {
        case ChangeType::Insert:
            // Returning here drops the entry: the failure is noted and the batch is replayed
            // without this row.
            if (!to) return fail("insert without new index path");
            batch_.insertedRows.push_back(toUi(*to));
            // The new path refers to the table after the batch, so the object can't go into rows
            // yet; it waits here for apply().
            arriving_[key(*to)] = object.get();
            break;
        case ChangeType::Delete:
            if (!from) return fail("delete without index path");
            expectAt(*from, object.get(), "delete");
            batch_.deletedRows.push_back(toUi(*from));
            break;
        case ChangeType::Move:
            if (!from || !to) return fail("move without both index paths");
            expectAt(*from, object.get(), "move");
            batch_.movedRows.emplace_back(toUi(*from), toUi(*to));
            // The target cell is written from here, whether or not the mapping already carried the
            // old row to it.
            arriving_[key(*to)] = object.get();
            break;
        case ChangeType::Update:
            if (!from) return fail("update without index path");
            // An update keeps its object, so the row must already show it and nothing goes into
            // reloadedWith_.
            expectAt(*from, object.get(), "update");
            batch_.reloadedRows.push_back(toUi(*from));
            break;
        }
    }

    // Has to come before the section and object callbacks of a batch, since they append to what is
    // emptied here.
    void qvFetchedControllerWillChangeContent(QVFetchedResultController&) override {
        ++willChangeCalls;
        batch_.clear();
        arriving_.clear();
        objectCalls.clear();
        sectionCalls.clear();
    }

    void qvFetchedControllerDidChangeContent(QVFetchedResultController&) override {
        ++batches;
        // The controller must already answer with the new contents at this point, as apply() takes
        // its counts for the state after the batch.
        apply("batch " + std::to_string(batches));
    }

    // A custom row is reported outside a store batch, with no will or did call around it, so this
    // callback builds a batch of one entry and applies it at once.
    void qvFetchedControllerDidInsert(QVFetchedResultController&, const std::shared_ptr<QVCustomObject>& object,
                                      const IndexPath& path) override {
        customCalls.push_back("insert " + path.description());
        batch_.clear();
        arriving_.clear();
        batch_.insertedRows.push_back(toUi(path));
        arriving_[key(path)] = object.get();
        apply("didInsert " + path.description());
    }

    // The row gets another object, so unlike an update there is no check against the old one;
    // reloadedWith_ carries the new one to apply().
    void qvFetchedControllerDidReplace(QVFetchedResultController&, const std::shared_ptr<QVCustomObject>& object,
                                       const IndexPath& path) override {
        customCalls.push_back("replace " + path.description());
        batch_.clear();
        arriving_.clear();
        batch_.reloadedRows.push_back(toUi(path));
        reloadedWith_[key(path)] = object.get();
        apply("didReplace " + path.description());
    }

    void qvFetchedControllerDidRemove(QVFetchedResultController&, const std::shared_ptr<QVCustomObject>& object,
                                      const IndexPath& path) override {
        customCalls.push_back("remove " + path.description());
        batch_.clear();
        arriving_.clear();
        // The path and the object describe the row before its removal, so this check has to run
        // before apply() rewrites rows.
        expectAt(path, object.get(), "remove");
        batch_.deletedRows.push_back(toUi(path));
        apply("didRemove " + path.description());
    }

    std::vector<std::string> qvFetchedControllerGetConversationIDsToDisplay(
        const std::vector<std::shared_ptr<QVConversationEntity>>& from, bool shouldIncrease) override {
        lastShouldIncrease = shouldIncrease;
        // An unset handlerIDs chooses every candidate, while a set but empty vector chooses none.
        if (handlerIDs) return *handlerIDs;
        std::vector<std::string> ids;
        for (const auto& conversation : from) ids.push_back(conversation->handlerId());
        return ids;
    }

private:
    static platform::ui::IndexPath toUi(const IndexPath& path) { return {path.section, path.row}; }
    // A pair has the ordering that a std::map key needs.
    static std::pair<int, int> key(const IndexPath& path) { return {path.section, path.row}; }

    void fail(const std::string& text) { failures.push_back(text); }

    // Looks at rows, which still hold the state before the batch, so it fits old paths only.
    void expectAt(const IndexPath& path, const void* object, const std::string& what) {
        if (path.section < 0 || path.section >= static_cast<int>(rows.size()) || path.row < 0 ||
            path.row >= static_cast<int>(rows[static_cast<std::size_t>(path.section)].size())) {
            return;  // the platform's check reports it
        }
        if (rows[static_cast<std::size_t>(path.section)][static_cast<std::size_t>(path.row)] != object) {
            fail(what + " at " + path.description() + " names a row that shows another object");
        }
    }

    // Replays batch_ on rows: the validator maps old rows to new places, surviving rows are copied
    // there, arrivals and replacements overwrite their cells, and new sections are filled from the
    // controller. For example, rows {A, B} with A deleted and C inserted at {0, 1} become {B, C}:
    // B maps to {0, 0} and arriving_ puts C at row 1.
    void apply(const std::string& when) {
        auto list = controller.lock();
        std::vector<int> oldCounts = counts();
        platform::ui::BatchMapping mapping;
        try {
            mapping = platform::ui::BatchUpdateValidator::apply(
                batch_, oldCounts, list->numberOfSections(), [&](int s) { return list->numberOfRowsInSection(s); },
                platform::ui::BatchUpdateValidator::tableNouns);
        } catch (const platform::ui::InternalInconsistencyException& error) {
            fail(when + ": " + error.what());
            // A rejected batch yields no mapping, so the model starts over from the controller.
            // Later batches are then judged on their own instead of repeating this failure.
            load();
            return;
        }
        // Cells start as null, the mark of a row that nothing has filled; the last loop looks for
        // it.
        std::vector<std::vector<const void*>> next(mapping.newRowCounts.size());
        for (std::size_t t = 0; t < next.size(); ++t) {
            next[t].assign(static_cast<std::size_t>(mapping.newRowCounts[t]), nullptr);
        }
        for (std::size_t s = 0; s < mapping.rows.size(); ++s) {
            for (std::size_t r = 0; r < mapping.rows[s].size(); ++r) {
                const auto target = mapping.rows[s][r];
                // A negative section means that the old row has no place in the new table, as
                // after a delete.
                if (target.section < 0) continue;
                next[static_cast<std::size_t>(target.section)][static_cast<std::size_t>(target.row)] = rows[s][r];
            }
        }
        // Arrivals are keyed by their place after the batch, so they go in unmapped.
        for (const auto& [path, object] : arriving_) {
            next[static_cast<std::size_t>(path.first)][static_cast<std::size_t>(path.second)] = object;
        }
        // Replacements are keyed by their place before the batch and have to follow the mapping.
        for (const auto& [path, object] : reloadedWith_) {
            const auto target = mapping.rows[static_cast<std::size_t>(path.first)][static_cast<std::size_t>(path.second)];
            if (target.section >= 0) {
                next[static_cast<std::size_t>(target.section)][static_cast<std::size_t>(target.row)] = object;
            }
        }
        // Only didReplace fills this map and the other callbacks leave it alone, so it is emptied
        // once used.
        reloadedWith_.clear();
        // A new section's rows that no call names come from the data source, as a table asks
        // for them; a row of a section that stays must come from the batch.
        std::vector<bool> fresh(next.size(), true);
        // mapping.sections gives the new index of each old section, negative if it is gone; what
        // no old section maps to is new. With two old sections and one inserted at 0, the mapping
        // is {1, 2} and only section 0 stays fresh.
        for (int target : mapping.sections) {
            if (target >= 0) fresh[static_cast<std::size_t>(target)] = false;
        }
        for (std::size_t t = 0; t < next.size(); ++t) {
            for (std::size_t r = 0; r < next[t].size(); ++r) {
                if (next[t][r] != nullptr) continue;
                if (fresh[t]) {
                    next[t][r] = list->object({static_cast<int>(t), static_cast<int>(r)}).identity();
                } else {
                    fail(when + ": nothing fills row [" + std::to_string(t) + ", " + std::to_string(r) + "]");
                }
            }
        }
        // The new rows must be in place first, since verify() compares the member.
        rows = std::move(next);
        verify(when);
    }

    platform::ui::BatchUpdate batch_;
    // Objects of inserted and moved rows, by their position after the batch.
    std::map<std::pair<int, int>, const void*> arriving_;
    // Objects of replaced rows, by their position before the batch.
    std::map<std::pair<int, int>, const void*> reloadedWith_;
};

// The library's store in a temporary application container, logs captured, a manual clock; a
// message list over the conversations of a fixed query, with a table model as its delegate.
class MessageListTest : public ManualClockTest {
protected:
    // Noon (UTC) of 2026-03-02: messages of a day are spread over a few hours around it, so
    // each day is one local day in any zone within eleven hours of UTC.
    static constexpr double kDay0 = 1772452800.0;
    static constexpr double kDaySeconds = 86400.0;

    // The store has to run before entities are created, and the brand has to exist before the
    // conversation made for it. The closing clear() drops what the setup logged, so a test finds
    // only its own lines.
    void SetUp() override {
        ManualClockTest::SetUp();
        // A fatal failure here makes gtest skip the test body, which could not work without a
        // context.
        ASSERT_TRUE(testStore.start(temp.path() / "app"));
        context = testStore.context;
        logs = MessageListLogCapture::shared();
        brand = DataManager::instance().createObject<QVBrandEntity>(true);
        brand->setUid("brand-1");
        conversation = makeConversation("handler-1");
        query.conversations = {conversation};
        list = QVFetchedResultController::create();
        table = std::make_shared<TableModel>();
        // Set before the model becomes the delegate, because a callback locks this pointer.
        table->controller = list;
        list->delegate = table;
        logs->clear();
    }

    // Releases the list first, then the fixture's entity handles and context, and stops the store
    // last; left alone, these members would last until the fixture is destroyed, after the stop.
    void TearDown() override {
        list.reset();
        conversation.reset();
        brand.reset();
        context.reset();
        testStore.stop();
        ManualClockTest::TearDown();
    }

    std::shared_ptr<QVConversationEntity> makeConversation(const std::string& handlerId) {
        auto made = QVConversationEntity::createNewConversation(brand);
        made->setHandlerId(handlerId);
        // Ten days before day 0, so the conversation is older than its messages.
        made->setCreationDate(platform::foundation::Date(kDay0 - 10 * kDaySeconds));
        return made;
    }

    // A remote message of the conversation on day at minutes past 10:00 UTC of that day.
    std::shared_ptr<QVMessageEntity> addMessage(int day, double minutes,
                                                const std::shared_ptr<QVConversationEntity>& owner = nullptr) {
        auto message = DataManager::instance().createObject<QVMessageEntity>(true);
        message->setTimestamp(platform::foundation::Date(at(day, minutes)));
        message->setMessageType(QVMessageEntity::MessageType::remoteUser);
        message->setOwnerConversation(owner ? owner : conversation);
        // Numbers follow the order of creation, not time: a message added later for an earlier
        // minute still gets the higher one, so the two orders can be told apart.
        message->setSequence(++sequence);
        return message;
    }

    // Goes from noon back to 10:00, then adds the minutes: at(1, 30) is 1772452800 + 86400 - 7200
    // + 1800 = 1772533800, or 10:30 UTC on day 1.
    static double at(int day, double minutes) { return kDay0 + day * kDaySeconds - 2 * 3600.0 + minutes * 60.0; }

    // Saves: the list hears of the changes as one batch.
    void commit() { ASSERT_FALSE(context->save().has_value()); }

    // Reloads the model in full instead of replaying a batch. A failed assertion leaves only this
    // helper, not the calling test.
    void refetch() {
        ASSERT_TRUE(list->refetchTableViewData(query, false));
        table->load();
    }

    // Turns the gathered mismatches into test failures and empties the list, so the next call
    // reports newer ones only.
    void expectConsistent() {
        for (const auto& failure : table->failures) ADD_FAILURE() << failure;
        table->failures.clear();
    }

    // The name expected for the section of the message's day, or an empty string if the message
    // has none.
    static std::string day(const std::shared_ptr<QVMessageEntity>& message) {
        return message->timestampRepresentation().value_or("");
    }

    // Declared before testStore and so destroyed after it, which lets the directory outlast the
    // store.
    TemporaryDirectory temp;
    TestStore testStore;
    std::shared_ptr<platform::store::Context> context;
    std::shared_ptr<MessageListLogCapture> logs;
    std::shared_ptr<QVBrandEntity> brand;
    std::shared_ptr<QVConversationEntity> conversation;
    FixedQuery query;
    std::shared_ptr<QVFetchedResultController> list;
    std::shared_ptr<TableModel> table;
    std::int64_t sequence = 0;
};

}  // namespace orvanta::testing

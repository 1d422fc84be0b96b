/*
 * Holds the result of a fetch as sections of rows and keeps it current as the context changes,
 * reporting each difference to a delegate. performFetch() compiles the request into a plan, reads
 * rows either as bare keys and column values or as whole objects, and swaps the finished lists in.
 * Later changes are sorted into deletes, inserts, moves and updates, applied to those lists and
 * then reported. Ordering and lookup rest on sort values recorded in members_, not on the objects'
 * present state, so a row can still be found where it was after its object has changed. sections_,
 * sectionIndex_ and members_ describe the same rows and have to change together.
 */
#include "platform/store/FetchedResultsController.h"

#include "platform/dispatch/Queue.h"
#include "platform/store/Context.h"
#include "platform/store/ManagedObject.h"
#include "platform/store/Model.h"
#include "platform/store/Database.h"
#include "platform/store/EntityDescription.h"
#include "platform/store/SchemaMapping.h"
#include "platform/store/Statement.h"
#include "platform/store/StoreFile.h"

#include <sqlite3.h>

#include <algorithm>
#include <map>
#include <set>
#include <unordered_set>

namespace platform::store {

using foundation::Error;

std::shared_ptr<FetchedResultsController> FetchedResultsController::create(std::shared_ptr<Context> context,
                                                                           FetchRequest request,
                                                                           std::optional<std::string> sectionNameKeyPath,
                                                                           std::optional<std::string> cacheName) {
    if (!context) return nullptr;
    auto controller = std::make_shared<FetchedResultsController>(Key{}, context, std::move(request),
                                                                 std::move(sectionNameKeyPath), std::move(cacheName));
    // Registration needs a shared pointer to the controller, which does not exist yet inside the
    // constructor. The context keeps only a weak reference, so the caller has to hold on to the
    // returned one.
    context->addObserver(controller);
    return controller;
}

FetchedResultsController::FetchedResultsController(Key, std::shared_ptr<Context> context, FetchRequest request,
                                                   std::optional<std::string> sectionNameKeyPath,
                                                   std::optional<std::string> cacheName)
    : context_(std::move(context)),
      request_(std::move(request)),
      sectionNameKeyPath_(std::move(sectionNameKeyPath)),
      cacheName_(std::move(cacheName)) {}

FetchedResultsController::~FetchedResultsController() {
    if (context_) context_->removeObserver(this);
}

void FetchedResultsController::deleteCache(const std::string&) {}

// Takes the plan as an argument because a fetch names sections before its plan is stored in plan_.
// Without a section key path the name is empty, which is the name of the single section such a
// list has.
std::string FetchedResultsController::sectionNameOf(const QueryCompiler::Plan& plan, bool sectioned,
                                                    const ManagedObject& object) {
    if (!sectioned || plan.extraPaths.empty()) return {};
    return QueryCompiler::valueAt(plan, plan.extraPaths.front(), object).description();
}

std::string FetchedResultsController::sectionNameOf(const ManagedObject& object) const {
    return sectionNameOf(*plan_, sectionNameKeyPath_.has_value(), object);
}

std::optional<std::int64_t> FetchedResultsController::memberKey(const ManagedObject& object) const {
    // Row keys are told apart only within one root entity. Without this test an object with key 7
    // of an unrelated entity would pass for row 7 of this list.
    if (!plan_ || &object.entity().rootEntity() != &plan_->entity->rootEntity()) return std::nullopt;
    return object.objectID().key();
}

// The keys go along with the values so that rows with equal sort values still have a definite
// order.
int FetchedResultsController::compare(const std::vector<Value>& a, std::int64_t aKey, const std::vector<Value>& b,
                                      std::int64_t bKey) const {
    return QueryCompiler::compareSortValues(*plan_, a, aKey, b, bKey);
}

std::size_t FetchedResultsController::lowerBound(const FetchedResultsSection& section, const std::vector<Value>& values,
                                                 std::int64_t key) const {
    // A plain bisection: callers confirm what it finds, so a list briefly out of order while
    // a batch is applied only costs them a scan.
    const auto& entries = section.entries_;
    // Finds the first row that does not sort before the given values, or entries.size() if all do.
    // With rows 10, 20, 30 and a search for 25, the middle 20 moves low to 2, then 30 moves high
    // to 2, and 2 is where 25 belongs.
    std::size_t low = 0;
    std::size_t high = entries.size();
    while (low < high) {
        const std::size_t middle = low + (high - low) / 2;
        if (compare(*entries[middle].sortValues, entries[middle].key, values, key) < 0) {
            low = middle + 1;
        } else {
            high = middle;
        }
    }
    return low;
}

// Needed whenever a section goes in or out before the end, as the positions of those after it
// shift.
void FetchedResultsController::rebuildSectionIndex() {
    sectionIndex_.clear();
    for (std::size_t i = 0; i < sections_.size(); ++i) sectionIndex_[sections_[i].name()] = i;
}

namespace {

// A column read as the attribute type it stores, as the context reads it into an object.
Value columnValue(const Statement& statement, int column, AttributeType type) {
    // Tested first because SQLite would read a NULL number as 0, which could not be told from a
    // stored zero.
    if (statement.isNull(column)) return Value();
    switch (type) {
    case AttributeType::String:
        return Value(statement.text(column));
    case AttributeType::Integer:
        return Value(statement.integer(column));
    case AttributeType::Boolean:
        return Value(statement.integer(column) != 0);
    case AttributeType::Double:
    case AttributeType::Date:
        return Value(statement.real(column));
    case AttributeType::Data:
    case AttributeType::Transformable:
        return Value(statement.blob(column));
    }
    return Value();
}

}  // namespace

// Looks up the matching destination rows first, so that the main query can select by foreign key.
// No value means the plan's own SQL must be used; an empty list is an answer, namely that no row
// can match. A failed lookup also gives no value, leaving the main query to run as planned.
std::optional<std::vector<Value>> FetchedResultsController::destinationKeys(const QueryCompiler::Plan& plan) const {
    // Only a predicate that is one equality or list test on an attribute one to-one away, and
    // so the whole WHERE clause, about the destination's alias alone.
    if (!plan.predicate || plan.predicate->kind != Predicate::Kind::Comparison) return std::nullopt;
    const auto& node = *plan.predicate;
    // Equality with null is left out because a row without a destination may satisfy it, and a
    // query over the destination table alone cannot find such a row.
    if (node.op != Predicate::Operator::In && (node.op != Predicate::Operator::Equal || node.value.isNull())) {
        return std::nullopt;
    }
    const auto& path = plan.paths[static_cast<std::size_t>(node.path)];
    if (path.hops.size() != 1 || path.target != QueryCompiler::Path::Target::Attribute || !path.queryable) {
        return std::nullopt;
    }
    const auto& destination = context_->store()->schema().table(*path.hops.front()->destinationEntity);
    // The plan's WHERE text calls the joined table t1. Giving the destination table that alias
    // here lets the text and its parameters serve unchanged.
    auto found = context_->store()->database().query("SELECT t1.\"_pk\" FROM " + destination.quotedName + " t1" +
                                                     plan.where, plan.parameters);
    // Each key becomes a bound parameter of the main query, so a long list is given up in favour
    // of the join.
    if (!found || found.value().size() > kMaxDestinationKeys) return std::nullopt;
    std::vector<Value> keys;
    for (const auto& row : found.value()) keys.push_back(row[0]);
    return keys;
}

// Reads rows without making their objects. It returns with read false, and nothing passed to sink,
// when the request does not suit it, so the caller can start over with objects. Once read is true
// the outcome is final, error or not.
std::optional<Error> FetchedResultsController::readKeyedRows(const QueryCompiler::Plan& plan, const RowSink& sink,
                                                            bool& read) const {
    read = false;
    // The SQL put together below adds no entity test, LIMIT or OFFSET, and no part of the filter
    // or order is finished in memory. A request that needs one of these is declined.
    if (request_.fetchBatchSize == 0 || !plan.predicateInSql || !plan.sortInSql || plan.table->hasEntityColumn ||
        request_.fetchLimit > 0 || request_.fetchOffset > 0) {
        return std::nullopt;
    }
    // Unsaved changes are merged by the object road.
    if (request_.includesPendingChanges && context_->hasRelevantChanges(plan)) return std::nullopt;

    // The order of columns is a contract with the reading loop: the key, then the sort values,
    // then the section's columns. With two sort keys and a computed section that reads two
    // attributes, these are columns 0, 1 to 2, and 3 to 4.
    std::string columns = "t0.\"_pk\"";
    std::vector<AttributeType> sortTypes;
    for (const auto& [index, ascending] : plan.sort) {
        const auto& path = plan.paths[static_cast<std::size_t>(index)];
        // Sort keys of the row itself: the query below may go without the plan's joins.
        if (path.target != QueryCompiler::Path::Target::Attribute || !path.queryable || !path.hops.empty()) {
            return std::nullopt;
        }
        columns += ", " + path.column;
        sortTypes.push_back(path.type);
    }
    // The section key: an attribute of the row, or a property computed from attributes of it.
    struct Dependency {
        int attribute;
        AttributeType type;
    };
    std::vector<Dependency> dependencies;
    const ComputedProperty* computed = nullptr;
    if (sectionNameKeyPath_) {
        if (plan.extraPaths.empty()) return std::nullopt;
        const auto& path = plan.paths[static_cast<std::size_t>(plan.extraPaths.front())];
        if (!path.hops.empty()) return std::nullopt;
        if (path.target == QueryCompiler::Path::Target::Attribute && path.queryable) {
            columns += ", " + path.column;
            dependencies.push_back({path.index, path.type});
        } else if (path.target == QueryCompiler::Path::Target::Computed) {
            computed = &plan.entity->computedProperties()[static_cast<std::size_t>(path.index)];
            // Without a list of dependencies the getter may read anything, and an object filled
            // from a few columns could give the wrong section.
            if (computed->dependencies.empty()) return std::nullopt;
            const auto& entityColumns = plan.table->of(*plan.entity);
            for (const auto& name : computed->dependencies) {
                const int attribute = plan.entity->attributeIndex(name);
                // A dependency that is not an attribute, such as a relationship, cannot be filled
                // in from a column of the row.
                if (attribute < 0) return std::nullopt;
                const auto& description = plan.entity->attributes()[static_cast<std::size_t>(attribute)];
                const int column = entityColumns.attributeColumn[static_cast<std::size_t>(attribute)];
                if (column < 0 || description.type == AttributeType::Transformable) return std::nullopt;
                columns += ", t0." + SchemaMapping::quote(plan.table->columns[static_cast<std::size_t>(column)].name);
                dependencies.push_back({attribute, description.type});
            }
        } else {
            return std::nullopt;
        }
    }

    std::string from = plan.from;
    std::string where = plan.where;
    std::vector<Value> parameters = plan.parameters;
    if (auto destinations = destinationKeys(plan)) {
        // The rows then come through the index on the foreign key in sort order (with one
        // destination), instead of being joined and sorted afterwards.
        if (destinations->empty()) {
            // No destination matches, so the fetch is complete with no rows. Leaving read false
            // would send the caller through the object road for the same empty answer.
            read = true;
            return std::nullopt;
        }
        // The hop gives the relationship's position in the entity, and the mapping turns that into
        // the column of the row's table that holds the destination's key.
        const auto* hop = plan.paths[static_cast<std::size_t>(plan.predicate->path)].hops.front();
        const int fk = plan.table->of(*plan.entity).foreignKeyColumn[static_cast<std::size_t>(hop->index)];
        from = " FROM " + plan.table->quotedName + " t0";
        where = " WHERE t0." + SchemaMapping::quote(plan.table->columns[static_cast<std::size_t>(fk)].name) + " IN (";
        // Three destinations give "IN (?, ?, ?)". Each list length makes a different SQL text and
        // so a cached statement of its own, which is why the statement below is not pinned.
        for (std::size_t i = 0; i < destinations->size(); ++i) where += i == 0 ? "?" : ", ?";
        where += ")";
        parameters = std::move(*destinations);
    }

    auto statement = context_->store()->database().cached("SELECT " + columns + from + where + plan.orderBy);
    // Set before the statement is checked, so that a failure to prepare is returned instead of
    // being taken for a refusal.
    read = true;
    if (!statement) return statement.error();
    Statement& rows = *statement.value();
    for (std::size_t i = 0; i < parameters.size(); ++i) rows.bind(static_cast<int>(i + 1), parameters[i]);
    // A computed section key is read off an object that holds just the row's attributes it names.
    std::shared_ptr<ManagedObject> scratch = computed ? context_->makeObject(plan.entity->name()) : nullptr;
    // passGetter is called once here, not per row, so whatever its getter remembers serves the
    // whole pass.
    const ComputedProperty::Getter sectionOf =
        computed ? (computed->passGetter ? computed->passGetter() : computed->getter) : ComputedProperty::Getter();
    int rc;
    while ((rc = rows.step()) == SQLITE_ROW) {
        FetchedRow row;
        row.key = rows.integer(0);
        row.sortValues.reserve(sortTypes.size());
        int column = 1;
        for (const AttributeType type : sortTypes) row.sortValues.push_back(columnValue(rows, column++, type));
        if (computed) {
            for (const auto& dependency : dependencies) {
                // The same scratch object serves all rows. Each dependency is written every time,
                // nulls included, so no value of the row before leaks into this row's section.
                scratch->setAttribute(dependency.attribute, columnValue(rows, column++, dependency.type));
            }
            row.section = sectionOf(*scratch).description();
        } else if (!dependencies.empty()) {
            // column now stands just past the sort values, on the one section column. With no
            // section key path neither branch runs and the name stays empty.
            row.section = columnValue(rows, column, dependencies.front().type).description();
        }
        sink(std::move(row));
    }
    rows.reset();
    // Rows already passed to sink are harmless here, as performFetch() drops its unfinished lists
    // on error.
    if (rc != SQLITE_DONE) return context_->store()->database().error(rc, "Fetch failed");
    return std::nullopt;
}

std::optional<Error> FetchedResultsController::readObjectRows(const QueryCompiler::Plan& plan,
                                                             const RowSink& sink) const {
    auto objects = context_->fetchPlan(plan, request_);
    if (!objects) return objects.error();
    for (auto& object : objects.value()) {
        FetchedRow row;
        row.section = sectionNameOf(plan, sectionNameKeyPath_.has_value(), *object);
        row.sortValues = QueryCompiler::sortValues(plan, *object);
        row.key = object->objectID().key();
        // The object is moved last because the section, sort values and key above are all read
        // from it.
        row.object = std::move(object);
        sink(std::move(row));
    }
    return std::nullopt;
}

std::optional<Error> FetchedResultsController::performFetch() {
    dispatch::assertMain("store.FetchedResultsController.performFetch");
    std::vector<std::string> extra;
    // The section key path is compiled as the plan's first extra path, and that is where
    // sectionNameOf() and readKeyedRows() look for it.
    if (sectionNameKeyPath_) extra.push_back(*sectionNameKeyPath_);
    auto plan = QueryCompiler::compile(context_->model(), context_->store()->schema(), request_, extra);
    if (!plan) return plan.error();

    // Built aside: on error the former results stay.
    std::vector<FetchedResultsSection> sections;
    std::unordered_map<std::string, std::size_t> sectionIndex;
    std::unordered_map<std::int64_t, Membership> members;
    // An unsectioned list has its one unnamed section even with no rows. A sectioned list has only
    // sections that some row opened.
    if (!sectionNameKeyPath_) {
        sections.emplace_back(std::string(), this);
        sectionIndex.emplace(std::string(), 0);
    }
    std::size_t current = 0;
    const RowSink sink = [&](FetchedRow&& row) {
        // Sorted rows come a section at a time, mostly.
        if (sections.empty() || sections[current].name() != row.section) {
            // Rows may come back to an earlier section when the sort order does not group by
            // section: names A, B, A give two sections, the first with two rows.
            auto found = sectionIndex.find(row.section);
            if (found == sectionIndex.end()) {
                found = sectionIndex.emplace(row.section, sections.size()).first;
                sections.emplace_back(row.section, this);
            }
            current = found->second;
        }
        // The membership owns the sort values and the entry only points at them. Elements of an
        // unordered_map stay at their address when it grows or is moved, so the pointer still
        // holds once this map has become members_.
        const auto member =
            members.emplace(row.key, Membership{std::move(row.section), std::move(row.sortValues)}).first;
        // Fetch order is sort order, so each row goes at the end of its section.
        auto& entry = sections[current].entries_.emplace_back(Entry{{}, {}, &member->second.sortValues, row.key});
        keep(entry, std::move(row.object));
    };
    bool keyed = false;
    auto error = readKeyedRows(plan.value(), sink, keyed);
    // Runs only if the keyed road declined. Had that road failed partway, a second read would add
    // its rows to those already in the lists.
    if (!keyed && !error) error = readObjectRows(plan.value(), sink);
    if (error) return error;

    // Plan and results are replaced together, since the recorded sort values can only be compared
    // under the plan that produced them.
    plan_ = std::move(plan).value();
    sections_ = std::move(sections);
    sectionIndex_ = std::move(sectionIndex);
    members_ = std::move(members);
    fetched_ = true;
    return std::nullopt;
}

// With batches the object goes into seen and held is emptied; otherwise held keeps it. The entry
// is const but its object fields can be set, so that the const readBatch() can fill them. A null
// object leaves the row unread.
void FetchedResultsController::keep(const FetchedResultsSection::Entry& entry, std::shared_ptr<ManagedObject> object) const {
    if (request_.fetchBatchSize > 0) {
        entry.seen = object;
        entry.held.reset();
    } else {
        entry.held = std::move(object);
    }
}

// Loads the batch that the row falls in and returns the row's object. The row must lie within the
// section, as the last line indexes with it unchecked.
std::shared_ptr<ManagedObject> FetchedResultsController::readBatch(const FetchedResultsSection& section,
                                                                   std::size_t row) const {
    if (!plan_) return nullptr;
    const auto& entries = section.entries_;
    // At least 1, as a batch size of 0 would make the remainder below a division by zero.
    const std::size_t size = std::max<std::size_t>(request_.fetchBatchSize, 1);
    // Batches start at multiples of the size: with 20, row 47 gives 47 - 7 = 40, so rows 40 to 59
    // are read, or fewer at the section's end. Scrolling within those rows needs no further read.
    const std::size_t first = row - row % size;
    const std::size_t last = std::min(entries.size(), first + size);
    std::vector<std::int64_t> keys;
    std::vector<std::size_t> rows;
    for (std::size_t r = first; r < last; ++r) {
        if (entries[r].object()) continue;
        keys.push_back(entries[r].key);
        rows.push_back(r);
    }
    // The context still has the objects of the batch read last, until it lets them go.
    auto objects = context_->objectsWithKeys(plan_->entity->rootEntity(), keys);
    // Holds the requested object until the return, since keep() empties held in batched mode. It
    // is copied before the list's own pointer is moved away.
    std::shared_ptr<ManagedObject> asked;
    for (std::size_t i = 0; i < rows.size() && i < objects.size(); ++i) {
        if (rows[i] == row) asked = objects[i];
        keep(entries[rows[i]], std::move(objects[i]));
    }
    // A row that already had its object was skipped above, so asked is empty and the entry
    // answers.
    return asked ? asked : entries[row].object();
}

std::vector<std::shared_ptr<ManagedObject>> FetchedResultsController::fetchedObjects() const {
    std::vector<std::shared_ptr<ManagedObject>> result;
    for (const auto& section : sections_) {
        for (auto& object : section.objects()) result.push_back(std::move(object));
    }
    return result;
}

std::shared_ptr<ManagedObject> FetchedResultsController::object(const IndexPath& indexPath) const {
    // Tested before the casts, which would turn -1 into a huge index.
    if (indexPath.section < 0 || indexPath.row < 0) return nullptr;
    const auto section = static_cast<std::size_t>(indexPath.section);
    if (section >= sections_.size()) return nullptr;
    return sections_[section].object(static_cast<std::size_t>(indexPath.row));
}

// Searches by the recorded section and sort values, not the object's current ones. Called before a
// change is applied, it therefore gives the old position even though the object already has its
// new values, and afterwards it gives the new one.
std::optional<IndexPath> FetchedResultsController::locate(const ManagedObject& object) const {
    const auto key = memberKey(object);
    if (!key) return std::nullopt;
    auto member = members_.find(*key);
    if (member == members_.end()) return std::nullopt;
    auto section = sectionIndex_.find(member->second.section);
    if (section == sectionIndex_.end()) return std::nullopt;
    const auto& entries = sections_[section->second].entries_;
    // Sorted by the snapshots, in which each key is unique.
    const std::size_t row = lowerBound(sections_[section->second], member->second.sortValues, *key);
    if (row < entries.size() && entries[row].key == *key) {
        return IndexPath{static_cast<int>(section->second), static_cast<int>(row)};
    }
    // Reached when values updated in place have left the section out of order for the moment and
    // bisection misses. The scan stays within this one section.
    for (std::size_t r = 0; r < entries.size(); ++r) {
        if (entries[r].key == *key) return IndexPath{static_cast<int>(section->second), static_cast<int>(r)};
    }
    return std::nullopt;
}

std::optional<IndexPath> FetchedResultsController::indexPath(const ManagedObject& object) const {
    return locate(object);
}

std::optional<std::size_t> FetchedResultsController::sectionIndex(const std::string& name) const {
    auto found = sectionIndex_.find(name);
    if (found == sectionIndex_.end()) return std::nullopt;
    return found->second;
}

// Puts one row in its sorted place, opening its section if there is none. The key must not be in
// the lists already: a row that moves is taken out first, or it would appear twice.
void FetchedResultsController::place(std::shared_ptr<ManagedObject> object, std::int64_t key,
                                     std::vector<Value> sortValues, const std::string& name) {
    auto found = sectionIndex_.find(name);
    std::size_t index;
    if (found == sectionIndex_.end()) {
        // A new section goes after the last non-empty section whose first object sorts before
        // it; looked for from the end, where a new day opens.
        index = 0;
        // With sections starting at 10, 20 and 40 and a new one at 30, 40 is passed over and 20
        // stops the search, giving position 2. If none starts earlier it stays 0. A section
        // emptied by this batch has no first row to compare and is skipped.
        for (std::size_t i = sections_.size(); i-- > 0;) {
            const auto& entries = sections_[i].entries_;
            if (entries.empty()) continue;
            if (compare(*entries.front().sortValues, entries.front().key, sortValues, key) > 0) continue;
            index = i + 1;
            break;
        }
        sections_.insert(sections_.begin() + static_cast<std::ptrdiff_t>(index), FetchedResultsSection(name, this));
        // A section added at the end shifts no other, so one new entry is enough; otherwise the
        // whole index is rebuilt.
        if (index + 1 == sections_.size()) {
            sectionIndex_[name] = index;
        } else {
            rebuildSectionIndex();
        }
        // Remembered by name because its position may still change as more sections open or empty
        // ones go.
        createdSections_.push_back(name);
    } else {
        index = found->second;
    }
    auto& section = sections_[index];
    // Searched before sortValues is moved into the membership below.
    const std::size_t row = lowerBound(section, sortValues, key);
    auto& member = members_[key];
    // Filled in before the entry exists, because the entry reads its sort values through a pointer
    // into this record.
    member = Membership{name, std::move(sortValues)};
    auto entry = section.entries_.insert(section.entries_.begin() + static_cast<std::ptrdiff_t>(row),
                                         Entry{{}, {}, &member.sortValues, key});
    keep(*entry, std::move(object));
}

// Works in fixed stages: decide what each change means for the list, note old positions, tell
// moves from updates, take rows out, put rows in, settle the sections, note new positions, report.
// Old positions refer to the list before the batch and new ones to the list after it, so the two
// must not be mixed.
void FetchedResultsController::contextObjectsDidChange(Context&, const ObjectChanges& changes) {
    if (!fetched_ || !plan_) return;
    const QueryCompiler::Plan& plan = *plan_;

    // One object's part in the batch. Section name and sort values are read from the object once,
    // while sorting the changes, and later stages use these copies. An absent path means the row
    // was not in the list on that side of the batch.
    struct Change {
        std::shared_ptr<ManagedObject> object;
        FetchedResultsChangeType type;
        std::optional<IndexPath> oldPath;
        std::optional<IndexPath> newPath;
        std::string newSection;
        std::vector<Value> newValues;
    };
    std::vector<Change> work;

    const auto isMember = [&](const ManagedObject& object) {
        const auto key = memberKey(object);
        return key && members_.count(*key) != 0;
    };
    for (const auto& object : changes.deleted) {
        if (isMember(*object)) work.push_back({object, FetchedResultsChangeType::Delete, {}, {}, {}, {}});
    }
    for (const auto& object : changes.inserted) {
        // An inserted object can be a member already, for example when a fetch that includes
        // pending changes ran before this report. Adding it again would duplicate the row.
        if (isMember(*object) || !QueryCompiler::matches(plan, *object)) continue;
        work.push_back({object, FetchedResultsChangeType::Insert, {}, {}, sectionNameOf(*object),
                        QueryCompiler::sortValues(plan, *object)});
    }
    for (const auto& object : changes.updated) {
        const bool member = isMember(*object);
        // Membership and match together decide: neither is ignored, a member that no longer
        // matches is a delete, a new match is an insert, and both is an update that may yet become
        // a move. Deletion is tested first so that the predicate does not run on a deleted object.
        const bool matches = !object->isDeleted() && QueryCompiler::matches(plan, *object);
        if (!member && !matches) continue;
        if (member && !matches) {
            work.push_back({object, FetchedResultsChangeType::Delete, {}, {}, {}, {}});
            continue;
        }
        std::string name = sectionNameOf(*object);
        auto values = QueryCompiler::sortValues(plan, *object);
        if (!member) {
            work.push_back({object, FetchedResultsChangeType::Insert, {}, {}, std::move(name), std::move(values)});
            continue;
        }
        work.push_back({object, FetchedResultsChangeType::Update, {}, {}, std::move(name), std::move(values)});
    }
    // None of the changes concern this list, so the delegate hears nothing, not even an empty
    // begin and end.
    if (work.empty()) return;

    // Where everything was before the batch. Only the sections the batch touches are looked
    // at, so a change costs nothing per other section.
    createdSections_.clear();
    std::map<std::string, std::size_t> leftSections;
    // All old positions are taken before any row moves. leftSections keeps each touched section's
    // old index under its name, because the name still finds the section once indexes have
    // shifted.
    for (auto& change : work) {
        if (change.type == FetchedResultsChangeType::Insert) continue;
        change.oldPath = locate(*change.object);
        if (change.oldPath) {
            // A row not read yet gets the object the change names.
            auto& entry = sections_[static_cast<std::size_t>(change.oldPath->section)]
                              .entries_[static_cast<std::size_t>(change.oldPath->row)];
            if (!entry.object()) keep(entry, change.object);
            leftSections.emplace(sections_[static_cast<std::size_t>(change.oldPath->section)].name(),
                                 static_cast<std::size_t>(change.oldPath->section));
        }
    }
    // An update that changes the object's section, or its place among the objects that stay
    // where they are, is a move. Updates in place take their new snapshots first, so that two
    // neighbours changing together are judged against each other.
    std::unordered_set<std::int64_t> leaving;
    for (auto& change : work) {
        // The membership still names the old section here, so the comparison shows whether the
        // object has changed sections. leaving gathers the rows about to be taken out, which must
        // not count as neighbours in the order test below.
        if (change.type == FetchedResultsChangeType::Update && change.oldPath &&
            change.newSection != members_[change.object->objectID().key()].section) {
            change.type = FetchedResultsChangeType::Move;
        }
        if (change.type == FetchedResultsChangeType::Delete || change.type == FetchedResultsChangeType::Move) {
            leaving.insert(change.object->objectID().key());
        }
    }
    for (auto& change : work) {
        // Moves between sections keep their old values for now, as locate() needs those to find
        // them when they are taken out.
        if (change.type != FetchedResultsChangeType::Update || !change.oldPath) continue;
        // The entry reads its values from its membership.
        members_[change.object->objectID().key()].sortValues = change.newValues;
    }
    // A row found to be moving no longer counts as a neighbour, which can change the verdict on
    // others, so passes repeat until one finds nothing. This ends because each repeat has turned
    // at least one update into a move and none turns back. Example: in 10, 20, 30 the first
    // becomes 25; its next neighbour is 20, so it moves and is later placed at row 1, while the
    // other two stay.
    for (bool settled = false; !settled;) {
        settled = true;
        for (auto& change : work) {
            if (change.type != FetchedResultsChangeType::Update || !change.oldPath) continue;
            const auto& entries = sections_[static_cast<std::size_t>(change.oldPath->section)].entries_;
            const auto row = static_cast<std::size_t>(change.oldPath->row);
            const Entry& self = entries[row];
            bool inOrder = true;
            // Walks back to the nearest row that stays, skipping those leaving. The decrement
            // inside the condition lets row 0 be visited without the unsigned counter wrapping.
            for (std::size_t p = row; p-- > 0;) {
                if (leaving.count(entries[p].key) != 0) continue;
                inOrder = compare(*entries[p].sortValues, entries[p].key, *self.sortValues, self.key) < 0;
                break;
            }
            // Does the same forwards, but only if the row before was in order. At either end of
            // the section there is no neighbour and that side passes.
            for (std::size_t n = row + 1; inOrder && n < entries.size(); ++n) {
                if (leaving.count(entries[n].key) != 0) continue;
                inOrder = compare(*self.sortValues, self.key, *entries[n].sortValues, entries[n].key) < 0;
                break;
            }
            if (!inOrder) {
                change.type = FetchedResultsChangeType::Move;
                leaving.insert(change.object->objectID().key());
                settled = false;
            }
        }
    }

    // Apply: out with deletes and moves, in with inserts and moves.
    for (auto& change : work) {
        if (change.type != FetchedResultsChangeType::Delete && change.type != FetchedResultsChangeType::Move) continue;
        // Located afresh because earlier removals shift rows: once row 2 is out, the old row 5 is
        // at 4, and oldPath would erase the wrong one.
        if (auto path = locate(*change.object)) {
            auto& entries = sections_[static_cast<std::size_t>(path->section)].entries_;
            entries.erase(entries.begin() + path->row);
        }
        // Goes after the entry, which points at sort values stored in this membership.
        members_.erase(change.object->objectID().key());
    }
    // Starts only when all leaving rows are out, so that each place() bisects a list without the
    // rows that no longer fit their position. Updates in place need nothing here.
    for (auto& change : work) {
        if (change.type != FetchedResultsChangeType::Insert && change.type != FetchedResultsChangeType::Move) continue;
        place(change.object, change.object->objectID().key(), change.newValues, change.newSection);
    }
    // Only a section something left can have emptied; only place() opens one.
    std::vector<std::pair<std::size_t, FetchedResultsSectionInfo>> deletedSections;
    if (sectionNameKeyPath_) {
        bool erased = false;
        for (const auto& [name, oldIndex] : leftSections) {
            auto current = sectionIndex_.find(name);
            // Tested after the inserts, so a section that lost its last row but gained another is
            // kept and not reported.
            if (current == sectionIndex_.end() || !sections_[current->second].entries_.empty()) continue;
            // Reported with its index from before the batch, since the delegate still shows the
            // old list at that point.
            deletedSections.emplace_back(oldIndex, FetchedResultsSectionInfo{name, 0});
            sections_.erase(sections_.begin() + static_cast<std::ptrdiff_t>(current->second));
            // Done after each removal, as the next turn of this loop looks up positions in the
            // index.
            rebuildSectionIndex();
            erased = true;
        }
        if (erased) {
            // leftSections runs in order of name, while sections are reported from first to last.
            std::sort(deletedSections.begin(), deletedSections.end(),
                      [](const auto& a, const auto& b) { return a.first < b.first; });
        }
    }
    std::vector<std::pair<std::size_t, FetchedResultsSectionInfo>> insertedSections;
    // Runs after empty sections are gone, so these indexes and row counts are those of the
    // finished list.
    for (const auto& name : createdSections_) {
        auto current = sectionIndex_.find(name);
        if (current == sectionIndex_.end()) continue;
        insertedSections.emplace_back(current->second,
                                      FetchedResultsSectionInfo{name, sections_[current->second].numberOfObjects()});
    }
    createdSections_.clear();
    std::sort(insertedSections.begin(), insertedSections.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto& change : work) {
        // Taken last because changes elsewhere shift rows as well: an object updated in place at
        // row 3 has new row 2 if row 0 was deleted in the same batch.
        if (change.type != FetchedResultsChangeType::Delete) change.newPath = locate(*change.object);
    }

    // The lists are complete before the delegate is asked for, so they stay current without one,
    // and a delegate that reads the controller during its callbacks sees the final state.
    auto observer = delegate.lock();
    if (!observer) return;
    observer->controllerWillChangeContent(*this);
    for (const auto& [index, info] : deletedSections) {
        observer->controllerDidChangeSection(*this, info, index, FetchedResultsChangeType::Delete);
    }
    for (const auto& [index, info] : insertedSections) {
        observer->controllerDidChangeSection(*this, info, index, FetchedResultsChangeType::Insert);
    }
    // Rows are reported by kind, after the sections: deletes, inserts, moves, then updates.
    // Deletes carry only an old path and inserts only a new one; the other two carry both.
    for (const auto type : {FetchedResultsChangeType::Delete, FetchedResultsChangeType::Insert,
                            FetchedResultsChangeType::Move, FetchedResultsChangeType::Update}) {
        for (const auto& change : work) {
            if (change.type != type) continue;
            switch (type) {
            case FetchedResultsChangeType::Delete:
                observer->controllerDidChangeObject(*this, change.object, change.oldPath, type, std::nullopt);
                break;
            case FetchedResultsChangeType::Insert:
                observer->controllerDidChangeObject(*this, change.object, std::nullopt, type, change.newPath);
                break;
            default:
                observer->controllerDidChangeObject(*this, change.object, change.oldPath, type, change.newPath);
                break;
            }
        }
    }
    observer->controllerDidChangeContent(*this);
}

// Empties the list but leaves the plan and fetched_ as they are, so later changes in the context
// are still matched and can fill it again without another fetch.
void FetchedResultsController::contextDidReset(Context&) {
    if (!fetched_) return;
    // The old sections are set aside for the report while the controller itself is already empty.
    // Clearing members_ leaves their entries' sortValues pointers dangling, so the code below may
    // use just names, row counts and objects.
    auto old = std::move(sections_);
    sections_.clear();
    members_.clear();
    // Restores the one unnamed section that an unsectioned list has even when empty.
    if (!sectionNameKeyPath_) sections_.emplace_back(std::string(), this);
    rebuildSectionIndex();
    auto observer = delegate.lock();
    bool any = false;
    for (const auto& section : old) any = any || !section.entries_.empty();
    // A list that showed no rows has nothing to take back, so the delegate is not called.
    if (!observer || !any) return;
    // Everything the table shows is gone: report it so the table stays consistent.
    observer->controllerWillChangeContent(*this);
    // Only a sectioned list loses its sections; the unnamed one is still there, so just its rows
    // are reported.
    if (sectionNameKeyPath_) {
        for (std::size_t i = 0; i < old.size(); ++i) {
            observer->controllerDidChangeSection(*this, FetchedResultsSectionInfo{old[i].name(), 0}, i,
                                                 FetchedResultsChangeType::Delete);
        }
    }
    for (std::size_t s = 0; s < old.size(); ++s) {
        // Paths are those of the old list, and none is adjusted for the deletions reported before
        // it.
        for (std::size_t r = 0; r < old[s].entries_.size(); ++r) {
            // A row never read reports no object: the context that could read it is reset.
            observer->controllerDidChangeObject(*this, old[s].entries_[r].object(),
                                                IndexPath{static_cast<int>(s), static_cast<int>(r)},
                                                FetchedResultsChangeType::Delete, std::nullopt);
        }
    }
    observer->controllerDidChangeContent(*this);
}

}  // namespace platform::store

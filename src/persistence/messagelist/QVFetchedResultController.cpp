/*
 * Merges custom rows that are not stored into the sections of messages fetched from the store. Two
 * maps keyed by section name carry the merge: one records each custom object with its row, the
 * other holds the full list of a section, messages and custom rows together. A section has no
 * merged list until its first custom row goes in, and until then it is read straight from the
 * fetch. A refetch rebuilds the merged lists, while store changes are collected, merged at the end
 * of the batch and only then passed to the delegate. Both maps have to change together, before the
 * delegate is told.
 */
#include "persistence/messagelist/QVFetchedResultController.h"

#include "foundation/logging/LogsManager.h"
#include "persistence/data/ConversationDataManager.h"
#include "persistence/entities/QVConversationEntity.h"
#include "persistence/messagelist/FetchedResultsControllerDefaults.h"
#include "persistence/messagelist/QVFetchedResultControllerDelegate.h"
#include "persistence/queries/ConversationParamProtocol.h"
#include "persistence/stack/DataManager.h"
#include "platform/store/FetchRequest.h"
#include "platform/store/FetchedResultsController.h"
#include "platform/store/Key.h"
#include "platform/store/ManagedObject.h"

#include <algorithm>
#include <numeric>
#include <set>
#include <unordered_map>
#include <unordered_set>

namespace orvanta {

namespace {

using platform::store::FetchedResultsController;
using platform::store::FetchRequest;
using platform::store::ManagedObject;

std::string describe(const std::vector<QVListObject>& list) {
    std::string out = "[";
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (i != 0) out += ", ";
        out += list[i].description();
    }
    return out + "]";
}

std::string describe(const std::map<std::string, std::vector<QVFetchedResultController::CustomObjectRow>>& map) {
    std::string out = "[";
    bool first = true;
    for (const auto& [name, rows] : map) {
        if (!first) out += ", ";
        first = false;
        out += "\"" + name + "\": [";
        for (std::size_t i = 0; i < rows.size(); ++i) {
            if (i != 0) out += ", ";
            out += "(row: " + std::to_string(rows[i].row) + ", object: " +
                   (rows[i].object ? rows[i].object->description() : std::string("nil")) + ")";
        }
        out += "]";
    }
    return out + "]";
}

// Compares by address, not by content. A null identity matches nothing, so an empty list object
// cannot be taken for a row.
std::optional<std::size_t> positionOf(const std::vector<QVListObject>& list, const void* identity) {
    if (identity == nullptr) return std::nullopt;
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (list[i].identity() == identity) return i;
    }
    return std::nullopt;
}

}  // namespace

// MARK: - Construction

std::shared_ptr<QVFetchedResultController> QVFetchedResultController::create() {
    // Setup runs after make_shared has returned because weak_from_this gives an empty pointer
    // until a shared_ptr owns the object. Called from the constructor, it would leave the fetch
    // controller without a delegate.
    auto controller = std::make_shared<QVFetchedResultController>(Key{});
    controller->initialize();
    return controller;
}

QVFetchedResultController::QVFetchedResultController(Key) {}

QVFetchedResultController::~QVFetchedResultController() = default;

// Does its work once. Without a store context the fetch controller stays unset, and the other
// methods then answer with zero counts, empty results or an error; a later call may still set it
// up.
void QVFetchedResultController::initialize() {
    if (fetchedResultsController_) {
        QVLOG_DEBUG("Fetch controller already initialized");
        return;
    }
    FetchRequest request(ENTITY_NAME);
    request.sortDescriptors = {{SORT_KEY, true}};
    request.fetchBatchSize = FETCH_BATCH_SIZE;
    auto context = DataManager::managedObjectContext();
    if (!context) return;
    fetchedResultsController_ = FetchedResultsController::create(std::move(context), std::move(request),
                                                                 std::string(SECTION_NAME_KEY_PATH),
                                                                 std::string(FetchedResultsControllerDefaults::CACHE_NAME));
    if (fetchedResultsController_) fetchedResultsController_->delegate = weak_from_this();
}

// MARK: - Rows that are not stored

std::optional<QVFetchedResultControllerError> QVFetchedResultController::insertCustomObject(
    const CustomObjectPtr& customObject, const IndexPath& atIndexPath) {
    QVLOG_DEBUG("Inserting custom object: " + (customObject ? customObject->description() : std::string("nil")) +
                " at index path: " + atIndexPath.description());
    if (!fetchedResultsController_) {
        QVLOG_INFO("can't insert custom object: No fetch controller");
        return Error::fetchControllerUninitiailzed;
    }
    // Section names are the keys of both maps, so a section that is not shown now cannot take a
    // custom row.
    const bool hasSections = fetchedResultsController_->hasSections();
    if (!hasSections || atIndexPath.section < 0 || atIndexPath.section >= numberOfSections()) {
        QVLOG_INFO("can't insert custom object: section is out of bound. sections count = " +
                   (hasSections ? std::to_string(numberOfSections()) : std::string("nil")) +
                   ", section to insert: " + std::to_string(atIndexPath.section));
        return Error::indexOutOfBound;
    }
    const int rowCount = numberOfRowsInSection(atIndexPath.section);
    // A row equal to the count is accepted and appends: with 3 rows, 0 to 3 are valid and 4 is
    // refused. The count is that of the merged list when there is one, which keeps the insertion
    // below within its bounds.
    if (atIndexPath.row < 0 || atIndexPath.row > rowCount) {
        QVLOG_INFO("can't insert custom object: row is out of bound. rows count = " + std::to_string(rowCount) +
                   ", row to insert: " + std::to_string(atIndexPath.row));
        return Error::indexOutOfBound;
    }
    // Checked after the bounds, so a null object with a bad index path reports the index path. It
    // comes before the maps are touched, so a refused call leaves no empty entry behind.
    if (!customObject) return Error::objectDoesntExist;

    const std::string name = sectionName(atIndexPath.section);
    auto& customRows = customObjectsBySectionMap_[name];
    // The rows from here on move down by one, custom ones included.
    for (auto& entry : customRows) {
        // With custom rows at 0 and 4, an insertion at 2 leaves the 0 alone and turns the 4 into
        // 5. The new entry is added only after this loop, otherwise it would be moved as well.
        if (entry.row >= atIndexPath.row) ++entry.row;
    }
    customRows.push_back({atIndexPath.row, customObject});

    auto merged = allObjectsBySectionMap_.find(name);
    // The first custom row of a section starts its merged list from the fetched messages. From
    // then on counts and look-ups for the section use this list instead of the fetch, so it has to
    // hold every message of the section.
    if (merged == allObjectsBySectionMap_.end()) {
        MergedList list;
        for (auto& stored : fetchedObjects(atIndexPath.section)) list.emplace_back(std::move(stored));
        merged = allObjectsBySectionMap_.emplace(name, std::move(list)).first;
    }
    merged->second.insert(merged->second.begin() + atIndexPath.row, QVListObject(customObject));
    logSection(name);

    // Told last, when both maps already agree, so a delegate that asks for the row count or the
    // object at this path gets the new state.
    if (auto owner = delegate.lock()) owner->qvFetchedControllerDidInsert(*this, customObject, atIndexPath);
    return std::nullopt;
}

// Puts another object in the place of a custom row. The number of rows does not change, so unlike
// an insertion or a removal it shifts no other entry. A row that holds a message is refused,
// because the look-up finds recorded custom rows only.
std::optional<QVFetchedResultControllerError> QVFetchedResultController::replaceCustomObject(
    const CustomObjectPtr& customObject, const IndexPath& atIndexPath) {
    QVLOG_DEBUG("Replacing custom object: " + (customObject ? customObject->description() : std::string("nil")) +
                " at index path: " + atIndexPath.description());
    if (auto invalid = validateFetchResultControllerData(atIndexPath)) return invalid;
    const std::string name = sectionName(atIndexPath.section);
    const auto found = this->customObject(atIndexPath, name);
    if (const auto* error = std::get_if<Error>(&found)) return *error;
    const auto& match = std::get<CustomObjectMatch>(found);

    // The validation accepts a row equal to the count, as an insertion would. There is nothing to
    // replace there, so the row is checked again, strictly, against the merged list before it is
    // used as an index.
    auto merged = allObjectsBySectionMap_.find(name);
    if (!customObject || merged == allObjectsBySectionMap_.end() ||
        static_cast<std::size_t>(atIndexPath.row) >= merged->second.size()) {
        return Error::objectDoesntExist;
    }
    auto& customRows = customObjectsBySectionMap_[name];
    // The position is the entry's place in the vector of custom rows, not its row in the section.
    // The replacement goes to the end of that vector, which makes it the latest one when rows tie.
    customRows.erase(customRows.begin() + static_cast<std::ptrdiff_t>(match.position));
    customRows.push_back({atIndexPath.row, customObject});
    merged->second[static_cast<std::size_t>(atIndexPath.row)] = QVListObject(customObject);
    logSection(name);

    if (auto owner = delegate.lock()) owner->qvFetchedControllerDidReplace(*this, customObject, atIndexPath);
    return std::nullopt;
}

// Takes a custom row out of both maps. The section must be shown and have a merged list; one that
// never had a custom row has none and reports indexOutOfBound, while a row that holds a message
// reports objectDoesntExist.
std::optional<QVFetchedResultControllerError> QVFetchedResultController::removeCustomObject(
    const IndexPath& fromIndexPath) {
    const bool sectionShown = fromIndexPath.section >= 0 && fromIndexPath.section < numberOfSections();
    const std::string name = sectionName(fromIndexPath.section);
    auto merged = sectionShown ? allObjectsBySectionMap_.find(name) : allObjectsBySectionMap_.end();
    if (merged == allObjectsBySectionMap_.end() || fromIndexPath.row < 0 ||
        static_cast<std::size_t>(fromIndexPath.row) >= merged->second.size()) {
        QVLOG_INFO("can't remove custom object: index path is out of bound. rows count = " +
                   std::to_string(merged == allObjectsBySectionMap_.end() ? 0 : merged->second.size()) +
                   ", index path: " + fromIndexPath.description());
        return Error::indexOutOfBound;
    }
    auto custom = customObjectsBySectionMap_.find(name);
    if (custom == customObjectsBySectionMap_.end()) {
        QVLOG_INFO("can't remove custom object: no custom objects for section name: " + name);
        return Error::objectDoesntExist;
    }
    auto& customRows = custom->second;
    const auto entry = std::find_if(customRows.begin(), customRows.end(),
                                    [&](const CustomObjectRow& row) { return row.row == fromIndexPath.row; });
    if (entry == customRows.end()) {
        QVLOG_INFO("can't remove custom object: object doesn't exist in index path: " + fromIndexPath.description());
        return Error::objectDoesntExist;
    }
    QVLOG_INFO("custom object removed from index path: " + fromIndexPath.description());

    merged->second.erase(merged->second.begin() + fromIndexPath.row);
    // Keeps the object alive past the erase, which destroys the entry's own pointer, so that it
    // can still be handed to the delegate.
    const CustomObjectPtr removed = entry->object;
    customRows.erase(entry);
    // The rows after it move up by one, custom ones included.
    for (auto& other : customRows) {
        // With custom rows at 2 and 5, removing the one at 2 turns the 5 into 4, the place the
        // object now has in the merged list.
        if (other.row > fromIndexPath.row) --other.row;
    }
    logSection(name);

    if (auto owner = delegate.lock()) owner->qvFetchedControllerDidRemove(*this, removed, fromIndexPath);
    return std::nullopt;
}

// Searches the recorded rows, not the merged list. The match carries the entry's place in the
// vector along with the entry itself, which lets the caller erase it without a second search.
QVFetchedResultController::CustomObjectLookup QVFetchedResultController::customObject(
    const IndexPath& byIndexPath, const std::string& sectionName) const {
    const auto custom = customObjectsBySectionMap_.find(sectionName);
    if (custom == customObjectsBySectionMap_.end()) return Error::objectDoesntExist;
    for (std::size_t i = 0; i < custom->second.size(); ++i) {
        if (custom->second[i].row == byIndexPath.row) return CustomObjectMatch{i, custom->second[i]};
    }
    return Error::objectDoesntExist;
}

// MARK: - Counting and look-ups

int QVFetchedResultController::numberOfSections() const {
    // Zero also stands for a missing fetch controller or one without sections. The other methods
    // rely on this: a section that passes their range check implies that the controller exists and
    // its sections can be indexed.
    if (!fetchedResultsController_ || !fetchedResultsController_->hasSections()) return 0;
    return static_cast<int>(fetchedResultsController_->sections().size());
}

// Gives an empty name for a section out of range instead of failing, so callers that need a real
// section check the range themselves.
std::string QVFetchedResultController::sectionName(int section) const {
    if (section < 0 || section >= numberOfSections()) return {};
    return fetchedResultsController_->sections()[static_cast<std::size_t>(section)].name();
}

int QVFetchedResultController::numberOfRowsInSection(int section) const {
    if (section < 0 || section >= numberOfSections()) return 0;
    const auto& fetched = fetchedResultsController_->sections()[static_cast<std::size_t>(section)];
    // A merged list counts messages and custom rows: 3 messages with 1 custom row give 4. Without
    // one, the fetched count is already the full count.
    const auto merged = allObjectsBySectionMap_.find(fetched.name());
    if (merged != allObjectsBySectionMap_.end()) return static_cast<int>(merged->second.size());
    return static_cast<int>(fetched.numberOfObjects());
}

std::optional<int> QVFetchedResultController::sectionIndex(const std::string& forSectionName) const {
    if (!fetchedResultsController_ || !fetchedResultsController_->hasSections()) {
        QVLOG_INFO("no available sections in fetch controller");
        return std::nullopt;
    }
    if (const auto index = fetchedResultsController_->sectionIndex(forSectionName)) return static_cast<int>(*index);
    QVLOG_INFO("section name doesn't exist in sections");
    return std::nullopt;
}

std::vector<std::shared_ptr<ManagedObject>> QVFetchedResultController::fetchedObjects(int section) const {
    if (section < 0 || section >= numberOfSections()) return {};
    return fetchedResultsController_->sections()[static_cast<std::size_t>(section)].objects();
}

// Reads the merged list first, so a row means the same here as in numberOfRowsInSection. A section
// without a merged list is answered from the fetch, and a path that neither can serve is logged
// and gives an empty object.
QVListObject QVFetchedResultController::object(const IndexPath& at) const {
    const int sections = numberOfSections();
    if (at.section >= 0 && at.section < sections) {
        const auto& fetched = fetchedResultsController_->sections()[static_cast<std::size_t>(at.section)];
        const auto merged = allObjectsBySectionMap_.find(fetched.name());
        if (merged != allObjectsBySectionMap_.end() && at.row >= 0 &&
            static_cast<std::size_t>(at.row) < merged->second.size()) {
            return merged->second[static_cast<std::size_t>(at.row)];
        }
        if (at.row >= 0 && static_cast<std::size_t>(at.row) < fetched.numberOfObjects()) {
            return QVListObject(fetched.object(static_cast<std::size_t>(at.row)));
        }
        QVLOG_ERROR("Trying to fetch index path out-of-bound. IndexPath: " + at.description() +
                    ", fetchedObjects.count: " + std::to_string(fetched.numberOfObjects()));
        return {};
    }
    QVLOG_ERROR("Invalid fetched objects for fetchController");
    return {};
}

// Finds where an object is shown now. A custom object is looked up through its recorded row, a
// message through the fetch and then the merged list; an empty object has no path.
std::optional<platform::store::IndexPath> QVFetchedResultController::indexPath(const QVListObject& forObject) const {
    if (forObject.isEmpty() || numberOfSections() == 0) return std::nullopt;
    if (forObject.isCustomObject()) {
        for (const auto& [name, rows] : customObjectsBySectionMap_) {
            for (const auto& entry : rows) {
                if (entry.object != forObject.customObject()) continue;
                // Shown only while its day is.
                const auto merged = allObjectsBySectionMap_.find(name);
                // The recorded row is believed only if the merged list holds this very object
                // there. A section that has gone keeps its records but has an emptied list, so its
                // custom objects get no path.
                if (merged == allObjectsBySectionMap_.end() || entry.row < 0 ||
                    static_cast<std::size_t>(entry.row) >= merged->second.size() ||
                    merged->second[static_cast<std::size_t>(entry.row)] != forObject) {
                    return std::nullopt;
                }
                const auto section = sectionIndex(name);
                if (!section) return std::nullopt;
                return IndexPath{*section, static_cast<int>(entry.row)};
            }
        }
        return std::nullopt;
    }
    return indexPathFromFetchResultsController(forObject);
}

// Turns the path of a message in the fetch into its path in the list shown. A message at fetched
// row 2 with one custom row above it is at row 3 here; the section number stays the same.
std::optional<platform::store::IndexPath> QVFetchedResultController::indexPathFromFetchResultsController(
    const QVListObject& object) const {
    if (!object.isManagedObject() || !fetchedResultsController_) return std::nullopt;
    auto path = fetchedResultsController_->indexPath(object.managedObject());
    if (!path) return std::nullopt;
    // In a merged day the row counts the custom rows above the message.
    const std::string name = sectionName(path->section);
    const auto merged = allObjectsBySectionMap_.find(name);
    if (merged == allObjectsBySectionMap_.end()) return path;
    const auto position = positionOf(merged->second, object.identity());
    if (!position) return std::nullopt;
    return IndexPath{path->section, static_cast<int>(*position)};
}

// Checks the section and row for replaceCustomObject and changes nothing. A row equal to the count
// passes, so the caller still has to make sure that something is there.
std::optional<QVFetchedResultControllerError> QVFetchedResultController::validateFetchResultControllerData(
    const IndexPath& forIndexPath) const {
    if (!fetchedResultsController_) {
        QVLOG_INFO("can't insert custom object: No fetch controller");
        return Error::fetchControllerUninitiailzed;
    }
    const bool hasSections = fetchedResultsController_->hasSections();
    if (!hasSections || forIndexPath.section < 0 || forIndexPath.section >= numberOfSections()) {
        QVLOG_INFO("can't insert custom object: section is out of bound. sections count = " +
                   (hasSections ? "Optional(" + std::to_string(numberOfSections()) + ")" : std::string("nil")) +
                   ", section to insert: " + std::to_string(forIndexPath.section));
        return Error::indexOutOfBound;
    }
    const int rowCount = numberOfRowsInSection(forIndexPath.section);
    if (forIndexPath.row < 0 || rowCount < forIndexPath.row) {
        QVLOG_INFO("can't insert custom object: row is out of bound. rows count = " + std::to_string(rowCount) +
                   ", row to insert: " + std::to_string(forIndexPath.row));
        return Error::indexOutOfBound;
    }
    return std::nullopt;
}

// MARK: - Refetching

bool QVFetchedResultController::refetchTableViewData(ConversationParamProtocol& conversationQuery,
                                                     bool shouldIncreaseConversationsNumber) {
    // Chooses the conversations to show, fetches their messages and rebuilds the merged lists. It
    // returns true only when the fetch succeeded.
    if (!fetchedResultsController_) {
        QVLOG_INFO("can't refetch: No fetch controller");
        return false;
    }
    const auto conversations = ConversationDataManager::instance().getConversationsSortedByDate(conversationQuery, true);
    std::vector<std::string> handlerIDs;
    // The delegate decides which conversations are shown and gets the wish for more of them.
    // Without a delegate the messages of all conversations found are fetched.
    if (auto owner = delegate.lock()) {
        handlerIDs = owner->qvFetchedControllerGetConversationIDsToDisplay(conversations,
                                                                           shouldIncreaseConversationsNumber);
    } else {
        for (const auto& conversation : conversations) {
            if (conversation) handlerIDs.push_back(conversation->handlerId());
        }
    }
    // The cache was filled under the former predicate, so it is dropped before the request gets a
    // new one; otherwise sections of the earlier selection could be served for the new one.
    FetchedResultsController::deleteCache(FetchedResultsControllerDefaults::CACHE_NAME);
    auto& request = fetchedResultsController_->fetchRequest();
    request.predicate = platform::store::key(HANDLER_ID_KEY_PATH).in(handlerIDs);
    QVLOG_DEBUG("Perform fetch with predicate: " + request.predicate->description());
    // A failed fetch returns before the rebuild, so the merged lists and the remembered section
    // names stay as they were.
    if (auto error = fetchedResultsController_->performFetch()) {
        QVLOG_ERROR("Failed to perform fetch with FetchedResultsController: " + error->localizedDescription());
        return false;
    }
    // The names are remembered once the fetch has settled the sections. The next batch of store
    // changes needs them to tell which section an old index meant.
    buildCustomObjectsCountsMap();
    rememberShownSections();
    return true;
}

void QVFetchedResultController::buildCustomObjectsCountsMap() {
    if (!fetchedResultsController_ || !fetchedResultsController_->hasSections()) {
        QVLOG_INFO("no available sections in fetch controller");
        return;
    }
    // Works from a copy because the map is written inside the loop, while each old list is still
    // needed to work out how far its custom rows move. Sections without a merged list are not
    // visited, as they are read from the fetch.
    const auto snapshot = allObjectsBySectionMap_;
    for (const auto& [name, savedObjects] : snapshot) {
        QVLOG_DEBUG("building objects map for section name: " + name);
        const auto index = sectionIndex(name);
        if (!index) {
            // The day is gone; its custom rows stay recorded for when it comes back.
            allObjectsBySectionMap_[name] = {};
            continue;
        }
        MergedList newObjects;
        for (auto& stored : fetchedObjects(*index)) newObjects.emplace_back(std::move(stored));
        // Has to come before the custom rows are put in: the offset is computed from the size of
        // the new list, which at this point holds messages only.
        const std::int64_t offset = getRowOffset(name, savedObjects, newObjects);
        const auto custom = customObjectsBySectionMap_.find(name);
        if (custom != customObjectsBySectionMap_.end()) {
            // Placed in the order of their rows (ties in the order they were made), so each
            // lands where its row says and keeps its place while the others go in.
            const auto& rows = custom->second;
            std::vector<std::size_t> order(rows.size());
            std::iota(order.begin(), order.end(), std::size_t{0});
            std::stable_sort(order.begin(), order.end(),
                             [&](std::size_t a, std::size_t b) { return rows[a].row < rows[b].row; });
            // The upper bound grows with each row placed. In a section left with 3 messages,
            // custom rows recorded at 5 and 6 with offset 0 land at 3 and then 4, both at the end
            // and still in their order.
            for (const std::size_t i : order) {
                // A day that lost messages cannot hold a row beyond its end.
                const auto row = std::clamp<std::int64_t>(rows[i].row + offset, 0,
                                                          static_cast<std::int64_t>(newObjects.size()));
                newObjects.insert(newObjects.begin() + row, QVListObject(rows[i].object));
            }
            // Writes the places actually taken back to the records, since the offset and the
            // bounds may have changed them. It must run before the list is moved into the map.
            recordRows(name, newObjects);
        }
        allObjectsBySectionMap_[name] = std::move(newObjects);
    }
}

// Tells how far the custom rows of a section move in a rebuild. A changed first message is taken
// to mean that messages came or went at the top, so the difference in the message count is the
// offset. With m1 and m2 before and m0, m1, m2 now, it is 3 - 2 = 1, and a custom row at 1 goes to
// 2, still between m1 and m2.
std::int64_t QVFetchedResultController::getRowOffset(const std::string& forSectionName,
                                                     const MergedList& savedObjects,
                                                     const MergedList& newObjects) const {
    if (customObjectsBySectionMap_.count(forSectionName) == 0) {
        QVLOG_INFO("no custom objects for section name: " + forSectionName +
                   ". custom objects map: " + describe(customObjectsBySectionMap_));
        return 0;
    }
    std::int64_t storedBefore = 0;
    const QVListObject* firstMessage = nullptr;
    for (const auto& saved : savedObjects) {
        // Custom rows in the saved list are skipped, because the new list does not hold them yet
        // and the two counts must measure the same thing.
        if (!saved.isManagedObject()) continue;
        if (firstMessage == nullptr) firstMessage = &saved;
        ++storedBefore;
    }
    std::int64_t offset = static_cast<std::int64_t>(newObjects.size()) - storedBefore;
    // With the same first message, new ones are taken to have come further down, so the rows stay:
    // m1, m2 growing to m1, m2, m3 gives 0, not 1.
    if (firstMessage != nullptr && !newObjects.empty() && newObjects.front() == *firstMessage) offset = 0;
    QVLOG_DEBUG("row offset for section: " + forSectionName + " is " + std::to_string(offset) +
                ".   Saved objects: " + describe(savedObjects) + ",  New Objects: " + describe(newObjects));
    return offset;
}

// Brings the recorded rows in line with a finished list. Later look-ups, replacements and removals
// go by these numbers, so it is called after each merge. An entry whose object is not in the list
// keeps its row.
void QVFetchedResultController::recordRows(const std::string& sectionName, const MergedList& list) {
    const auto custom = customObjectsBySectionMap_.find(sectionName);
    if (custom == customObjectsBySectionMap_.end() || custom->second.empty()) return;
    std::unordered_map<const void*, std::size_t> positions;
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (list[i].isCustomObject()) positions.emplace(list[i].identity(), i);
    }
    for (auto& entry : custom->second) {
        const auto found = positions.find(entry.object.get());
        if (found != positions.end()) entry.row = static_cast<std::int64_t>(found->second);
    }
}

// Keeps the section names in the order of their indexes. Once the store has changed its sections,
// this is what still gives the name behind an index from before the change.
void QVFetchedResultController::rememberShownSections() {
    shownSectionNames_.clear();
    if (!fetchedResultsController_ || !fetchedResultsController_->hasSections()) return;
    for (const auto& section : fetchedResultsController_->sections()) shownSectionNames_.push_back(section.name());
}

// MARK: - Store changes

void QVFetchedResultController::controllerWillChangeContent(FetchedResultsController&) {
    // Anything left from an earlier batch is dropped, so the changes passed on at the end belong
    // to this batch alone.
    pendingSections_.clear();
    pendingObjects_.clear();
    if (auto owner = delegate.lock()) owner->qvFetchedControllerWillChangeContent(*this);
}

void QVFetchedResultController::controllerDidChangeSection(FetchedResultsController&,
                                                           const platform::store::FetchedResultsSectionInfo& sectionInfo,
                                                           std::size_t sectionIndex, ChangeType type) {
    // Only noted here. Its turn comes in controllerDidChangeContent, when the merged lists can be
    // updated for the whole batch at once.
    pendingSections_.push_back({sectionInfo, sectionIndex, type});
}

void QVFetchedResultController::controllerDidChangeObject(FetchedResultsController&,
                                                          const std::shared_ptr<ManagedObject>& object,
                                                          const std::optional<IndexPath>& indexPath, ChangeType type,
                                                          const std::optional<IndexPath>& newIndexPath) {
    pendingObjects_.push_back({object, indexPath, type, newIndexPath});
}

void QVFetchedResultController::controllerDidChangeContent(FetchedResultsController&) {
    // The merged days are brought up to date before anything is passed on: the owner reads the
    // new counts as soon as it hears that the batch is complete.
    const auto sections = std::move(pendingSections_);
    // Taken out of the members before the delegate is called, so a batch that begins during those
    // calls cannot disturb the loops below. A moved-from vector has no guaranteed content, hence
    // the explicit clear.
    const auto objects = std::move(pendingObjects_);
    pendingSections_.clear();
    pendingObjects_.clear();
    // Must run before the names are remembered anew, because it reads the old section indexes of
    // the changes through the old names.
    const auto previousLists = mergeBatch(objects);
    // The day names change only with a section change: otherwise a batch costs nothing per day.
    std::vector<std::string> replacedNames;
    if (!sections.empty()) {
        replacedNames = std::move(shownSectionNames_);
        rememberShownSections();
    }
    // Without a section change the old and the new names are the same, so the member serves for
    // both.
    const auto& previousNames = sections.empty() ? shownSectionNames_ : replacedNames;

    // The delegate is looked up only after the merge, so the lists stay current even when nobody
    // is listening.
    auto owner = delegate.lock();
    if (!owner) return;
    for (const auto& change : sections) {
        owner->qvFetchedControllerDidChangeSection(*this, change.info, change.index, change.type);
    }
    for (const auto& change : objects) {
        // The old path is translated with the lists and names from before the batch, the new path
        // with the present ones. A message deleted at fetched row 1 below one custom row is thus
        // reported at row 2, where the delegate showed it.
        const QVListObject object(change.object);
        owner->qvFetchedControllerDidChangeObject(
            *this, change.object, mapIndexPath(change.indexPath, object, previousLists, previousNames), change.type,
            mapIndexPath(change.newIndexPath, object, allObjectsBySectionMap_, shownSectionNames_));
    }
    owner->qvFetchedControllerDidChangeContent(*this);
}

// Updates the merged lists after a batch and returns them as they were before it, for translating
// old paths. Custom rows move along with the messages next to them, not by row number, so a
// message added at the top does not pull a divider away from its neighbour.
std::map<std::string, QVFetchedResultController::MergedList> QVFetchedResultController::mergeBatch(
    const std::vector<ObjectChange>& changes) {
    // With no merged list the fetched paths are already the paths shown, and the empty result
    // makes mapIndexPath pass them on unchanged.
    if (allObjectsBySectionMap_.empty()) return {};

    // The days the batch touches, and the messages that leave their place in it.
    std::set<std::string> touched;
    std::unordered_set<const void*> unsettled;
    // Old indexes are resolved through the remembered names and new ones through the current
    // sections, because a section added or removed in this batch shifts the numbers between the
    // two.
    for (const auto& change : changes) {
        if (change.indexPath && change.indexPath->section >= 0 &&
            static_cast<std::size_t>(change.indexPath->section) < shownSectionNames_.size()) {
            touched.insert(shownSectionNames_[static_cast<std::size_t>(change.indexPath->section)]);
        }
        if (change.newIndexPath) touched.insert(sectionName(change.newIndexPath->section));
        // An updated message keeps its place and can still hold a custom row. One that was
        // inserted, deleted or moved cannot.
        if (change.type != ChangeType::Update) unsettled.insert(change.object.get());
    }

    auto previous = allObjectsBySectionMap_;
    for (auto& [name, list] : allObjectsBySectionMap_) {
        const MergedList& before = previous[name];
        const auto shown = fetchedResultsController_->sectionIndex(name);
        const int index = shown ? static_cast<int>(*shown) : -1;
        if (index < 0) {
            // The day is gone; its custom rows stay recorded for when it comes back.
            list.clear();
            continue;
        }
        // An untouched section keeps its list. An empty one is rebuilt even so: it may have been
        // cleared when the section went away, and would otherwise show no rows after its return.
        if (touched.count(name) == 0 && !before.empty()) continue;

        const auto current = fetchedObjects(index);
        std::unordered_set<const void*> present;
        present.reserve(current.size());
        for (const auto& stored : current) present.insert(stored.get());
        // A message can hold a custom row only if it was in the old list, is still fetched in this
        // section and did not move. Being present alone is not enough, as a message that moved
        // within the section is present too.
        const auto stays = [&](const QVListObject& object) {
            return object.isManagedObject() && unsettled.count(object.identity()) == 0 &&
                   present.count(object.identity()) != 0;
        };

        // Each custom row keeps to the messages that stay: above the first one after it, or, at
        // the end of the day, below the last one before it.
        std::unordered_map<const void*, std::vector<QVListObject>> above;
        // Take m1, c, m2, m3 with c a custom row. It is held above m2, so m0 arriving at the top
        // gives m0, m1, c, m2, m3. If m2 is deleted instead, c is held above m3 and the result is
        // m1, c, m3.
        std::unordered_map<const void*, std::vector<QVListObject>> below;
        std::unordered_set<const void*> anchored;
        std::vector<QVListObject> waiting;
        const void* lastStaying = nullptr;
        // Walks the old list from the top and gathers custom rows until a staying message takes
        // them all. Messages that do not stay are passed over without ending the gathering.
        for (const auto& object : before) {
            if (object.isCustomObject()) {
                waiting.push_back(object);
                continue;
            }
            if (!stays(object)) continue;
            lastStaying = object.identity();
            if (waiting.empty()) continue;
            for (const auto& custom : waiting) anchored.insert(custom.identity());
            auto& slot = above[object.identity()];
            slot.insert(slot.end(), waiting.begin(), waiting.end());
            waiting.clear();
        }
        // Custom rows left at the end go below the last staying message: m1, m2, c with m3
        // arriving gives m1, m2, c, m3. With no staying message they remain unanchored and are
        // placed by row further down.
        if (lastStaying != nullptr && !waiting.empty()) {
            for (const auto& custom : waiting) anchored.insert(custom.identity());
            below[lastStaying] = std::move(waiting);
        }

        MergedList merged;
        merged.reserve(current.size() + before.size());
        // Follows the fetched order, so new messages fall into place by themselves, and puts the
        // held custom rows around their messages.
        for (const auto& stored : current) {
            if (auto found = above.find(stored.get()); found != above.end()) {
                merged.insert(merged.end(), found->second.begin(), found->second.end());
            }
            merged.emplace_back(stored);
            if (auto found = below.find(stored.get()); found != below.end()) {
                merged.insert(merged.end(), found->second.begin(), found->second.end());
            }
        }
        // No message of the day stayed: the custom rows go back to their recorded rows, as far
        // as the day now reaches.
        if (const auto custom = customObjectsBySectionMap_.find(name); custom != customObjectsBySectionMap_.end()) {
            // Taken from the records, not from the old list, so the custom rows of a section that
            // was emptied and has come back are found as well.
            std::vector<CustomObjectRow> loose;
            for (const auto& entry : custom->second) {
                if (anchored.count(entry.object.get()) == 0) loose.push_back(entry);
            }
            // Placed in ascending order, so that an insertion does not push down a row already put
            // in its place. The bound is taken afresh each time because the list grows.
            std::stable_sort(loose.begin(), loose.end(),
                             [](const CustomObjectRow& a, const CustomObjectRow& b) { return a.row < b.row; });
            for (const auto& entry : loose) {
                const auto row = std::clamp<std::int64_t>(entry.row, 0, static_cast<std::int64_t>(merged.size()));
                merged.insert(merged.begin() + row, QVListObject(entry.object));
            }
        }
        // The records must follow the new places before the list is stored, or indexPath would no
        // longer find these custom objects.
        recordRows(name, merged);
        list = std::move(merged);
    }
    return previous;
}

// Translates a fetched path into the path shown. The lists and the names must come from the same
// moment, both before or both after the batch. Where the section has no merged list or the object
// is not in it, the path is returned as it came.
std::optional<platform::store::IndexPath> QVFetchedResultController::mapIndexPath(
    const std::optional<IndexPath>& path, const QVListObject& object, const std::map<std::string, MergedList>& lists,
    const std::vector<std::string>& sectionNames) const {
    if (!path || path->section < 0 || static_cast<std::size_t>(path->section) >= sectionNames.size()) return path;
    const auto merged = lists.find(sectionNames[static_cast<std::size_t>(path->section)]);
    if (merged == lists.end()) return path;
    if (const auto position = positionOf(merged->second, object.identity())) {
        return IndexPath{path->section, static_cast<int>(*position)};
    }
    return path;
}

void QVFetchedResultController::logSection(const std::string& sectionName) const {
    // The key is checked first because at() throws for a name that is not in the map.
    QVLOG_DEBUG("Objects in section for section name: " + sectionName + " - " +
                describe(allObjectsBySectionMap_.count(sectionName) != 0 ? allObjectsBySectionMap_.at(sectionName)
                                                                          : MergedList{}));
}

}  // namespace orvanta

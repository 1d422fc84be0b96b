#pragma once

#include "persistence/messagelist/QVCustomObject.h"
#include "persistence/messagelist/QVFetchedResultControllerError.h"
#include "persistence/messagelist/QVListObject.h"
#include "platform/store/FetchedResultsControllerDelegate.h"
#include "platform/store/IndexPath.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace platform::store {
class FetchedResultsController;
class ManagedObject;
}  // namespace platform::store

namespace orvanta {

class ConversationParamProtocol;
class QVFetchedResultControllerDelegate;

// The rows of the conversation screen's message table: the stored messages of the shown
// conversations, one section per local day (named by the message's timestampRepresentation),
// with rows that are not stored (custom objects, such as the unread divider) merged into
// their days.
//
// A day that holds a custom object has a merged list: every row of the day in table order.
// Other days are read straight from the wrapped fetched-results controller. Custom rows are
// recorded per day with the row they are shown at, and the records follow every change:
// store changes (inserts, deletes, moves, updates, older messages arriving at the top of a
// day), insertions and removals of other custom rows, and refetches. So the counts reported
// after a batch always add up for a table, and indexPath(forObject) and object(at) agree for
// every row, stored or not.
//
// Through a batch of store changes a custom row stays next to the stored messages it stood
// between: directly above the first message after it that stays where it is (or, at the end of
// a day, directly below the last one before it), so messages that arrive above it push it down
// and a message that arrives at the end of its day comes after it.
//
// Main queue only; every delegate call is made before the operation that causes it returns.
class QVFetchedResultController final : public platform::store::FetchedResultsControllerDelegate,
                                        public std::enable_shared_from_this<QVFetchedResultController> {
public:
    using IndexPath = platform::store::IndexPath;
    using ChangeType = platform::store::FetchedResultsChangeType;
    using Error = QVFetchedResultControllerError;
    using CustomObjectPtr = std::shared_ptr<QVCustomObject>;

    // What the table's messages are fetched by.
    static constexpr const char* ENTITY_NAME = "QVMessageEntity";
    static constexpr const char* SORT_KEY = "timestamp";
    static constexpr const char* SECTION_NAME_KEY_PATH = "timestampRepresentation";
    static constexpr const char* HANDLER_ID_KEY_PATH = "ownerConversation.handlerId";
    static constexpr std::size_t FETCH_BATCH_SIZE = 20;

    // A custom object with the row it is shown at in its day.
    struct CustomObjectRow {
        std::int64_t row = 0;
        CustomObjectPtr object;
    };
    // A custom row found by its row: its position in the day's list of custom rows, and itself.
    struct CustomObjectMatch {
        std::size_t position = 0;
        CustomObjectRow customRow;
    };
    using CustomObjectLookup = std::variant<CustomObjectMatch, Error>;

    // Makes the controller and its wrapped controller (none, for good, when the store has no
    // context now). Nothing is fetched until the first refetch.
    static std::shared_ptr<QVFetchedResultController> create();
    ~QVFetchedResultController() override;
    QVFetchedResultController(const QVFetchedResultController&) = delete;
    QVFetchedResultController& operator=(const QVFetchedResultController&) = delete;

    std::weak_ptr<QVFetchedResultControllerDelegate> delegate;

    // MARK: - Rows that are not stored

    // Shows customObject at the index path (a row up to the day's row count; it cannot open a
    // day of its own); rows from there on move down by one.
    std::optional<Error> insertCustomObject(const CustomObjectPtr& customObject, const IndexPath& atIndexPath);
    // Puts customObject in place of the custom object shown at the index path.
    std::optional<Error> replaceCustomObject(const CustomObjectPtr& customObject, const IndexPath& atIndexPath);
    // Takes out the custom object shown at the index path; rows after it move up by one.
    std::optional<Error> removeCustomObject(const IndexPath& fromIndexPath);
    // The first custom row of the named day whose row is the index path's row.
    CustomObjectLookup customObject(const IndexPath& byIndexPath, const std::string& sectionName) const;

    // MARK: - The table's questions

    // The message or custom object at the index path; nothing outside the list.
    QVListObject object(const IndexPath& at) const;
    int numberOfSections() const;
    // Rows of the day, custom rows included; 0 out of range.
    int numberOfRowsInSection(int section) const;
    // The day text of the section; "" out of range.
    std::string sectionName(int section) const;
    // Where the object is shown; nothing when it is shown nowhere.
    std::optional<IndexPath> indexPath(const QVListObject& forObject) const;
    // Whether a custom row may go to the index path (the row may equal the day's row count).
    std::optional<Error> validateFetchResultControllerData(const IndexPath& forIndexPath) const;

    // Points the list at the conversations the delegate picks among the query's and fetches.
    // True when the fetch ran. Without a delegate every candidate conversation is shown.
    bool refetchTableViewData(ConversationParamProtocol& conversationQuery, bool shouldIncreaseConversationsNumber);

    // MARK: - Wrapped controller's changes (called by it only)

    void controllerWillChangeContent(platform::store::FetchedResultsController& controller) override;
    void controllerDidChangeSection(platform::store::FetchedResultsController& controller,
                                    const platform::store::FetchedResultsSectionInfo& sectionInfo,
                                    std::size_t sectionIndex, ChangeType type) override;
    void controllerDidChangeObject(platform::store::FetchedResultsController& controller,
                                   const std::shared_ptr<platform::store::ManagedObject>& object,
                                   const std::optional<IndexPath>& indexPath, ChangeType type,
                                   const std::optional<IndexPath>& newIndexPath) override;
    void controllerDidChangeContent(platform::store::FetchedResultsController& controller) override;

    struct Key {
        explicit Key() = default;
    };
    explicit QVFetchedResultController(Key);

private:
    using MergedList = std::vector<QVListObject>;
    using CustomRows = std::vector<CustomObjectRow>;

    struct SectionChange {
        platform::store::FetchedResultsSectionInfo info;
        std::size_t index = 0;
        ChangeType type = ChangeType::Insert;
    };
    struct ObjectChange {
        std::shared_ptr<platform::store::ManagedObject> object;
        std::optional<IndexPath> indexPath;
        ChangeType type = ChangeType::Insert;
        std::optional<IndexPath> newIndexPath;
    };

    void initialize();
    std::optional<int> sectionIndex(const std::string& forSectionName) const;
    std::vector<std::shared_ptr<platform::store::ManagedObject>> fetchedObjects(int section) const;
    // After a fetch: every merged day rebuilt from its fresh messages, its custom rows moved by
    // the day's row offset.
    void buildCustomObjectsCountsMap();
    std::int64_t getRowOffset(const std::string& forSectionName, const MergedList& savedObjects,
                              const MergedList& newObjects) const;
    // After a batch: every merged day rebuilt from its current messages, custom rows kept next
    // to the messages that stayed.
    std::map<std::string, MergedList> mergeBatch(const std::vector<ObjectChange>& changes);
    // Records each custom row of the day at the row its object holds in list.
    void recordRows(const std::string& sectionName, const MergedList& list);
    void rememberShownSections();
    std::optional<IndexPath> mapIndexPath(const std::optional<IndexPath>& path, const QVListObject& object,
                                          const std::map<std::string, MergedList>& lists,
                                          const std::vector<std::string>& sectionNames) const;
    std::optional<IndexPath> indexPathFromFetchResultsController(const QVListObject& object) const;
    void logSection(const std::string& sectionName) const;

    std::shared_ptr<platform::store::FetchedResultsController> fetchedResultsController_;
    std::map<std::string, MergedList> allObjectsBySectionMap_;
    std::map<std::string, CustomRows> customObjectsBySectionMap_;

    // The day names as the table last saw them: old index paths of a batch count in these.
    std::vector<std::string> shownSectionNames_;
    // The changes of the batch under way, passed on once it is complete.
    std::vector<SectionChange> pendingSections_;
    std::vector<ObjectChange> pendingObjects_;
};

}  // namespace orvanta

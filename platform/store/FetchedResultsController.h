#pragma once

#include "platform/foundation/Error.h"
#include "platform/store/ContextObserver.h"
#include "platform/store/FetchRequest.h"
#include "platform/store/FetchedResultsControllerDelegate.h"
#include "platform/store/FetchedResultsSection.h"
#include "platform/store/IndexPath.h"
#include "platform/store/QueryCompiler.h"
#include "platform/store/Result.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace platform::store {

class Context;
class ManagedObject;

// The objects of a fetch request, kept current as the context changes and grouped in
// sections by a key path (an attribute, through to-one relationships, or a computed
// property; objects with the same value form one section, sections in the order of their
// first objects). Each batch of changes the context reports is applied as a diff of the
// changed objects only, with the delegate told what moved where.
//
// Before performFetch() there are no sections. Without a section key path there is one
// section, named "". Fetch limit and offset apply to performFetch() only.
//
// With a fetch batch size, performFetch() reads only each row's key, sort values and section
// (when the section key is an attribute, or a computed property that names the attributes it
// reads) and makes no object; a row's object is read, with the rest of its batch, when it is
// first asked for. Unsaved changes the request would see, or a section key that needs the
// whole object, make it read every object at once, as without a batch size.
class FetchedResultsController : public ContextObserver,
                                 public std::enable_shared_from_this<FetchedResultsController> {
public:
    static std::shared_ptr<FetchedResultsController> create(std::shared_ptr<Context> context, FetchRequest request,
                                                            std::optional<std::string> sectionNameKeyPath = std::nullopt,
                                                            std::optional<std::string> cacheName = std::nullopt);
    ~FetchedResultsController() override;

    FetchRequest& fetchRequest() { return request_; }
    const FetchRequest& fetchRequest() const { return request_; }
    const std::shared_ptr<Context>& managedObjectContext() const { return context_; }
    const std::optional<std::string>& sectionNameKeyPath() const { return sectionNameKeyPath_; }
    const std::optional<std::string>& cacheName() const { return cacheName_; }
    // No cache is kept on disk; present so callers can clear one by name.
    static void deleteCache(const std::string& name);

    std::weak_ptr<FetchedResultsControllerDelegate> delegate;

    // Fetches with the current request (its predicate may have changed since the last
    // time). On error the former results stay.
    std::optional<foundation::Error> performFetch();

    bool hasSections() const { return fetched_; }
    const std::vector<FetchedResultsSection>& sections() const { return sections_; }
    std::vector<std::shared_ptr<ManagedObject>> fetchedObjects() const;
    // Null outside the results.
    std::shared_ptr<ManagedObject> object(const IndexPath& indexPath) const;
    std::optional<IndexPath> indexPath(const ManagedObject& object) const;
    // The index of the section of that name; none when there is no such section.
    std::optional<std::size_t> sectionIndex(const std::string& name) const;
    std::optional<IndexPath> indexPath(const std::shared_ptr<ManagedObject>& object) const {
        return object ? indexPath(*object) : std::nullopt;
    }

    void contextObjectsDidChange(Context& context, const ObjectChanges& changes) override;
    void contextDidReset(Context& context) override;

    struct Key {
        explicit Key() = default;
    };
    FetchedResultsController(Key, std::shared_ptr<Context> context, FetchRequest request,
                             std::optional<std::string> sectionNameKeyPath, std::optional<std::string> cacheName);

private:
    friend class FetchedResultsSection;
    using Entry = FetchedResultsSection::Entry;

    struct FetchedRow {
        std::shared_ptr<ManagedObject> object;
        std::vector<Value> sortValues;
        std::int64_t key = 0;
        std::string section;
    };
    using RowSink = std::function<void(FetchedRow&&)>;
    // The rows of a batched fetch without their objects, in order; read is false when the
    // plan's rows cannot be read so.
    std::optional<foundation::Error> readKeyedRows(const QueryCompiler::Plan& plan, const RowSink& sink,
                                                   bool& read) const;
    std::optional<foundation::Error> readObjectRows(const QueryCompiler::Plan& plan, const RowSink& sink) const;
    // When the predicate is a test of one attribute of a to-one destination: the keys of the
    // destination rows that pass it (at most kMaxDestinationKeys); none otherwise.
    std::optional<std::vector<Value>> destinationKeys(const QueryCompiler::Plan& plan) const;
    static constexpr std::size_t kMaxDestinationKeys = 500;
    // Reads the objects of the batch that holds row.
    // Returns row's object.
    std::shared_ptr<ManagedObject> readBatch(const FetchedResultsSection& section, std::size_t row) const;
    // Gives entry its object: held without a batch size, seen only with one.
    void keep(const FetchedResultsSection::Entry& entry, std::shared_ptr<ManagedObject> object) const;
    // The object's key when it is of the fetched entity's table.
    std::optional<std::int64_t> memberKey(const ManagedObject& object) const;

    static std::string sectionNameOf(const QueryCompiler::Plan& plan, bool sectioned, const ManagedObject& object);
    std::string sectionNameOf(const ManagedObject& object) const;
    int compare(const std::vector<Value>& a, std::int64_t aKey, const std::vector<Value>& b, std::int64_t bKey) const;
    std::size_t lowerBound(const FetchedResultsSection& section, const std::vector<Value>& values, std::int64_t key) const;
    std::optional<IndexPath> locate(const ManagedObject& object) const;
    void rebuildSectionIndex();
    void place(std::shared_ptr<ManagedObject> object, std::int64_t key, std::vector<Value> sortValues,
               const std::string& sectionName);

    std::shared_ptr<Context> context_;
    FetchRequest request_;
    std::optional<std::string> sectionNameKeyPath_;
    std::optional<std::string> cacheName_;
    std::optional<QueryCompiler::Plan> plan_;
    bool fetched_ = false;
    std::vector<FetchedResultsSection> sections_;
    std::unordered_map<std::string, std::size_t> sectionIndex_;
    // Sections place() opened in the batch under way.
    std::vector<std::string> createdSections_;
    struct Membership {
        std::string section;
        std::vector<Value> sortValues;
    };
    // By row key: a batched fetch has rows without objects. The entries of the sections point
    // at the sort values here (a node keeps its place in the map), so a row's values are
    // stored once.
    std::unordered_map<std::int64_t, Membership> members_;
};

}  // namespace platform::store

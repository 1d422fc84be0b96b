#pragma once

#include "platform/store/Value.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform::store {

class FetchedResultsController;
class ManagedObject;

// One section of a fetched-results controller: its name (the section key's value) and its
// objects in sort order. A batched fetch knows a row by its key until the row is asked for;
// it is then read with the rest of its batch. A batched controller does not hold the objects
// of its rows: a row whose object nobody holds any more is read again when asked for, so a
// long list costs its keys and sort values, not its objects.
class FetchedResultsSection {
public:
    explicit FetchedResultsSection(std::string name, const FetchedResultsController* owner = nullptr)
        : name_(std::move(name)), owner_(owner) {}

    const std::string& name() const { return name_; }
    std::size_t numberOfObjects() const { return entries_.size(); }
    // Null beyond the last row, and for a row whose record is gone from the store.
    std::shared_ptr<ManagedObject> object(std::size_t row) const;
    std::vector<std::shared_ptr<ManagedObject>> objects() const;

private:
    friend class FetchedResultsController;

    struct Entry {
        // The row's object; null while the row has not been read, or (batched) once nobody
        // holds it.
        std::shared_ptr<ManagedObject> object() const { return held ? held : seen.lock(); }
        // Held by an unbatched controller, only seen by a batched one.
        mutable std::shared_ptr<ManagedObject> held;
        mutable std::weak_ptr<ManagedObject> seen;
        // The sort values the object had when it was placed (the order of this list, whatever
        // the object holds now): the controller's one copy, kept with the row's membership.
        const std::vector<Value>* sortValues = nullptr;
        std::int64_t key = 0;
    };

    std::string name_;
    const FetchedResultsController* owner_ = nullptr;
    std::vector<Entry> entries_;
};

}  // namespace platform::store

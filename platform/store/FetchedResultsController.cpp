#include "platform/store/FetchedResultsController.h"

#include "platform/dispatch/Queue.h"
#include "platform/store/Context.h"
#include "platform/store/ManagedObject.h"
#include "platform/store/Model.h"
#include "platform/store/StoreFile.h"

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

std::string FetchedResultsController::sectionNameOf(const ManagedObject& object) const {
    if (!sectionNameKeyPath_ || plan_->extraPaths.empty()) return {};
    return QueryCompiler::valueAt(*plan_, plan_->extraPaths.front(), object).description();
}

int FetchedResultsController::compare(const std::vector<Value>& a, std::int64_t aKey, const std::vector<Value>& b,
                                      std::int64_t bKey) const {
    return QueryCompiler::compareSortValues(*plan_, a, aKey, b, bKey);
}

std::size_t FetchedResultsController::lowerBound(const FetchedResultsSection& section, const std::vector<Value>& values,
                                                 std::int64_t key) const {
    // A plain bisection: callers confirm what it finds, so a list briefly out of order while
    // a batch is applied only costs them a scan.
    const auto& entries = section.entries_;
    std::size_t low = 0;
    std::size_t high = entries.size();
    while (low < high) {
        const std::size_t middle = low + (high - low) / 2;
        if (compare(entries[middle].sortValues, entries[middle].key, values, key) < 0) {
            low = middle + 1;
        } else {
            high = middle;
        }
    }
    return low;
}

void FetchedResultsController::rebuildSectionIndex() {
    sectionIndex_.clear();
    for (std::size_t i = 0; i < sections_.size(); ++i) sectionIndex_[sections_[i].name()] = i;
}

std::optional<Error> FetchedResultsController::performFetch() {
    dispatch::assertMain("store.FetchedResultsController.performFetch");
    std::vector<std::string> extra;
    if (sectionNameKeyPath_) extra.push_back(*sectionNameKeyPath_);
    auto plan = QueryCompiler::compile(context_->model(), context_->store()->schema(), request_, extra);
    if (!plan) return plan.error();
    auto objects = context_->fetchPlan(plan.value(), request_);
    if (!objects) return objects.error();

    plan_ = std::move(plan).value();
    sections_.clear();
    members_.clear();
    if (!sectionNameKeyPath_) sections_.emplace_back(std::string());
    rebuildSectionIndex();
    members_.reserve(objects.value().size());
    std::size_t current = sections_.empty() ? 0 : sections_.size() - 1;
    for (auto& object : objects.value()) {
        std::string name = sectionNameOf(*object);
        // Sorted objects come a section at a time, mostly.
        if (sections_.empty() || sections_[current].name() != name) {
            auto found = sectionIndex_.find(name);
            if (found == sectionIndex_.end()) {
                found = sectionIndex_.emplace(name, sections_.size()).first;
                sections_.emplace_back(name);
            }
            current = found->second;
        }
        Entry entry{object, QueryCompiler::sortValues(*plan_, *object), object->objectID().key()};
        members_.emplace(object.get(), Membership{std::move(name), entry.sortValues, entry.key});
        // Fetch order is sort order, so each object goes at the end of its section.
        sections_[current].entries_.push_back(std::move(entry));
    }
    fetched_ = true;
    return std::nullopt;
}

std::vector<std::shared_ptr<ManagedObject>> FetchedResultsController::fetchedObjects() const {
    std::vector<std::shared_ptr<ManagedObject>> result;
    for (const auto& section : sections_) {
        for (const auto& entry : section.entries_) result.push_back(entry.object);
    }
    return result;
}

std::shared_ptr<ManagedObject> FetchedResultsController::object(const IndexPath& indexPath) const {
    if (indexPath.section < 0 || indexPath.row < 0) return nullptr;
    const auto section = static_cast<std::size_t>(indexPath.section);
    if (section >= sections_.size()) return nullptr;
    return sections_[section].object(static_cast<std::size_t>(indexPath.row));
}

std::optional<IndexPath> FetchedResultsController::locate(const ManagedObject& object) const {
    auto member = members_.find(&object);
    if (member == members_.end()) return std::nullopt;
    auto section = sectionIndex_.find(member->second.section);
    if (section == sectionIndex_.end()) return std::nullopt;
    const auto& entries = sections_[section->second].entries_;
    // Sorted by the snapshots, in which each key is unique.
    const std::size_t row = lowerBound(sections_[section->second], member->second.sortValues, member->second.key);
    if (row < entries.size() && entries[row].object.get() == &object) {
        return IndexPath{static_cast<int>(section->second), static_cast<int>(row)};
    }
    for (std::size_t r = 0; r < entries.size(); ++r) {
        if (entries[r].object.get() == &object) return IndexPath{static_cast<int>(section->second), static_cast<int>(r)};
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

void FetchedResultsController::place(Entry entry, const std::string& name) {
    auto found = sectionIndex_.find(name);
    std::size_t index;
    if (found == sectionIndex_.end()) {
        // A new section goes after the last non-empty section whose first object sorts before
        // it; looked for from the end, where a new day opens.
        index = 0;
        for (std::size_t i = sections_.size(); i-- > 0;) {
            const auto& entries = sections_[i].entries_;
            if (entries.empty()) continue;
            if (compare(entries.front().sortValues, entries.front().key, entry.sortValues, entry.key) > 0) continue;
            index = i + 1;
            break;
        }
        sections_.insert(sections_.begin() + static_cast<std::ptrdiff_t>(index), FetchedResultsSection(name));
        if (index + 1 == sections_.size()) {
            sectionIndex_[name] = index;
        } else {
            rebuildSectionIndex();
        }
        createdSections_.push_back(name);
    } else {
        index = found->second;
    }
    auto& section = sections_[index];
    const std::size_t row = lowerBound(section, entry.sortValues, entry.key);
    members_[entry.object.get()] = Membership{name, entry.sortValues, entry.key};
    section.entries_.insert(section.entries_.begin() + static_cast<std::ptrdiff_t>(row), std::move(entry));
}

void FetchedResultsController::contextObjectsDidChange(Context&, const ObjectChanges& changes) {
    if (!fetched_ || !plan_) return;
    const QueryCompiler::Plan& plan = *plan_;

    struct Change {
        std::shared_ptr<ManagedObject> object;
        FetchedResultsChangeType type;
        std::optional<IndexPath> oldPath;
        std::optional<IndexPath> newPath;
        std::string newSection;
        std::vector<Value> newValues;
    };
    std::vector<Change> work;

    for (const auto& object : changes.deleted) {
        if (members_.count(object.get()) != 0) work.push_back({object, FetchedResultsChangeType::Delete, {}, {}, {}, {}});
    }
    for (const auto& object : changes.inserted) {
        if (members_.count(object.get()) != 0 || !QueryCompiler::matches(plan, *object)) continue;
        work.push_back({object, FetchedResultsChangeType::Insert, {}, {}, sectionNameOf(*object),
                        QueryCompiler::sortValues(plan, *object)});
    }
    for (const auto& object : changes.updated) {
        const bool member = members_.count(object.get()) != 0;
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
    if (work.empty()) return;

    // Where everything was before the batch. Only the sections the batch touches are looked
    // at, so a change costs nothing per other section.
    createdSections_.clear();
    std::map<std::string, std::size_t> leftSections;
    for (auto& change : work) {
        if (change.type == FetchedResultsChangeType::Insert) continue;
        change.oldPath = locate(*change.object);
        if (change.oldPath) {
            leftSections.emplace(sections_[static_cast<std::size_t>(change.oldPath->section)].name(),
                                 static_cast<std::size_t>(change.oldPath->section));
        }
    }
    // An update that changes the object's section, or its place among the objects that stay
    // where they are, is a move. Updates in place take their new snapshots first, so that two
    // neighbours changing together are judged against each other.
    std::unordered_set<const ManagedObject*> leaving;
    for (auto& change : work) {
        if (change.type == FetchedResultsChangeType::Update && change.oldPath &&
            change.newSection != members_[change.object.get()].section) {
            change.type = FetchedResultsChangeType::Move;
        }
        if (change.type == FetchedResultsChangeType::Delete || change.type == FetchedResultsChangeType::Move) {
            leaving.insert(change.object.get());
        }
    }
    for (auto& change : work) {
        if (change.type != FetchedResultsChangeType::Update || !change.oldPath) continue;
        auto& entry = sections_[static_cast<std::size_t>(change.oldPath->section)]
                          .entries_[static_cast<std::size_t>(change.oldPath->row)];
        entry.sortValues = change.newValues;
        members_[change.object.get()].sortValues = change.newValues;
    }
    for (bool settled = false; !settled;) {
        settled = true;
        for (auto& change : work) {
            if (change.type != FetchedResultsChangeType::Update || !change.oldPath) continue;
            const auto& entries = sections_[static_cast<std::size_t>(change.oldPath->section)].entries_;
            const auto row = static_cast<std::size_t>(change.oldPath->row);
            const Entry& self = entries[row];
            bool inOrder = true;
            for (std::size_t p = row; p-- > 0;) {
                if (leaving.count(entries[p].object.get()) != 0) continue;
                inOrder = compare(entries[p].sortValues, entries[p].key, self.sortValues, self.key) < 0;
                break;
            }
            for (std::size_t n = row + 1; inOrder && n < entries.size(); ++n) {
                if (leaving.count(entries[n].object.get()) != 0) continue;
                inOrder = compare(self.sortValues, self.key, entries[n].sortValues, entries[n].key) < 0;
                break;
            }
            if (!inOrder) {
                change.type = FetchedResultsChangeType::Move;
                leaving.insert(change.object.get());
                settled = false;
            }
        }
    }

    // Apply: out with deletes and moves, in with inserts and moves.
    for (auto& change : work) {
        if (change.type != FetchedResultsChangeType::Delete && change.type != FetchedResultsChangeType::Move) continue;
        if (auto path = locate(*change.object)) {
            auto& entries = sections_[static_cast<std::size_t>(path->section)].entries_;
            entries.erase(entries.begin() + path->row);
        }
        members_.erase(change.object.get());
    }
    for (auto& change : work) {
        if (change.type != FetchedResultsChangeType::Insert && change.type != FetchedResultsChangeType::Move) continue;
        place(Entry{change.object, change.newValues, change.object->objectID().key()}, change.newSection);
    }
    // Only a section something left can have emptied; only place() opens one.
    std::vector<std::pair<std::size_t, FetchedResultsSectionInfo>> deletedSections;
    if (sectionNameKeyPath_) {
        bool erased = false;
        for (const auto& [name, oldIndex] : leftSections) {
            auto current = sectionIndex_.find(name);
            if (current == sectionIndex_.end() || !sections_[current->second].entries_.empty()) continue;
            deletedSections.emplace_back(oldIndex, FetchedResultsSectionInfo{name, 0});
            sections_.erase(sections_.begin() + static_cast<std::ptrdiff_t>(current->second));
            rebuildSectionIndex();
            erased = true;
        }
        if (erased) {
            std::sort(deletedSections.begin(), deletedSections.end(),
                      [](const auto& a, const auto& b) { return a.first < b.first; });
        }
    }
    std::vector<std::pair<std::size_t, FetchedResultsSectionInfo>> insertedSections;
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
        if (change.type != FetchedResultsChangeType::Delete) change.newPath = locate(*change.object);
    }

    auto observer = delegate.lock();
    if (!observer) return;
    observer->controllerWillChangeContent(*this);
    for (const auto& [index, info] : deletedSections) {
        observer->controllerDidChangeSection(*this, info, index, FetchedResultsChangeType::Delete);
    }
    for (const auto& [index, info] : insertedSections) {
        observer->controllerDidChangeSection(*this, info, index, FetchedResultsChangeType::Insert);
    }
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

void FetchedResultsController::contextDidReset(Context&) {
    if (!fetched_) return;
    auto old = std::move(sections_);
    sections_.clear();
    members_.clear();
    if (!sectionNameKeyPath_) sections_.emplace_back(std::string());
    rebuildSectionIndex();
    auto observer = delegate.lock();
    bool any = false;
    for (const auto& section : old) any = any || !section.entries_.empty();
    if (!observer || !any) return;
    // Everything the table shows is gone: report it so the table stays consistent.
    observer->controllerWillChangeContent(*this);
    if (sectionNameKeyPath_) {
        for (std::size_t i = 0; i < old.size(); ++i) {
            observer->controllerDidChangeSection(*this, FetchedResultsSectionInfo{old[i].name(), 0}, i,
                                                 FetchedResultsChangeType::Delete);
        }
    }
    for (std::size_t s = 0; s < old.size(); ++s) {
        for (std::size_t r = 0; r < old[s].entries_.size(); ++r) {
            observer->controllerDidChangeObject(*this, old[s].entries_[r].object,
                                                IndexPath{static_cast<int>(s), static_cast<int>(r)},
                                                FetchedResultsChangeType::Delete, std::nullopt);
        }
    }
    observer->controllerDidChangeContent(*this);
}

}  // namespace platform::store

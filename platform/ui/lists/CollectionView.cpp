/*
 * Shows a data source's items through cells that exist only while their frames meet the view's
 * bounds. Counts are read into counts_ on first use, prepareLayout turns them into frames and a
 * content size, and updateVisibleCells brings visible_ in line, retiring cells to a pool and
 * requesting missing ones. Scrolling and resizing only mark the view for that pass. Changes gather
 * in pending_ until commit checks them against the data source's new counts and carries cells and
 * selection to their new index paths. The view must be owned by a shared_ptr, since several
 * methods call shared_from_this.
 */
#include "platform/ui/lists/CollectionView.h"

#include "platform/dispatch/Queue.h"
#include "platform/ui/animation/ClockDelay.h"
#include "platform/ui/InternalInconsistencyException.h"
#include "platform/ui/controllers/Nib.h"

#include <algorithm>

namespace platform::ui {

namespace {
// Applies to each reuse identifier, not to the pool as a whole; cells beyond it are let go.
constexpr std::size_t kItemPoolLimit = 64;
}  // namespace

CollectionView::CollectionView(const Rect& frame, std::shared_ptr<CollectionViewFlowLayout> layout)
    : ScrollView(frame), layout_(layout ? std::move(layout) : CollectionViewFlowLayout::make()) {}

std::shared_ptr<CollectionView> CollectionView::make(const Rect& frame, std::shared_ptr<CollectionViewFlowLayout> layout) {
    return std::make_shared<CollectionView>(frame, std::move(layout));
}

// A null layout is ignored, because the other methods use layout_ without checking it.
void CollectionView::setCollectionViewLayout(std::shared_ptr<CollectionViewFlowLayout> layout) {
    if (!layout) return;
    layout_ = std::move(layout);
    layoutDirty_ = true;
    setNeedsLayout();
}

// The single delegate slot of ScrollView serves both roles. The layout becomes dirty because a new
// delegate may give other sizes, insets or spacings.
void CollectionView::setDelegate(const std::shared_ptr<CollectionViewDelegate>& d) {
    delegate = std::static_pointer_cast<ScrollViewDelegate>(d);
    layoutDirty_ = true;
    setNeedsLayout();
}

// Null when no delegate is left or when it is a plain ScrollViewDelegate.
std::shared_ptr<CollectionViewDelegate> CollectionView::collectionDelegate() const {
    return std::dynamic_pointer_cast<CollectionViewDelegate>(delegate.lock());
}

std::shared_ptr<CollectionViewDelegateFlowLayout> CollectionView::flowLayoutDelegate() const {
    return std::dynamic_pointer_cast<CollectionViewDelegateFlowLayout>(delegate.lock());
}

void CollectionView::registerCell(const std::string& identifier, CellFactory factory) {
    factories_[identifier] = std::move(factory);
}

// The names are captured by value because the nib is instantiated later, at each dequeue that
// finds the pool empty. The cell must be the nib's first object; another type or an empty nib
// gives null, which dequeueReusableCell passes on.
void CollectionView::registerNib(const std::string& nibName, const std::string& identifier,
                                 const std::string& bundleIdentifier) {
    factories_[identifier] = [nibName, bundleIdentifier](const std::string& id) -> std::shared_ptr<CollectionViewCell> {
        const auto objects = Nib::instantiate(nibName, nullptr, bundleIdentifier);
        if (objects.empty()) return nullptr;
        auto cell = std::dynamic_pointer_cast<CollectionViewCell>(objects.front());
        if (cell) cell->setReuseIdentifier(id);
        return cell;
    };
}

// Takes the most recently pooled cell, or else has the factory make one. Null means an unknown
// identifier or a factory that made nothing; a data source that returns this null makes
// updateVisibleCells raise.
std::shared_ptr<CollectionViewCell> CollectionView::dequeueReusableCell(const std::string& identifier,
                                                                        const IndexPath& indexPath) {
    std::shared_ptr<CollectionViewCell> cell;
    if (auto it = pool_.find(identifier); it != pool_.end() && !it->second.empty()) {
        cell = it->second.back();
        it->second.pop_back();
        cell->noteReused();
        cell->prepareForReuse();
    } else {
        auto factory = factories_.find(identifier);
        if (factory == factories_.end() || !factory->second) return nullptr;
        cell = factory->second(identifier);
        if (!cell) return nullptr;
        ++createdCells_;
        // enqueue drops cells without an identifier, so one the factory left blank is filled in to
        // make the cell reusable.
        if (cell->reuseIdentifier().empty()) cell->setReuseIdentifier(identifier);
    }
    if (auto attributes = layout_->layoutAttributesForItem(indexPath)) cell->setFrame(attributes->frame);
    return cell;
}

void CollectionView::enqueue(const std::shared_ptr<CollectionViewCell>& cell) {
    if (!cell || cell->reuseIdentifier().empty()) return;
    auto& list = pool_[cell->reuseIdentifier()];
    if (list.size() < kItemPoolLimit) list.push_back(cell);
}

// Callers take the cell out of visible_ first, so that the delegate callback no longer finds it
// there. Only the cell's own flag is cleared, not selected_: an item scrolled away and back is
// shown selected again by updateVisibleCells.
void CollectionView::retire(const std::shared_ptr<CollectionViewCell>& cell, const IndexPath& at) {
    if (auto d = collectionDelegate()) d->didEndDisplayingCell(*this, *cell, at);
    cell->removeFromSuperview();
    cell->setSelected(false);
    enqueue(cell);
}

// Negative counts are taken as 0, and without a data source there are no sections.
void CollectionView::readCounts() {
    counts_.clear();
    auto ds = dataSource.lock();
    if (!ds) return;
    const int sections = std::max(0, ds->numberOfSections(*this));
    for (int s = 0; s < sections; ++s) counts_.push_back(std::max(0, ds->numberOfItems(*this, s)));
}

void CollectionView::ensureLoaded() {
    if (loaded_) return;
    // Set before the data source is asked, so that a call back into numberOfSections or
    // numberOfItems does not start a second read.
    loaded_ = true;
    readCounts();
    layoutDirty_ = true;
}

// Retires the visible cells and forgets the selection, then reads the counts at once; new cells
// come with the next layout pass or the first query that needs them.
void CollectionView::reloadData() {
    // A delegate callback in retire may release the last outside reference to the view.
    auto keep = shared_from_this();
    auto old = std::move(visible_);
    visible_.clear();
    for (const auto& [ip, cell] : old) retire(cell, ip);
    selected_.clear();
    loaded_ = false;
    ensureLoaded();
    setNeedsLayout();
}

int CollectionView::numberOfSections() {
    ensureLoaded();
    return static_cast<int>(counts_.size());
}

int CollectionView::numberOfItems(int section) {
    ensureLoaded();
    if (section < 0 || section >= static_cast<int>(counts_.size())) return 0;
    return counts_[static_cast<std::size_t>(section)];
}

// Prepares again only when the view marked the layout dirty or the layout does not report itself
// prepared. Plain scrolling sets no dirty flag, so the frames are kept and only the cells change.
void CollectionView::prepareLayout() {
    ensureLoaded();
    if (!layoutDirty_ && layout_->isPrepared()) return;
    layout_->prepare(*this);
    layoutDirty_ = false;
    setContentSize(layout_->collectionViewContentSize());
}

// Works in two passes: cells whose items left the bounds are retired, then missing ones are
// requested. With items 3 to 6 shown and 5 to 8 wanted, 3 and 4 reach the pool first and can be
// dequeued at once for 7 and 8.
void CollectionView::updateVisibleCells() {
    // The data source and delegate may query the view from their callbacks, which would otherwise
    // lead back here in the middle of the loops.
    if (updating_) return;
    updating_ = true;
    auto keep = shared_from_this();
    prepareLayout();
    auto d = collectionDelegate();
    auto ds = dataSource.lock();
    const auto attributes = layout_->layoutAttributesForElements(bounds());
    std::set<IndexPath> wanted;
    for (const auto& a : attributes) wanted.insert(a.indexPath);
    for (auto it = visible_.begin(); it != visible_.end();) {
        if (!wanted.count(it->first)) {
            // Copies, because erase destroys the map entry before retire needs its path and cell.
            auto ip = it->first;
            auto cell = it->second;
            it = visible_.erase(it);
            retire(cell, ip);
        } else {
            ++it;
        }
    }
    for (const auto& a : attributes) {
        auto it = visible_.find(a.indexPath);
        std::shared_ptr<CollectionViewCell> cell = it == visible_.end() ? nullptr : it->second;
        if (!cell) {
            if (!ds) continue;
            cell = ds->cellForItem(*this, a.indexPath);
            if (!cell) {
                // Cleared before raising, or every later pass would return at the guard above.
                updating_ = false;
                throw InternalInconsistencyException("the cell returned from cellForItem for index path " +
                                                     a.indexPath.debugDescription() + " is nil");
            }
            // Frame and selection are set before willDisplayCell, so the delegate sees the cell as
            // it will appear; it joins the view only afterwards.
            cell->setFrame(a.frame);
            cell->setSelected(selected_.count(a.indexPath) != 0);
            if (d) d->willDisplayCell(*this, *cell, a.indexPath);
            if (cell->superview().get() != this) addSubview(cell);
            visible_[a.indexPath] = cell;
        } else {
            cell->setFrame(a.frame);
        }
    }
    updating_ = false;
}

// Lets the queries below answer for the current offset and data without waiting for a layout pass.
void CollectionView::updateVisibleCellsIfNeeded() {
    if (!loaded_ || layoutDirty_ || needsLayout()) updateVisibleCells();
}

void CollectionView::layoutSubviews() { updateVisibleCells(); }

// Lines are broken to fit the bounds, so a new size needs new frames, unlike a new offset.
void CollectionView::boundsSizeDidChange() {
    layoutDirty_ = true;
    setNeedsLayout();
}

std::shared_ptr<CollectionViewCell> CollectionView::cellForItem(const IndexPath& p) {
    updateVisibleCellsIfNeeded();
    auto it = visible_.find(p);
    return it == visible_.end() ? nullptr : it->second;
}

std::vector<std::shared_ptr<CollectionViewCell>> CollectionView::visibleCells() {
    updateVisibleCellsIfNeeded();
    std::vector<std::shared_ptr<CollectionViewCell>> out;
    for (const auto& [ip, cell] : visible_) out.push_back(cell);
    return out;
}

std::vector<IndexPath> CollectionView::indexPathsForVisibleItems() {
    updateVisibleCellsIfNeeded();
    std::vector<IndexPath> out;
    for (const auto& [ip, cell] : visible_) out.push_back(ip);
    return out;
}

// The point is in content coordinates, like the frames. A rect of almost no size narrows the
// candidates, then contains decides; a point in a gap between items gives nullopt.
std::optional<IndexPath> CollectionView::indexPathForItem(const Point& point) {
    prepareLayout();
    for (const auto& a : layout_->layoutAttributesForElements({point.x, point.y, 1e-6, 1e-6})) {
        if (a.frame.contains(point)) return a.indexPath;
    }
    return std::nullopt;
}

// Compares addresses among the visible cells only, without running a layout pass; a pooled cell
// has no index path.
std::optional<IndexPath> CollectionView::indexPathForCell(const CollectionViewCell& cell) const {
    for (const auto& [ip, c] : visible_) {
        if (c.get() == &cell) return ip;
    }
    return std::nullopt;
}

std::optional<CollectionViewLayoutAttributes> CollectionView::layoutAttributesForItem(const IndexPath& p) {
    prepareLayout();
    return layout_->layoutAttributesForItem(p);
}

// The offset starts from the current one, so the axis that the position does not name stays put.
// For a frame from y 500 to 550 in a view 200 high, top gives 500, centeredVertically 425 and
// bottom 350.
void CollectionView::scrollToItem(const IndexPath& p, CollectionViewScrollPosition position, bool animated) {
    const auto a = layoutAttributesForItem(p);
    if (!a) {
        throw InternalInconsistencyException("attempt to scroll to invalid index path: " + p.debugDescription());
    }
    const Rect v = bounds();
    Point offset = v.origin;
    const Rect& f = a->frame;
    switch (position) {
    case CollectionViewScrollPosition::top: offset.y = f.minY(); break;
    case CollectionViewScrollPosition::centeredVertically: offset.y = f.midY() - v.height() / 2; break;
    case CollectionViewScrollPosition::bottom: offset.y = f.maxY() - v.height(); break;
    case CollectionViewScrollPosition::left: offset.x = f.minX(); break;
    case CollectionViewScrollPosition::centeredHorizontally: offset.x = f.midX() - v.width() / 2; break;
    case CollectionViewScrollPosition::right: offset.x = f.maxX() - v.width(); break;
    case CollectionViewScrollPosition::none: scrollRectToVisible(f, animated); return;
    }
    const Point min = minimumContentOffset(), max = maximumContentOffset();
    // Items near an end cannot reach the wanted place: with a largest offset of 300, a wanted 425
    // becomes 300. std::clamp requires that min does not exceed max on either axis.
    offset = {std::clamp(offset.x, min.x, max.x), std::clamp(offset.y, min.y, max.y)};
    setContentOffset(offset, animated);
}

// Selection from code: the delegate is neither asked nor told, and allowsSelection is not
// consulted. Passing no index path clears the whole selection. The item need not be visible, since
// its cell gets the state when it appears.
void CollectionView::selectItem(const std::optional<IndexPath>& p, bool animated, CollectionViewScrollPosition position) {
    if (!p) {
        for (const auto& ip : selected_) {
            if (auto it = visible_.find(ip); it != visible_.end()) it->second->setSelected(false);
        }
        selected_.clear();
        return;
    }
    if (!allowsMultipleSelection) {
        for (const auto& ip : selected_) {
            if (auto it = visible_.find(ip); it != visible_.end()) it->second->setSelected(false);
        }
        selected_.clear();
    }
    selected_.insert(*p);
    if (auto it = visible_.find(*p); it != visible_.end()) it->second->setSelected(true);
    if (position != CollectionViewScrollPosition::none) scrollToItem(*p, position, animated);
}

void CollectionView::deselectItem(const IndexPath& p, bool) {
    selected_.erase(p);
    if (auto it = visible_.find(p); it != visible_.end()) it->second->setSelected(false);
}

// Selection as by a user's tap, with delegate callbacks. With multiple selection, tapping a
// selected item deselects it without asking shouldSelectItem. With single selection, tapping it
// again asks and reports didSelectItem once more.
void CollectionView::simulateTapOnItem(const IndexPath& p) {
    if (!allowsSelection) return;
    auto keep = shared_from_this();
    auto d = collectionDelegate();
    if (allowsMultipleSelection && selected_.count(p)) {
        deselectItem(p, false);
        if (d) d->didDeselectItem(*this, p);
        return;
    }
    // Asked before anything is deselected, so a refusal leaves the old selection in place.
    if (d && !d->shouldSelectItem(*this, p)) return;
    if (!allowsMultipleSelection) {
        // A copy, because deselectItem erases from selected_ during the loop.
        const auto previous = selected_;
        for (const auto& other : previous) {
            if (other == p) continue;
            deselectItem(other, false);
            if (d) d->didDeselectItem(*this, other);
        }
    }
    selectItem(p, false, CollectionViewScrollPosition::none);
    if (d) d->didSelectItem(*this, p);
}

// True whenever an item lies under the point, even if its selection is off or refused.
bool CollectionView::touchEnded(const Point& point) {
    const auto p = indexPathForItem(point);
    if (!p) return false;
    simulateTapOnItem(*p);
    return true;
}

// ---- batches --------------------------------------------------------------------------

void CollectionView::record(const std::function<void(BatchUpdate&)>& change) {
    // Outside performBatchUpdates a change is a batch of its own and is committed at once, so the
    // data source must already hold the new data. Inside one, depth_ is above 0 and the change
    // only joins pending_.
    const bool standalone = depth_ == 0;
    if (standalone) {
        ensureLoaded();
        pending_.clear();
        ++depth_;
    }
    change(pending_);
    if (standalone) {
        --depth_;
        commit();
    }
}

void CollectionView::insertSections(const std::vector<int>& sections) {
    record([&](BatchUpdate& u) { u.insertedSections.insert(u.insertedSections.end(), sections.begin(), sections.end()); });
}

void CollectionView::deleteSections(const std::vector<int>& sections) {
    record([&](BatchUpdate& u) { u.deletedSections.insert(u.deletedSections.end(), sections.begin(), sections.end()); });
}

void CollectionView::reloadSections(const std::vector<int>& sections) {
    record([&](BatchUpdate& u) { u.reloadedSections.insert(u.reloadedSections.end(), sections.begin(), sections.end()); });
}

void CollectionView::moveSection(int from, int to) {
    record([&](BatchUpdate& u) { u.movedSections.emplace_back(from, to); });
}

void CollectionView::insertItems(const std::vector<IndexPath>& paths) {
    record([&](BatchUpdate& u) { u.insertedRows.insert(u.insertedRows.end(), paths.begin(), paths.end()); });
}

void CollectionView::deleteItems(const std::vector<IndexPath>& paths) {
    record([&](BatchUpdate& u) { u.deletedRows.insert(u.deletedRows.end(), paths.begin(), paths.end()); });
}

void CollectionView::reloadItems(const std::vector<IndexPath>& paths) {
    record([&](BatchUpdate& u) { u.reloadedRows.insert(u.reloadedRows.end(), paths.begin(), paths.end()); });
}

void CollectionView::moveItem(const IndexPath& from, const IndexPath& to) {
    record([&](BatchUpdate& u) { u.movedRows.emplace_back(from, to); });
}

// Only the outermost call commits. Nested calls add their changes to the same pending_, and their
// completions wait for the same commit.
void CollectionView::performBatchUpdates(const std::function<void()>& updates, std::function<void(bool)> completion) {
    const bool outer = depth_ == 0;
    if (outer) {
        // Must come before updates runs, which may change the data: counts_ has to hold the
        // numbers from before the batch.
        ensureLoaded();
        pending_.clear();
    }
    ++depth_;
    if (completion) completions_.push_back(std::move(completion));
    if (updates) updates();
    --depth_;
    if (outer) commit();
}

// Runs the check before visible_, selected_ or counts_ is touched, so when it raises they still
// describe the state before the batch.
void CollectionView::commit() {
    dispatch::assertMain("CollectionView::performBatchUpdates");
    auto keep = shared_from_this();
    // Changes and completions leave the members before the data source and delegate are called, so
    // a batch begun in a callback starts with empty lists.
    const BatchUpdate update = pending_;
    pending_.clear();
    auto completions = std::move(completions_);
    completions_.clear();
    auto ds = dataSource.lock();
    const int newSections = ds ? std::max(0, ds->numberOfSections(*this)) : 0;
    const BatchMapping m = BatchUpdateValidator::apply(
        update, counts_, newSections, [&](int s) { return ds ? std::max(0, ds->numberOfItems(*this, s)) : 0; },
        BatchUpdateValidator::collectionNouns);
    std::map<IndexPath, std::shared_ptr<CollectionViewCell>> visible;
    auto old = std::move(visible_);
    visible_.clear();
    // Cells of surviving items are kept under new keys: after deleting item 1 of 0, 1 and 2, the
    // cell at 2 moves to 1 without a new request. A reloaded item's cell is retired, so that
    // updateVisibleCells asks for a fresh one if the item is in the bounds.
    for (const auto& [ip, cell] : old) {
        IndexPath t = BatchMapping::gone;
        bool reloaded = false;
        if (ip.section < static_cast<int>(m.rows.size()) &&
            ip.row < static_cast<int>(m.rows[static_cast<std::size_t>(ip.section)].size())) {
            t = m.rows[static_cast<std::size_t>(ip.section)][static_cast<std::size_t>(ip.row)];
            reloaded = m.reloaded[static_cast<std::size_t>(ip.section)][static_cast<std::size_t>(ip.row)];
        }
        if (t.section < 0 || reloaded) {
            retire(cell, ip);
        } else {
            visible[t] = cell;
        }
    }
    std::set<IndexPath> selected;
    // Unlike its cell, the selection of a reloaded item survives if its new place is known; a
    // deleted item loses it.
    for (const auto& ip : selected_) {
        if (ip.section < static_cast<int>(m.rows.size()) &&
            ip.row < static_cast<int>(m.rows[static_cast<std::size_t>(ip.section)].size())) {
            const IndexPath t = m.rows[static_cast<std::size_t>(ip.section)][static_cast<std::size_t>(ip.row)];
            if (t.section >= 0) selected.insert(t);
        }
    }
    // Counts, cells and selection must all use the new index paths before updateVisibleCells looks
    // anything up.
    counts_ = m.newRowCounts;
    visible_ = std::move(visible);
    selected_ = std::move(selected);
    layoutDirty_ = true;
    updateVisibleCells();
    if (!completions.empty()) {
        // The cells are already in place by now; only the completions wait. The lambda owns them
        // and does not refer to the view.
        runAfterClockDelay(itemAnimationDuration, [completions = std::move(completions)] {
            for (const auto& c : completions) c(true);
        });
    }
}

}  // namespace platform::ui

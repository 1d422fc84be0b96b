/*
 * Declares a view that keeps three things in step: the item counts last read from the data source,
 * the cells on screen and the selection, the last two keyed by index path. Queries about visible
 * cells or frames bring these up to date first, so they may call the data source and delegate.
 * When the data changes, the matching reloadData, single change or batch has to go with it, or the
 * next check compares against outdated counts.
 */
#pragma once

#include "platform/ui/IndexPath.h"
#include "platform/ui/controls/ScrollView.h"
#include "platform/ui/lists/BatchUpdate.h"
#include "platform/ui/lists/CollectionViewCell.h"
#include "platform/ui/lists/CollectionViewDelegate.h"
#include "platform/ui/lists/CollectionViewFlowLayout.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace platform::ui {

// With none, scrollToItem leaves the offset to scrollRectToVisible, while selectItem does not
// scroll at all.
enum class CollectionViewScrollPosition { none, top, centeredVertically, bottom, left, centeredHorizontally, right };

// Items in sections placed by a flow layout. Like the table view: only visible items
// have cells, cells are reused by identifier (nothing for an unknown one), and batches
// are checked against the data source exactly as the platform checks them, raising
// InternalInconsistencyException when they do not add up.
class CollectionView : public ScrollView {
public:
    // Only the delay before batch completions run; commit gives the cells their new frames at
    // once.
    static constexpr double itemAnimationDuration = 0.3;

    // Without a layout, a default flow layout is made.
    explicit CollectionView(const Rect& frame = {}, std::shared_ptr<CollectionViewFlowLayout> layout = nullptr);
    static std::shared_ptr<CollectionView> make(const Rect& frame = {},
                                                std::shared_ptr<CollectionViewFlowLayout> layout = nullptr);

    const std::shared_ptr<CollectionViewFlowLayout>& collectionViewLayout() const { return layout_; }
    void setCollectionViewLayout(std::shared_ptr<CollectionViewFlowLayout> layout);

    // Not kept alive by the view; once it is gone, the next read of the counts finds no sections.
    std::weak_ptr<CollectionViewDataSource> dataSource;
    void setDelegate(const std::shared_ptr<CollectionViewDelegate>& delegate);
    std::shared_ptr<CollectionViewDelegate> collectionDelegate() const;
    std::shared_ptr<CollectionViewDelegateFlowLayout> flowLayoutDelegate() const;

    using CellFactory = std::function<std::shared_ptr<CollectionViewCell>(const std::string& reuseIdentifier)>;
    void registerCell(const std::string& identifier, CellFactory factory);
    void registerNib(const std::string& nibName, const std::string& identifier, const std::string& bundleIdentifier = {});
    std::shared_ptr<CollectionViewCell> dequeueReusableCell(const std::string& identifier, const IndexPath& indexPath);
    // Counts the cells made by factories; taking one from the pool does not add to it.
    int createdCellCount() const { return createdCells_; }

    void reloadData();
    int numberOfSections();
    int numberOfItems(int section);
    void insertSections(const std::vector<int>& sections);
    void deleteSections(const std::vector<int>& sections);
    void reloadSections(const std::vector<int>& sections);
    void moveSection(int from, int to);
    void insertItems(const std::vector<IndexPath>& paths);
    void deleteItems(const std::vector<IndexPath>& paths);
    void reloadItems(const std::vector<IndexPath>& paths);
    void moveItem(const IndexPath& from, const IndexPath& to);
    // Checked when the updates have run; the completion gets true after 0.3 s of clock
    // time.
    void performBatchUpdates(const std::function<void()>& updates, std::function<void(bool)> completion = {});

    std::shared_ptr<CollectionViewCell> cellForItem(const IndexPath& indexPath);
    std::vector<std::shared_ptr<CollectionViewCell>> visibleCells();
    std::vector<IndexPath> indexPathsForVisibleItems();
    std::optional<IndexPath> indexPathForItem(const Point& point);
    std::optional<IndexPath> indexPathForCell(const CollectionViewCell& cell) const;
    std::optional<CollectionViewLayoutAttributes> layoutAttributesForItem(const IndexPath& indexPath);
    void scrollToItem(const IndexPath& indexPath, CollectionViewScrollPosition position, bool animated);

    bool allowsSelection = true;
    bool allowsMultipleSelection = false;
    std::vector<IndexPath> indexPathsForSelectedItems() const { return {selected_.begin(), selected_.end()}; }
    void selectItem(const std::optional<IndexPath>& indexPath, bool animated, CollectionViewScrollPosition position);
    void deselectItem(const IndexPath& indexPath, bool animated);
    void simulateTapOnItem(const IndexPath& indexPath);

    void layoutSubviews() override;
    bool touchEnded(const Point& point) override;

protected:
    // A new offset needs other cells but not other frames, so layoutDirty_ is left as it is.
    void didChangeContentOffset() override { setNeedsLayout(); }
    void boundsSizeDidChange() override;

private:
    void ensureLoaded();
    void readCounts();
    void prepareLayout();
    void updateVisibleCells();
    void updateVisibleCellsIfNeeded();
    void retire(const std::shared_ptr<CollectionViewCell>& cell, const IndexPath& at);
    void enqueue(const std::shared_ptr<CollectionViewCell>& cell);
    void record(const std::function<void(BatchUpdate&)>& change);
    void commit();

    std::shared_ptr<CollectionViewFlowLayout> layout_;
    // False until counts_ has been read; reloadData resets it to force a new read.
    bool loaded_ = false;
    // Items in each section as of the last load or commit, which the next batch is checked
    // against.
    std::vector<int> counts_;
    // Set when the frames may be out of date; prepareLayout clears it.
    bool layoutDirty_ = true;
    // True while updateVisibleCells runs, to keep it from entering itself.
    bool updating_ = false;
    std::map<IndexPath, std::shared_ptr<CollectionViewCell>> visible_;
    // Retired cells by reuse identifier, waiting for dequeueReusableCell.
    std::map<std::string, std::vector<std::shared_ptr<CollectionViewCell>>> pool_;
    std::map<std::string, CellFactory> factories_;
    int createdCells_ = 0;
    // The selection itself, for visible and hidden items alike; the cells' flags only mirror it.
    std::set<IndexPath> selected_;
    // Nesting depth of open batches; at 0 a change commits by itself.
    int depth_ = 0;
    BatchUpdate pending_;
    // Completions of the open batch and of those nested in it, in the order of the calls.
    std::vector<std::function<void(bool)>> completions_;
};

}  // namespace platform::ui

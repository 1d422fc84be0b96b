#pragma once

#include "platform/ui/IndexPath.h"
#include "platform/ui/controls/ScrollView.h"
#include "platform/ui/lists/BatchUpdate.h"
#include "platform/ui/lists/HeightSums.h"
#include "platform/ui/lists/TableViewCell.h"
#include "platform/ui/lists/TableViewDataSource.h"
#include "platform/ui/lists/TableViewDelegate.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace platform::ui {

enum class TableViewStyle { plain, grouped, insetGrouped };
enum class TableViewScrollPosition { none, top, middle, bottom };
enum class TableViewRowAnimation { fade, right, left, top, bottom, none, middle, automatic };
enum class TableViewSeparatorStyle { none, singleLine };

// Rows in sections, fed by a data source and reported to a delegate (which is also its
// scroll view delegate: set it with setDelegate).
//
// Rows are laid out from their heights: the delegate's heightForRow, else rowHeight, else
// (automatic) the cell's own fitting height once it has been on screen and an estimate
// before (the delegate's estimatedHeightForRow, else estimatedRowHeight, else 44). Only
// visible rows have cells; cells leaving the screen go back to a pool by reuse
// identifier. dequeueReusableCell gives a pooled or new cell of a registered identifier,
// and nothing for an identifier nobody registered.
//
// The table keeps the row counts it last read. A batch (beginUpdates/endUpdates,
// performBatchUpdates, or one insert/delete/reload/move call on its own) is checked
// against the data source's new counts exactly as the platform checks it: a batch that
// does not add up raises InternalInconsistencyException with the platform's message and
// changes nothing. A table that never loaded its data treats a batch as a reload.
class TableView : public ScrollView {
public:
    static constexpr double automaticDimension = -1.0;
    static constexpr double rowAnimationDuration = 0.3;

    explicit TableView(const Rect& frame = {}, TableViewStyle style = TableViewStyle::plain);
    static std::shared_ptr<TableView> make(const Rect& frame = {}, TableViewStyle style = TableViewStyle::plain);

    TableViewStyle style() const { return style_; }

    std::weak_ptr<TableViewDataSource> dataSource;
    void setDelegate(const std::shared_ptr<TableViewDelegate>& delegate);
    std::shared_ptr<TableViewDelegate> tableDelegate() const;

    double rowHeight = automaticDimension;
    double estimatedRowHeight = automaticDimension;
    double sectionHeaderHeight = automaticDimension;
    double sectionFooterHeight = automaticDimension;
    TableViewSeparatorStyle separatorStyle = TableViewSeparatorStyle::singleLine;
    std::optional<Color> separatorColor;
    EdgeInsets separatorInset{0, 15, 0, 0};
    bool allowsSelection = true;
    bool allowsMultipleSelection = false;
    std::shared_ptr<View> backgroundView;

    std::shared_ptr<View> tableHeaderView() const { return tableHeaderView_; }
    void setTableHeaderView(std::shared_ptr<View> view);
    std::shared_ptr<View> tableFooterView() const { return tableFooterView_; }
    void setTableFooterView(std::shared_ptr<View> view);

    // ---- cells ----
    using CellFactory = std::function<std::shared_ptr<TableViewCell>(const std::string& reuseIdentifier)>;
    void registerCell(const std::string& identifier, CellFactory factory);
    // The first object of the nib must be a TableViewCell.
    void registerNib(const std::string& nibName, const std::string& identifier, const std::string& bundleIdentifier = {});
    using HeaderFooterFactory = std::function<std::shared_ptr<TableViewHeaderFooterView>(const std::string&)>;
    void registerHeaderFooter(const std::string& identifier, HeaderFooterFactory factory);
    std::shared_ptr<TableViewCell> dequeueReusableCell(const std::string& identifier);
    std::shared_ptr<TableViewCell> dequeueReusableCell(const std::string& identifier, const IndexPath& indexPath);
    std::shared_ptr<TableViewHeaderFooterView> dequeueReusableHeaderFooterView(const std::string& identifier);
    // Cells made by factories so far (reuse shows as a small number).
    int createdCellCount() const { return createdCells_; }

    // ---- data ----
    void reloadData();
    int numberOfSections();
    int numberOfRows(int section);
    void insertSections(const std::vector<int>& sections, TableViewRowAnimation animation = TableViewRowAnimation::automatic);
    void deleteSections(const std::vector<int>& sections, TableViewRowAnimation animation = TableViewRowAnimation::automatic);
    void reloadSections(const std::vector<int>& sections, TableViewRowAnimation animation = TableViewRowAnimation::automatic);
    void moveSection(int from, int to);
    void insertRows(const std::vector<IndexPath>& paths, TableViewRowAnimation animation = TableViewRowAnimation::automatic);
    void deleteRows(const std::vector<IndexPath>& paths, TableViewRowAnimation animation = TableViewRowAnimation::automatic);
    void reloadRows(const std::vector<IndexPath>& paths, TableViewRowAnimation animation = TableViewRowAnimation::automatic);
    void moveRow(const IndexPath& from, const IndexPath& to);
    void beginUpdates();
    void endUpdates();
    // The completion gets true after the row animations (0.3 s of clock time; posted at
    // once when nothing was animated).
    void performBatchUpdates(const std::function<void()>& updates, std::function<void(bool)> completion = {});
    bool hasUncommittedUpdates() const { return updateDepth_ > 0; }

    // ---- geometry ----
    Rect rectForRow(const IndexPath& indexPath);
    Rect rectForSection(int section);
    Rect rectForHeader(int section);
    Rect rectForFooter(int section);
    std::optional<IndexPath> indexPathForRow(const Point& point);
    std::optional<IndexPath> indexPathForCell(const TableViewCell& cell) const;
    std::vector<IndexPath> indexPathsForRows(const Rect& rect);
    // Visible rows and cells (the table lays itself out first when it needs to).
    std::shared_ptr<TableViewCell> cellForRow(const IndexPath& indexPath);
    std::vector<std::shared_ptr<TableViewCell>> visibleCells();
    std::vector<IndexPath> indexPathsForVisibleRows();
    std::shared_ptr<View> headerView(int section);
    std::shared_ptr<View> footerView(int section);
    // A row that does not exist raises InternalInconsistencyException, as on the platform.
    void scrollToRow(const IndexPath& indexPath, TableViewScrollPosition position, bool animated);

    // ---- selection ----
    std::optional<IndexPath> indexPathForSelectedRow() const;
    std::vector<IndexPath> indexPathsForSelectedRows() const;
    void selectRow(const std::optional<IndexPath>& indexPath, bool animated, TableViewScrollPosition position);
    void deselectRow(const IndexPath& indexPath, bool animated);
    // A tap on the row, as the user makes it: will-select, selection, did-select.
    void simulateTapOnRow(const IndexPath& indexPath);

    void layoutSubviews() override;
    bool touchEnded(const Point& point) override;
    void setContentInset(const EdgeInsets& inset) override;

protected:
    void didChangeContentOffset() override { setNeedsLayout(); }
    void boundsSizeDidChange() override;

private:
    // Heights are kept between layouts in running sums (HeightSums), so that a changed or
    // measured row moves the rows after it in O(log n): a batch asks for the heights of the
    // rows it inserts or reloads and of the visible ones only. Every height is asked for at
    // load (an estimate for self-sizing rows) and when the settings or the width change.
    struct SectionGeometry {
        double headerHeight = 0.0;
        // The header height is the delegate's estimate until the header comes into view.
        bool headerEstimated = false;
        double footerHeight = 0.0;
        HeightSums rows;
        // Self-sized heights, -1 until the row has been measured.
        std::vector<double> measured;
    };
    // What a batch did to the rows of the sections it kept, to follow one row through it.
    using RowChanges = BatchRowChanges;

    void ensureLoaded();
    void readCounts();
    void computeGeometry();
    // Every height is asked for again at the next layout.
    void invalidateAllHeights();
    void askAllHeights();
    // sectionHeights_ from every section's total, after the sections changed.
    void rebuildSectionHeights();
    // Heights of rows kept by a batch stay; new and reloaded rows are asked for.
    void remapGeometry(const BatchUpdate& update, const BatchMapping& mapping, const RowChanges& changes);
    void askSectionHeights(std::size_t section, const std::shared_ptr<TableViewDelegate>& d);
    void refreshRowHeight(const IndexPath& p, const std::shared_ptr<TableViewDelegate>& d);
    void refreshSectionHeight(std::size_t section);
    double sectionTop(std::size_t section) const;
    // A section's height: header, rows and footer.
    double sectionTotal(std::size_t section) const;
    double footerTop(std::size_t section) const;
    double rowTop(const IndexPath& p) const;
    // The first section and the end of those that overlap rect.
    std::pair<std::size_t, std::size_t> sectionsIn(const Rect& rect) const;
    double heightForRow(const IndexPath& p, const std::shared_ptr<TableViewDelegate>& d) const;
    double headerHeightFor(int section, const std::shared_ptr<TableViewDelegate>& d);
    // Replaces the estimated header heights of the sections in rect with their real ones; true
    // when one changed.
    bool measureHeadersIn(const Rect& rect);
    double footerHeightFor(int section, const std::shared_ptr<TableViewDelegate>& d);
    bool rowSizesItself(const IndexPath& p, const std::shared_ptr<TableViewDelegate>& d) const;
    std::vector<IndexPath> rowsIn(const Rect& rect) const;
    std::shared_ptr<TableViewCell> obtainCell(const IndexPath& p);
    double measure(TableViewCell& cell, double width);
    bool measureRowsIn(const Rect& rect, std::map<IndexPath, std::shared_ptr<TableViewCell>>& made);
    void updateVisibleCells();
    void updateVisibleCellsIfNeeded();
    void retireCell(const std::shared_ptr<TableViewCell>& cell, const IndexPath& at, bool tellDelegate);
    void enqueue(const std::shared_ptr<TableViewCell>& cell);
    void recordUpdate(const std::function<void(BatchUpdate&)>& change, TableViewRowAnimation animation);
    void commitUpdates();
    void placeSupplementary();
    // The table's own header at the top of the content and its footer under the last section.
    void placeTableHeaderAndFooter();
    void select(const IndexPath& p);

    TableViewStyle style_;
    bool loaded_ = false;
    std::vector<int> counts_;
    std::vector<SectionGeometry> geometry_;
    // The height of every section, header and footer included.
    HeightSums sectionHeights_;
    double tableHeaderHeight_ = 0.0;
    // The width the self-sized heights were measured at.
    double heightsWidth_ = 0.0;
    double contentHeight_ = 0.0;
    bool geometryDirty_ = true;
    bool heightsStale_ = true;
    // The settings the kept heights were computed with: a change asks for every height again.
    double heightsFor_[4] = {0, 0, 0, 0};
    bool updatingCells_ = false;

    std::map<IndexPath, std::shared_ptr<TableViewCell>> visible_;
    std::map<int, std::shared_ptr<View>> headers_;
    std::map<int, std::shared_ptr<View>> footers_;
    std::map<std::string, std::vector<std::shared_ptr<TableViewCell>>> pool_;
    std::map<std::string, CellFactory> factories_;
    std::map<std::string, HeaderFooterFactory> headerFactories_;
    std::map<std::string, std::vector<std::shared_ptr<TableViewHeaderFooterView>>> headerPool_;
    int createdCells_ = 0;

    std::shared_ptr<View> tableHeaderView_;
    std::shared_ptr<View> tableFooterView_;

    std::set<IndexPath> selected_;

    int updateDepth_ = 0;
    BatchUpdate pending_;
    bool pendingAnimated_ = false;
    std::vector<std::function<void(bool)>> pendingCompletions_;
};

}  // namespace platform::ui

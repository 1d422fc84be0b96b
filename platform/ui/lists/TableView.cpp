/*
 * Shows sections of rows on a scroll view, with cells for the rows that meet its bounds. Counts
 * come from the data source, heights from the delegate, the settings or measured cells; they fill
 * one HeightSums per section and another over the section totals, from which positions are
 * derived. Changes raise heightsStale_ or geometryDirty_, computeGeometry settles both, and
 * updateVisibleCells then measures, places and retires cells. Batch changes are collected until
 * the outermost endUpdates, checked against the data source's new counts, and carried over to
 * heights, cells and selection before the same layout runs.
 */
#include "platform/ui/lists/TableView.h"

#include "platform/dispatch/Queue.h"
#include "platform/ui/animation/ClockDelay.h"
#include "platform/ui/InternalInconsistencyException.h"
#include "platform/ui/controllers/Nib.h"

#include <algorithm>
#include <cstdio>

namespace platform::ui {

namespace {

// The limit holds for each reuse identifier by itself, not for the pool as a whole; enqueue lets
// go of cells beyond it.
constexpr std::size_t kCellPoolLimit = 64;
constexpr double kDefaultRowHeight = 44.0;
// Used for footers as well as headers, when there is a title and neither the delegate, a setting
// nor a view gives the height.
constexpr double kTitleHeaderHeight = 28.0;

// Takes three numbers whatever the text uses: printf ignores surplus arguments, so a text with two
// places gets 0 as the third. Text that does not fit the buffer is cut off.
std::string format(const char* text, int a, int b, int c) {
    char buffer[256];
    std::snprintf(buffer, sizeof buffer, text, a, b, c);
    return buffer;
}

}  // namespace

TableView::TableView(const Rect& frame, TableViewStyle style)
    : ScrollView(frame), style_(style), heightsWidth_(frame.width()) {}

std::shared_ptr<TableView> TableView::make(const Rect& frame, TableViewStyle style) {
    return std::make_shared<TableView>(frame, style);
}

void TableView::setDelegate(const std::shared_ptr<TableViewDelegate>& d) {
    delegate = std::static_pointer_cast<ScrollViewDelegate>(d);
    // Heights may come from the delegate, so those asked of the previous one no longer count.
    // Measured heights stay, as they come from the cells.
    invalidateAllHeights();
    setNeedsLayout();
}

// The base class holds the delegate as a scroll view delegate, and weakly. The result is null when
// it is gone or does not implement the table's interface, so callers test it; while they hold the
// result, the delegate stays alive.
std::shared_ptr<TableViewDelegate> TableView::tableDelegate() const {
    return std::dynamic_pointer_cast<TableViewDelegate>(delegate.lock());
}

void TableView::setTableHeaderView(std::shared_ptr<View> view) {
    if (tableHeaderView_) tableHeaderView_->removeFromSuperview();
    tableHeaderView_ = std::move(view);
    if (tableHeaderView_) addSubview(tableHeaderView_);
    // Row heights do not depend on this view, so heightsStale_ is left alone and just the totals
    // and positions are worked out again.
    geometryDirty_ = true;
    // In its place at once, as the content size: a table off screen is laid out by nobody.
    if (loaded_) computeGeometry();
    setNeedsLayout();
}

void TableView::setTableFooterView(std::shared_ptr<View> view) {
    if (tableFooterView_) tableFooterView_->removeFromSuperview();
    tableFooterView_ = std::move(view);
    if (tableFooterView_) addSubview(tableFooterView_);
    geometryDirty_ = true;
    if (loaded_) computeGeometry();
    setNeedsLayout();
}

// ---- cells ----------------------------------------------------------------------------

void TableView::registerCell(const std::string& identifier, CellFactory factory) {
    factories_[identifier] = std::move(factory);
}

void TableView::registerNib(const std::string& nibName, const std::string& identifier,
                            const std::string& bundleIdentifier) {
    // The names are captured by value because the factory outlives this call. The nib is
    // instantiated anew for each cell, and its first object has to be a table cell, otherwise the
    // result is null. Any identifier from the nib is replaced by the registered one, so that the
    // cell returns to the pool it is asked from.
    factories_[identifier] = [nibName, bundleIdentifier](const std::string& id) -> std::shared_ptr<TableViewCell> {
        const auto objects = Nib::instantiate(nibName, nullptr, bundleIdentifier);
        if (objects.empty()) return nullptr;
        auto cell = std::dynamic_pointer_cast<TableViewCell>(objects.front());
        if (cell) cell->setReuseIdentifier(id);
        return cell;
    };
}

void TableView::registerHeaderFooter(const std::string& identifier, HeaderFooterFactory factory) {
    headerFactories_[identifier] = std::move(factory);
}

// The cell pooled last is taken first and told of its reuse. With an empty pool the registered
// factory makes a new one, which counts in createdCells_ and gets no prepareForReuse. The result
// is null if nothing is registered or the factory yields nothing.
std::shared_ptr<TableViewCell> TableView::dequeueReusableCell(const std::string& identifier) {
    if (auto it = pool_.find(identifier); it != pool_.end() && !it->second.empty()) {
        auto cell = it->second.back();
        it->second.pop_back();
        cell->noteReused();
        cell->prepareForReuse();
        return cell;
    }
    auto factory = factories_.find(identifier);
    if (factory == factories_.end() || !factory->second) return nullptr;
    auto cell = factory->second(identifier);
    if (!cell) return nullptr;
    ++createdCells_;
    // A cell without an identifier would be turned away by enqueue and so never reused.
    if (cell->reuseIdentifier().empty()) cell->setReuseIdentifier(identifier);
    return cell;
}

// Gives the cell the table's width before the caller fills it, and keeps its height if it has one.
// The index path has no influence on the result.
std::shared_ptr<TableViewCell> TableView::dequeueReusableCell(const std::string& identifier, const IndexPath&) {
    auto cell = dequeueReusableCell(identifier);
    if (cell) {
        const Rect f = cell->frame();
        cell->setFrame({0, 0, bounds().width(), f.height() > 0 ? f.height() : TableViewCell::defaultHeight});
    }
    return cell;
}

std::shared_ptr<TableViewHeaderFooterView> TableView::dequeueReusableHeaderFooterView(const std::string& identifier) {
    if (auto it = headerPool_.find(identifier); it != headerPool_.end() && !it->second.empty()) {
        auto view = it->second.back();
        it->second.pop_back();
        view->prepareForReuse();
        return view;
    }
    auto factory = headerFactories_.find(identifier);
    if (factory == headerFactories_.end() || !factory->second) return nullptr;
    return factory->second(identifier);
}

void TableView::enqueue(const std::shared_ptr<TableViewCell>& cell) {
    // The pool is keyed by identifier, so a cell without one could not be found again. It is
    // released once its other owners let go.
    if (!cell || cell->reuseIdentifier().empty()) return;
    auto& list = pool_[cell->reuseIdentifier()];
    if (list.size() < kCellPoolLimit) list.push_back(cell);
}

// The delegate is told first, while the cell is still in the table and looks as it did on screen.
// Clearing the cell's selected state leaves selected_ untouched: updateVisibleCells sets it again
// from there when the row comes back, perhaps with another cell.
void TableView::retireCell(const std::shared_ptr<TableViewCell>& cell, const IndexPath& at, bool tellDelegate) {
    if (tellDelegate) {
        if (auto d = tableDelegate()) d->didEndDisplayingCell(*this, *cell, at);
    }
    cell->removeFromSuperview();
    cell->setSelected(false, false);
    enqueue(cell);
}

// ---- data -----------------------------------------------------------------------------

void TableView::readCounts() {
    counts_.clear();
    auto ds = dataSource.lock();
    if (!ds) return;
    const int sections = std::max(0, ds->numberOfSections(*this));
    counts_.reserve(static_cast<std::size_t>(sections));
    for (int s = 0; s < sections; ++s) counts_.push_back(std::max(0, ds->numberOfRows(*this, s)));
}

void TableView::ensureLoaded() {
    if (loaded_) return;
    // Set before the data source is called: if it asks this table for a count meanwhile, the
    // nested ensureLoaded returns at once instead of starting the read again.
    loaded_ = true;
    readCounts();
    geometry_.clear();
    geometry_.resize(counts_.size());
    // A negative value marks a row whose cell has not been measured; heightForRow then falls back
    // to an estimate.
    for (std::size_t s = 0; s < counts_.size(); ++s) geometry_[s].measured.assign(static_cast<std::size_t>(counts_[s]), -1.0);
    invalidateAllHeights();
}

void TableView::reloadData() {
    dispatch::assertMain("TableView::reloadData");
    // The delegate calls below could drop the last outside reference to the table; this one keeps
    // it alive to the end.
    auto keep = shared_from_this();
    // The loop runs over a local map, so a delegate that comes back into the table cannot change
    // the map being walked.
    auto visible = std::move(visible_);
    visible_.clear();
    for (const auto& [ip, cell] : visible) retireCell(cell, ip, true);
    for (auto& [s, v] : headers_) v->removeFromSuperview();
    for (auto& [s, v] : footers_) v->removeFromSuperview();
    headers_.clear();
    footers_.clear();
    // Index paths may name other rows after a reload, so the selection is not carried over. A
    // batch update, in contrast, maps it to the new places.
    selected_.clear();
    loaded_ = false;
    // Counts are read at once, so that they can be asked for right after the call; cells wait for
    // the next layout.
    ensureLoaded();
    setNeedsLayout();
}

int TableView::numberOfSections() {
    ensureLoaded();
    return static_cast<int>(counts_.size());
}

int TableView::numberOfRows(int section) {
    ensureLoaded();
    if (section < 0 || section >= static_cast<int>(counts_.size())) return 0;
    return counts_[static_cast<std::size_t>(section)];
}

// ---- geometry -------------------------------------------------------------------------

bool TableView::rowSizesItself(const IndexPath& p, const std::shared_ptr<TableViewDelegate>& d) const {
    if (d) {
        if (auto h = d->heightForRow(const_cast<TableView&>(*this), p)) return *h < 0;
    }
    return rowHeight < 0;
}

// The first usable source wins: a height of 0 or more from the delegate, rowHeight, the measured
// height, the delegate's estimate, estimatedRowHeight, the default. With rowHeight -1, no delegate
// and estimatedRowHeight 0, a row starts at 44 and becomes 61 once its cell measures 61. The path
// must be within the counts, as measured is indexed without a check.
double TableView::heightForRow(const IndexPath& p, const std::shared_ptr<TableViewDelegate>& d) const {
    auto& self = const_cast<TableView&>(*this);
    bool automatic = rowHeight < 0;
    if (d) {
        if (auto h = d->heightForRow(self, p)) {
            if (*h >= 0) return *h;
            automatic = true;
        }
    }
    if (!automatic) return rowHeight;
    const double known = geometry_[static_cast<std::size_t>(p.section)].measured[static_cast<std::size_t>(p.row)];
    if (known >= 0) return known;
    if (d) {
        if (auto e = d->estimatedHeightForRow(self, p); e && *e >= 0) return *e;
    }
    if (estimatedRowHeight > 0) return estimatedRowHeight;
    return kDefaultRowHeight;
}

// Settles the height without a view where it can. A view that has to be asked of the delegate is
// kept in headers_, so that placeSupplementary shows the same one instead of asking for another.
double TableView::headerHeightFor(int section, const std::shared_ptr<TableViewDelegate>& d) {
    std::optional<double> explicitHeight;
    if (d) explicitHeight = d->heightForHeader(*this, section);
    if (explicitHeight && *explicitHeight >= 0) return *explicitHeight;
    auto ds = dataSource.lock();
    const bool hasTitle = ds && ds->titleForHeader(*this, section).has_value();
    std::shared_ptr<View> view;
    if (auto it = headers_.find(section); it != headers_.end()) {
        view = it->second;
    } else if (d) {
        view = d->viewForHeader(*this, section);
        if (view) headers_[section] = view;
    }
    // A negative answer from the delegate passes over the setting and leads to the view's own
    // size. A section with neither title nor view gets no header, even if sectionHeaderHeight is
    // positive.
    if (!explicitHeight && sectionHeaderHeight >= 0 && (hasTitle || view)) return sectionHeaderHeight;
    if (view) {
        const double h = view->frame().height();
        // A view that already has a height keeps it; otherwise it is fitted to the table's width.
        return h > 0 ? h : view->systemLayoutSizeFitting({bounds().width(), 0}).height;
    }
    return hasTitle ? kTitleHeaderHeight : 0.0;
}

// Follows the same order as headerHeightFor, with the footer's answers, setting and map.
double TableView::footerHeightFor(int section, const std::shared_ptr<TableViewDelegate>& d) {
    std::optional<double> explicitHeight;
    if (d) explicitHeight = d->heightForFooter(*this, section);
    if (explicitHeight && *explicitHeight >= 0) return *explicitHeight;
    auto ds = dataSource.lock();
    const bool hasTitle = ds && ds->titleForFooter(*this, section).has_value();
    std::shared_ptr<View> view;
    if (auto it = footers_.find(section); it != footers_.end()) {
        view = it->second;
    } else if (d) {
        view = d->viewForFooter(*this, section);
        if (view) footers_[section] = view;
    }
    if (!explicitHeight && sectionFooterHeight >= 0 && (hasTitle || view)) return sectionFooterHeight;
    if (view) {
        const double h = view->frame().height();
        return h > 0 ? h : view->systemLayoutSizeFitting({bounds().width(), 0}).height;
    }
    return hasTitle ? kTitleHeaderHeight : 0.0;
}

// Asks nothing yet: several changes in a row cost one round of questions, at the next
// computeGeometry. Measured heights survive this and are used again in that round.
void TableView::invalidateAllHeights() {
    heightsStale_ = true;
    geometryDirty_ = true;
}

void TableView::computeGeometry() {
    ensureLoaded();
    const double settings[4] = {rowHeight, estimatedRowHeight, sectionHeaderHeight, sectionFooterHeight};
    // The settings are compared with those the present heights were asked with, so a changed value
    // takes effect here without anyone having called invalidateAllHeights.
    if (!std::equal(std::begin(settings), std::end(settings), std::begin(heightsFor_))) heightsStale_ = true;
    if (heightsStale_) {
        std::copy(std::begin(settings), std::end(settings), std::begin(heightsFor_));
        askAllHeights();
        heightsStale_ = false;
    }
    tableHeaderHeight_ = tableHeaderView_ ? tableHeaderView_->frame().height() : 0.0;
    // The content is the table header, the sections and the table footer on top of each other: 50
    // + (300 + 200) + 30 makes 580.
    contentHeight_ = tableHeaderHeight_ + sectionHeights_.total() +
                     (tableFooterView_ ? tableFooterView_->frame().height() : 0.0);
    geometryDirty_ = false;
    setContentSize({bounds().width(), contentHeight_});
    placeTableHeaderAndFooter();
}

void TableView::placeTableHeaderAndFooter() {
    const double width = bounds().width();
    // The width follows the table, while the height is the view's own and is an input to the
    // geometry. Changing it needs another computeGeometry to move what lies below.
    if (tableHeaderView_) tableHeaderView_->setFrame({0, 0, width, tableHeaderView_->frame().height()});
    if (tableFooterView_) {
        const double top = tableHeaderHeight_ + sectionHeights_.total();
        tableFooterView_->setFrame({0, top, width, tableFooterView_->frame().height()});
    }
}

void TableView::askAllHeights() {
    auto d = tableDelegate();
    for (std::size_t s = 0; s < geometry_.size(); ++s) askSectionHeights(s, d);
    // The section totals are summed from the rows' heights, so they come after the last section
    // has been asked.
    rebuildSectionHeights();
}

void TableView::rebuildSectionHeights() {
    std::vector<double> totals(geometry_.size());
    for (std::size_t s = 0; s < geometry_.size(); ++s) totals[s] = sectionTotal(s);
    sectionHeights_.assign(std::move(totals));
}

double TableView::sectionTotal(std::size_t s) const {
    const SectionGeometry& g = geometry_[s];
    return g.headerHeight + g.rows.total() + g.footerHeight;
}

void TableView::askSectionHeights(std::size_t s, const std::shared_ptr<TableViewDelegate>& d) {
    SectionGeometry& g = geometry_[s];
    const auto rows = static_cast<std::size_t>(counts_[s]);
    // Measured heights are kept while the count is the same, which lets a plain new round of
    // questions reuse them. With another count they could belong to other rows, so all of the
    // section's are forgotten.
    if (g.measured.size() != rows) g.measured.assign(rows, -1.0);
    const auto estimate = d ? d->estimatedHeightForHeader(*this, static_cast<int>(s)) : std::nullopt;
    // With an estimate of 0 or more the header's view is not created here. measureHeadersIn
    // replaces the estimate when the section comes into view; a negative estimate counts as none.
    g.headerEstimated = estimate && *estimate >= 0;
    g.headerHeight = g.headerEstimated ? *estimate : headerHeightFor(static_cast<int>(s), d);
    std::vector<double> heights(rows);
    for (std::size_t r = 0; r < rows; ++r) heights[r] = heightForRow({static_cast<int>(s), static_cast<int>(r)}, d);
    g.rows.assign(std::move(heights));
    g.footerHeight = footerHeightFor(static_cast<int>(s), d);
}

// Call it after any change to the section's rows, header or footer height, since the section's
// total is a copy of their sum. The flag is for the content size and the table footer, which
// computeGeometry sets.
void TableView::refreshSectionHeight(std::size_t s) {
    sectionHeights_.set(s, sectionTotal(s));
    geometryDirty_ = true;
}

void TableView::refreshRowHeight(const IndexPath& p, const std::shared_ptr<TableViewDelegate>& d) {
    // Heights asked for all at once later need no answer now.
    if (heightsStale_) return;
    const auto s = static_cast<std::size_t>(p.section);
    // Paths outside the section are dropped here because heightForRow does not check them.
    if (s >= geometry_.size() || p.row < 0 || static_cast<std::size_t>(p.row) >= geometry_[s].rows.size()) return;
    geometry_[s].rows.set(static_cast<std::size_t>(p.row), heightForRow(p, d));
    refreshSectionHeight(s);
}

double TableView::sectionTop(std::size_t s) const { return tableHeaderHeight_ + sectionHeights_.before(s); }

// With a table header of 50, earlier sections of 300, a section header of 28 and rows of 44, row 2
// starts at 50 + 300 + 28 + 88 = 466. The section must exist, and tableHeaderHeight_ must be
// current, which is why the public methods settle the geometry first.
double TableView::rowTop(const IndexPath& p) const {
    const auto s = static_cast<std::size_t>(p.section);
    const SectionGeometry& g = geometry_[s];
    return sectionTop(s) + g.headerHeight + g.rows.before(static_cast<std::size_t>(p.row));
}

double TableView::footerTop(std::size_t s) const {
    const SectionGeometry& g = geometry_[s];
    return sectionTop(s) + g.headerHeight + g.rows.total();
}

// Returns a half-open range. For sections 300 and 200 high and a rectangle from 320 to 480 it is
// {1, 2}. A rectangle above the content starts at section 0, and one below it gives an empty
// range.
std::pair<std::size_t, std::size_t> TableView::sectionsIn(const Rect& rect) const {
    // The first section that ends below the top of the rectangle, and those that start above its bottom.
    const std::size_t first = sectionHeights_.indexAt(rect.minY() - tableHeaderHeight_);
    std::size_t end = first;
    while (end < geometry_.size() && sectionTop(end) < rect.maxY()) ++end;
    return {first, end};
}

// The paths come out in ascending order, which the binary search in updateVisibleCells relies on.
// Only the vertical extent of the rectangle matters.
std::vector<IndexPath> TableView::rowsIn(const Rect& rect) const {
    std::vector<IndexPath> out;
    const auto [first, end] = sectionsIn(rect);
    for (std::size_t s = first; s < end; ++s) {
        const SectionGeometry& g = geometry_[s];
        const double rowsTop = sectionTop(s) + g.headerHeight;
        // From the first row that ends below the top of the rectangle.
        for (std::size_t r = g.rows.indexAt(rect.minY() - rowsTop); r < g.rows.size(); ++r) {
            // A row that merely touches the bottom edge is not in. The tops ascend, so the search
            // of this section can stop here.
            if (rowsTop + g.rows.before(r) >= rect.maxY()) break;
            // A row without height takes part in the sums but gets no cell.
            if (g.rows.at(r) <= 0) continue;
            out.push_back({static_cast<int>(s), static_cast<int>(r)});
        }
    }
    return out;
}

Rect TableView::rectForRow(const IndexPath& p) {
    if (geometryDirty_) computeGeometry();
    // rowTop indexes without a check, so a path that does not exist is answered here with an empty
    // rectangle.
    if (p.section < 0 || p.section >= static_cast<int>(geometry_.size())) return {};
    const SectionGeometry& g = geometry_[static_cast<std::size_t>(p.section)];
    if (p.row < 0 || p.row >= static_cast<int>(g.rows.size())) return {};
    return {0, rowTop(p), bounds().width(), g.rows.at(static_cast<std::size_t>(p.row))};
}

Rect TableView::rectForSection(int section) {
    if (geometryDirty_) computeGeometry();
    if (section < 0 || section >= static_cast<int>(geometry_.size())) return {};
    const auto s = static_cast<std::size_t>(section);
    // Includes the section's header and footer.
    return {0, sectionTop(s), bounds().width(), sectionHeights_.at(s)};
}

Rect TableView::rectForHeader(int section) {
    if (geometryDirty_) computeGeometry();
    if (section < 0 || section >= static_cast<int>(geometry_.size())) return {};
    const auto s = static_cast<std::size_t>(section);
    return {0, sectionTop(s), bounds().width(), geometry_[s].headerHeight};
}

Rect TableView::rectForFooter(int section) {
    if (geometryDirty_) computeGeometry();
    if (section < 0 || section >= static_cast<int>(geometry_.size())) return {};
    const auto s = static_cast<std::size_t>(section);
    return {0, footerTop(s), bounds().width(), geometry_[s].footerHeight};
}

std::optional<IndexPath> TableView::indexPathForRow(const Point& point) {
    if (geometryDirty_) computeGeometry();
    // rowsIn needs a rectangle with some height, as it wants the row's top above the bottom edge.
    // With rows of 44, the point 44 gives row 1, which starts there, and not row 0, which ends
    // there. A point on a header or footer finds no row.
    const auto rows = rowsIn({point.x, point.y, 1e-6, 1e-6});
    if (rows.empty()) return std::nullopt;
    return rows.front();
}

// Compares by identity among the cells on screen, so a pooled cell has no path.
std::optional<IndexPath> TableView::indexPathForCell(const TableViewCell& cell) const {
    for (const auto& [ip, c] : visible_) {
        if (c.get() == &cell) return ip;
    }
    return std::nullopt;
}

std::vector<IndexPath> TableView::indexPathsForRows(const Rect& rect) {
    if (geometryDirty_) computeGeometry();
    return rowsIn(rect);
}

// ---- visible cells --------------------------------------------------------------------

std::shared_ptr<TableViewCell> TableView::obtainCell(const IndexPath& p) {
    auto ds = dataSource.lock();
    if (!ds) return nullptr;
    auto cell = ds->cellForRow(*this, p);
    // Having no data source is tolerated, but a data source that reported the row must also supply
    // its cell.
    if (!cell) {
        throw InternalInconsistencyException("UITableView " + debugDescription() +
                                             " failed to obtain a cell from its dataSource for index path " +
                                             p.debugDescription());
    }
    return cell;
}

double TableView::measure(TableViewCell& cell, double width) {
    const double current = cell.frame().height();
    // The width comes first, because the fitted height can depend on it, as with wrapping text.
    cell.setFrame({0, 0, width, current > 0 ? current : TableViewCell::defaultHeight});
    const double h = cell.systemLayoutSizeFitting({width, 0}).height;
    // A height of 0 would make rowsIn skip the row, and it would get no cell; hence the default.
    return h > 0 ? h : TableViewCell::defaultHeight;
}

// Replaces the estimates of self-sizing rows in the rectangle by real heights and tells whether it
// measured any. Cells fetched for this are left in made, so that the caller can show them or
// return them to the pool, and a later pass need not fetch them twice.
bool TableView::measureRowsIn(const Rect& rect, std::map<IndexPath, std::shared_ptr<TableViewCell>>& made) {
    auto d = tableDelegate();
    bool changed = false;
    const double width = bounds().width();
    // The list is fixed before the loop. Rows that come in because others shrank are left to the
    // caller's next pass.
    for (const IndexPath& p : rowsIn(rect)) {
        double& known = geometry_[static_cast<std::size_t>(p.section)].measured[static_cast<std::size_t>(p.row)];
        if (known >= 0 || !rowSizesItself(p, d)) continue;
        std::shared_ptr<TableViewCell> cell;
        if (auto it = visible_.find(p); it != visible_.end()) {
            cell = it->second;
        } else if (auto m = made.find(p); m != made.end()) {
            cell = m->second;
        } else {
            cell = obtainCell(p);
            if (!cell) continue;
            made[p] = cell;
        }
        // Must be stored before refreshRowHeight, which reads it back through heightForRow.
        known = measure(*cell, width);
        // The real height replaces the estimate; the rows after it move with it.
        refreshRowHeight(p, d);
        changed = true;
    }
    return changed;
}

bool TableView::measureHeadersIn(const Rect& rect) {
    auto d = tableDelegate();
    bool changed = false;
    const auto [first, end] = sectionsIn(rect);
    for (std::size_t s = first; s < end; ++s) {
        SectionGeometry& g = geometry_[s];
        if (!g.headerEstimated) continue;
        // Cleared before asking, so each estimate is resolved once even if the real height turns
        // out the same. A new round of askSectionHeights can set it again.
        g.headerEstimated = false;
        const double height = headerHeightFor(static_cast<int>(s), d);
        if (height == g.headerHeight) continue;
        g.headerHeight = height;
        // The sections after it move with it.
        refreshSectionHeight(s);
        changed = true;
    }
    return changed;
}

void TableView::updateVisibleCells() {
    // Delegate and data source calls made below may ask for visible cells and so lead back here.
    // They then get visible_ as it stands instead of a second layout inside the first.
    if (updatingCells_) return;
    updatingCells_ = true;
    auto keep = shared_from_this();
    ensureLoaded();
    // The path and the cell are copied before erase, which destroys the map's entry, and the entry
    // goes before the delegate hears of it. The rows must be sorted.
    auto retireOutside = [this](const std::vector<IndexPath>& rows) {
        for (auto it = visible_.begin(); it != visible_.end();) {
            if (!std::binary_search(rows.begin(), rows.end(), it->first)) {
                auto ip = it->first;
                auto cell = it->second;
                it = visible_.erase(it);
                retireCell(cell, ip, true);
            } else {
                ++it;
            }
        }
    };
    // Cells that left the screen go back to the pool first, so that measuring the rows
    // that arrive can reuse them.
    if (geometryDirty_) computeGeometry();
    retireOutside(rowsIn(bounds()));
    std::map<IndexPath, std::shared_ptr<TableViewCell>> made;
    // Real heights change which rows are in view, so measuring is repeated until nothing new turns
    // up. In bounds of 440, ten rows estimated at 44 that measure 20 fill just 200, and the next
    // pass takes in more. The limit ends this for long runs of small rows; those left keep their
    // estimates for now.
    for (int pass = 0; pass < 8; ++pass) {
        if (geometryDirty_) computeGeometry();
        // Headers go first because they push the rows down. The row call stands first in the
        // condition below, so that it runs even when a header has changed.
        const bool headers = measureHeadersIn(bounds());
        if (!measureRowsIn(bounds(), made) && !headers) break;
        geometryDirty_ = true;
    }
    if (geometryDirty_) computeGeometry();

    auto d = tableDelegate();
    const auto rows = rowsIn(bounds());
    std::map<IndexPath, std::shared_ptr<TableViewCell>> next;
    // Rows that grew may have pushed others off screen since the first retirement.
    retireOutside(rows);
    for (const IndexPath& p : rows) {
        std::shared_ptr<TableViewCell> cell;
        bool fresh = false;
        if (auto it = visible_.find(p); it != visible_.end()) {
            cell = it->second;
        } else if (auto m = made.find(p); m != made.end()) {
            cell = m->second;
            // What stays in made after this loop was measured but is not shown, and goes to the
            // pool at the end.
            made.erase(m);
            fresh = true;
        } else {
            cell = obtainCell(p);
            fresh = true;
        }
        if (!cell) continue;
        cell->setFrame(rectForRow(p));
        if (fresh) {
            // A cell from the pool was deselected when it retired, so the row's own state is
            // applied before the delegate sees the cell, and without animation.
            cell->setSelected(selected_.count(p) != 0, false);
            if (d) d->willDisplayCell(*this, *cell, p);
            // Index 0 puts cells beneath headers and footers.
            if (cell->superview().get() != this) insertSubview(cell, 0);
        }
        next[p] = cell;
    }
    visible_ = std::move(next);
    // These cells were never announced as displayed, so they are pooled without
    // didEndDisplayingCell.
    for (auto& [ip, cell] : made) enqueue(cell);
    placeSupplementary();
    updatingCells_ = false;
}

void TableView::placeSupplementary() {
    auto d = tableDelegate();
    auto ds = dataSource.lock();
    const Rect visible = bounds();
    const double width = visible.width();
    // Brings one header or footer into line with its rectangle. A view already held is used first,
    // then one from the delegate, then a plain view with the data source's title. If none exists,
    // the space stays empty.
    auto place = [&](std::map<int, std::shared_ptr<View>>& views, int s, const Rect& r, bool header) {
        // A view out of sight is given up along with its map entry, so it is asked for again when
        // the section's header or footer returns.
        if (r.height() <= 0 || r.maxY() <= visible.minY() || r.minY() >= visible.maxY()) {
            if (auto it = views.find(s); it != views.end()) {
                it->second->removeFromSuperview();
                views.erase(it);
            }
            return;
        }
        std::shared_ptr<View> view;
        if (auto it = views.find(s); it != views.end()) view = it->second;
        if (!view && d) view = header ? d->viewForHeader(*this, s) : d->viewForFooter(*this, s);
        if (!view && ds) {
            const auto title = header ? ds->titleForHeader(*this, s) : ds->titleForFooter(*this, s);
            if (title) {
                auto hf = std::make_shared<TableViewHeaderFooterView>();
                hf->textLabel()->setText(*title);
                view = hf;
            }
        }
        if (!view) return;
        views[s] = view;
        view->setFrame(r);
        // The delegate hears of a view when it enters the table, not at each layout. One already
        // there is raised above its siblings instead.
        if (view->superview().get() != this) {
            if (d) {
                if (header) {
                    d->willDisplayHeaderView(*this, *view, s);
                } else {
                    d->willDisplayFooterView(*this, *view, s);
                }
            }
            addSubview(view);
        } else {
            bringSubviewToFront(view.get());
        }
    };
    const auto [first, end] = sectionsIn(visible);
    for (std::size_t s = first; s < end; ++s) {
        const SectionGeometry& g = geometry_[s];
        const double top = sectionTop(s);
        place(headers_, static_cast<int>(s), {0, top, width, g.headerHeight}, true);
        place(footers_, static_cast<int>(s), {0, footerTop(s), width, g.footerHeight}, false);
    }
    // Views of sections off screen or no longer there.
    for (auto* views : {&headers_, &footers_}) {
        for (auto it = views->begin(); it != views->end();) {
            if (it->first < static_cast<int>(first) || it->first >= static_cast<int>(end)) {
                it->second->removeFromSuperview();
                it = views->erase(it);
            } else {
                ++it;
            }
        }
    }
    // Done last with the final heights and width, as measuring may have moved the table footer.
    placeTableHeaderAndFooter();
}

void TableView::updateVisibleCellsIfNeeded() {
    // Lets the queries below answer for the current data and offset without waiting for a layout.
    // If nothing is outstanding it costs three tests.
    if (!loaded_ || geometryDirty_ || needsLayout()) updateVisibleCells();
}

void TableView::layoutSubviews() { updateVisibleCells(); }

std::shared_ptr<TableViewCell> TableView::cellForRow(const IndexPath& indexPath) {
    updateVisibleCellsIfNeeded();
    auto it = visible_.find(indexPath);
    // Null for a row that is off screen, even though it exists.
    return it == visible_.end() ? nullptr : it->second;
}

std::vector<std::shared_ptr<TableViewCell>> TableView::visibleCells() {
    updateVisibleCellsIfNeeded();
    std::vector<std::shared_ptr<TableViewCell>> out;
    for (const auto& [ip, cell] : visible_) out.push_back(cell);
    return out;
}

std::vector<IndexPath> TableView::indexPathsForVisibleRows() {
    updateVisibleCellsIfNeeded();
    std::vector<IndexPath> out;
    for (const auto& [ip, cell] : visible_) out.push_back(ip);
    return out;
}

std::shared_ptr<View> TableView::headerView(int section) {
    updateVisibleCellsIfNeeded();
    auto it = headers_.find(section);
    // headerHeightFor may have stored a view just to learn its height. Until it is placed in the
    // table it is not reported.
    if (it == headers_.end() || it->second->superview().get() != this) return nullptr;
    return it->second;
}

std::shared_ptr<View> TableView::footerView(int section) {
    updateVisibleCellsIfNeeded();
    auto it = footers_.find(section);
    if (it == footers_.end() || it->second->superview().get() != this) return nullptr;
    return it->second;
}

void TableView::boundsSizeDidChange() {
    // Self-sized rows depend on the width only: a table made taller or shorter (presented in a
    // window, a keyboard) keeps its heights.
    geometryDirty_ = true;
    if (bounds().width() != heightsWidth_) {
        heightsWidth_ = bounds().width();
        // Has to be cleared as well as marking the heights stale, or heightForRow would go on
        // returning heights measured at the old width.
        for (auto& section : geometry_) std::fill(section.measured.begin(), section.measured.end(), -1.0);
        invalidateAllHeights();
    }
    setNeedsLayout();
}

void TableView::setContentInset(const EdgeInsets& inset) { ScrollView::setContentInset(inset); }

void TableView::scrollToRow(const IndexPath& p, TableViewScrollPosition position, bool animated) {
    ensureLoaded();
    const int sections = static_cast<int>(counts_.size());
    if (p.section < 0 || p.section >= sections) {
        throw InternalInconsistencyException(
            format("Attempted to scroll the table view to an out-of-bounds section (%d) when there are only %d "
                   "sections.",
                   p.section, sections, 0));
    }
    const int rows = counts_[static_cast<std::size_t>(p.section)];
    if (p.row < 0 || p.row >= rows) {
        throw InternalInconsistencyException(
            format("Attempted to scroll the table view to an out-of-bounds row (%d) when there are only %d rows in "
                   "section %d.",
                   p.row, rows, p.section));
    }
    const Rect visible = bounds();
    const EdgeInsets inset = adjustedContentInset();
    const double h = visible.height();
    // With a height of 600, a top inset of 50 and a row from 1000 to 1044, top gives 950 and
    // bottom 444. Middle gives 1022 - 275 - 50 = 697, which puts the row's centre in the middle of
    // the uncovered area.
    auto target = [&](const Rect& r) {
        double y = visible.minY();
        switch (position) {
        case TableViewScrollPosition::top: y = r.minY() - inset.top; break;
        case TableViewScrollPosition::middle: y = r.midY() - (h - inset.top - inset.bottom) / 2.0 - inset.top; break;
        case TableViewScrollPosition::bottom: y = r.maxY() - h + inset.bottom; break;
        // Moves as little as possible: a row fully in the uncovered area leaves the offset as it
        // is, and one beyond an edge is brought just inside it.
        case TableViewScrollPosition::none:
            if (r.minY() < visible.minY() + inset.top) {
                y = r.minY() - inset.top;
            } else if (r.maxY() > visible.maxY() - inset.bottom) {
                y = r.maxY() - h + inset.bottom;
            }
            break;
        }
        return y;
    };
    // Measure what the target area shows, so that estimated rows do not put it off.
    std::map<IndexPath, std::shared_ptr<TableViewCell>> made;
    double y = 0;
    // Measuring changes where the row lies, so the target is worked out again until its area holds
    // no unmeasured rows, or the passes run out.
    for (int pass = 0; pass < 6; ++pass) {
        if (geometryDirty_) computeGeometry();
        y = target(rectForRow(p));
        // Rows near either end cannot reach the wanted position; the offset stops at the limit.
        // Clamping inside the loop means the area that will really show is measured.
        y = std::clamp(y, minimumContentOffset().y, maximumContentOffset().y);
        if (!measureRowsIn({0, y, visible.width(), h}, made)) break;
        geometryDirty_ = true;
    }
    // The cells were fetched for their heights and are not on screen; layout can take them from
    // the pool.
    for (auto& [ip, cell] : made) enqueue(cell);
    setContentOffset({contentOffset().x, y}, animated);
}

// ---- selection ------------------------------------------------------------------------

std::optional<IndexPath> TableView::indexPathForSelectedRow() const {
    if (selected_.empty()) return std::nullopt;
    // The set is ordered by index path, so with several rows selected this is the topmost, not the
    // one chosen first.
    return *selected_.begin();
}

std::vector<IndexPath> TableView::indexPathsForSelectedRows() const { return {selected_.begin(), selected_.end()}; }

// Changes the selection without asking or telling the delegate. Rows off screen are just recorded,
// and their cells pick up the state when they are shown.
void TableView::select(const IndexPath& p) {
    if (!allowsMultipleSelection) {
        for (const IndexPath& other : selected_) {
            if (auto it = visible_.find(other); it != visible_.end()) it->second->setSelected(false, false);
        }
        selected_.clear();
    }
    selected_.insert(p);
    if (auto it = visible_.find(p); it != visible_.end()) it->second->setSelected(true, false);
}

void TableView::selectRow(const std::optional<IndexPath>& p, bool animated, TableViewScrollPosition position) {
    // No path means clearing the whole selection, also when several rows may be selected.
    if (!p) {
        for (const IndexPath& other : selected_) {
            if (auto it = visible_.find(other); it != visible_.end()) it->second->setSelected(false, animated);
        }
        selected_.clear();
        return;
    }
    select(*p);
    // The animated flag applies to scrolling here; select changes the cell's look at once.
    if (position != TableViewScrollPosition::none) scrollToRow(*p, position, animated);
}

void TableView::deselectRow(const IndexPath& p, bool animated) {
    selected_.erase(p);
    if (auto it = visible_.find(p); it != visible_.end()) it->second->setSelected(false, animated);
}

// Runs a tap with the delegate's consent, unlike selectRow and deselectRow, which do not consult
// it. With multiple selection a second tap on a row takes it out again.
void TableView::simulateTapOnRow(const IndexPath& p) {
    if (!allowsSelection) return;
    // The delegate may drop the table while it handles the tap.
    auto keep = shared_from_this();
    auto d = tableDelegate();
    if (d && !d->shouldHighlightRow(*this, p)) return;
    if (allowsMultipleSelection && selected_.count(p)) {
        // The delegate can name another row instead of the tapped one, or refuse with no value.
        // Without a delegate the tapped row itself is meant.
        auto target = d ? d->willDeselectRow(*this, p) : std::optional<IndexPath>(p);
        if (!target) return;
        deselectRow(*target, false);
        if (d) d->didDeselectRow(*this, *target);
        return;
    }
    // If row 3 is tapped and the answer is row 5, row 5 is selected and reported.
    auto target = d ? d->willSelectRow(*this, p) : std::optional<IndexPath>(p);
    if (!target) return;
    if (!allowsMultipleSelection) {
        // A copy, because deselectRow erases from selected_ during the loop.
        const auto previous = selected_;
        for (const IndexPath& other : previous) {
            // Tapping the selected row again does not deselect it, but didSelectRow is sent once
            // more.
            if (other == *target) continue;
            auto deselect = d ? d->willDeselectRow(*this, other) : std::optional<IndexPath>(other);
            if (!deselect) continue;
            deselectRow(*deselect, false);
            if (d) d->didDeselectRow(*this, *deselect);
        }
    }
    select(*target);
    if (d) d->didSelectRow(*this, *target);
}

// True means that the point lay on a row, even if the delegate refused the tap.
bool TableView::touchEnded(const Point& point) {
    const auto p = indexPathForRow(point);
    if (!p) return false;
    simulateTapOnRow(*p);
    return true;
}

// ---- batch updates --------------------------------------------------------------------

void TableView::recordUpdate(const std::function<void(BatchUpdate&)>& change, TableViewRowAnimation animation) {
    const bool standalone = updateDepth_ == 0;
    if (standalone) beginUpdates();
    change(pending_);
    // One animated change is enough to make the whole batch count as animated.
    if (animation != TableViewRowAnimation::none) pendingAnimated_ = true;
    if (standalone) endUpdates();
}

void TableView::insertSections(const std::vector<int>& sections, TableViewRowAnimation animation) {
    recordUpdate([&](BatchUpdate& u) { u.insertedSections.insert(u.insertedSections.end(), sections.begin(), sections.end()); },
                 animation);
}

void TableView::deleteSections(const std::vector<int>& sections, TableViewRowAnimation animation) {
    recordUpdate([&](BatchUpdate& u) { u.deletedSections.insert(u.deletedSections.end(), sections.begin(), sections.end()); },
                 animation);
}

void TableView::reloadSections(const std::vector<int>& sections, TableViewRowAnimation animation) {
    recordUpdate(
        [&](BatchUpdate& u) { u.reloadedSections.insert(u.reloadedSections.end(), sections.begin(), sections.end()); },
        animation);
}

void TableView::moveSection(int from, int to) {
    // Moves take no animation argument and always count as animated.
    recordUpdate([&](BatchUpdate& u) { u.movedSections.emplace_back(from, to); }, TableViewRowAnimation::automatic);
}

void TableView::insertRows(const std::vector<IndexPath>& paths, TableViewRowAnimation animation) {
    recordUpdate([&](BatchUpdate& u) { u.insertedRows.insert(u.insertedRows.end(), paths.begin(), paths.end()); },
                 animation);
}

// These paths name places before the batch, while inserted paths name places after it, whatever
// the order of the calls.
void TableView::deleteRows(const std::vector<IndexPath>& paths, TableViewRowAnimation animation) {
    recordUpdate([&](BatchUpdate& u) { u.deletedRows.insert(u.deletedRows.end(), paths.begin(), paths.end()); },
                 animation);
}

// Paths are places before the batch; remapGeometry translates them to where the rows end up.
void TableView::reloadRows(const std::vector<IndexPath>& paths, TableViewRowAnimation animation) {
    recordUpdate([&](BatchUpdate& u) { u.reloadedRows.insert(u.reloadedRows.end(), paths.begin(), paths.end()); },
                 animation);
}

void TableView::moveRow(const IndexPath& from, const IndexPath& to) {
    recordUpdate([&](BatchUpdate& u) { u.movedRows.emplace_back(from, to); }, TableViewRowAnimation::automatic);
}

void TableView::beginUpdates() {
    // Batches nest. The outermost begin clears the record, and inner ones add to it.
    if (updateDepth_++ == 0) {
        pending_.clear();
        pendingAnimated_ = false;
        // The counts the batch is checked against: read now if the table never read them.
        ensureLoaded();
    }
}

void TableView::endUpdates() {
    // An end without a begin is ignored, so the depth cannot wrap below zero.
    if (updateDepth_ == 0) return;
    if (--updateDepth_ > 0) return;
    commitUpdates();
}

void TableView::performBatchUpdates(const std::function<void()>& updates, std::function<void(bool)> completion) {
    beginUpdates();
    // Stored ahead of the changes. In a nested call it waits for the outermost end and runs
    // together with the others, in the order they were added.
    if (completion) pendingCompletions_.push_back(std::move(completion));
    if (updates) updates();
    endUpdates();
}

// Moves the known heights to their new places, so that the delegate is asked about new and
// reloaded rows and not the whole table. The steps depend on each other: moved rows are saved,
// sections are rearranged, rows leave, rows arrive, and heights are asked for once the new counts
// stand.
void TableView::remapGeometry(const BatchUpdate& update, const BatchMapping& m, const RowChanges& c) {
    geometryDirty_ = true;
    // An empty batch is how a screen says that row heights changed: all are asked again.
    if (update.isEmpty()) {
        heightsStale_ = true;
        return;
    }
    struct Row {
        double height = 0.0;
        double measured = -1.0;
    };
    const std::size_t newSections = m.newRowCounts.size();
    // Sections the batch kept carry their rows; the others are new.
    std::vector<bool> fresh(newSections, true);
    // A differing number of sections counts too, even if no section change was recorded.
    const bool sectionsChanged = !update.insertedSections.empty() || !update.deletedSections.empty() ||
                                 !update.reloadedSections.empty() || !update.movedSections.empty() ||
                                 newSections != geometry_.size();
    // The rows moved, taken before anything leaves its place.
    std::map<IndexPath, Row> movedRows;
    for (const auto& [from, to] : update.movedRows) {
        // A row from a section that goes away has no entry here and is asked for as a new one at
        // its destination.
        if (!c.keeps(from.section)) continue;
        const SectionGeometry& g = geometry_[static_cast<std::size_t>(from.section)];
        const auto r = static_cast<std::size_t>(from.row);
        if (r < g.rows.size()) movedRows[to] = {g.rows.at(r), g.measured[r]};
    }
    if (sectionsChanged) {
        std::vector<SectionGeometry> next(newSections);
        for (std::size_t s = 0; s < geometry_.size(); ++s) {
            // The removed rows are keyed by old section numbers and the added ones by new numbers;
            // c.sections leads from old to new.
            if (!c.keeps(static_cast<int>(s))) continue;
            const auto t = static_cast<std::size_t>(c.sections[s]);
            next[t] = std::move(geometry_[s]);
            fresh[t] = false;
        }
        geometry_ = std::move(next);
    } else {
        std::fill(fresh.begin(), fresh.end(), false);
    }
    // Rows leave their sections (by their old places, from the last), then arrive.
    for (const auto& [s, rows] : c.removed) {
        if (!c.keeps(s)) continue;
        SectionGeometry& g = geometry_[static_cast<std::size_t>(c.sections[static_cast<std::size_t>(s)])];
        // Removing row 5 before row 2 leaves 2 in place; the other way round, 5 would name what
        // used to be row 6.
        for (auto r = rows.rbegin(); r != rows.rend(); ++r) {
            if (static_cast<std::size_t>(*r) >= g.rows.size()) continue;
            g.rows.erase(static_cast<std::size_t>(*r));
            g.measured.erase(g.measured.begin() + *r);
        }
    }
    counts_ = m.newRowCounts;

    // Rows arrive in ascending order, each at its final place; new ones are asked for below.
    std::vector<IndexPath> ask;
    std::set<std::size_t> touched;
    for (const auto& [t, rows] : c.added) {
        const auto section = static_cast<std::size_t>(t);
        // A new section is asked for as a whole below, including its arriving rows.
        if (section >= newSections || fresh[section]) continue;
        SectionGeometry& g = geometry_[section];
        for (const int r : rows) {
            const auto at = std::min(static_cast<std::size_t>(r), g.rows.size());
            Row row;
            // A moved row brings its height and measurement along. A new one enters with 0 as a
            // placeholder until all rows are in their final places, as its path would not be right
            // for the delegate before.
            if (auto it = movedRows.find({t, r}); it != movedRows.end()) {
                row = it->second;
            } else {
                ask.push_back({t, r});
            }
            g.rows.insert(at, row.height);
            g.measured.insert(g.measured.begin() + static_cast<std::ptrdiff_t>(at), row.measured);
        }
        touched.insert(section);
    }
    for (const IndexPath& p : c.reloaded) {
        bool reloaded = false;
        const IndexPath t = c.target(p, reloaded);
        if (t.section < 0 || fresh[static_cast<std::size_t>(t.section)]) continue;
        // New content may need another height, so the old measurement must not answer for it.
        geometry_[static_cast<std::size_t>(t.section)].measured[static_cast<std::size_t>(t.row)] = -1.0;
        ask.push_back(t);
    }
    for (const auto& [s, rows] : c.removed) {
        // Sections that just lost rows need a new total too.
        if (c.keeps(s)) touched.insert(static_cast<std::size_t>(c.sections[static_cast<std::size_t>(s)]));
    }
    for (std::size_t t = 0; t < newSections; ++t) {
        SectionGeometry& g = geometry_[t];
        const auto rows = static_cast<std::size_t>(counts_[t]);
        // A batch that adds up leaves every kept section with its new count; anything else is
        // asked for again as a new section.
        if (!fresh[t] && g.rows.size() == rows && g.measured.size() == rows) continue;
        fresh[t] = true;
        g.measured.assign(rows, -1.0);
        // Gives the section the right number of rows even if the return below leaves the asking
        // for later.
        g.rows.assign(std::vector<double>(rows, 0.0));
    }
    // computeGeometry will ask for all heights, so asking for some here would be done twice.
    if (heightsStale_) return;

    auto d = tableDelegate();
    for (std::size_t t = 0; t < newSections; ++t) {
        if (fresh[t]) askSectionHeights(t, d);
    }
    for (const IndexPath& p : ask) {
        const auto section = static_cast<std::size_t>(p.section);
        if (fresh[section] || static_cast<std::size_t>(p.row) >= geometry_[section].rows.size()) continue;
        geometry_[section].rows.set(static_cast<std::size_t>(p.row), heightForRow(p, d));
        touched.insert(section);
    }
    if (sectionsChanged) {
        // Section numbers have shifted, so the sums over sections are built anew. Otherwise a
        // touched section costs one O(log n) change.
        rebuildSectionHeights();
    } else {
        for (const std::size_t t : touched) refreshSectionHeight(t);
    }
}

void TableView::commitUpdates() {
    dispatch::assertMain("TableView::endUpdates");
    auto keep = shared_from_this();
    // Taken and cleared before anything outside is called, so that a batch begun from a callback
    // starts with an empty record and its own completions.
    const BatchUpdate update = pending_;
    pending_.clear();
    auto completions = std::move(pendingCompletions_);
    pendingCompletions_.clear();
    const bool animated = pendingAnimated_;

    auto ds = dataSource.lock();
    const int newSections = ds ? std::max(0, ds->numberOfSections(*this)) : 0;
    RowChanges changes;
    // Compares counts_, still the numbers from before, with what the data source says now: 5 rows
    // with 2 inserted and 1 deleted must have become 6. counts_ is replaced later, in
    // remapGeometry.
    const BatchMapping m = BatchUpdateValidator::validate(
        update, counts_, newSections,
        [&](int s) { return ds ? std::max(0, ds->numberOfRows(*this, s)) : 0; }, BatchUpdateValidator::tableNouns,
        &changes);

    std::map<IndexPath, std::shared_ptr<TableViewCell>> visible;
    auto old = std::move(visible_);
    visible_.clear();
    for (const auto& [ip, cell] : old) {
        bool reloaded = false;
        const IndexPath t = changes.target(ip, reloaded);
        // A reloaded row gives up its cell, and the layout below asks the data source for another.
        // A kept cell is just filed under its new path: after an insertion at row 1, the cell of
        // row 3 stands at row 4 and is not asked for again.
        if (t.section < 0 || reloaded) {
            retireCell(cell, ip, true);
        } else {
            visible[t] = cell;
        }
    }
    std::set<IndexPath> selected;
    for (const IndexPath& ip : selected_) {
        bool reloaded = false;
        const IndexPath t = changes.target(ip, reloaded);
        // A reloaded row stays selected; a deleted one drops out.
        if (t.section >= 0) selected.insert(t);
    }
    // Headers and footers of sections the batch kept stay with them; the others go.
    for (auto* views : {&headers_, &footers_}) {
        std::map<int, std::shared_ptr<View>> kept;
        for (auto& [s, v] : *views) {
            // An empty batch asks for all heights again, so these views go too; a stored view
            // would otherwise be used for its section's height without asking the delegate.
            if (changes.keeps(s) && !update.isEmpty()) {
                kept[m.sections[static_cast<std::size_t>(s)]] = v;
            } else {
                v->removeFromSuperview();
            }
        }
        *views = std::move(kept);
    }
    // Comes after the headers and footers have moved, because asking for section heights looks
    // them up by new number, and before the cells return under their new paths.
    remapGeometry(update, m, changes);
    visible_ = std::move(visible);
    selected_ = std::move(selected);
    // The rows on screen are asked for their heights again, as the changed ones are.
    auto d = tableDelegate();
    for (const auto& [ip, cell] : visible_) refreshRowHeight(ip, d);
    // Runs at once rather than at the next layout, so the cells match the new counts when the
    // batch ends.
    updateVisibleCells();

    if (!completions.empty()) {
        // The completions move into the function because it outlives this call. They do not run
        // within endUpdates: an animated batch waits for the row animation's duration, any other
        // for a later turn of the main queue. They receive true in both cases.
        auto run = [completions = std::move(completions)] {
            for (const auto& c : completions) c(true);
        };
        if (animated && ViewAnimation::areAnimationsEnabled()) {
            runAfterClockDelay(rowAnimationDuration, run);
        } else {
            dispatch::Queue::main().async(run);
        }
    }
}

}  // namespace platform::ui

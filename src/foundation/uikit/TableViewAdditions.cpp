/*
 * Attaches objects to cells through their associated values, finds the last rows of a table by
 * counting back from its end, and ends a batch of updates inside an animation to get a completion
 * call. The row searches ask the table for its counts on each call and keep nothing.
 */
#include "foundation/uikit/TableViewAdditions.h"

#include "platform/ui/animation/ViewAnimation.h"
#include "platform/ui/lists/TableView.h"
#include "platform/ui/lists/TableViewCell.h"

namespace orvanta {

using platform::ui::IndexPath;
using platform::ui::TableView;

std::any TableViewAdditions::qvCellObject(const platform::ui::TableViewCell& cell) {
    const std::any* value = cell.associatedValue(QV_CELL_OBJECT_HANDLE);
    return value ? *value : std::any{};
}

void TableViewAdditions::setQvCellObject(platform::ui::TableViewCell& cell, std::any object) {
    if (!object.has_value()) {
        cell.removeAssociatedValue(QV_CELL_OBJECT_HANDLE);
        return;
    }
    cell.setAssociatedValue(QV_CELL_OBJECT_HANDLE, std::move(object));
}

std::optional<IndexPath> TableViewAdditions::lastIndexPath(TableView& tableView) {
    const int sections = tableView.numberOfSections();
    // Without this test an empty table would be asked for the rows of section -1.
    if (sections <= 0) return std::nullopt;
    const int rows = tableView.numberOfRows(sections - 1);
    if (rows <= 0) return std::nullopt;
    return IndexPath::of(rows - 1, sections - 1);
}

std::vector<IndexPath> TableViewAdditions::getLastIndexPaths(TableView& tableView, int numberOfRows) {
    std::vector<IndexPath> paths;
    for (int section = tableView.numberOfSections() - 1; section >= 0; --section) {
        for (int row = tableView.numberOfRows(section) - 1; row >= 0; --row) {
            paths.push_back(IndexPath::of(row, section));
            // The size is at least 1 here, so a count of 0 or less never matches. With sections of
            // 2 and 3 rows, a count of 4 gives rows 2, 1, 0 of section 1, then row 1 of section 0.
            if (static_cast<int>(paths.size()) == numberOfRows) return paths;
        }
    }
    return paths;
}

void TableViewAdditions::endUpdates(TableView& tableView, std::function<void()> completion) {
    platform::ui::ViewAnimation::animate(0.0, [&tableView] { tableView.endUpdates(); },
                                         [completion = std::move(completion)](bool) {
                                             // The finished flag is ignored, so an interrupted
                                             // animation still reports.
                                             if (completion) completion();
                                         });
}

}  // namespace orvanta

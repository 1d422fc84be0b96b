#pragma once

#include "platform/ui/IndexPath.h"

#include <any>
#include <functional>
#include <optional>
#include <vector>

namespace platform::ui {
class TableView;
class TableViewCell;
}  // namespace platform::ui

namespace orvanta {

// What the library adds to table views and their cells.
class TableViewAdditions {
public:
    TableViewAdditions() = delete;

    // The key a cell's object is attached under.
    static constexpr const char* QV_CELL_OBJECT_HANDLE = "QV_CELL_OBJECT_HANDLE";

    // Any value attached to the cell; empty for none. Setting an empty value removes it.
    static std::any qvCellObject(const platform::ui::TableViewCell& cell);
    static void setQvCellObject(platform::ui::TableViewCell& cell, std::any object);

    // The last row of the last section; none when the last section has no rows, even when
    // earlier sections have some.
    static std::optional<platform::ui::IndexPath> lastIndexPath(platform::ui::TableView& tableView);
    // Up to numberOfRows paths, last row of the last section first, walking back through
    // the sections; a count of 0 or less gives every row.
    static std::vector<platform::ui::IndexPath> getLastIndexPaths(platform::ui::TableView& tableView,
                                                                  int numberOfRows);
    // Ends the table's batch of updates and calls completion afterwards (always, later on
    // the main queue).
    static void endUpdates(platform::ui::TableView& tableView, std::function<void()> completion);
};

}  // namespace orvanta

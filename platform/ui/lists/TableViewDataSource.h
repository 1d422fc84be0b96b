#pragma once

#include "platform/ui/IndexPath.h"

#include <memory>
#include <optional>
#include <string>

namespace platform::ui {

class TableView;
class TableViewCell;

// What a table view shows. Sections default to one; titles are optional.
class TableViewDataSource {
public:
    virtual ~TableViewDataSource() = default;
    virtual int numberOfSections(TableView&) { return 1; }
    virtual int numberOfRows(TableView&, int section) = 0;
    // Must give a cell (a table that gets none raises).
    virtual std::shared_ptr<TableViewCell> cellForRow(TableView&, const IndexPath& indexPath) = 0;
    virtual std::optional<std::string> titleForHeader(TableView&, int /*section*/) { return std::nullopt; }
    virtual std::optional<std::string> titleForFooter(TableView&, int /*section*/) { return std::nullopt; }
};

}  // namespace platform::ui

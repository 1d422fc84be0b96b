#pragma once

#include "platform/ui/IndexPath.h"
#include "platform/ui/controls/ScrollViewDelegate.h"

#include <memory>
#include <optional>

namespace platform::ui {

class TableView;
class TableViewCell;
class View;

// Callbacks of a table view (its scroll view delegate too). Value-returning ones answer
// nothing by default, which means "not implemented": the table then uses its own
// properties (rowHeight, estimatedRowHeight, ...).
class TableViewDelegate : public ScrollViewDelegate {
public:
    virtual std::optional<double> heightForRow(TableView&, const IndexPath&) { return std::nullopt; }
    virtual std::optional<double> estimatedHeightForRow(TableView&, const IndexPath&) { return std::nullopt; }
    virtual std::optional<double> heightForHeader(TableView&, int /*section*/) { return std::nullopt; }
    // A header's height before it comes into view; answered, heightForHeader is asked only
    // for the headers that come into view.
    virtual std::optional<double> estimatedHeightForHeader(TableView&, int /*section*/) { return std::nullopt; }
    virtual std::optional<double> heightForFooter(TableView&, int /*section*/) { return std::nullopt; }
    virtual std::shared_ptr<View> viewForHeader(TableView&, int /*section*/) { return nullptr; }
    virtual std::shared_ptr<View> viewForFooter(TableView&, int /*section*/) { return nullptr; }
    virtual void willDisplayCell(TableView&, TableViewCell&, const IndexPath&) {}
    virtual void didEndDisplayingCell(TableView&, TableViewCell&, const IndexPath&) {}
    virtual void willDisplayHeaderView(TableView&, View&, int /*section*/) {}
    virtual void willDisplayFooterView(TableView&, View&, int /*section*/) {}
    virtual bool shouldHighlightRow(TableView&, const IndexPath&) { return true; }
    // The row to select instead (none: no selection).
    virtual std::optional<IndexPath> willSelectRow(TableView&, const IndexPath& indexPath) { return indexPath; }
    virtual void didSelectRow(TableView&, const IndexPath&) {}
    virtual std::optional<IndexPath> willDeselectRow(TableView&, const IndexPath& indexPath) { return indexPath; }
    virtual void didDeselectRow(TableView&, const IndexPath&) {}
};

}  // namespace platform::ui

/*
 * Supplies a table view as the controller's view and acts as its data source and delegate. Loading
 * the view wires the two together, and the other methods reach the table through tableView(),
 * which is null if a subclass installs a different kind of view.
 */
#include "platform/ui/controllers/TableViewController.h"

#include "platform/ui/Screen.h"
#include "platform/ui/controls/RefreshControl.h"

namespace platform::ui {

std::shared_ptr<TableView> TableViewController::tableView() { return std::dynamic_pointer_cast<TableView>(view()); }

void TableViewController::loadView() {
    auto table = TableView::make(Screen::main().bounds(), style_);
    auto self = std::dynamic_pointer_cast<TableViewController>(shared_from_this());
    // Wired before setView(), so the table already has its data source and delegate when it
    // becomes the controller's view.
    table->dataSource = std::static_pointer_cast<TableViewDataSource>(self);
    table->setDelegate(std::static_pointer_cast<TableViewDelegate>(self));
    setView(table);
}

void TableViewController::viewWillAppear(bool animated) {
    ViewController::viewWillAppear(animated);
    auto table = tableView();
    if (!table) return;
    if (clearsSelectionOnViewWillAppear) {
        for (const auto& ip : table->indexPathsForSelectedRows()) table->deselectRow(ip, animated);
    }
}

std::shared_ptr<RefreshControl> TableViewController::refreshControl() {
    auto table = tableView();
    return table ? table->refreshControl() : nullptr;
}

void TableViewController::setRefreshControl(std::shared_ptr<RefreshControl> control) {
    // Without a table view the control is dropped silently.
    if (auto table = tableView()) table->setRefreshControl(std::move(control));
}

std::shared_ptr<TableViewCell> TableViewController::cellForRow(TableView&, const IndexPath&) {
    // A plain cell for subclasses that do not override this.
    return TableViewCell::make();
}

}  // namespace platform::ui

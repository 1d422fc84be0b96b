#pragma once

#include "platform/ui/controllers/ViewController.h"
#include "platform/ui/lists/TableView.h"

namespace platform::ui {

class RefreshControl;

// A controller whose view is a table view, with itself as the table's data source and
// delegate. Subclasses implement the data source.
class TableViewController : public ViewController, public TableViewDataSource, public TableViewDelegate {
public:
    explicit TableViewController(TableViewStyle style = TableViewStyle::plain) : style_(style) {}

    std::shared_ptr<TableView> tableView();
    bool clearsSelectionOnViewWillAppear = true;
    std::shared_ptr<RefreshControl> refreshControl();
    void setRefreshControl(std::shared_ptr<RefreshControl> control);

    void loadView() override;
    void viewWillAppear(bool animated) override;

    int numberOfRows(TableView&, int) override { return 0; }
    std::shared_ptr<TableViewCell> cellForRow(TableView&, const IndexPath&) override;

private:
    TableViewStyle style_;
};

}  // namespace platform::ui

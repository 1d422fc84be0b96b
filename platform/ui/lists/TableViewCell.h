#pragma once

#include "platform/ui/controls/ImageView.h"
#include "platform/ui/controls/Label.h"
#include "platform/ui/views/View.h"

#include <memory>
#include <string>

namespace platform::ui {

enum class TableViewCellStyle { standard, value1, value2, subtitle };
enum class TableViewCellSelectionStyle { none, blue, gray, defaultStyle };
enum class TableViewCellAccessoryType { none, disclosureIndicator, detailDisclosureButton, checkmark, detailButton };

// A row of a table view. Its content goes in contentView; the standard styles also offer
// a text label, a detail label and an image view. A table reuses cells of one identifier:
// prepareForReuse() runs when a cell is dequeued again.
class TableViewCell : public View {
public:
    explicit TableViewCell(TableViewCellStyle style = TableViewCellStyle::standard, std::string reuseIdentifier = {});

    static std::shared_ptr<TableViewCell> make(TableViewCellStyle style = TableViewCellStyle::standard,
                                               std::string reuseIdentifier = {});

    static constexpr double defaultHeight = 44.0;

    TableViewCellStyle style() const { return style_; }
    const std::string& reuseIdentifier() const { return reuseIdentifier_; }
    void setReuseIdentifier(std::string identifier) { reuseIdentifier_ = std::move(identifier); }

    std::shared_ptr<View> contentView();
    std::shared_ptr<Label> textLabel();
    std::shared_ptr<Label> detailTextLabel();
    std::shared_ptr<ImageView> imageView();

    TableViewCellSelectionStyle selectionStyle = TableViewCellSelectionStyle::defaultStyle;
    TableViewCellAccessoryType accessoryType = TableViewCellAccessoryType::none;
    std::shared_ptr<View> accessoryView;
    std::shared_ptr<View> backgroundView;
    std::shared_ptr<View> selectedBackgroundView;
    EdgeInsets separatorInset{0, 15, 0, 0};

    bool isSelected() const { return selected_; }
    virtual void setSelected(bool selected, bool animated);
    bool isHighlighted() const { return highlighted_; }
    virtual void setHighlighted(bool highlighted, bool animated);

    virtual void prepareForReuse() {}
    int reuseCount() const { return reuseCount_; }
    void noteReused() { ++reuseCount_; }

    void layoutSubviews() override;
    // The standard styles: their labels' height with 11 points above and below, at least
    // 44; subclasses size themselves.
    Size sizeThatFits(const Size& size) const override;
    std::string dumpText() const override;

private:
    TableViewCellStyle style_;
    std::string reuseIdentifier_;
    std::shared_ptr<View> contentView_;
    std::shared_ptr<Label> textLabel_;
    std::shared_ptr<Label> detailTextLabel_;
    std::shared_ptr<ImageView> imageView_;
    bool selected_ = false;
    bool highlighted_ = false;
    int reuseCount_ = 0;
};

// A section header or footer that a table view reuses.
class TableViewHeaderFooterView : public View {
public:
    explicit TableViewHeaderFooterView(std::string reuseIdentifier = {}) : reuseIdentifier_(std::move(reuseIdentifier)) {}

    const std::string& reuseIdentifier() const { return reuseIdentifier_; }
    std::shared_ptr<View> contentView();
    std::shared_ptr<Label> textLabel();
    virtual void prepareForReuse() {}

    void layoutSubviews() override;
    std::string dumpText() const override;

private:
    std::string reuseIdentifier_;
    std::shared_ptr<View> contentView_;
    std::shared_ptr<Label> textLabel_;
};

}  // namespace platform::ui

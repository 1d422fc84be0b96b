/*
 * Builds and lays out the content of table rows and of section headers and footers. The accessors
 * create each view on first request and put labels and images into a content view that is itself
 * created on demand. Layout, measuring and text dumping read the stored pointers instead of
 * calling the accessors, so none of them adds a view as a side effect. Layout starts from the
 * current bounds, while sizeThatFits works the other way and derives a cell's height from a width.
 */
#include "platform/ui/lists/TableViewCell.h"

#include <algorithm>

namespace platform::ui {

TableViewCell::TableViewCell(TableViewCellStyle style, std::string reuseIdentifier)
    : View(Rect{0, 0, 320, defaultHeight}), style_(style), reuseIdentifier_(std::move(reuseIdentifier)) {}

std::shared_ptr<TableViewCell> TableViewCell::make(TableViewCellStyle style, std::string reuseIdentifier) {
    return std::make_shared<TableViewCell>(style, std::move(reuseIdentifier));
}

// Inserted at index 0, so it goes beneath subviews the cell already has.
std::shared_ptr<View> TableViewCell::contentView() {
    if (!contentView_) {
        contentView_ = View::make(bounds());
        insertSubview(contentView_, 0);
    }
    return contentView_;
}

std::shared_ptr<Label> TableViewCell::textLabel() {
    if (!textLabel_) {
        textLabel_ = std::make_shared<Label>();
        contentView()->addSubview(textLabel_);
    }
    return textLabel_;
}

std::shared_ptr<Label> TableViewCell::detailTextLabel() {
    // Callers must expect null here: the standard style has no detail label.
    if (style_ == TableViewCellStyle::standard) return nullptr;
    if (!detailTextLabel_) {
        detailTextLabel_ = std::make_shared<Label>();
        detailTextLabel_->setFont(Font::systemFont(style_ == TableViewCellStyle::subtitle ? 12.0 : 17.0));
        contentView()->addSubview(detailTextLabel_);
    }
    return detailTextLabel_;
}

std::shared_ptr<ImageView> TableViewCell::imageView() {
    if (!imageView_) {
        imageView_ = std::make_shared<ImageView>();
        contentView()->addSubview(imageView_);
    }
    return imageView_;
}

// The unnamed second argument is ignored, so the change applies at once.
void TableViewCell::setSelected(bool selected, bool) {
    selected_ = selected;
    if (textLabel_) textLabel_->isHighlighted = selected;
}

void TableViewCell::setHighlighted(bool highlighted, bool) { highlighted_ = highlighted; }

void TableViewCell::layoutSubviews() {
    const Rect b = bounds();
    if (contentView_) contentView_->setFrame(b);
    if (backgroundView) backgroundView->setFrame(b);
    double x = 15.0;
    if (imageView_ && imageView_->image()) {
        const Size s = imageView_->image()->size();
        imageView_->setFrame({x, (b.height() - s.height) / 2, s.width, s.height});
        x += s.width + 15.0;
    }
    // In a 320-wide cell, a 30-wide image moves x from 15 to 60 and leaves 245 for text; without
    // an image it is 290. The clamp stops narrow cells giving a negative width.
    const double width = std::max(0.0, b.width() - x - 15.0);
    // Both labels are centred as one block: heights 20 and 14 in a 44-high cell put them at 5 and
    // 25. With only one label present, the code below centres it alone.
    if (style_ == TableViewCellStyle::subtitle && textLabel_ && detailTextLabel_) {
        const Size t = textLabel_->sizeThatFits({width, 0});
        const Size d = detailTextLabel_->sizeThatFits({width, 0});
        const double top = (b.height() - t.height - d.height) / 2;
        textLabel_->setFrame({x, top, width, t.height});
        detailTextLabel_->setFrame({x, top + t.height, width, d.height});
        return;
    }
    if (textLabel_) {
        const Size t = textLabel_->sizeThatFits({width, 0});
        textLabel_->setFrame({x, (b.height() - t.height) / 2, width, t.height});
    }
    if (detailTextLabel_) {
        const Size d = detailTextLabel_->sizeThatFits({width, 0});
        // Right-aligned at its own fitted width: 50 wide in a 320-wide cell starts at 255.
        detailTextLabel_->setFrame({b.width() - 15.0 - d.width, (b.height() - d.height) / 2, d.width, d.height});
    }
}

Size TableViewCell::sizeThatFits(const Size& size) const {
    // A width of zero or less means the current bounds width; the 30 is both side margins.
    const double width = std::max(0.0, (size.width > 0 ? size.width : bounds().width()) - 30.0);
    double h = 0;
    if (textLabel_) h += textLabel_->sizeThatFits({width, 0}).height;
    if (detailTextLabel_ && style_ == TableViewCellStyle::subtitle) h += detailTextLabel_->sizeThatFits({width, 0}).height;
    // Text heights of 20 and 14 ask for 56, and defaultHeight is the minimum.
    return {size.width > 0 ? size.width : bounds().width(), std::max(defaultHeight, h + 22.0)};
}

std::string TableViewCell::dumpText() const {
    if (textLabel_ && textLabel_->text()) return *textLabel_->text();
    return {};
}

std::shared_ptr<View> TableViewHeaderFooterView::contentView() {
    if (!contentView_) {
        contentView_ = View::make(bounds());
        insertSubview(contentView_, 0);
    }
    return contentView_;
}

std::shared_ptr<Label> TableViewHeaderFooterView::textLabel() {
    if (!textLabel_) {
        textLabel_ = std::make_shared<Label>();
        textLabel_->setFont(Font::systemFont(13.0));
        contentView()->addSubview(textLabel_);
    }
    return textLabel_;
}

void TableViewHeaderFooterView::layoutSubviews() {
    const Rect b = bounds();
    if (contentView_) contentView_->setFrame(b);
    if (textLabel_) textLabel_->setFrame(b.inset({0, 15, 0, 15}));
}

std::string TableViewHeaderFooterView::dumpText() const {
    if (textLabel_ && textLabel_->text()) return *textLabel_->text();
    return {};
}

}  // namespace platform::ui

/*
 * Makes a cell's content view on first request, at subview index 0, and fits it and the background
 * view to the cell's bounds.
 */
#include "platform/ui/lists/CollectionViewCell.h"

namespace platform::ui {

std::shared_ptr<View> CollectionViewCell::contentView() {
    if (!contentView_) {
        contentView_ = View::make(bounds());
        insertSubview(contentView_, 0);
    }
    return contentView_;
}

void CollectionViewCell::layoutSubviews() {
    if (contentView_) contentView_->setFrame(bounds());
    if (backgroundView) backgroundView->setFrame(bounds());
}

}  // namespace platform::ui

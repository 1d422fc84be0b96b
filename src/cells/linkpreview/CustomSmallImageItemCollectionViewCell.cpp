/*
 * Lays out the slim link-preview item by reusing the large item's text layout and placing a square
 * picture at the trailing end. setImage() asks the item for its picture and hands the answer to
 * setCustomItemImageView(), which records the outcome in two trailing constraints.
 * layoutSubviews() turns those constants into frames, so a change of picture shows only after a
 * layout pass. The static getHeightForWidth() measures without a cell and has to stay in step with
 * that layout.
 */
#include "cells/linkpreview/CustomSmallImageItemCollectionViewCell.h"

#include <algorithm>

namespace orvanta {

using platform::ui::LayoutAttribute;
using platform::ui::LayoutConstraint;
using platform::ui::Rect;

void CustomSmallImageItemCollectionViewCell::buildPrototype() {
    CustomImageItemCollectionViewCell::buildPrototype();
    setFrame(Rect{0, 0, 250, 80});
    // Comes after the base call because it attaches to the imageView outlet that the base
    // prototype supplies.
    imageViewTrailingConstraint = LayoutConstraint::make(imageView.lock(), LayoutAttribute::trailing, 0);
}

void CustomSmallImageItemCollectionViewCell::awakeFromNib() {
    CustomImageItemCollectionViewCell::awakeFromNib();
    layoutIfNeeded();
    // Set after the base call so that the slim height wins. layoutSubviews() also uses this
    // constant as the picture's width, and setCustomItemImageView() uses it to push an empty
    // picture out of the item.
    imageViewHeightConstraint->setConstant(smallImageViewHeightConstant);
}

void CustomSmallImageItemCollectionViewCell::setCustomItemImageView(const std::optional<platform::ui::Image>& image) {
    auto picture = imageView.lock();
    if (image) {
        picture->setImage(image);
        imageViewTrailingConstraint->setConstant(imageViewTrailingConstant);
        captionTitleLabelTrailingConstraint->setConstant(captionTitleLabelTrailingWithImageConstant);
        layoutIfNeeded();
        if (auto listener = delegate.lock()) listener->itemContentWasUpdated(*this, false);
        return;
    }
    picture->setImage(std::nullopt);
    captionTitleLabelTrailingConstraint->setConstant(captionTitleLabelTrailingConstant);
    // The picture moves just outside the item; the title keeps its normal margin.
    imageViewTrailingConstraint->setConstant(-imageViewHeightConstraint->constant());
    layoutIfNeeded();
}

// Both callbacks hold the cell and the item weakly, so a pending fetch keeps neither alive, and
// stillShows() drops an answer for an item the cell has since left.
void CustomSmallImageItemCollectionViewCell::setImage(const std::shared_ptr<QVLinkPreviewEntity>& item) {
    std::weak_ptr<CustomSmallImageItemCollectionViewCell> weakSelf =
        std::static_pointer_cast<CustomSmallImageItemCollectionViewCell>(shared_from_this());
    std::weak_ptr<QVLinkPreviewEntity> asked = item;
    item->getImage(
        [weakSelf, asked](const std::optional<platform::ui::Image>& image) {
            auto self = weakSelf.lock();
            if (self && self->stillShows(asked.lock())) self->setCustomItemImageView(image);
        },
        [weakSelf, asked](const platform::foundation::Error& error) {
            // Done before the cell is checked, so the item is marked even when its cell is gone or
            // shows something else.
            if (auto shown = asked.lock()) markFailedWithoutAddress(*shown, error);
            auto self = weakSelf.lock();
            if (self && self->stillShows(asked.lock())) self->setCustomItemImageView(std::nullopt);
        });
}

// At width 250 with a picture, the texts are measured at 250 - 60 - 10 = 180 and the result is at
// least 60 + 10 = 70.
double CustomSmallImageItemCollectionViewCell::getHeightForWidth(double width, QVLinkPreviewEntity& customItem,
                                                                 bool hasImage) {
    const double textWidth = hasImage ? width - smallImageViewHeightConstant - imageViewTrailingConstant : width;
    const double height = CustomImageItemCollectionViewCell::getHeightForWidth(textWidth, customItem);
    if (!hasImage) return height;
    return std::max(height, smallImageViewHeightConstant + siteNameLabelBottomConstant);
}

void CustomSmallImageItemCollectionViewCell::layoutSubviews() {
    // The texts are laid out as in the large item, without the image area above them.
    const double pictureHeight = imageViewHeightConstraint->constant();
    // The base layout reads this constant as the room above the texts. It is zero only during that
    // call and must be restored, since the picture's frame and later passes depend on it.
    imageViewHeightConstraint->setConstant(0);
    CustomImageItemCollectionViewCell::layoutSubviews();
    imageViewHeightConstraint->setConstant(pictureHeight);
    if (auto picture = imageView.lock()) {
        const double trailing = imageViewTrailingConstraint ? imageViewTrailingConstraint->constant() : 0;
        const double width = bounds().size.width;
        // With a picture at width 250, x is 250 - 10 - 60 = 180. Without one, trailing is -60 and
        // x becomes 250, just past the edge.
        picture->setFrame(Rect{width - trailing - pictureHeight, 0, pictureHeight, pictureHeight});
        if (auto title = captionTitleLabel.lock()) {
            auto frame = title->frame();
            const double titleTrailing = captionTitleLabelTrailingConstraint->constant();
            // The title ends short of the picture, and a very narrow item gives it zero width
            // rather than a negative one.
            frame.size.width = std::max(0.0, picture->frame().origin.x - titleTrailing - frame.origin.x);
            title->setFrame(frame);
        }
    }
}

}  // namespace orvanta

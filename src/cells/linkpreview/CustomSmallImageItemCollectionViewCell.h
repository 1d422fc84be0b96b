#pragma once

#include "cells/linkpreview/CustomImageItemCollectionViewCell.h"

namespace orvanta {

// The slim link-preview item: a small picture at the trailing end of the texts. Everything but
// the picture is the large item's.
class CustomSmallImageItemCollectionViewCell : public CustomImageItemCollectionViewCell {
public:
    static constexpr const char* reuseIdentifierName = "CustomSmallImageItemCollectionViewCell";
    static constexpr double smallImageViewHeightConstant = 60;
    // The title's trailing space while a picture stands beside it.
    static constexpr double captionTitleLabelTrailingWithImageConstant = 6;

    using CustomImageItemCollectionViewCell::CustomImageItemCollectionViewCell;

    static std::shared_ptr<CustomSmallImageItemCollectionViewCell> make() {
        return CustomImageItemCollectionViewCell::make<CustomSmallImageItemCollectionViewCell>();
    }

    // From the picture's trailing edge to the item's.
    std::shared_ptr<platform::ui::LayoutConstraint> imageViewTrailingConstraint;

    void awakeFromNib() override;
    void setCustomItemImageView(const std::optional<platform::ui::Image>& image) override;
    void setImage(const std::shared_ptr<QVLinkPreviewEntity>& item) override;
    // The height a slim item needs at width; with a picture the texts lose its room and the
    // item is at least as high as the picture and its bottom space.
    static double getHeightForWidth(double width, QVLinkPreviewEntity& customItem, bool hasImage);

    void layoutSubviews() override;

protected:
    void buildPrototype() override;
};

}  // namespace orvanta

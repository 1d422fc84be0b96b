#pragma once

#include "cells/linkpreview/CustomImageItemCollectionViewCellDelegate.h"
#include "persistence/entities/QVLinkPreviewEntity.h"
#include "platform/ui/Image.h"
#include "platform/ui/controls/ImageView.h"
#include "platform/ui/controls/Label.h"
#include "platform/ui/lists/CollectionViewCell.h"
#include "platform/ui/text/Font.h"
#include "platform/ui/views/LayoutConstraint.h"
#include "views/controls/ContentSizeObserver.h"

#include <memory>
#include <optional>
#include <vector>

namespace orvanta {

// The large link-preview item: the page's picture above its title, description and site name.
// Tapping it opens the page. The board fills it with setCellWithCustomItem() at every use.
class CustomImageItemCollectionViewCell : public platform::ui::CollectionViewCell {
public:
    static constexpr const char* reuseIdentifierName = "CustomImageItemCollectionViewCell";

    static constexpr double captionTitleLabelTopConstant = 5;
    static constexpr double captionDescriptionLabelTopConstant = 2;
    static constexpr double siteNameLabelBottomConstant = 10;
    static constexpr double captionTitleLabelLeadingConstant = 20;
    static constexpr double captionTitleLabelTrailingConstant = 20;
    static constexpr double captionTitleLabelMaxHeightConstant = 40;
    static constexpr double siteNameLabelMaxHeightConstant = 40;
    static constexpr double captionDescriptionLabelMaxHeightConstant = 70;
    static constexpr double captionDescriptionLabelBottomConstant = 2;
    static constexpr double loadingViewHeightConstraintConstant = 22;
    static constexpr double imageViewTrailingConstant = 10;
    static constexpr double imageViewHeightConstant = 152;

    // Read at every use, so they follow the user's text size and the feed font setting.
    static platform::ui::Font captionTitleLabelFont();
    static platform::ui::Font captionDescriptionLabelFont();
    static platform::ui::Font siteNameLabelFont();

    explicit CustomImageItemCollectionViewCell(const platform::ui::Rect& frame = {});

    // An item laid out as its prototype and woken up.
    template <class Cell = CustomImageItemCollectionViewCell>
    static std::shared_ptr<Cell> make() {
        auto cell = std::make_shared<Cell>();
        auto& base = static_cast<CustomImageItemCollectionViewCell&>(*cell);
        base.buildPrototype();
        base.awakeFromNib();
        return cell;
    }

    std::weak_ptr<CustomImageItemCollectionViewCellDelegate> delegate;
    std::weak_ptr<QVLinkPreviewEntity> customItem;
    std::optional<platform::ui::Image> loadingImage;

    // Outlets; the ones that may be absent are noted.
    std::weak_ptr<platform::ui::View> loadingView;            // may be absent
    std::weak_ptr<platform::ui::ImageView> loadingImageView;  // may be absent
    std::weak_ptr<platform::ui::Label> captionTitleLabel;
    std::weak_ptr<platform::ui::Label> captionDescriptionLabel;
    std::weak_ptr<platform::ui::Label> siteNameLabel;
    std::weak_ptr<platform::ui::ImageView> imageView;
    std::shared_ptr<platform::ui::LayoutConstraint> captionTitleLabelLeadingConstraint;
    std::shared_ptr<platform::ui::LayoutConstraint> captionTitleLabelTrailingConstraint;
    std::shared_ptr<platform::ui::LayoutConstraint> captionTitleLabelTopConstraint;
    std::shared_ptr<platform::ui::LayoutConstraint> captionDescriptionLabelBottomConstraint;
    std::shared_ptr<platform::ui::LayoutConstraint> captionDescriptionLabelTopConstraint;
    std::shared_ptr<platform::ui::LayoutConstraint> siteNameLabelBottomConstraint;
    std::shared_ptr<platform::ui::LayoutConstraint> captionTitleLabelMaxHeightConstraint;  // may be absent
    std::shared_ptr<platform::ui::LayoutConstraint> captionDescriptionLabelMaxHeightConstraint;
    std::shared_ptr<platform::ui::LayoutConstraint> siteNameLabelMaxHeightConstraint;
    std::shared_ptr<platform::ui::LayoutConstraint> siteNameLabelMinHeightConstraint;
    std::shared_ptr<platform::ui::LayoutConstraint> imageViewHeightConstraint;
    std::shared_ptr<platform::ui::LayoutConstraint> loadingViewHeightConstraint;        // may be absent
    std::shared_ptr<platform::ui::LayoutConstraint> loadingImageViewCenterYConstraint;  // may be absent

    void awakeFromNib() override;
    // Shows one item; may start the item's image fetch.
    void setCellWithCustomItem(const std::shared_ptr<QVLinkPreviewEntity>& item);
    // The height the cell needs for the item at width.
    static double getHeightForWidth(double width, QVLinkPreviewEntity& customItem);

    virtual void setGestures();
    // Shows the image, or collapses the image area without one.
    virtual void setCustomItemImageView(const std::optional<platform::ui::Image>& image);
    virtual void animateLoadingView(bool shouldShow);
    // Asks the item for its image and shows what comes.
    virtual void setImage(const std::shared_ptr<QVLinkPreviewEntity>& item);
    void downloadImageIfNeeded(const std::shared_ptr<QVLinkPreviewEntity>& item);
    virtual void setFontForContentSizeChange();
    // Opens the item's address.
    void cellClicked();
    void addObservers();

    void layoutSubviews() override;

protected:
    virtual void buildPrototype();
    // Whether a late answer for item may still touch this cell: the cell must show it.
    bool stillShows(const std::shared_ptr<QVLinkPreviewEntity>& item) const;
    // An item without an image address can never get one: it is marked failed, so that the
    // next configuration asks for nothing (and the row is not reloaded over and over).
    static void markFailedWithoutAddress(QVLinkPreviewEntity& item, const platform::foundation::Error& error);
    std::vector<std::shared_ptr<platform::ui::View>> prototypeViews_;

private:
    ContentSizeObserver contentSizeObserver_;
};

}  // namespace orvanta

/*
 * Declares a collection view cell that also feeds and sizes the strip nested in it and listens to
 * the strip's item cells. A board cell comes from make, gets its content through
 * setCellWithCustomBoard, and sends item changes upwards through a weak delegate.
 */
#pragma once

#include "cells/linkpreview/CustomBoardCollectionViewCellDelegate.h"
#include "cells/linkpreview/CustomImageItemCollectionViewCellDelegate.h"
#include "persistence/entities/QVCustomBoardEntity.h"
#include "platform/ui/BezierPath.h"
#include "platform/ui/layers/ShapeLayer.h"
#include "platform/ui/lists/CollectionView.h"
#include "platform/ui/lists/CollectionViewCell.h"
#include "platform/ui/views/LayoutConstraint.h"

#include <memory>
#include <vector>

namespace orvanta {

// One link-preview board under a bubble: its items in a nested collection view, clipped to an
// outline whose bottom corner on the sender's side is rounded, and stroked as a border.
class CustomBoardCollectionViewCell : public platform::ui::CollectionViewCell,
                                      public platform::ui::CollectionViewDataSource,
                                      public platform::ui::CollectionViewDelegateFlowLayout,
                                      public CustomImageItemCollectionViewCellDelegate {
public:
    static constexpr const char* reuseIdentifierName = "CustomBoardCollectionViewCell";
    // Serves as both the horizontal and the vertical radius, so a rounded corner curves over 8 by
    // 8.
    static constexpr double cornerRadius = 8;

    explicit CustomBoardCollectionViewCell(const platform::ui::Rect& frame = {});

    // A board laid out as its prototype and woken up.
    static std::shared_ptr<CustomBoardCollectionViewCell> make();

    std::weak_ptr<CustomBoardCollectionViewCellDelegate> delegate;
    std::weak_ptr<platform::ui::CollectionView> customItemsCollectionView;
    std::shared_ptr<platform::ui::LayoutConstraint> customItemsCollectionViewHeightConstraint;
    // Held strongly because the strip can ask for counts and cells again long after the fill has
    // returned.
    std::shared_ptr<QVCustomBoardEntity> customBoard;
    // Height of a single item, not of the whole board: two stacked items with a height of 90 need
    // 180.
    double height = 0;
    // Border layers to take off before the next drawing; the mask is not among them.
    std::vector<std::shared_ptr<platform::ui::ShapeLayer>> shapeLayers;

    void awakeFromNib() override;
    void setCellWithCustomBoard(const std::shared_ptr<QVCustomBoardEntity>& board, double height);
    virtual void setShapes();
    // corners combines RectCorner bits; 0 means no rounding.
    virtual void setBoardShapes(unsigned corners);

    // The item strip.
    int numberOfSections(platform::ui::CollectionView&) override { return 1; }
    int numberOfItems(platform::ui::CollectionView&, int section) override;
    std::shared_ptr<platform::ui::CollectionViewCell> cellForItem(platform::ui::CollectionView& collectionView,
                                                                  const platform::ui::IndexPath& indexPath) override;
    std::optional<platform::ui::Size> sizeForItem(platform::ui::CollectionView&, platform::ui::CollectionViewFlowLayout&,
                                                  const platform::ui::IndexPath&) override;

    void itemContentWasUpdated(CustomImageItemCollectionViewCell& cell, bool shouldReload) override;

    void layoutSubviews() override;

protected:
    // Must run once a shared_ptr owns the cell, so never from the constructor.
    virtual void buildPrototype();
    std::vector<std::shared_ptr<platform::ui::View>> prototypeViews_;
};

}  // namespace orvanta

/*
 * Shows the link previews of one board as a strip of item cells in a nested collection view, with
 * this cell acting as that view's data source and delegate. A fill stores the board and the item
 * height, reloads the strip, which calls back for count, cells and sizes, and then redraws the
 * mask and border. Item cells report content changes here, and they are passed on to the board's
 * own delegate. The prototype has to be built before waking or filling, because both use the strip
 * without checking that it exists.
 */
#include "cells/linkpreview/CustomBoardCollectionViewCell.h"

#include "cells/linkpreview/CustomImageItemCollectionViewCell.h"
#include "cells/linkpreview/CustomSmallImageItemCollectionViewCell.h"
#include "persistence/entities/QVMessageEntity.h"
#include "views/settings/ScreenSettings.h"

namespace orvanta {

using platform::ui::BezierPath;
using platform::ui::CollectionView;
using platform::ui::Color;
using platform::ui::Rect;
using platform::ui::ShapeLayer;

CustomBoardCollectionViewCell::CustomBoardCollectionViewCell(const Rect& frame) : CollectionViewCell(frame) {}

// Building happens here and not in the constructor because buildPrototype calls shared_from_this,
// which needs a shared_ptr that already owns the object.
std::shared_ptr<CustomBoardCollectionViewCell> CustomBoardCollectionViewCell::make() {
    auto board = std::make_shared<CustomBoardCollectionViewCell>();
    board->buildPrototype();
    board->awakeFromNib();
    return board;
}

void CustomBoardCollectionViewCell::buildPrototype() {
    setFrame(Rect{0, 0, 250, 100});
    auto layout = std::make_shared<platform::ui::CollectionViewFlowLayout>();
    // With both spacings at zero, nothing adds to the items' own sizes: three stacked items of
    // height 80 take 240.
    layout->minimumLineSpacing = 0;
    layout->minimumInteritemSpacing = 0;
    auto items = CollectionView::make(bounds(), layout);
    items->registerCell(CustomImageItemCollectionViewCell::reuseIdentifierName,
                        [](const std::string&) { return CustomImageItemCollectionViewCell::make(); });
    items->registerCell(CustomSmallImageItemCollectionViewCell::reuseIdentifierName,
                        [](const std::string&) { return CustomSmallImageItemCollectionViewCell::make(); });
    const auto self = std::static_pointer_cast<CustomBoardCollectionViewCell>(shared_from_this());
    items->dataSource = self;
    items->setDelegate(self);
    contentView()->addSubview(items);
    customItemsCollectionView = items;
    customItemsCollectionViewHeightConstraint =
        platform::ui::LayoutConstraint::make(items, platform::ui::LayoutAttribute::height, 0);
    // customItemsCollectionView is weak, so this strong reference ties the strip's life to the
    // cell's, whatever happens in the view tree.
    prototypeViews_ = {items};
}

void CustomBoardCollectionViewCell::awakeFromNib() {
    layoutIfNeeded();
    customItemsCollectionView.lock()->setBackgroundColor(Color::clear());
    setBackgroundColor(ScreenSettings::shared().linkPreviewBackgroundColor);
}

void CustomBoardCollectionViewCell::layoutSubviews() {
    CollectionViewCell::layoutSubviews();
    if (auto items = customItemsCollectionView.lock()) items->setFrame(Rect{{0, 0}, bounds().size});
}

void CustomBoardCollectionViewCell::setCellWithCustomBoard(const std::shared_ptr<QVCustomBoardEntity>& board,
                                                           double itemHeight) {
    // Board and height go in before reloadData, since numberOfItems, cellForItem and sizeForItem
    // answer from them.
    customBoard = board;
    height = itemHeight;
    customItemsCollectionView.lock()->reloadData();
    setShapes();
}

void CustomBoardCollectionViewCell::setShapes() {
    if (!customBoard) return;
    using Type = QVMessageEntity::MessageType;
    // Zero leaves the four corners square, which is the result for a board without an owner
    // message or with an owner of another type.
    unsigned corners = 0;
    if (const auto owner = customBoard->ownerMessage()) {
        const auto stored = owner->messageType().value_or("");
        if (stored == rawValue(Type::userLinkPreview))
            corners = platform::ui::RectCornerBottomLeft;
        else if (stored == rawValue(Type::remoteUserLinkPreview))
            corners = platform::ui::RectCornerBottomRight;
    }
    setBoardShapes(corners);
}

void CustomBoardCollectionViewCell::setBoardShapes(unsigned corners) {
    // Borders of an earlier fill come off first; a reused cell would otherwise gather one more
    // each time. The mask is not tracked, as setMask replaces the previous one.
    for (const auto& layer : shapeLayers) layer->removeFromSuperlayer();
    shapeLayers.clear();
    // The outline follows the frame at this moment and layoutSubviews does not redraw it, so the
    // cell needs its final size before the shapes are set.
    const auto size = frame().size;
    const auto& config = ScreenSettings::shared();
    const Rect outlineRect{0, 0, size.width, size.height};
    const auto outline = BezierPath::roundedRect(outlineRect, corners, {cornerRadius, cornerRadius});
    auto mask = std::make_shared<ShapeLayer>();
    mask->setBounds(outlineRect);
    // For a size of 250 by 100 this is (125, 50), the middle of the outline.
    mask->setPosition({size.width * 0.5, size.height * 0.5});
    mask->setPath(outline);
    auto border = std::make_shared<ShapeLayer>();
    border->setFrame(outlineRect);
    border->setPath(outline);
    border->setLineWidth(config.linkPreviewBorderWidth);
    border->setStrokeColor(config.linkPreviewBorderColor);
    border->setFillColor(Color::clear());
    auto items = customItemsCollectionView.lock();
    items->layer()->setMask(mask);
    items->layer()->addSublayer(border);
    shapeLayers.push_back(border);
}

int CustomBoardCollectionViewCell::numberOfItems(CollectionView&, int) {
    return customBoard ? static_cast<int>(customBoard->linkPreviewItems().size()) : 0;
}

std::shared_ptr<platform::ui::CollectionViewCell> CustomBoardCollectionViewCell::cellForItem(
    CollectionView& collectionView, const platform::ui::IndexPath& indexPath) {
    const bool large = ScreenSettings::shared().urlPreviewStyle == QVUrlPreviewStyle::large;
    auto dequeued = collectionView.dequeueReusableCell(large ? CustomImageItemCollectionViewCell::reuseIdentifierName
                                                             : CustomSmallImageItemCollectionViewCell::reuseIdentifierName,
                                                       indexPath);
    auto itemCell = std::dynamic_pointer_cast<CustomImageItemCollectionViewCell>(dequeued);
    // A dequeued cell of another type goes back as it came, without delegate or content.
    if (!itemCell) return dequeued;
    const auto items = customBoard ? customBoard->linkPreviewItems() : std::vector<std::shared_ptr<QVLinkPreviewEntity>>{};
    itemCell->delegate = std::static_pointer_cast<CustomBoardCollectionViewCell>(shared_from_this());
    const auto row = static_cast<std::size_t>(indexPath.item());
    // If the list became shorter after the count was taken, the cell is returned without a new
    // fill instead of reading past the end.
    if (row < items.size()) itemCell->setCellWithCustomItem(items[row]);
    return itemCell;
}

std::optional<platform::ui::Size> CustomBoardCollectionViewCell::sizeForItem(CollectionView&,
                                                                             platform::ui::CollectionViewFlowLayout&,
                                                                             const platform::ui::IndexPath&) {
    // Items are not measured here: they share the one height given at the fill, so the caller must
    // choose one that suits them all.
    return platform::ui::Size{contentView()->frame().size.width, height};
}

void CustomBoardCollectionViewCell::itemContentWasUpdated(CustomImageItemCollectionViewCell&, bool shouldReload) {
    if (auto listener = delegate.lock()) listener->boardContentWasUpdated(*this, shouldReload);
}

}  // namespace orvanta

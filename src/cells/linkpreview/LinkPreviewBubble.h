#pragma once

#include "cells/linkpreview/CustomBoardCollectionViewCell.h"
#include "cells/MessageTableViewCell.h"
#include "persistence/entities/QVCustomBoardEntity.h"
#include "platform/ui/Image.h"
#include "platform/ui/controls/ImageView.h"
#include "platform/ui/layers/ShapeLayer.h"
#include "platform/ui/lists/CollectionView.h"
#include "platform/ui/views/LayoutConstraint.h"

#include <memory>
#include <optional>
#include <vector>

namespace orvanta {

// A text bubble (of either side: Base is the consumer's or the agent's text cell) with a link
// preview: a loader strip at the bubble's foot while the preview is built, then a strip of
// boards under the bubble, each as wide as the bubble and as high as the first item of the
// first board needs. The two sides differ only in the hooks at the end.
template <class Base>
class LinkPreviewBubble : public Base,
                          public platform::ui::CollectionViewDataSource,
                          public platform::ui::CollectionViewDelegateFlowLayout,
                          public CustomBoardCollectionViewCellDelegate {
public:
    using Boards = std::vector<std::shared_ptr<QVCustomBoardEntity>>;

    explicit LinkPreviewBubble(std::string reuseIdentifier = {});

    std::vector<std::shared_ptr<platform::ui::ShapeLayer>> loaderViewSublayers;
    std::weak_ptr<platform::ui::View> loaderView;
    std::shared_ptr<platform::ui::LayoutConstraint> loaderViewHeightConstraint;
    std::weak_ptr<platform::ui::ImageView> loaderImageView;
    std::weak_ptr<platform::ui::CollectionView> customBoardsCollectionView;
    std::shared_ptr<platform::ui::LayoutConstraint> collectionViewHeightConstraint;
    std::optional<Boards> boards;
    double boardsHeight = 0;
    double loaderViewHeight;
    std::optional<platform::ui::Image> loadingImage;

    void setCellWithMessage(const std::shared_ptr<QVMessageEntity>& message, bool showReceipt) override;
    void initShapes() override;
    virtual void setLoaderShape();
    virtual void animateLoadingView(bool shouldShow);
    virtual void setupLoaderViewHeight();
    virtual double calculateBoardHeight();
    // Asks the message for its boards; the screen hears when they are built or failed.
    void setBoards(const std::shared_ptr<QVMessageEntity>& message);

    int numberOfSections(platform::ui::CollectionView&) override { return 1; }
    int numberOfItems(platform::ui::CollectionView&, int section) override;
    std::shared_ptr<platform::ui::CollectionViewCell> cellForItem(platform::ui::CollectionView& collectionView,
                                                                  const platform::ui::IndexPath& indexPath) override;
    std::optional<platform::ui::Size> sizeForItem(platform::ui::CollectionView&, platform::ui::CollectionViewFlowLayout&,
                                                  const platform::ui::IndexPath&) override;
    std::optional<platform::ui::EdgeInsets> insetForSection(platform::ui::CollectionView&,
                                                            platform::ui::CollectionViewFlowLayout&, int section) override;

    void boardContentWasUpdated(CustomBoardCollectionViewCell& cell, bool shouldReload) override;

    void layoutSubviews() override;

protected:
    void buildPrototype() override;
    // A preview takes the widest bubble the row allows; the strips hang under it.
    typename Base::Arrangement arrangeBubble(double maxWidth) const override;
    double heightUnderBubble(double bubbleWidth) const override;
    // The boards' height when the bubble is `width` wide.
    double boardHeightFor(double width) const;

    // The side's bubble corners; joined when the loader strip or the boards hang under it.
    virtual void shapeBubble(bool joined) = 0;
    // Whether the loader strip keeps its border for a message whose preview failed.
    virtual bool borderWhenFailed() const = 0;
    // Where the board strip starts and ends, so that each board sits under the bubble.
    virtual platform::ui::EdgeInsets boardInsets(const platform::ui::Rect& bubbleFrame) const = 0;

    bool previewStateIs(const char* state) const;
};

}  // namespace orvanta

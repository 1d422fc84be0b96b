/*
 * Adds a link-preview area beneath the bubble of a message cell: a loading strip directly under
 * it, then a sideways-scrolling strip of boards. setCellWithMessage() decides what appears: stored
 * boards are shown at once, a message still loading gets the spinner and a request for its boards,
 * and otherwise both heights are zero. The optional boards, boardsHeight and the two height
 * constraints carry that decision to the measuring, layout and collection view methods. Board
 * sizes depend on the bubble's width, so the base class must have laid out the bubble before they
 * are final.
 */
#include "cells/linkpreview/LinkPreviewBubble.h"

#include "cells/RemoteMessageTableViewCell.h"
#include "cells/UserMessageTableViewCell.h"
#include "cells/linkpreview/CustomImageItemCollectionViewCell.h"
#include "cells/linkpreview/CustomSmallImageItemCollectionViewCell.h"
#include "foundation/uikit/ImageAdditions.h"
#include "foundation/uikit/ViewAdditions.h"
#include "views/settings/ScreenSettings.h"

#include <limits>

namespace orvanta {

using platform::ui::BezierPath;
using platform::ui::CollectionView;
using platform::ui::Color;
using platform::ui::LayoutAttribute;
using platform::ui::LayoutConstraint;
using platform::ui::Rect;
using platform::ui::ShapeLayer;

namespace {

// previewStateIs() compares these with the state held by the message, so the spelling has to match
// exactly.
constexpr const char* loadingState = "LOADING";
constexpr const char* failedState = "FAILED";

}  // namespace

template <class Base>
LinkPreviewBubble<Base>::LinkPreviewBubble(std::string reuseIdentifier)
    : Base(std::move(reuseIdentifier)),
      loaderViewHeight(CustomImageItemCollectionViewCell::loadingViewHeightConstraintConstant),
      loadingImage(ImageAdditions::imageFromBundle("loader_light_small")) {}

// Must run on a cell already owned by a shared_ptr, since shared_from_this() supplies the strip's
// data source and delegate. Both height constraints start at 0, so nothing takes room under the
// bubble until a message is set.
template <class Base>
void LinkPreviewBubble<Base>::buildPrototype() {
    Base::buildPrototype();
    auto strip = platform::ui::View::make();
    auto spinner = platform::ui::ImageView::make();
    strip->addSubview(spinner);
    auto layout = std::make_shared<platform::ui::CollectionViewFlowLayout>();
    layout->scrollDirection = platform::ui::ScrollDirection::horizontal;
    layout->minimumLineSpacing = 0;
    layout->minimumInteritemSpacing = 0;
    auto boardStrip = CollectionView::make(Rect{}, layout);
    boardStrip->registerCell(CustomBoardCollectionViewCell::reuseIdentifierName,
                             [](const std::string&) { return CustomBoardCollectionViewCell::make(); });
    auto self = std::static_pointer_cast<LinkPreviewBubble>(this->shared_from_this());
    boardStrip->dataSource = self;
    boardStrip->setDelegate(self);
    this->contentView()->addSubview(strip);
    this->contentView()->addSubview(boardStrip);
    loaderView = strip;
    loaderImageView = spinner;
    customBoardsCollectionView = boardStrip;
    loaderViewHeightConstraint = LayoutConstraint::make(strip, LayoutAttribute::height, 0);
    collectionViewHeightConstraint = LayoutConstraint::make(boardStrip, LayoutAttribute::height, 0);
    this->prototypeViews_.push_back(strip);
    this->prototypeViews_.push_back(spinner);
    this->prototypeViews_.push_back(boardStrip);
}

// A short text would normally give a narrow bubble. With boards or the loader below, the bubble
// takes the full maxWidth, because both are sized from its width.
template <class Base>
typename Base::Arrangement LinkPreviewBubble<Base>::arrangeBubble(double maxWidth) const {
    auto inside = Base::arrangeBubble(maxWidth);
    if (boards || loaderViewHeightConstraint->constant() > 0) inside.size.width = maxWidth;
    return inside;
}

// Computes the board height from the width passed in instead of using boardsHeight, so the answer
// does not depend on an earlier layout pass. While loading without boards it is just the loader's
// 22.
template <class Base>
double LinkPreviewBubble<Base>::heightUnderBubble(double bubbleWidth) const {
    return loaderViewHeightConstraint->constant() + (boards ? boardHeightFor(bubbleWidth) : 0.0);
}

// The base call comes first because everything below is placed from the bubble's frame: the loader
// starts at its lower edge, and the boards start below the loader.
template <class Base>
void LinkPreviewBubble<Base>::layoutSubviews() {
    Base::layoutSubviews();
    auto bubbleView = this->bubble.lock();
    if (!bubbleView) return;
    const auto frame = bubbleView->frame();
    // The boards follow the bubble's width, which the row's width sets.
    if (boards) {
        const double height = boardHeightFor(frame.width());
        // Reloading only on a changed height keeps ordinary layout passes from rebuilding the
        // boards each time. boardsHeight is updated first because sizeForItem() and cellForItem()
        // read it during a reload.
        if (height != boardsHeight) {
            boardsHeight = height;
            collectionViewHeightConstraint->setConstant(height);
            if (auto strip = customBoardsCollectionView.lock()) strip->reloadData();
        }
    }
    const double loaderHeight = loaderViewHeightConstraint->constant();
    if (auto strip = loaderView.lock()) {
        strip->setFrame(Rect{frame.origin.x, frame.maxY(), frame.size.width, loaderHeight});
        // Centres a 16 by 16 spinner in the strip: for a strip 200 wide and 22 high it lands at x
        // 92, y 3.
        if (auto spinner = loaderImageView.lock()) spinner->setFrame(Rect{frame.size.width / 2 - 8, loaderHeight / 2 - 8, 16, 16});
    }
    // This strip spans the whole row rather than the bubble, so boards can scroll across the full
    // width; insetForSection() supplies the side margins.
    if (auto boardStrip = customBoardsCollectionView.lock())
        boardStrip->setFrame(Rect{0, frame.maxY() + loaderHeight, this->bounds().size.width,
                                  collectionViewHeightConstraint->constant()});
}

// Without a message the answer is false for every state, so an empty cell shows no loader.
template <class Base>
bool LinkPreviewBubble<Base>::previewStateIs(const char* state) const {
    return this->message && this->message->linkPreviewState() == state;
}

// The base call has to come first, as previewStateIs() reads the cell's message rather than the
// shown argument. Cells are reused, so each path sets the boards, both heights and the spinner
// anew.
template <class Base>
void LinkPreviewBubble<Base>::setCellWithMessage(const std::shared_ptr<QVMessageEntity>& shown, bool showReceipt) {
    Base::setCellWithMessage(shown, showReceipt);
    // Gives the bubble its frame now, since calculateBoardHeight() below reads the width from it.
    this->layoutIfNeeded();
    customBoardsCollectionView.lock()->setBackgroundColor(Color::clear());
    loaderView.lock()->setBackgroundColor(Color::clear());
    boardsHeight = 0;
    auto stored = shown ? shown->customBoards() : Boards{};
    if (!stored.empty()) {
        // Stored before the height is calculated, because boardHeightFor() measures the first item
        // of this member.
        boards = std::move(stored);
        boardsHeight = calculateBoardHeight();
        collectionViewHeightConstraint->setConstant(boardsHeight);
        animateLoadingView(false);
        this->layoutIfNeeded();
        customBoardsCollectionView.lock()->reloadData();
        // Boards already stored need no request, so setBoards() is skipped.
        return;
    }
    // Clears what a previous message may have left, so numberOfItems() returns 0 and
    // arrangeBubble() no longer widens the bubble for boards.
    boards = std::nullopt;
    collectionViewHeightConstraint->setConstant(0);
    if (previewStateIs(loadingState)) {
        animateLoadingView(true);
        setBoards(shown);
    } else {
        animateLoadingView(false);
    }
    this->setNeedsLayout();
}

template <class Base>
void LinkPreviewBubble<Base>::setupLoaderViewHeight() {
    loaderViewHeightConstraint->setConstant(previewStateIs(loadingState) ? loaderViewHeight : 0);
    this->setNeedsLayout();
}

// The flag governs only the spinner; the strip's height follows the message's state through
// setupLoaderViewHeight(). Clearing the image is what takes the spinner off the screen.
template <class Base>
void LinkPreviewBubble<Base>::animateLoadingView(bool shouldShow) {
    setupLoaderViewHeight();
    auto spinner = loaderImageView.lock();
    if (!spinner) return;
    if (shouldShow) {
        spinner->setImage(loadingImage);
        ViewAdditions::rotate(*spinner, 1.0, std::numeric_limits<float>::infinity());
    } else {
        spinner->setImage(std::nullopt);
    }
}

// Needs a live bubble that has been laid out; its current frame supplies the width.
template <class Base>
double LinkPreviewBubble<Base>::calculateBoardHeight() {
    return boardHeightFor(this->bubble.lock()->frame().size.width);
}

// The first item of the first board sets one height for the whole strip, so the other boards get
// the same height whatever they contain. The style setting picks which item class measures it.
// With no item to measure, the result is the loader's 22 while loading and 0 otherwise.
template <class Base>
double LinkPreviewBubble<Base>::boardHeightFor(double width) const {
    if (boards && !boards->empty()) {
        const auto items = boards->front()->linkPreviewItems();
        if (!items.empty()) {
            const auto& first = items.front();
            if (ScreenSettings::shared().urlPreviewStyle == QVUrlPreviewStyle::large)
                return CustomImageItemCollectionViewCell::getHeightForWidth(width, *first);
            // The slim item counts as having a picture once it has an image path, which narrows
            // its texts and sets a minimum height of 70.
            return CustomSmallImageItemCollectionViewCell::getHeightForWidth(width, *first,
                                                                            first->relativeImagePath().has_value());
        }
    }
    return previewStateIs(loadingState) ? loaderViewHeight : 0;
}

template <class Base>
void LinkPreviewBubble<Base>::setLoaderShape() {
    auto strip = loaderView.lock();
    // The old mask and border go first, so repeated calls replace the shapes instead of stacking
    // borders.
    strip->layer()->setMask(nullptr);
    for (const auto& layer : loaderViewSublayers) layer->removeFromSuperlayer();
    loaderViewSublayers.clear();
    const auto frame = strip->frame();
    const auto outline = BezierPath::roundedRect(strip->bounds(),
                                                 platform::ui::RectCornerBottomLeft | platform::ui::RectCornerBottomRight,
                                                 {8, 8});
    auto mask = std::make_shared<ShapeLayer>();
    // Bounds and position come from the same frame, so their middles coincide and the outline
    // keeps the strip's own coordinates. For a frame at (10, 50) sized 200 by 22, both middles are
    // (110, 61) and the shift is zero.
    mask->setBounds(frame);
    mask->setPosition(frame.center());
    mask->setPath(outline);
    strip->layer()->setMask(mask);
    // A failed preview may go without a border; the mask set above still applies and the old
    // border is already gone.
    if (!borderWhenFailed() && previewStateIs(failedState)) return;
    const auto& config = ScreenSettings::shared();
    auto border = std::make_shared<ShapeLayer>();
    border->setFrame(this->bounds());
    border->setPath(outline);
    border->setLineWidth(config.linkPreviewBorderWidth);
    border->setStrokeColor(config.linkPreviewBorderColor);
    border->setFillColor(Color::clear());
    // Index 0 puts the border beneath the spinner. Keeping it in loaderViewSublayers lets the next
    // call remove it.
    strip->layer()->insertSublayer(border, 0);
    loaderViewSublayers.push_back(border);
}

// shapeBubble() is told whether anything sits under the bubble: true for a loader height of 22 or
// for boards, false when there is neither.
template <class Base>
void LinkPreviewBubble<Base>::initShapes() {
    setLoaderShape();
    shapeBubble(loaderViewHeightConstraint->constant() != 0 || boards.has_value());
}

// Starts the request without keeping the cell alive. The boards in the answer are not stored here;
// the cell takes them from the message when setCellWithMessage() runs again.
template <class Base>
void LinkPreviewBubble<Base>::setBoards(const std::shared_ptr<QVMessageEntity>& asked) {
    std::weak_ptr<LinkPreviewBubble> weakSelf = std::static_pointer_cast<LinkPreviewBubble>(this->shared_from_this());
    asked->getBoards(
        [weakSelf, weakAsked = std::weak_ptr<QVMessageEntity>(asked)](const Boards&) {
            // The test for an empty message matters because a cell without one would otherwise
            // compare equal to an asked message that no longer exists.
            auto self = weakSelf.lock();
            // A cell reused for another message has nothing to report.
            if (!self || !self->message || self->message != weakAsked.lock()) return;
            if (auto screen = self->delegate.lock()) screen->messageContentWasUpdated(*self, false);
        },
        [weakSelf](const platform::foundation::Error&) {
            auto self = weakSelf.lock();
            if (!self) return;
            if (auto screen = self->delegate.lock()) screen->messageContentWasUpdated(*self, true);
        });
}

template <class Base>
int LinkPreviewBubble<Base>::numberOfItems(CollectionView&, int) {
    return boards ? static_cast<int>(boards->size()) : 0;
}

template <class Base>
std::shared_ptr<platform::ui::CollectionViewCell> LinkPreviewBubble<Base>::cellForItem(
    CollectionView& collectionView, const platform::ui::IndexPath& indexPath) {
    auto dequeued = collectionView.dequeueReusableCell(CustomBoardCollectionViewCell::reuseIdentifierName, indexPath);
    auto board = std::dynamic_pointer_cast<CustomBoardCollectionViewCell>(dequeued);
    if (!board) return dequeued;
    const auto row = static_cast<std::size_t>(indexPath.item());
    // The range check keeps a row beyond the current boards from reading past the end; such a cell
    // is returned without new content.
    if (boards && row < boards->size()) board->setCellWithCustomBoard((*boards)[row], boardsHeight);
    board->delegate = std::static_pointer_cast<LinkPreviewBubble>(this->shared_from_this());
    return board;
}

template <class Base>
std::optional<platform::ui::Size> LinkPreviewBubble<Base>::sizeForItem(CollectionView&,
                                                                        platform::ui::CollectionViewFlowLayout&,
                                                                        const platform::ui::IndexPath&) {
    // Layout may change both the bubble's width and boardsHeight, so it has to finish before the
    // size is read.
    this->layoutIfNeeded();
    return platform::ui::Size{this->bubble.lock()->frame().size.width, boardsHeight};
}

// The strip starts at the cell's edge, so the insets are worked out from the bubble's frame.
template <class Base>
std::optional<platform::ui::EdgeInsets> LinkPreviewBubble<Base>::insetForSection(CollectionView&,
                                                                                 platform::ui::CollectionViewFlowLayout&,
                                                                                 int) {
    return boardInsets(this->bubble.lock()->frame());
}

// Passes a board's report upwards with this cell as the sender, so the screen learns which message
// changed.
template <class Base>
void LinkPreviewBubble<Base>::boardContentWasUpdated(CustomBoardCollectionViewCell&, bool shouldReload) {
    if (auto screen = this->delegate.lock()) screen->messageContentWasUpdated(*this, shouldReload);
}

// The member definitions live in this source file, so each base class needs its own line here;
// using another base without one fails at link time.
template class LinkPreviewBubble<UserMessageTableViewCell>;
template class LinkPreviewBubble<RemoteMessageTableViewCell>;

}  // namespace orvanta

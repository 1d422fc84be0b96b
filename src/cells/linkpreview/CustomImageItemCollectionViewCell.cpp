/*
 * Shows one link preview as a picture, a spinner strip and three texts stacked from the top, and
 * opens the link on a tap. A fill sets the texts, takes the picture from the cache or asks the
 * item for it, and the answer later updates the cell and tells the delegate to reload. Views are
 * shown or hidden through the constants of their height constraints, which layoutSubviews turns
 * into frames. getHeightForWidth works out the height separately from an item, so a change to the
 * stacking usually has to be made in both places.
 */
#include "cells/linkpreview/CustomImageItemCollectionViewCell.h"

#include "cells/CellLinkOpener.h"
#include "cells/linkpreview/LinkPreviewCellHelper.h"
#include "foundation/logging/LogsManager.h"
#include "foundation/uikit/FontAdditions.h"
#include "foundation/uikit/ImageAdditions.h"
#include "foundation/uikit/ViewAdditions.h"
#include "platform/ui/app/Application.h"
#include "platform/ui/views/TapGestureRecognizer.h"
#include "session/support/DescriptionText.h"
#include "views/settings/ScreenSettings.h"

#include <limits>

namespace orvanta {

using platform::ui::Color;
using platform::ui::ImageView;
using platform::ui::Label;
using platform::ui::LayoutAttribute;
using platform::ui::LayoutConstraint;
using platform::ui::Rect;
using platform::ui::TextStyle;
using platform::ui::View;

namespace {

// These texts are compared with the item's imageState, so they must match the stored values
// exactly.
constexpr const char* downloadingState = "DOWNLOADING";
constexpr const char* failedState = "FAILED";

}  // namespace

// The three fonts are looked up on each call and not kept, which lets setFontForContentSizeChange
// pick up a new text size.
platform::ui::Font CustomImageItemCollectionViewCell::captionTitleLabelFont() {
    return FontAdditions::qvPreferredFont(TextStyle::subheadline, QVPreferredFontType::conversationFeed);
}
platform::ui::Font CustomImageItemCollectionViewCell::captionDescriptionLabelFont() {
    return FontAdditions::qvPreferredFont(TextStyle::caption1, QVPreferredFontType::conversationFeed);
}
platform::ui::Font CustomImageItemCollectionViewCell::siteNameLabelFont() {
    return FontAdditions::qvPreferredFont(TextStyle::caption2, QVPreferredFontType::conversationFeed);
}

CustomImageItemCollectionViewCell::CustomImageItemCollectionViewCell(const Rect& frame)
    : CollectionViewCell(frame), loadingImage(ImageAdditions::imageFromBundle("loader_light_small")) {}

// Creates the views and their constraints, several with a constant of 0 that awakeFromNib
// replaces. It has to run first, since awakeFromNib uses the labels and most of the constraints
// without a check.
void CustomImageItemCollectionViewCell::buildPrototype() {
    setFrame(Rect{0, 0, 250, 250});
    auto picture = ImageView::make();
    auto spinnerBox = View::make();
    auto spinner = ImageView::make();
    spinnerBox->addSubview(spinner);
    auto title = Label::make();
    auto details = Label::make();
    auto site = Label::make();
    // Line limits work together with the maximum heights: layoutSubviews measures a label within
    // its line limit and then cuts the result to the cap.
    title->setNumberOfLines(2);
    details->setNumberOfLines(4);
    site->setNumberOfLines(2);
    for (const auto& view : std::vector<std::shared_ptr<View>>{picture, spinnerBox, title, details, site})
        contentView()->addSubview(view);
    imageView = picture;
    loadingView = spinnerBox;
    loadingImageView = spinner;
    captionTitleLabel = title;
    captionDescriptionLabel = details;
    siteNameLabel = site;
    prototypeViews_ = {picture, spinnerBox, spinner, title, details, site};
    captionTitleLabelLeadingConstraint = LayoutConstraint::make(title, LayoutAttribute::leading, 0);
    captionTitleLabelTrailingConstraint = LayoutConstraint::make(title, LayoutAttribute::trailing, 0);
    captionTitleLabelTopConstraint = LayoutConstraint::make(title, LayoutAttribute::top, 0);
    captionDescriptionLabelBottomConstraint =
        LayoutConstraint::make(details, LayoutAttribute::bottom, captionDescriptionLabelBottomConstant);
    captionDescriptionLabelTopConstraint = LayoutConstraint::make(details, LayoutAttribute::top, 0);
    siteNameLabelBottomConstraint = LayoutConstraint::make(site, LayoutAttribute::bottom, 0);
    captionTitleLabelMaxHeightConstraint = LayoutConstraint::make(title, LayoutAttribute::height, 0);
    captionDescriptionLabelMaxHeightConstraint = LayoutConstraint::make(details, LayoutAttribute::height, 0);
    siteNameLabelMaxHeightConstraint = LayoutConstraint::make(site, LayoutAttribute::height, siteNameLabelMaxHeightConstant);
    siteNameLabelMinHeightConstraint = LayoutConstraint::make(site, LayoutAttribute::height, 0);
    imageViewHeightConstraint = LayoutConstraint::make(picture, LayoutAttribute::height, 0);
    loadingViewHeightConstraint = LayoutConstraint::make(spinnerBox, LayoutAttribute::height, 0);
    loadingImageViewCenterYConstraint = LayoutConstraint::make(spinner, LayoutAttribute::centerY, 0);
}

void CustomImageItemCollectionViewCell::awakeFromNib() {
    layoutIfNeeded();
    captionTitleLabelLeadingConstraint->setConstant(captionTitleLabelLeadingConstant);
    captionTitleLabelTrailingConstraint->setConstant(captionTitleLabelTrailingConstant);
    captionTitleLabelTopConstraint->setConstant(captionTitleLabelTopConstant);
    captionDescriptionLabelTopConstraint->setConstant(captionDescriptionLabelTopConstant);
    if (captionTitleLabelMaxHeightConstraint)
        captionTitleLabelMaxHeightConstraint->setConstant(captionTitleLabelMaxHeightConstant);
    captionDescriptionLabelMaxHeightConstraint->setConstant(captionDescriptionLabelMaxHeightConstant);
    if (loadingImageViewCenterYConstraint) loadingImageViewCenterYConstraint->setConstant(captionTitleLabelTopConstant);
    siteNameLabelBottomConstraint->setConstant(siteNameLabelBottomConstant);
    setBackgroundColor(Color::clear());
    const auto& config = ScreenSettings::shared();
    captionTitleLabel.lock()->setTextColor(config.linkPreviewTitleTextColor);
    captionDescriptionLabel.lock()->setTextColor(config.linkPreviewDescriptionTextColor);
    siteNameLabel.lock()->setTextColor(config.linkPreviewSiteNameTextColor);
    if (auto box = loadingView.lock()) box->setBackgroundColor(Color::clear());
    // Fonts are set once directly, because the observer added next reacts to later changes only.
    setFontForContentSizeChange();
    addObservers();
}

void CustomImageItemCollectionViewCell::addObservers() {
    // A change swaps the fonts and nothing else; label heights follow when layoutSubviews next
    // measures them.
    contentSizeObserver_.observe([this] { setFontForContentSizeChange(); });
}

void CustomImageItemCollectionViewCell::setFontForContentSizeChange() {
    captionTitleLabel.lock()->setFont(captionTitleLabelFont());
    captionDescriptionLabel.lock()->setFont(captionDescriptionLabelFont());
    siteNameLabel.lock()->setFont(siteNameLabelFont());
}

void CustomImageItemCollectionViewCell::setCellWithCustomItem(const std::shared_ptr<QVLinkPreviewEntity>& item) {
    // The item is stored before the picture is handled, because setCustomItemImageView reads its
    // state and stillShows compares late answers with it. The cell keeps a weak reference, so
    // whoever supplies the item must keep it alive.
    customItem = item;
    captionTitleLabel.lock()->setText(item ? item->captionTitle() : std::nullopt);
    captionDescriptionLabel.lock()->setText(item ? item->captionDescription() : std::nullopt);
    siteNameLabel.lock()->setText(item ? item->captionSiteName() : std::nullopt);
    if (item) {
        if (auto cached = item->getImageFromCache()) {
            setCustomItemImageView(cached);
        } else {
            // Clears the picture a reused cell may still have from its previous item. The spinner
            // appears at this point if the item is already marked as downloading.
            setCustomItemImageView(std::nullopt);
            // An item marked as failed is not asked again, so refilling its cell starts no new
            // request.
            if (item->imageState() != failedState) downloadImageIfNeeded(item);
        }
    } else {
        setCustomItemImageView(std::nullopt);
    }
    setGestures();
    // Runs last so that the frames reflect the new texts and the heights chosen for picture and
    // spinner.
    layoutIfNeeded();
}

// Checks the cache itself, so a call for an item whose picture has arrived in the meantime does
// nothing.
void CustomImageItemCollectionViewCell::downloadImageIfNeeded(const std::shared_ptr<QVLinkPreviewEntity>& item) {
    if (!item->getImageFromCache()) setImage(item);
}

// With an image, the picture gets its full height and the spinner folds away. Without one, the
// picture's height becomes 0, which moves the texts up, and the item's state decides whether the
// spinner takes its place.
void CustomImageItemCollectionViewCell::setCustomItemImageView(const std::optional<platform::ui::Image>& image) {
    auto picture = imageView.lock();
    if (image) {
        imageViewHeightConstraint->setConstant(imageViewHeightConstant);
        picture->setImage(image);
        animateLoadingView(false);
        return;
    }
    imageViewHeightConstraint->setConstant(0);
    picture->setImage(std::nullopt);
    const auto item = customItem.lock();
    animateLoadingView(item && item->imageState() == downloadingState);
}

// Showing and hiding work through the strip's height: at 0 it takes no room and the title starts
// directly below the picture area.
void CustomImageItemCollectionViewCell::animateLoadingView(bool shouldShow) {
    auto spinner = loadingImageView.lock();
    if (shouldShow) {
        if (spinner) spinner->setImage(loadingImage);
        if (loadingViewHeightConstraint) loadingViewHeightConstraint->setConstant(loadingViewHeightConstraintConstant);
        if (spinner) ViewAdditions::rotate(*spinner, 1.0, std::numeric_limits<float>::infinity());
        return;
    }
    if (loadingViewHeightConstraint) loadingViewHeightConstraint->setConstant(0);
    if (spinner) spinner->setImage(std::nullopt);
}

// Compares the entities by identity, so another entity with equal contents counts as a different
// item.
bool CustomImageItemCollectionViewCell::stillShows(const std::shared_ptr<QVLinkPreviewEntity>& item) const {
    return customItem.lock() == item;
}

// Marks the item as failed when the error says it has no image address, since asking again could
// not help. Other errors leave the state as it is, so a later fill may ask once more.
void CustomImageItemCollectionViewCell::markFailedWithoutAddress(QVLinkPreviewEntity& item,
                                                                 const platform::foundation::Error& error) {
    if (error.code() == QVLinkPreviewEntity::NO_IMAGE_URL_ERROR_CODE) item.setImageState(std::string(failedState));
}

void CustomImageItemCollectionViewCell::setImage(const std::shared_ptr<QVLinkPreviewEntity>& item) {
    // Both callbacks hold the cell and the item weakly, so a pending request keeps neither alive.
    // Taking the weak reference needs a cell owned by a shared_ptr.
    std::weak_ptr<CustomImageItemCollectionViewCell> weakSelf =
        std::static_pointer_cast<CustomImageItemCollectionViewCell>(shared_from_this());
    std::weak_ptr<QVLinkPreviewEntity> asked = item;
    // Called after the view has been updated, so a listener finds the cell in its new state. The
    // value true asks for a reload and not just a new measurement.
    const auto report = [](CustomImageItemCollectionViewCell& cell) {
        if (auto listener = cell.delegate.lock()) listener->itemContentWasUpdated(cell, true);
    };
    item->getImage(
        [weakSelf, asked, report](const std::optional<platform::ui::Image>& image) {
            auto self = weakSelf.lock();
            // A reused cell shows another item by now: the late image is not this cell's.
            if (!self || !self->stillShows(asked.lock())) return;
            self->setCustomItemImageView(image);
            report(*self);
        },
        [weakSelf, asked, report](const platform::foundation::Error& error) {
            // The mark belongs to the item and not to the cell, so it is made before the check
            // that can return early: it must be kept even if the cell is gone or shows something
            // else.
            if (auto shown = asked.lock()) markFailedWithoutAddress(*shown, error);
            auto self = weakSelf.lock();
            if (!self || !self->stillShows(asked.lock())) return;
            self->setCustomItemImageView(std::nullopt);
            report(*self);
        });
}

// Runs at each fill, so earlier recognizers are removed first. Without that, a cell filled three
// times would have three recognizers for the same tap. The loop removes those added elsewhere too.
void CustomImageItemCollectionViewCell::setGestures() {
    while (!gestureRecognizers().empty()) removeGestureRecognizer(gestureRecognizers().back().get());
    addGestureRecognizer(platform::ui::TapGestureRecognizer::make([this](platform::ui::GestureRecognizer&) {
        cellClicked();
    }));
}

// Opens the link after three checks: the item still exists, its text counts as an address, and the
// application can open it. Each failure is logged and ends the tap without effect. The address
// goes through urlForLog before it reaches the log.
void CustomImageItemCollectionViewCell::cellClicked() {
    const auto item = customItem.lock();
    if (!item) {
        QVLOG_INFO("Failed to open url - invalid url: nil");
        return;
    }
    // A missing url becomes an empty string and goes through the same checks as any other text.
    const auto address = item->url().value_or("");
    if (!CellLinkOpener::isAddress(address)) {
        QVLOG_INFO("Failed to open url - invalid url string: " + DescriptionText::urlForLog(address));
        return;
    }
    if (!platform::ui::Application::shared().canOpenURL(address)) {
        QVLOG_INFO("Failed to open url - invalid url address: " + DescriptionText::urlForLog(address));
        return;
    }
    CellLinkOpener::open(address);
}

void CustomImageItemCollectionViewCell::layoutSubviews() {
    CollectionViewCell::layoutSubviews();
    // Picture, spinner strip, title, description and site name stacked from the top.
    const double width = bounds().size.width;
    const double leading = captionTitleLabelLeadingConstraint ? captionTitleLabelLeadingConstraint->constant() : 0;
    const double trailing = captionTitleLabelTrailingConstraint ? captionTitleLabelTrailingConstraint->constant() : 0;
    // Kept from going negative when the cell is narrower than its margins: a width of 10 with
    // margins of 8 and 8 would give -6, and becomes 0.
    const double textWidth = std::max(0.0, width - leading - trailing);
    double y = 0;
    if (auto picture = imageView.lock()) {
        const double height = imageViewHeightConstraint ? imageViewHeightConstraint->constant() : 0;
        picture->setFrame(Rect{0, y, width, height});
        y += height;
    }
    if (auto box = loadingView.lock()) {
        const double height = loadingViewHeightConstraint ? loadingViewHeightConstraint->constant() : 0;
        box->setFrame(Rect{0, y, width, height});
        // Coordinates are relative to the strip, not the cell. The 8 is half of the spinner's side
        // of 16, so in a strip 250 wide and 40 high it sits at (117, 12).
        if (auto spinner = loadingImageView.lock()) spinner->setFrame(Rect{width / 2 - 8, height / 2 - 8, 16, 16});
        y += height;
    }
    // Places one label below y and moves y past it. The height limit given to sizeThatFits is
    // unbounded, so the text wraps by width alone and the cap is applied afterwards. With a top
    // gap of 5, a measured height of 50 and a cap of 40, the label gets 40 and y grows by 45. An
    // empty text has no height but still takes its gap.
    const auto place = [&](const std::weak_ptr<Label>& weak, double top, double cap) {
        auto label = weak.lock();
        if (!label) return;
        const auto text = label->text().value_or("");
        double height = text.empty() ? 0 : label->sizeThatFits({textWidth, std::numeric_limits<double>::max()}).height;
        // A cap of 0 stands for no limit, which is also what a missing maximum height constraint
        // gives.
        if (cap > 0) height = std::min(height, cap);
        label->setFrame(Rect{leading, y + top, textWidth, height});
        y += top + height;
    };
    place(captionTitleLabel, captionTitleLabelTopConstraint ? captionTitleLabelTopConstraint->constant() : 0,
          captionTitleLabelMaxHeightConstraint ? captionTitleLabelMaxHeightConstraint->constant() : 0);
    place(captionDescriptionLabel, captionDescriptionLabelTopConstraint ? captionDescriptionLabelTopConstraint->constant() : 0,
          captionDescriptionLabelMaxHeightConstraint ? captionDescriptionLabelMaxHeightConstraint->constant() : 0);
    // The gap above the site name is the description's bottom constant, the same one
    // getHeightForWidth adds.
    place(siteNameLabel, captionDescriptionLabelBottomConstant,
          siteNameLabelMaxHeightConstraint ? siteNameLabelMaxHeightConstraint->constant() : 0);
}

// Works from the item passed in, whose name hides the member, and not from the one the cell shows.
// The text width subtracts the same side margins that awakeFromNib sets, so that lines break as
// they do in the layout.
double CustomImageItemCollectionViewCell::getHeightForWidth(double width, QVLinkPreviewEntity& customItem) {
    const double textWidth = width - captionTitleLabelLeadingConstant - captionTitleLabelTrailingConstant;
    const auto title = customItem.captionTitle();
    const auto description = customItem.captionDescription();
    double height = LinkPreviewCellHelper::labelsHeight(textWidth, title.value_or(""), description.value_or(""),
                                                        customItem.captionSiteName().value_or(""));
    // Presence counts here, not content: a title that is set but empty still adds its gap. The gap
    // between title and description needs both, so a description alone adds none.
    if (title) height += captionTitleLabelTopConstant;
    if (title && description) height += captionDescriptionLabelTopConstant;
    height += captionDescriptionLabelBottomConstant;
    height += siteNameLabelBottomConstant;
    // Picture and spinner add height in the large style only, and never together: a cached image
    // comes first, even if the state still says downloading. An item with neither gets the height
    // of its texts and gaps.
    if (ScreenSettings::shared().urlPreviewStyle == QVUrlPreviewStyle::large) {
        if (customItem.getImageFromCache())
            height += imageViewHeightConstant;
        else if (customItem.imageState() == downloadingState)
            height += loadingViewHeightConstraintConstant;
    }
    return height;
}

}  // namespace orvanta

/*
 * Lays out a zoomable photo by hand and keeps it centred. loadView builds the views, viewDidLoad
 * wires them, and viewWillAppear brings in the photo, whose proportions set the image view's
 * height. The image view's bounds hold its unzoomed size and its frame the size after zoom. Hence
 * the order layoutScene, setZoomScale, updateImage: the zoom is worked out from the bounds, the
 * centring insets from the frame. A change of the view's size runs the same three again.
 */
#include "views/screens/QVImageViewerViewController.h"

#include "foundation/settings/CoreSettings.h"
#include "foundation/localization/LanguagesManager.h"
#include "foundation/logging/LogsManager.h"
#include "platform/ui/Color.h"
#include "platform/ui/Screen.h"
#include "platform/ui/controls/BarButtonItem.h"
#include "platform/ui/controls/Control.h"
#include "platform/ui/controls/ImageView.h"
#include "platform/ui/controls/ScrollView.h"
#include "platform/ui/controls/Toolbar.h"
#include "platform/ui/text/Font.h"
#include "platform/ui/text/TextAttributes.h"
#include "platform/ui/views/LayoutConstraint.h"

#include <algorithm>

namespace orvanta {

using platform::ui::Rect;

void QVImageViewerViewController::loadView() {
    const Rect screen = platform::ui::Screen::main().bounds();
    auto root = platform::ui::View::make(screen);
    scrollView = std::make_shared<platform::ui::ScrollView>(Rect(0, 0, screen.size.width, screen.size.height));
    // Square until a photo is known: layoutScene keeps this height as long as there is no aspect
    // constraint.
    imageView = std::make_shared<platform::ui::ImageView>(Rect(0, 0, screen.size.width, screen.size.width));
    imageView->contentMode = platform::ui::ContentMode::scaleAspectFit;
    imageWidthConstraint = platform::ui::LayoutConstraint::make(imageView, platform::ui::LayoutAttribute::width,
                                                                screen.size.width);
    scrollView->addSubview(imageView);
    root->addSubview(scrollView);
    // The controller owns the button and the button owns its action, so a strong pointer in the
    // action would keep all of them alive for good.
    std::weak_ptr<QVImageViewerViewController> weak =
        std::static_pointer_cast<QVImageViewerViewController>(shared_from_this());
    backButton = platform::ui::BarButtonItem::withTitle("Back", platform::ui::BarButtonItemStyle::plain,
                                                        [weak](platform::ui::BarButtonItem&) {
                                                            if (auto self = weak.lock()) self->backButtonPressed();
                                                        });
    // Above the scroll view, so that the way back stays on screen and takes the touches there
    // however the photo is zoomed.
    bar_ = std::make_shared<platform::ui::Toolbar>(Rect(0, 0, screen.size.width, platform::ui::Toolbar::height));
    bar_->setBackgroundColor(platform::ui::Color::black().withAlpha(0.5));
    bar_->setItems({backButton});
    root->addSubview(bar_);
    setView(root);
}

void QVImageViewerViewController::viewDidLoad() {
    QVLOG_DEBUG("Image viewer opened");
    scrollView->delegate = std::static_pointer_cast<QVImageViewerViewController>(shared_from_this());
    backButton->isAccessibilityElement = true;
    backButton->accessibilityLabel = LanguagesManager::localizedStringForKey(QVLanguagesKeys::accessibilityCloseScreenButton);
    // Both the setting and the font lookup may come up empty; the button then keeps its default
    // font.
    if (const auto& name = CoreSettings::shared().customFontNameNonConversationFeed) {
        if (auto font = platform::ui::Font::named(*name, 17)) {
            platform::ui::TextAttributes attributes;
            attributes.font = *font;
            backButton->setTitleTextAttributes(attributes, platform::ui::ControlStateNormal);
        }
    }
    // The bar shows the button as it is now.
    bar_->setNeedsLayout();
    layoutScene();
}

void QVImageViewerViewController::viewWillAppear(bool animated) {
    ViewController::viewWillAppear(animated);
    QVLOG_DEBUG("viewWillAppear");
    if (!image) return;
    const auto size = image->size();
    // Guards the division below; a photo without width leaves the scene as it was.
    if (size.width <= 0) return;
    // The multiplier is height over width: a photo of 800 x 600 gives 0.75, so an image view 400
    // wide becomes 300 high. layoutScene reads it, so it must be set first.
    aspectConstraint_ = platform::ui::LayoutConstraint::make(imageView, platform::ui::LayoutAttribute::height,
                                                             platform::ui::LayoutRelation::equal, imageView,
                                                             platform::ui::LayoutAttribute::width,
                                                             size.height / size.width, 0);
    imageView->addConstraint(aspectConstraint_);
    layoutScene();
    imageView->setImage(image);
    setZoomScale();
    updateImage();
}

void QVImageViewerViewController::viewDidDisappear(bool animated) {
    ViewController::viewDidDisappear(animated);
    QVLOG_TRACE("viewDidDisappear");
}

// Sizes come from the constraints' numbers, read here directly. Recording the size laid out is
// what lets viewDidLayoutSubviews tell a real resize from an ordinary layout pass.
void QVImageViewerViewController::layoutScene() {
    const Rect b = view()->bounds();
    laidOutSize_ = b.size;
    scrollView->setFrame(Rect(0, 0, b.size.width, b.size.height));
    placeBar();
    const double width = imageWidthConstraint->constant();
    const double height = aspectConstraint_ ? width * aspectConstraint_->multiplier() + aspectConstraint_->constant()
                                            : imageView->bounds().size.height;
    const double zoom = scrollView->zoomScale();
    imageView->setBounds(Rect(0, 0, width, height));
    // Half the zoomed size puts the frame's origin at 0, 0. With bounds of 400 x 300 at zoom 2 the
    // centre is 400, 300 and the frame spans 800 x 600.
    imageView->setCenter({width * zoom / 2, height * zoom / 2});
}

// The bar is placed on each pass, as the safe area can change while the size does not. The rest
// waits for a new size, because setZoomScale would otherwise throw away the user's zoom on any
// layout pass.
void QVImageViewerViewController::viewDidLayoutSubviews() {
    placeBar();
    // The screen took a new size (a rotation, a resized window): the photo fills its width again,
    // and what is in view stays within it.
    if (!aspectConstraint_ || view()->bounds().size == laidOutSize_) return;
    layoutScene();
    setZoomScale();
    updateImage();
    // Read after updateImage, since the insets it sets move the limits of scrolling.
    const auto low = scrollView->minimumContentOffset();
    const auto high = scrollView->maximumContentOffset();
    const auto offset = scrollView->contentOffset();
    scrollView->setContentOffset({std::clamp(offset.x, low.x, high.x), std::clamp(offset.y, low.y, high.y)});
}

void QVImageViewerViewController::placeBar() {
    // Across the top of the viewer, whatever size its presenter gives it.
    const Rect b = view()->bounds();
    bar_->setFrame(Rect(0, view()->safeAreaInsets().top, b.size.width, platform::ui::Toolbar::height));
    bar_->layoutIfNeeded();
}

// Resets the zoom so that the photo spans the screen's width, and makes that the smallest zoom.
// Bounds 400 wide give 1 on a screen 400 wide and 2 on one 800 wide; the maximum stays a multiple
// of the bounds either way.
void QVImageViewerViewController::setZoomScale() {
    const double width = imageView->bounds().size.width;
    if (width <= 0) return;
    const double s = platform::ui::Screen::main().bounds().size.width / width;
    scrollView->minimumZoomScale = s;
    scrollView->maximumZoomScale = maximumZoomScale;
    scrollView->setZoomScale(s);
}

// Splits the spare room evenly between opposite insets. A 400 x 300 photo in a 400 x 820 scroll
// view has 800 of height to use, so 250 goes above and below and 0 to the sides. At zoom 2 the
// height is 600 and the insets shrink to 100; a photo larger than the room gets 0.
void QVImageViewerViewController::updateImage() {
    const double w = imageView->frame().size.width;
    const double h = imageView->frame().size.height;
    const double visibleHeight = scrollView->bounds().size.height - verticalAllowance;
    const double visibleWidth = scrollView->bounds().size.width;
    const double v = visibleHeight > h ? (visibleHeight - h) / 2 : 0;
    const double u = visibleWidth > w ? (visibleWidth - w) / 2 : 0;
    scrollView->setContentInset({v, u, v, u});
}

std::shared_ptr<platform::ui::View> QVImageViewerViewController::viewForZooming(platform::ui::ScrollView&) {
    return imageView;
}

// The frame changes with the zoom, so the insets are worked out anew to keep the photo centred
// during a pinch.
void QVImageViewerViewController::scrollViewDidZoom(platform::ui::ScrollView&) { updateImage(); }

void QVImageViewerViewController::backButtonPressed() {
    // The dismissal keeps the viewer until its completion: nothing else may hold it by then.
    auto self = std::static_pointer_cast<QVImageViewerViewController>(shared_from_this());
    dismiss(true, [self] {
        if (self->dismissBlock) self->dismissBlock();
    });
}

}  // namespace orvanta

/*
 * Draws and removes the picture that stands in for the rows of an empty list. A draw request only
 * queues a main-queue turn; that turn drops the old picture, checks the rows again, measures the
 * table, takes an image from the presenter or the bundle, then shrinks and centres it. The shown
 * view is kept in the list's noConversationsImageView, which drawing and removal both read and
 * reset. The queued blocks hold the list weakly and do nothing once it is gone.
 */
#include "screens/list/NoConversationsPicture.h"

#include "foundation/constants/BundleIdentifier.h"
#include "foundation/uikit/ImageAdditions.h"
#include "foundation/utilities/Utils.h"
#include "platform/dispatch/Queue.h"
#include "platform/ui/Image.h"
#include "platform/ui/Screen.h"
#include "platform/ui/controls/ImageView.h"
#include "platform/ui/lists/TableView.h"
#include "screens/list/AllConversationsController.h"
#include "screens/list/AllConversationsPresenter.h"

#include <algorithm>
#include <cmath>

namespace orvanta {

using platform::ui::Size;

Size NoConversationsPicture::fittedSize(Size imageSize, Size bounds) {
    // Returned as it is, since the factor below divides by both sides.
    if (imageSize.width <= 0 || imageSize.height <= 0) return imageSize;
    if (imageSize.width <= bounds.width && imageSize.height <= bounds.height) return imageSize;
    // One factor for both sides, the smaller of the two, so neither side overflows.
    // Whole points, rounded down: the redrawn picture has whole pixels and must still fit.
    const double factor = std::min(bounds.width / imageSize.width, bounds.height / imageSize.height);
    // A 640 x 333 image in 320 x 480 has the factors 0.5 and 1.44; 0.5 wins and gives 320 x 166,
    // the height rounded down from 166.5.
    return {std::floor(imageSize.width * factor), std::floor(imageSize.height * factor)};
}

void NoConversationsPicture::draw() {
    std::weak_ptr<AllConversationsController> weak = list_.weakSelf();
    platform::dispatch::Queue::main().async([weak] {
        if (auto list = weak.lock()) list->pictureRole().drawNow();
    });
}

// The old picture goes before any early return, so a redraw that finds rows, no room or no image
// leaves none behind.
void NoConversationsPicture::drawNow() {
    if (list_.noConversationsImageView) {
        list_.noConversationsImageView->removeFromSuperview();
        list_.noConversationsImageView.reset();
    }
    // Rows that came while the drawing waited win over the picture.
    if (!list_.conversations.empty()) return;
    auto table = list_.tableView();
    const auto insets = list_.view()->safeAreaInsets();
    const double width = table->frame().width();
    // An 800-point table with insets of 50 and 34 leaves 716 points for the picture.
    const double height = table->frame().height() - insets.top - insets.bottom;
    if (width <= 0 || height <= 0) return;

    std::optional<platform::ui::Image> image;
    if (auto presenter = list_.messagingInstance.lock()) image = presenter->noConversationsImage({width, height});
    // Used both when the presenter is gone and when it gives no picture.
    if (!image) image = platform::ui::Image::named(AllConversationsController::noConversationsImageName, bundleIdentifier);
    if (!image) return;

    const Size fitted = fittedSize(image->size(), {width, height});
    if (fitted.width != image->size().width || fitted.height != image->size().height) {
        image = ImageAdditions::resized(*image, fitted, platform::ui::Screen::main().scale());
    }
    // Read again because the image may have been redrawn above; centring needs the size it has
    // now.
    const Size size = image->size();
    auto view = platform::ui::ImageView::make(*image);
    view->setFrame({(width - size.width) * 0.5, (height - size.height) * 0.5, size.width, size.height});
    table->addSubview(view);
    list_.noConversationsImageView = view;
}

void NoConversationsPicture::removeLater() {
    if (!list_.noConversationsImageView) return;
    std::weak_ptr<AllConversationsController> weak = list_.weakSelf();
    Utils::delay(AllConversationsController::pictureRemovalDelay, [weak] {
        auto list = weak.lock();
        // Checked again, because a redraw may have taken the picture away during the delay.
        if (!list || !list->noConversationsImageView) return;
        list->noConversationsImageView->removeFromSuperview();
        list->noConversationsImageView.reset();
    });
}

}  // namespace orvanta

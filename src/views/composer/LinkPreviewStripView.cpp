/*
 * Passes the preview image, or nothing, on to the strip's image view if there is one.
 */
#include "views/composer/LinkPreviewStripView.h"

#include "platform/ui/controls/ImageView.h"

namespace orvanta {

void LinkPreviewStripView::setImage(std::optional<platform::ui::Image> image) {
    if (imageView) imageView->setImage(std::move(image));
}

}  // namespace orvanta

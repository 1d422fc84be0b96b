/*
 * Fills an image view for an image element: a spinning placeholder first, then the stored picture,
 * a loaded one or the broken picture. Requests go through a replaceable loader, whose answers are
 * stored on the element and shown from the main queue. Showing a picture also stops the spinning
 * and, when its size is known, fits the view's height to it.
 */
#include "content/views/StructuredContentPictures.h"

#include "content/model/StructuredContentImageItem.h"
#include "files/images/ImagesManager.h"
#include "foundation/constants/BundleIdentifier.h"
#include "foundation/uikit/ViewAdditions.h"
#include "foundation/utilities/Utils.h"
#include "platform/dispatch/Queue.h"
#include "platform/ui/controls/ImageView.h"

#include <limits>

namespace orvanta {

using platform::ui::Image;
using platform::ui::ImageView;

namespace {

void sharedCacheLoad(const std::string& url, StructuredContentPictures::Completion completion,
                     StructuredContentPictures::Failure failure) {
    ImagesManager::instance().loadImageFromURL(url, false, std::move(completion), std::move(failure));
}

StructuredContentPictures::Loader& installedLoader() {
    // Never destroyed: objects that go at exit may still use it.
    static StructuredContentPictures::Loader& loader = *new StructuredContentPictures::Loader(sharedCacheLoad);
    return loader;
}

}  // namespace

void StructuredContentPictures::setLoader(Loader loader) {
    platform::dispatch::assertMain("StructuredContentPictures::setLoader");
    // An empty loader brings back the shared image cache.
    installedLoader() = loader ? std::move(loader) : Loader(sharedCacheLoad);
}

void StructuredContentPictures::setAspectRatio(const std::shared_ptr<ImageView>& imageView, double ratio) {
    // The earlier rule is found by its identifier and switched off first; two active ratios on one
    // view would contradict each other.
    if (auto earlier = imageView->constraintWithIdentifier(ratioConstraintIdentifier)) earlier->setActive(false);
    auto rule = platform::ui::LayoutConstraint::make(imageView, platform::ui::LayoutAttribute::height,
                                                     platform::ui::LayoutRelation::equal, imageView,
                                                     platform::ui::LayoutAttribute::width, ratio, 0);
    rule->identifier = ratioConstraintIdentifier;
    rule->setActive(true);
}

void StructuredContentPictures::showPicture(const std::shared_ptr<ImageView>& imageView, const Image& image,
                                            bool aspectFit) {
    // Ends the endless rotation that show starts, so a result has to be shown through this method
    // and not by setting the image directly.
    ViewAdditions::stopRotate(*imageView);
    imageView->setImage(image);
    imageView->contentMode = aspectFit ? platform::ui::ContentMode::scaleAspectFit : platform::ui::ContentMode::center;
    const auto size = image.size();
    // A 400 by 300 picture gives 0.75. An empty size is skipped, which avoids dividing by zero and
    // keeps the ratio set before.
    if (size.width > 0 && size.height > 0) setAspectRatio(imageView, size.height / size.width);
}

bool StructuredContentPictures::showBroken(const std::shared_ptr<StructuredContentImageItem>& item,
                                           const std::shared_ptr<ImageView>& imageView) {
    auto broken = Image::named(brokenImageName, bundleIdentifier);
    if (!broken) return false;
    // Stored like a real picture, so a later build of this element shows it at once and sends no
    // new request.
    item->image = *broken;
    showPicture(imageView, *broken, false);
    return true;
}

void StructuredContentPictures::show(const std::shared_ptr<StructuredContentImageItem>& item,
                                     const std::shared_ptr<ImageView>& imageView) {
    imageView->setImage(Image::named(loaderImageName, bundleIdentifier));
    imageView->contentMode = platform::ui::ContentMode::center;
    // Started before the stored picture is checked; when there is one, showPicture stops the
    // rotation within the same call.
    ViewAdditions::rotate(*imageView, 1.0, std::numeric_limits<float>::infinity());
    if (item->image) {
        showPicture(imageView, *item->image, true);
        return;
    }
    if (item->imageURL.empty()) {
        // Nothing can ever arrive for an empty address: the broken picture at once, no spinning
        // and no reload, since this very build shows it.
        showBroken(item, imageView);
        return;
    }
    // Both callbacks hold the element and the view, so they stay alive until the loader lets the
    // callbacks go.
    installedLoader()(
        item->imageURL,
        [item, imageView](const Image& image, bool downloaded) {
            // A rebuild while the download ran asked again and is answered by the same
            // download: only the first answer for the element asks for a reload.
            const bool first = !item->image;
            // Has to follow the reading of first, which would otherwise be false every time. With
            // two requests open, both views get the picture, but only the first answer can report
            // a completed download.
            item->image = image;
            platform::dispatch::Queue::main().async([item, imageView, image, downloaded, first] {
                showPicture(imageView, image, true);
                if (downloaded && first && item->imageDownloadCompleted) item->imageDownloadCompleted(image);
            });
        },
        [item, imageView] {
            platform::dispatch::Queue::main().async([item, imageView] {
                // Looked up on the main queue when the block runs, so an answer stored since the
                // failure arrived still counts and is shown instead of the broken picture.
                if (item->image) {  // an earlier answer for the element already reported
                    showPicture(imageView, *item->image, true);
                    return;
                }
                // The failure is reported only after the broken picture is on the element, so a
                // rebuild started by that report finds it there.
                if (!showBroken(item, imageView)) return;
                if (item->imageDownloadFailed)
                    item->imageDownloadFailed(
                        Utils::createError(errorDomain, downloadFailedErrorCode, "Structured content image download failed"));
            });
        });
}

}  // namespace orvanta

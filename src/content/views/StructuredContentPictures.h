#pragma once

#include "platform/ui/Image.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace platform::ui {
class ImageView;
}

namespace orvanta {

class StructuredContentImageItem;

// The picture of an image element: the spinning loader until it is known, then the picture
// (or the broken-image picture) sized by its own aspect ratio. What arrives is kept on the
// element, so a later build shows it without asking again; views change only on the main
// queue, and the element's reload callbacks run only after a real download or a failure.
class StructuredContentPictures {
public:
    using Completion = std::function<void(const platform::ui::Image& image, bool downloaded)>;
    using Failure = std::function<void()>;
    // The image cache's load: a cached picture at once with downloaded false, a downloaded one
    // later with true, or the failure.
    using Loader = std::function<void(const std::string& url, Completion completion, Failure failure)>;

    StructuredContentPictures() = delete;

    static constexpr const char* loaderImageName = "loader_light_small";
    static constexpr const char* brokenImageName = "broken_img";
    static constexpr const char* errorDomain = "StructuredContentItemBuilder";
    static constexpr long downloadFailedErrorCode = 111;
    // Identifier of the image view's height-to-width rule.
    static constexpr const char* ratioConstraintIdentifier = "structuredContentImageRatio";

    // The image cache loads go through (the shared ImagesManager unless a test set another);
    // an empty loader puts the shared one back.
    static void setLoader(Loader loader);

    // Shows the element's picture, or the loader while it is fetched.
    static void show(const std::shared_ptr<StructuredContentImageItem>& item,
                     const std::shared_ptr<platform::ui::ImageView>& imageView);
    // height == width * ratio on the image view, replacing its earlier ratio rule.
    static void setAspectRatio(const std::shared_ptr<platform::ui::ImageView>& imageView, double ratio);

private:
    static void showPicture(const std::shared_ptr<platform::ui::ImageView>& imageView, const platform::ui::Image& image,
                            bool aspectFit);
    // The broken picture on the element and in the view; false when the bundle has none.
    static bool showBroken(const std::shared_ptr<StructuredContentImageItem>& item,
                           const std::shared_ptr<platform::ui::ImageView>& imageView);
};

}  // namespace orvanta

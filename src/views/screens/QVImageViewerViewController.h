#pragma once

#include "platform/ui/Image.h"
#include "platform/ui/controllers/ViewController.h"
#include "platform/ui/controls/ScrollViewDelegate.h"

#include <functional>
#include <memory>
#include <optional>

namespace platform::ui {
class BarButtonItem;
class ImageView;
class LayoutConstraint;
class ScrollView;
class Toolbar;
}  // namespace platform::ui

namespace orvanta {

// Shows one photo full screen, fitted to the screen's width and centred, zoomable by pinch up
// to four times its image view's width. The back button, on a bar at the top of the viewer,
// closes it.
class QVImageViewerViewController : public platform::ui::ViewController, public platform::ui::ScrollViewDelegate {
public:
    static constexpr const char* sceneIdentifier = "ImageViewer";
    static constexpr double maximumZoomScale = 4.0;
    // Height of the scroll view that the centring leaves to the bars.
    static constexpr double verticalAllowance = 20.0;

    std::shared_ptr<platform::ui::ImageView> imageView;
    std::shared_ptr<platform::ui::ScrollView> scrollView;
    std::shared_ptr<platform::ui::LayoutConstraint> imageWidthConstraint;
    std::shared_ptr<platform::ui::BarButtonItem> backButton;
    std::function<void()> dismissBlock;
    std::optional<platform::ui::Image> image;

    void backButtonPressed();
    void setZoomScale();
    void updateImage();

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    void viewDidLayoutSubviews() override;
    std::shared_ptr<platform::ui::View> viewForZooming(platform::ui::ScrollView&) override;
    void scrollViewDidZoom(platform::ui::ScrollView&) override;

private:
    // The scene's layout: the scroll view fills the screen, the image view keeps its width
    // and the photo's aspect, scaled by the zoom; the bar lies across the top, over the photo.
    void layoutScene();
    void placeBar();
    std::shared_ptr<platform::ui::LayoutConstraint> aspectConstraint_;
    // The view's size when the scene was last laid out: a new one lays it out and fits the
    // photo again.
    platform::ui::Size laidOutSize_;
    // Holds the back button: a bar button item shows only on a bar.
    std::shared_ptr<platform::ui::Toolbar> bar_;
};

}  // namespace orvanta

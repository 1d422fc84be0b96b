#pragma once

#include "platform/ui/Color.h"
#include "platform/ui/Geometry.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform::ui {
class ImageView;
class View;
}  // namespace platform::ui

namespace orvanta {

// What the library adds to views: look through the layer (corner radius, border), class tags
// that interface resources attach, searches by tag or predicate, a spinning animation for
// loading indicators, and fixed-size constraints.
class ViewAdditions {
public:
    ViewAdditions() = delete;

    // The key the class tags are attached under.
    static constexpr const char* CLASSNAME_HANDLE = "CLASSNAME_HANDLE";
    static constexpr const char* rotationAnimationKey = "rotationAnimation";

    // Reads the layer's radius in points. Setting lays the view out first; a value below 1 is
    // a fraction of the frame's width (0.5 makes a square a circle), 1 or more is in points;
    // the layer clips to its bounds exactly when the value is above 0.
    static double cornerRadius(const platform::ui::View& view);
    static void setCornerRadius(platform::ui::View& view, double value);
    static double borderWidth(const platform::ui::View& view);
    static void setBorderWidth(platform::ui::View& view, double width);
    static platform::ui::Color borderColor(const platform::ui::View& view);
    static void setBorderColor(platform::ui::View& view, const platform::ui::Color& color);

    // Class tags separated by spaces (not the view's type); "" when none are attached.
    static std::string className(const platform::ui::View& view);
    static void setClassName(platform::ui::View& view, std::string className);

    // Descendants with the tag among their class tags (exact, case-sensitive).
    static std::vector<std::shared_ptr<platform::ui::View>> getViewsByClass(const platform::ui::View& view,
                                                                            const std::string& tag);
    // Descendants that satisfy the predicate, the receiver never included: each subview's own
    // matches come before the matching direct subviews (for A holding A1, and B: A1, A, B).
    static std::vector<std::shared_ptr<platform::ui::View>> selectViews(
        const platform::ui::View& view, const std::function<bool(const platform::ui::View&)>& predicate);

    // A full turn of the layer ("transform.rotation" from 0 to 2 pi) under "rotationAnimation",
    // unless one runs there already.
    static void rotate(platform::ui::View& view, double duration, float repeatCount);
    // Removes every animation of the view's layer, not only the rotation.
    static void stopRotate(platform::ui::View& view);
    // Turns the image view by half a turn, linearly; the completion runs only when the
    // animation finished. Without an image view nothing happens and nothing is called.
    static void animateRotation(const std::shared_ptr<platform::ui::ImageView>& imageView, double duration,
                                std::function<void()> completion);
    // Activates a height and then a width constraint of the given size.
    static void applyNavigationBarConstraints(const std::shared_ptr<platform::ui::View>& view,
                                              platform::ui::Size size);
};

}  // namespace orvanta

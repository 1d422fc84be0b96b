/*
 * Works on three parts of a view: its layer for the radius, border and spinning, its associated
 * values for the class tags, and its subviews for the searches. getViewsByClass is selectViews
 * with a predicate that splits each candidate's tags, so both give matches in the same order.
 * rotate and stopRotate share the layer, and rotate uses its animation key to notice a turn
 * already under way.
 */
#include "foundation/uikit/ViewAdditions.h"

#include "platform/ui/animation/BasicAnimation.h"
#include "platform/ui/animation/ViewAnimation.h"
#include "platform/ui/controls/ImageView.h"
#include "platform/ui/views/LayoutConstraint.h"
#include "platform/ui/views/View.h"

#include <numbers>
#include <string_view>

namespace orvanta {

using platform::ui::Color;
using platform::ui::View;

double ViewAdditions::cornerRadius(const View& view) { return view.layer()->cornerRadius(); }

void ViewAdditions::setCornerRadius(View& view, double value) {
    // A fractional radius is worked out from the width, so pending layout has to settle first.
    view.layoutIfNeeded();
    // On a view 80 wide, 0.25 gives 20 and 12 stays 12, while 1.0 means one point and not the
    // whole width. The fraction is not stored: after a resize, call this again to get a matching
    // radius.
    const double radius = value < 1.0 ? view.frame().width() * value : value;
    view.layer()->setCornerRadius(radius);
    view.layer()->setMasksToBounds(value > 0.0);
}

double ViewAdditions::borderWidth(const View& view) { return view.layer()->borderWidth(); }

void ViewAdditions::setBorderWidth(View& view, double width) { view.layer()->setBorderWidth(width); }

Color ViewAdditions::borderColor(const View& view) { return view.layer()->borderColor(); }

void ViewAdditions::setBorderColor(View& view, const Color& color) { view.layer()->setBorderColor(color); }

std::string ViewAdditions::className(const View& view) {
    if (const std::any* value = view.associatedValue(CLASSNAME_HANDLE)) {
        // A value of another type under this key reads as no tags.
        if (const auto* text = std::any_cast<std::string>(value)) return *text;
    }
    return {};
}

void ViewAdditions::setClassName(View& view, std::string className) {
    view.setAssociatedValue(CLASSNAME_HANDLE, std::move(className));
}

std::vector<std::shared_ptr<View>> ViewAdditions::getViewsByClass(const View& view, const std::string& tag) {
    return selectViews(view, [&tag](const View& candidate) {
        const std::string tags = className(candidate);
        // The string views below point into this copy, so it must live until the loop ends.
        std::string_view rest = tags;
        while (!rest.empty()) {
            const auto space = rest.find(' ');
            const std::string_view piece = rest.substr(0, space);
            // Whole pieces are compared: "red" matches "big red" but not "reddish". Doubled spaces
            // yield empty pieces, which are skipped, so an empty tag finds nothing.
            if (!piece.empty() && piece == tag) return true;
            if (space == std::string_view::npos) break;
            rest.remove_prefix(space + 1);
        }
        return false;
    });
}

std::vector<std::shared_ptr<View>> ViewAdditions::selectViews(const View& view,
                                                              const std::function<bool(const View&)>& predicate) {
    std::vector<std::shared_ptr<View>> found;
    for (const auto& subview : view.subviews()) {
        // Descends whether or not the subview itself matches, so a parent that fails the predicate
        // does not hide its descendants. The test for children only saves a call that would return
        // nothing.
        if (!subview->subviews().empty()) {
            auto deeper = selectViews(*subview, predicate);
            found.insert(found.end(), deeper.begin(), deeper.end());
        }
    }
    for (const auto& subview : view.subviews()) {
        if (predicate(*subview)) found.push_back(subview);
    }
    return found;
}

void ViewAdditions::rotate(View& view, double duration, float repeatCount) {
    const auto& layer = view.layer();
    // A running turn keeps the duration and repeat count it started with; to change them, call
    // stopRotate first.
    if (layer->animation(rotationAnimationKey)) return;
    auto animation = platform::ui::BasicAnimation::make("transform.rotation");
    animation->fromValue = 0.0;
    animation->toValue = static_cast<double>(static_cast<float>(2.0 * std::numbers::pi));
    animation->duration = duration;
    animation->repeatCount = repeatCount;
    layer->addAnimation(animation, rotationAnimationKey);
}

void ViewAdditions::stopRotate(View& view) { view.layer()->removeAllAnimations(); }

void ViewAdditions::animateRotation(const std::shared_ptr<platform::ui::ImageView>& imageView, double duration,
                                    std::function<void()> completion) {
    if (!imageView) return;
    // The half turn is added to the current transform, so a second call brings the image back
    // upright.
    platform::ui::ViewAnimation::animate(
        duration, 0.0, platform::ui::AnimationOptionCurveLinear,
        [imageView] { imageView->setTransform(imageView->transform().rotatedBy(std::numbers::pi)); },
        [completion = std::move(completion)](bool finished) {
            if (finished && completion) completion();
        });
}

void ViewAdditions::applyNavigationBarConstraints(const std::shared_ptr<View>& view, platform::ui::Size size) {
    if (!view) return;
    view->heightAnchor().equalToConstant(size.height)->setActive(true);
    view->widthAnchor().equalToConstant(size.width)->setActive(true);
}

}  // namespace orvanta

#pragma once

#include "platform/ui/Geometry.h"
#include "platform/ui/Image.h"

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace platform::ui {
class Label;
class StackView;
class View;
}  // namespace platform::ui

namespace orvanta {

class StructuredContentButton;
class StructuredContentButtonItem;
class StructuredContentImageItem;
class StructuredContentItem;
class StructuredContentLayoutItem;
class StructuredContentMapItem;
class StructuredContentStyle;
class StructuredContentTextItem;

// Draws a card's element tree into a container view: layouts as stack views, texts as labels,
// buttons as StructuredContentButtons, images and maps as image views, with separator lines
// between neighbours. It collects the buttons made (for the cell's tap handler) and the views
// VoiceOver visits, in reading order. It keeps no state: what must outlive a build (pictures,
// snapshots, separator marks) lives on the elements. Main queue only.
class StructuredContentItemBuilder {
public:
    using Buttons = std::vector<std::shared_ptr<StructuredContentButton>>;
    using Views = std::vector<std::shared_ptr<platform::ui::View>>;
    using ViewPtr = std::shared_ptr<platform::ui::View>;

    // Height to width of map views always, and of image views in a vertical layout until their
    // picture is shown.
    static constexpr double visualElementsRatio = 2.0 / 3.0;

    StructuredContentItemBuilder() = delete;

    static void insertSeparators(const std::shared_ptr<StructuredContentItem>& into);
    static void buildAndAdd(const std::shared_ptr<StructuredContentItem>& item, const ViewPtr& containerView,
                            Buttons& structuredContentButtons, Views& accessiblityElements);

    static void buildAndAdd(const std::shared_ptr<StructuredContentTextItem>& textItem, const ViewPtr& containerView,
                            Views& accessiblityElements);
    static void buildAndAdd(const std::shared_ptr<StructuredContentButtonItem>& buttonItem, const ViewPtr& containerView,
                            Buttons& structuredContentButtons, Views& accessiblityElements);
    static void buildAndAdd(const std::shared_ptr<StructuredContentImageItem>& imageItem, const ViewPtr& containerView,
                            Buttons& structuredContentButtons, Views& accessiblityElements);
    static void buildAndAdd(const std::shared_ptr<StructuredContentMapItem>& mapItem, const ViewPtr& containerView,
                            Buttons& structuredContentButtons, Views& accessiblityElements);

    static std::shared_ptr<platform::ui::StackView> getStackView(const StructuredContentLayoutItem& layout);
    static void addHorizontalStackViewToContainer(const std::shared_ptr<platform::ui::StackView>& stackView,
                                                  const ViewPtr& containerView, bool requiresBorder);
    static void addVerticalStackViewToContainer(const std::shared_ptr<platform::ui::StackView>& stackView,
                                                const ViewPtr& containerView, bool requiresBorder);
    static void constraintItemEdges(const ViewPtr& view, const ViewPtr& superView, std::optional<double> leftMargin,
                                    std::optional<double> rightMargin, std::optional<double> topMargin,
                                    std::optional<double> bottomMargin, std::optional<bool> rightBorder,
                                    std::optional<bool> bottomBorder);
    static void addRightBorder(const ViewPtr& view, const ViewPtr& superView, double margin);
    static void addBottomBorder(const ViewPtr& view, const ViewPtr& superView, double margin);
    static void setTextItemStyle(platform::ui::Label& textLabel, platform::ui::View& parentView,
                                 const StructuredContentStyle& style);

private:
    static void getMapSnapshotImage(double longitude, double latitude, std::optional<platform::ui::Size> imageSize,
                                    double longitudeSpanDelta, double latitudeSpanDelta, bool drawCenterPinAnnotation,
                                    std::function<void(const std::optional<platform::ui::Image>&)> completion);
    // Builds one element into the container; a layout's stack is returned for its children.
    static std::shared_ptr<platform::ui::StackView> buildOne(const std::shared_ptr<StructuredContentItem>& item,
                                                             const ViewPtr& containerView, Buttons& buttons,
                                                             Views& accessible);
};

}  // namespace orvanta

#pragma once

#include <memory>
#include <optional>

namespace platform::ui {
class View;
}

namespace orvanta {

class StructuredContentItem;

// The thin lines between a card's neighbouring elements: which elements are followed by one
// (marked on the model, so a rebuild draws the same lines) and the lines themselves, in the
// bubble's border colour and width.
class StructuredContentSeparators {
public:
    StructuredContentSeparators() = delete;

    // Layouts nested deeper than this are neither marked nor drawn.
    static constexpr int maxLayoutDepth = 32;

    // Marks the elements of root's layouts that a line follows; marks are only ever added.
    static void insertSeparators(const std::shared_ptr<StructuredContentItem>& root);

    // Pins view's edges to superView's by the margins given (none: no rule for that edge); a
    // right or bottom line, when asked, takes the place of that edge's rule.
    static void constraintItemEdges(const std::shared_ptr<platform::ui::View>& view,
                                    const std::shared_ptr<platform::ui::View>& superView,
                                    std::optional<double> leftMargin, std::optional<double> rightMargin,
                                    std::optional<double> topMargin, std::optional<double> bottomMargin,
                                    std::optional<bool> rightBorder, std::optional<bool> bottomBorder);
    // A vertical line along superView's right side, margin points off view's right edge.
    static void addRightBorder(const std::shared_ptr<platform::ui::View>& view,
                               const std::shared_ptr<platform::ui::View>& superView, double margin);
    // A horizontal line along superView's bottom, margin points off view's bottom edge.
    static void addBottomBorder(const std::shared_ptr<platform::ui::View>& view,
                                const std::shared_ptr<platform::ui::View>& superView, double margin);
};

}  // namespace orvanta

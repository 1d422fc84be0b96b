/*
 * Decides which elements of a content tree are followed by a line, and builds the constraints that
 * place an element, with or without such a line, inside its container. The two halves share no
 * state: insertSeparators only sets requiresBorder on the model, while constraintItemEdges takes
 * its border choices as arguments and never reads that flag. Each edge of a view is held either by
 * a plain rule to the container or, on the right and bottom, by a line placed between the view and
 * the container's edge.
 */
#include "content/views/StructuredContentSeparators.h"

#include "content/model/StructuredContentLayoutItem.h"
#include "content/model/StructuredContentTextItem.h"
#include "foundation/logging/LogsManager.h"
#include "platform/ui/views/View.h"
#include "views/settings/ScreenSettings.h"

#include <utility>
#include <vector>

namespace orvanta {

using platform::ui::View;

namespace {

// False for a null element as well, so a caller may ask about an empty slot.
bool isText(const std::shared_ptr<StructuredContentItem>& item) {
    return dynamic_cast<const StructuredContentTextItem*>(item.get()) != nullptr;
}

std::shared_ptr<View> separatorLine(const std::shared_ptr<View>& superView) {
    auto line = View::make();
    // Left on, the view's autoresizing mask would add rules of its own that fight the constraints
    // the callers set. The line must also be in superView before those constraints are activated,
    // since anchors need a common ancestor.
    line->translatesAutoresizingMaskIntoConstraints = false;
    line->setBackgroundColor(ScreenSettings::shared().structuredContentBubbleBorderColor);
    superView->addSubview(line);
    return line;
}

}  // namespace

void StructuredContentSeparators::insertSeparators(const std::shared_ptr<StructuredContentItem>& root) {
    // Layouts still to mark, with their nesting level; a list instead of recursion, so no tree
    // can exhaust the stack.
    std::vector<std::pair<std::shared_ptr<StructuredContentItem>, int>> pending{{root, 1}};
    while (!pending.empty()) {
        // Moved out of the list before the pop: item then keeps the layout, and the items array
        // read below, alive while emplace_back grows the list.
        auto [item, depth] = std::move(pending.back());
        pending.pop_back();
        const auto* layout = dynamic_cast<const StructuredContentLayoutItem*>(item.get());
        // A null root, or a root that is no layout, ends here too: a warning and no marks.
        if (layout == nullptr || !layout->itemsArray) {
            QVLOG_WARNING("Structure content cell has no strcture content items");
            continue;
        }
        // The root counts as 1, so a layout at level 32 still marks its children, while one at 33
        // is dropped with everything below it.
        if (depth > maxLayoutDepth) {
            QVLOG_WARNING("Structure content layout nested too deeply");
            continue;
        }
        const auto& items = *layout->itemsArray;
        for (std::size_t i = 0; i < items.size(); ++i) {
            const auto& child = items[i];
            if (!child) continue;
            const bool last = i + 1 == items.size();
            // In the list text, text, image, text, the second text, the image and the closing text
            // are marked. A text that ends its layout gets the flag, unlike other kinds in that
            // place. A null neighbour is no text, so it ends the block too.
            if (isText(child)) {
                // Consecutive texts read as one block: only the block's last text gets a line.
                if (last || !isText(items[i + 1])) child->requiresBorder = true;
            } else if (dynamic_cast<const StructuredContentLayoutItem*>(child.get()) != nullptr) {
                // The flag treats the nested layout as one block. Its children are judged later
                // against their own list alone, whatever follows the layout outside.
                if (!last) child->requiresBorder = true;
                pending.emplace_back(child, depth + 1);
            } else if (child != items.back()) {
                child->requiresBorder = true;
            }
        }
    }
}

void StructuredContentSeparators::constraintItemEdges(const std::shared_ptr<View>& view,
                                                      const std::shared_ptr<View>& superView,
                                                      std::optional<double> leftMargin, std::optional<double> rightMargin,
                                                      std::optional<double> topMargin, std::optional<double> bottomMargin,
                                                      std::optional<bool> rightBorder, std::optional<bool> bottomBorder) {
    if (leftMargin) view->leftAnchor().equalTo(superView->leftAnchor(), *leftMargin)->setActive(true);
    // The line's chain replaces the plain right rule; with both active, the view's right edge
    // would be asked to sit in two places, one line width apart. A missing margin counts as 0,
    // which puts the line directly against the view.
    if (rightBorder.value_or(false)) {
        addRightBorder(view, superView, rightMargin.value_or(0));
    } else if (rightMargin) {
        view->rightAnchor().equalTo(superView->rightAnchor(), *rightMargin)->setActive(true);
    }
    if (topMargin) view->topAnchor().equalTo(superView->topAnchor(), *topMargin)->setActive(true);
    if (bottomBorder.value_or(false)) {
        addBottomBorder(view, superView, bottomMargin.value_or(0));
    } else if (bottomMargin) {
        view->bottomAnchor().equalTo(superView->bottomAnchor(), *bottomMargin)->setActive(true);
    }
}

void StructuredContentSeparators::addRightBorder(const std::shared_ptr<View>& view, const std::shared_ptr<View>& superView,
                                                 double margin) {
    auto line = separatorLine(superView);
    line->leftAnchor().equalTo(view->rightAnchor(), -margin)->setActive(true);
    line->rightAnchor().equalTo(superView->rightAnchor())->setActive(true);
    line->topAnchor().equalTo(superView->topAnchor())->setActive(true);
    line->bottomAnchor().equalTo(superView->bottomAnchor())->setActive(true);
    line->widthAnchor().equalToConstant(ScreenSettings::shared().structuredContentBubbleBorderWidth)->setActive(true);
}

void StructuredContentSeparators::addBottomBorder(const std::shared_ptr<View>& view, const std::shared_ptr<View>& superView,
                                                  double margin) {
    auto line = separatorLine(superView);
    line->leftAnchor().equalTo(superView->leftAnchor())->setActive(true);
    line->rightAnchor().equalTo(superView->rightAnchor())->setActive(true);
    line->topAnchor().equalTo(view->bottomAnchor(), -margin)->setActive(true);
    line->bottomAnchor().equalTo(superView->bottomAnchor())->setActive(true);
    line->heightAnchor().equalToConstant(ScreenSettings::shared().structuredContentBubbleBorderWidth)->setActive(true);
}

}  // namespace orvanta

/*
 * Creates layout constraints, puts them on the view that holds them, takes them off again and
 * works out the value they ask for. setActive() leads to install(), which finds the nearest common
 * ancestor of the two items, adds the constraint to that view's list and marks the items for
 * layout; uninstall() undoes this. The holder's list shares ownership of an active constraint,
 * while the constraint refers back to its holder weakly. Frames are only read here, never set.
 */
#include "platform/ui/views/LayoutConstraint.h"

#include "platform/ui/InternalInconsistencyException.h"
#include "platform/ui/app/RenderPass.h"
#include "platform/ui/views/View.h"

#include <algorithm>
#include <cstdio>

namespace platform::ui {

std::string rawValue(LayoutAttribute attribute) {
    switch (attribute) {
    case LayoutAttribute::left: return "left";
    case LayoutAttribute::right: return "right";
    case LayoutAttribute::top: return "top";
    case LayoutAttribute::bottom: return "bottom";
    case LayoutAttribute::leading: return "leading";
    case LayoutAttribute::trailing: return "trailing";
    case LayoutAttribute::width: return "width";
    case LayoutAttribute::height: return "height";
    case LayoutAttribute::centerX: return "centerX";
    case LayoutAttribute::centerY: return "centerY";
    case LayoutAttribute::lastBaseline: return "lastBaseline";
    case LayoutAttribute::firstBaseline: return "firstBaseline";
    case LayoutAttribute::notAnAttribute: break;
    }
    return "notAnAttribute";
}

std::shared_ptr<LayoutConstraint> LayoutConstraint::make(const std::shared_ptr<View>& firstItem,
                                                         LayoutAttribute firstAttribute, LayoutRelation relation,
                                                         const std::shared_ptr<View>& secondItem,
                                                         LayoutAttribute secondAttribute, double multiplier,
                                                         double constant) {
    // Has to be a shared_ptr, as install() hands out shared_from_this().
    auto c = std::make_shared<LayoutConstraint>(Token{});
    c->firstItem_ = firstItem;
    c->firstAttribute_ = firstAttribute;
    c->relation_ = relation;
    c->secondItem_ = secondItem;
    // Keeps the rule that a constraint without a second item has no second attribute, whatever the
    // caller passed.
    c->secondAttribute_ = secondItem ? secondAttribute : LayoutAttribute::notAnAttribute;
    c->multiplier_ = multiplier;
    c->constant_ = constant;
    return c;
}

std::shared_ptr<LayoutConstraint> LayoutConstraint::make(const std::shared_ptr<View>& item, LayoutAttribute attribute,
                                                         double constant) {
    return make(item, attribute, LayoutRelation::equal, nullptr, LayoutAttribute::notAnAttribute, 1.0, constant);
}

void LayoutConstraint::setConstant(double constant) {
    // An unchanged constant causes no layout.
    if (constant == constant_) return;
    constant_ = constant;
    // An inactive constraint just stores the value; install() marks the items when it is activated
    // later.
    if (active_) itemsNeedLayout();
}

void LayoutConstraint::itemsNeedLayout() const {
    // Either item may be null: the second is absent when comparing with a constant. The superview
    // is marked along with the item.
    for (const auto& item : {firstItem(), secondItem()}) {
        if (!item) continue;
        item->setNeedsLayout();
        if (auto parent = item->superview()) parent->setNeedsLayout();
    }
}

void LayoutConstraint::setActive(bool active) {
    // Without this check a second activation would add the constraint to the holder's list twice.
    if (active == active_) return;
    if (active) {
        install();
    } else {
        uninstall();
    }
}

void LayoutConstraint::install() {
    auto first = firstItem();
    auto second = secondItem();
    std::shared_ptr<View> holder;
    if (first && !second) {
        // A constraint against a constant concerns one view, which then holds it itself.
        holder = first;
    } else if (first && second) {
        // Nearest common ancestor (a view counts as its own ancestor). Most constraints tie a
        // view to its superview or to itself: that answer costs one step instead of a walk to the root.
        if (first->isDescendant(second.get())) holder = second;
        // Goes up from the first item and stops at the first view that also contains the second,
        // which is therefore the nearest. For labels in two sibling cells it tries the label, then
        // its cell, then the cells' superview. The loop does not run when the shortcut has found
        // the holder.
        for (auto v = first; v && !holder; v = v->superview()) {
            if (second->isDescendant(v.get())) holder = v;
        }
    }
    // Also reached when the first item is null. Nothing has been changed yet, so the constraint
    // stays inactive after the throw.
    if (!holder) {
        throw InternalInconsistencyException(
            "Unable to activate constraint with anchors " + debugDescription() +
            " because they have no common ancestor. Does the constraint or its anchors reference items in "
            "different view hierarchies? That's illegal.");
    }
    // The list entry, the link back and the flag belong together: uninstall() finds the list
    // through installedOn_, and setActive() relies on active_.
    holder->constraints_.push_back(shared_from_this());
    installedOn_ = holder;
    active_ = true;
    // The items and their superviews all share the holder's window: one walk up from the
    // holder answers for the four of them, where each asking on its own walked the whole way.
    for (View* item : {first.get(), second.get()}) {
        if (item == nullptr) continue;
        item->needsLayout_ = true;
        if (auto parent = item->superview()) parent->needsLayout_ = true;
    }
    // Outside a window the layout flags are set but no pass is scheduled.
    if (holder->windowRaw()) RenderPass::schedule();
}

void LayoutConstraint::uninstall() {
    // The holder may have gone already, and its list with it; the constraint's own state is still
    // cleared.
    if (auto holder = installedOn_.lock()) {
        auto& list = holder->constraints_;
        list.erase(std::remove_if(list.begin(), list.end(), [&](const auto& c) { return c.get() == this; }),
                   list.end());
    }
    installedOn_.reset();
    active_ = false;
    // Comes after the removal, so that the layout asked for no longer counts this constraint.
    itemsNeedLayout();
}

void LayoutConstraint::activate(const std::vector<std::shared_ptr<LayoutConstraint>>& constraints) {
    // Goes in order and skips null entries. If one cannot be activated, the exception leaves those
    // before it active and those after it untouched.
    for (const auto& c : constraints) {
        if (c) c->setActive(true);
    }
}

void LayoutConstraint::deactivate(const std::vector<std::shared_ptr<LayoutConstraint>>& constraints) {
    for (const auto& c : constraints) {
        if (c) c->setActive(false);
    }
}

// Leading is taken as left and trailing as right, whatever the writing direction. The baselines
// are approximated by the frame's edges: the last by the bottom, the first by the top.
double LayoutConstraint::attributeValue(const View& view, LayoutAttribute attribute) {
    const Rect f = view.frame();
    switch (attribute) {
    case LayoutAttribute::left:
    case LayoutAttribute::leading: return f.minX();
    case LayoutAttribute::right:
    case LayoutAttribute::trailing: return f.maxX();
    case LayoutAttribute::top: return f.minY();
    case LayoutAttribute::bottom:
    case LayoutAttribute::lastBaseline: return f.maxY();
    case LayoutAttribute::firstBaseline: return f.minY();
    case LayoutAttribute::width: return f.width();
    case LayoutAttribute::height: return f.height();
    case LayoutAttribute::centerX: return f.midX();
    case LayoutAttribute::centerY: return f.midY();
    case LayoutAttribute::notAnAttribute: break;
    }
    return 0.0;
}

// The right-hand side of the relation. With a second width of 200, a multiplier of 0.5 and a
// constant of 10 it gives 110; without a second item it is the constant alone.
double LayoutConstraint::resolvedValue() const {
    auto second = secondItem();
    if (!second) return constant_;
    return attributeValue(*second, secondAttribute_) * multiplier_ + constant_;
}

// Gives text such as "A.width >= B.height * 1 + 8", or "A.width == 44" without a second item,
// where A and B stand for the views' type names. install() puts it in its exception, so it must
// cope with items that are null, shown as "nil".
std::string LayoutConstraint::debugDescription() const {
    auto name = [](const std::shared_ptr<View>& v) { return v ? v->typeName() : std::string("nil"); };
    const char* rel = relation_ == LayoutRelation::equal ? "==" : relation_ == LayoutRelation::lessThanOrEqual ? "<=" : ">=";
    char numbers[96];
    // %g prints at most six significant digits, so both numbers fit the buffer with room to spare.
    std::snprintf(numbers, sizeof numbers, "%g + %g", multiplier_, constant_);
    std::string out = name(firstItem()) + "." + rawValue(firstAttribute_) + " " + rel + " ";
    if (secondItem()) {
        out += name(secondItem()) + "." + rawValue(secondAttribute_) + " * " + numbers;
    } else {
        char c[32];
        std::snprintf(c, sizeof c, "%g", constant_);
        out += c;
    }
    if (!identifier.empty()) out += " (" + identifier + ")";
    return out;
}

}  // namespace platform::ui

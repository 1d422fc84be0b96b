/*
 * Registers actions for events and keeps the enabled, selected and highlighted flags that state()
 * packs into bits. Taps, simulated or real, end in sendActions(), which must run on the main
 * thread. A flag that really changes ends in stateDidChange(), where a subclass updates its look.
 */
#include "platform/ui/controls/Control.h"

#include "platform/dispatch/Queue.h"
#include "platform/ui/app/RenderPass.h"

#include <algorithm>

namespace platform::ui {

Control::ActionId Control::addAction(Action action, unsigned events) {
    // Ids count up from 1 and are not handed out again after a removal, so a stale id cannot
    // remove a newer action.
    const ActionId id = nextId_++;
    actions_.push_back({id, std::move(action), events});
    return id;
}

void Control::removeAction(ActionId id) {
    actions_.erase(std::remove_if(actions_.begin(), actions_.end(), [&](const Entry& e) { return e.id == id; }),
                   actions_.end());
}

std::size_t Control::actionCount(unsigned events) const {
    return static_cast<std::size_t>(
        std::count_if(actions_.begin(), actions_.end(), [&](const Entry& e) { return (e.events & events) != 0; }));
}

void Control::sendActions(unsigned events) {
    dispatch::assertMain("Control::sendActions");
    // Keeps the control alive if an action drops its last owner; the control must be held by a
    // shared_ptr.
    auto keep = shared_from_this();
    // The loop walks a copy, so actions may add or remove actions while it runs. One removed
    // midway still runs this time, and one added waits for the next send.
    const auto entries = actions_;
    for (const auto& e : entries) {
        if ((e.events & events) && e.action) e.action(*this);
    }
}

void Control::setEnabled(bool enabled) {
    if (enabled == enabled_) return;
    enabled_ = enabled;
    RenderPass::noteChange();
    stateDidChange();
}

void Control::setSelected(bool selected) {
    if (selected == selected_) return;
    selected_ = selected;
    stateDidChange();
}

void Control::setHighlighted(bool highlighted) {
    if (highlighted == highlighted_) return;
    highlighted_ = highlighted;
    stateDidChange();
}

// A disabled and selected control gives 2 | 4 = 6.
unsigned Control::state() const {
    unsigned s = ControlStateNormal;
    if (highlighted_) s |= ControlStateHighlighted;
    if (!enabled_) s |= ControlStateDisabled;
    if (selected_) s |= ControlStateSelected;
    return s;
}

bool Control::simulateTap() {
    dispatch::assertMain("Control::simulateTap");
    if (!enabled_ || isHidden() || !isUserInteractionEnabled()) return false;
    sendActions(ControlEventTouchDown);
    // Both bits go in one call, so an action registered for both runs once per tap.
    sendActions(ControlEventTouchUpInside | ControlEventPrimaryActionTriggered);
    return true;
}

bool Control::touchEnded(const Point& point) {
    if (!enabled_) return false;
    if (pointInside(point)) {
        sendActions(ControlEventTouchDown);
        sendActions(ControlEventTouchUpInside | ControlEventPrimaryActionTriggered);
    } else {
        sendActions(ControlEventTouchUpOutside);
    }
    return true;
}

unsigned long long Control::accessibilityTraits() const {
    unsigned long long traits = View::accessibilityTraits();
    if (!enabled_) traits |= AccessibilityTraitNotEnabled;
    if (selected_) traits |= AccessibilityTraitSelected;
    return traits;
}

}  // namespace platform::ui

#pragma once

#include "platform/ui/views/View.h"

#include <functional>
#include <vector>

namespace platform::ui {

// Control events (a bit set).
enum ControlEvent : unsigned {
    ControlEventTouchDown = 1u << 0,
    ControlEventTouchDownRepeat = 1u << 1,
    ControlEventTouchDragInside = 1u << 2,
    ControlEventTouchDragOutside = 1u << 3,
    ControlEventTouchDragEnter = 1u << 4,
    ControlEventTouchDragExit = 1u << 5,
    ControlEventTouchUpInside = 1u << 6,
    ControlEventTouchUpOutside = 1u << 7,
    ControlEventTouchCancel = 1u << 8,
    ControlEventValueChanged = 1u << 12,
    ControlEventPrimaryActionTriggered = 1u << 13,
    ControlEventEditingDidBegin = 1u << 16,
    ControlEventEditingChanged = 1u << 17,
    ControlEventEditingDidEnd = 1u << 18,
    ControlEventEditingDidEndOnExit = 1u << 19,
    ControlEventAllTouchEvents = 0x00000FFFu,
    ControlEventAllEditingEvents = 0x000F0000u,
    ControlEventAllEvents = 0xFFFFFFFFu,
};

// Control states (a bit set; normal is 0).
enum ControlState : unsigned {
    ControlStateNormal = 0,
    ControlStateHighlighted = 1u << 0,
    ControlStateDisabled = 1u << 1,
    ControlStateSelected = 1u << 2,
    ControlStateFocused = 1u << 3,
};

enum class ContentHorizontalAlignment { center, left, right, fill, leading, trailing };
enum class ContentVerticalAlignment { center, top, bottom, fill };

// A view that sends actions for events (target-action, with closures). A touch that ends
// inside an enabled control sends touch-up-inside (and primary-action-triggered).
class Control : public View {
public:
    using Action = std::function<void(Control& sender)>;
    using ActionId = unsigned long;

    Control() = default;
    explicit Control(const Rect& frame) : View(frame) {}

    ActionId addAction(Action action, unsigned events);
    void removeAction(ActionId id);
    void removeAllActions() { actions_.clear(); }
    std::size_t actionCount(unsigned events = ControlEventAllEvents) const;
    // Runs the actions registered for any of these events, in the order they were added.
    void sendActions(unsigned events);

    bool isEnabled() const { return enabled_; }
    virtual void setEnabled(bool enabled);
    bool isSelected() const { return selected_; }
    virtual void setSelected(bool selected);
    bool isHighlighted() const { return highlighted_; }
    virtual void setHighlighted(bool highlighted);
    unsigned state() const;

    ContentHorizontalAlignment contentHorizontalAlignment = ContentHorizontalAlignment::center;
    ContentVerticalAlignment contentVerticalAlignment = ContentVerticalAlignment::center;

    // A whole tap on the control (for tests and hosts): touch-down then touch-up-inside,
    // only when it is enabled, visible and interactive. True when it was delivered.
    bool simulateTap();

    bool touchEnded(const Point& point) override;
    unsigned long long accessibilityTraits() const override;

protected:
    virtual void stateDidChange() {}

private:
    struct Entry {
        ActionId id;
        Action action;
        unsigned events;
    };
    std::vector<Entry> actions_;
    ActionId nextId_ = 1;
    bool enabled_ = true;
    bool selected_ = false;
    bool highlighted_ = false;
};

}  // namespace platform::ui

#pragma once

#include "platform/ui/views/View.h"
#include "views/menu/NSBouncyViewDelegate.h"

#include <functional>
#include <memory>
#include <vector>

namespace platform::ui {
class DisplayLink;
}

namespace orvanta {

class NSBouncyLayerView;

// A panel that rises out of the view's bottom edge and falls back with an elastic top edge.
// Two invisible helpers are sprung to the same lift with different stiffness; a frame step
// on a display link moves the panel with the side helper and bends its edge by the gap.
// Lifts are offsets from the bottom edge, negative upwards.
class NSBouncyView : public platform::ui::View {
public:
    using Callback = std::function<void()>;

    using View::View;

    std::shared_ptr<platform::ui::View> sideHelperView;
    std::shared_ptr<platform::ui::View> centerHelperView;
    std::shared_ptr<NSBouncyLayerView> bouncyLayerView;
    std::shared_ptr<platform::ui::LayoutConstraint> sideHelperBottomConstraint;
    std::shared_ptr<platform::ui::LayoutConstraint> centerHelperBottomConstraint;
    std::shared_ptr<platform::ui::LayoutConstraint> bouncyLayerViewHelperBottomConstraint;
    std::weak_ptr<NSBouncyViewDelegate> delegate;
    std::shared_ptr<platform::ui::DisplayLink> displayLink;
    long animationCount = 0;
    bool isShown = false;
    bool isAnimating = false;
    bool didOpen = false;
    static constexpr double animationDuration = 0.4;
    double offsetFromGround = 30.0;
    bool isToggling = false;
    Callback bouncyViewDidOpen;
    Callback bouncyViewDidClose;

    virtual void setView(const std::shared_ptr<platform::ui::View>& view);
    virtual void setColor(const platform::ui::Color& color);
    // Exactly one of willStart (accepted, inside the call) or didFail (refused) runs;
    // didComplete runs later from a frame step.
    virtual void toggleVisibility(bool show, const Callback& willStart, Callback didComplete,
                                  const Callback& didFail);
    void saveBlocks(bool show, Callback didComplete);
    void tick();
    virtual void animationWillStart();
    void animationDidComplete();
    // Runs callback once the panel has come to rest: now when no spring runs, else after the last
    // one of the running toggle has completed.
    void runWhenResting(Callback callback);

    // Places the helpers and the panel from their bottom constraints.
    void layoutSubviews() override;

private:
    // Whether the view has what the toggle and the frame step need.
    bool hasOutlets() const;
    void placePanel();
    void startSpring(double dampingRatio, double velocity);

    std::vector<Callback> restingCallbacks_;
};

}  // namespace orvanta

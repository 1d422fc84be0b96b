#pragma once

#include "platform/ui/views/View.h"

#include <memory>
#include <vector>

namespace platform::ui {

class GestureRecognizer;
class ViewController;

namespace WindowLevel {
inline constexpr double normal = 0.0;
inline constexpr double statusBar = 1000.0;
inline constexpr double alert = 2000.0;
}  // namespace WindowLevel

// A top-level view on the screen. Windows are stacked by level; one is the key window
// (the one that gets typing). Its root view controller's view fills it and appears when
// the window becomes visible. Windows start hidden.
//
// Touches: touchDown() starts a touch at a point of the window, hit-tests it and hands it
// to the gesture recognizers of the hit view and its ancestors; the returned sequence
// moves and lifts it. A touch that no recognizer took (or whose recognizer lets touches
// through) ends in the hit view's touchEnded chain (controls, rows, links).
class Window : public View {
public:
    class TouchSequence {
    public:
        void moveTo(const Point& pointInWindow);
        void lift();
        void cancel();
        const Point& location() const { return location_; }
        const std::shared_ptr<View>& hitView() const { return hitView_; }
        bool isActive() const { return active_; }
        // Whether a gesture recognizer took the touch (and kept it from the views).
        bool wasTakenByRecognizer() const;

    private:
        friend class Window;
        void recognized(GestureRecognizer& winner);

        std::weak_ptr<Window> window_;
        std::shared_ptr<View> hitView_;
        std::vector<std::shared_ptr<GestureRecognizer>> recognizers_;
        Point location_;
        bool active_ = true;
    };

    Window();
    explicit Window(const Rect& frame);
    ~Window() override;

    static std::shared_ptr<Window> make();
    static std::shared_ptr<Window> make(const Rect& frame);

    double windowLevel() const { return level_; }
    void setWindowLevel(double level);

    std::shared_ptr<ViewController> rootViewController() const { return root_; }
    void setRootViewController(const std::shared_ptr<ViewController>& controller);

    void setHidden(bool hidden) override;
    void makeKeyAndVisible();
    void makeKey();
    bool isKeyWindow() const;
    virtual void becomeKey() {}
    virtual void resignKey() {}

    // Touches, in window coordinates.
    std::shared_ptr<TouchSequence> touchDown(const Point& point);
    // A quick tap: down and up at the point.
    std::shared_ptr<TouchSequence> tap(const Point& point);

    std::shared_ptr<Responder> nextResponder() const override;
    // Makes nextResponder() answer this responder instead of the application (the
    // keyboard's window leads back to the responder that owns the accessory view).
    void setNextResponderOverride(std::weak_ptr<Responder> responder) { nextOverride_ = std::move(responder); }

    void layoutSubviews() override;

    // Order of becoming visible, for stacking windows of the same level.
    long visibilityOrder() const { return order_; }

protected:
    // A new size (rotation, a resized screen) is announced to every controller on it.
    void boundsSizeDidChange() override;

private:
    void installRootView();
    void rootAppearance(bool appearing);

    double level_ = WindowLevel::normal;
    std::shared_ptr<ViewController> root_;
    std::weak_ptr<Responder> nextOverride_;
    long order_ = 0;
};

}  // namespace platform::ui

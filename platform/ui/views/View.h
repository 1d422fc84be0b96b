#pragma once

#include "platform/ui/AffineTransform.h"
#include "platform/ui/Color.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/animation/ViewAnimation.h"
#include "platform/ui/layers/Layer.h"
#include "platform/ui/views/LayoutAnchor.h"
#include "platform/ui/views/LayoutConstraint.h"
#include "platform/ui/views/Responder.h"

#include <any>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform::ui {

class GestureRecognizer;
class ViewController;
class Window;

enum class ContentMode {
    scaleToFill, scaleAspectFit, scaleAspectFill, redraw, center, top, bottom, left, right,
    topLeft, topRight, bottomLeft, bottomRight
};

// Accessibility traits (a bit set).
enum AccessibilityTrait : unsigned long long {
    AccessibilityTraitNone = 0,
    AccessibilityTraitButton = 1ull << 0,
    AccessibilityTraitLink = 1ull << 1,
    AccessibilityTraitImage = 1ull << 2,
    AccessibilityTraitSelected = 1ull << 3,
    AccessibilityTraitPlaysSound = 1ull << 4,
    AccessibilityTraitKeyboardKey = 1ull << 5,
    AccessibilityTraitStaticText = 1ull << 6,
    AccessibilityTraitSummaryElement = 1ull << 7,
    AccessibilityTraitNotEnabled = 1ull << 8,
    AccessibilityTraitUpdatesFrequently = 1ull << 9,
    AccessibilityTraitSearchField = 1ull << 10,
    AccessibilityTraitStartsMediaSession = 1ull << 11,
    AccessibilityTraitAdjustable = 1ull << 12,
    AccessibilityTraitAllowsDirectInteraction = 1ull << 13,
    AccessibilityTraitCausesPageTurn = 1ull << 14,
    AccessibilityTraitHeader = 1ull << 16,
};

// A rectangle of the screen: geometry (frame, bounds, center, transform), look (hidden,
// alpha, colours, its layer), subviews, layout in code, hit testing, gesture recognizers,
// accessibility. Views are made with std::make_shared and live in shared pointers; the
// superview holds its subviews, a subview knows its superview weakly.
class View : public Responder, public LayerDelegate {
public:
    View();
    explicit View(const Rect& frame);
    ~View() override;

    static std::shared_ptr<View> make(const Rect& frame = {}) { return std::make_shared<View>(frame); }

    // ---- geometry (model values; see ViewAnimation for animated changes) ----
    Rect frame() const;
    virtual void setFrame(const Rect& frame);
    Rect bounds() const;
    virtual void setBounds(const Rect& bounds);
    Point center() const;
    void setCenter(const Point& center);
    AffineTransform transform() const;
    void setTransform(const AffineTransform& transform);
    const std::shared_ptr<Layer>& layer() const { return layer_; }

    // ---- look ----
    bool isHidden() const;
    virtual void setHidden(bool hidden);
    double alpha() const;
    void setAlpha(double alpha);
    std::optional<Color> backgroundColor() const;
    virtual void setBackgroundColor(const std::optional<Color>& color);
    // The tint: this view's own, else the superview's, else the system blue.
    Color tintColor() const;
    void setTintColor(const std::optional<Color>& color);
    bool clipsToBounds() const;
    void setClipsToBounds(bool clips);
    bool isOpaque = true;
    ContentMode contentMode = ContentMode::scaleToFill;
    int tag = 0;
    // The layer's corner radius, border width and colour (convenience).
    double cornerRadius() const { return layer_->cornerRadius(); }

    // ---- hierarchy ----
    std::shared_ptr<View> superview() const { return superview_.lock(); }
    const std::vector<std::shared_ptr<View>>& subviews() const { return subviews_; }
    void addSubview(const std::shared_ptr<View>& view);
    void insertSubview(const std::shared_ptr<View>& view, std::size_t index);
    void insertSubviewBelow(const std::shared_ptr<View>& view, const View* sibling);
    void insertSubviewAbove(const std::shared_ptr<View>& view, const View* sibling);
    void removeFromSuperview();
    void bringSubviewToFront(const View* view);
    void sendSubviewToBack(const View* view);
    void exchangeSubviews(std::size_t first, std::size_t second);
    bool isDescendant(const View* ancestor) const;
    std::shared_ptr<Window> window() const;
    std::shared_ptr<View> viewWithTag(int tag);
    // Every descendant (depth first, subviews in order) that satisfies the predicate.
    std::vector<std::shared_ptr<View>> descendants(const std::function<bool(const View&)>& predicate) const;
    template <class T>
    std::vector<std::shared_ptr<T>> descendantsOfType() const {
        std::vector<std::shared_ptr<T>> out;
        for (const auto& found : descendants([](const View& v) { return dynamic_cast<const T*>(&v) != nullptr; })) {
            out.push_back(std::dynamic_pointer_cast<T>(found));
        }
        return out;
    }

    // Hierarchy hooks for subclasses.
    virtual void willMoveToSuperview(View* newSuperview);
    virtual void didMoveToSuperview() {}
    virtual void willMoveToWindow(Window* newWindow);
    virtual void didMoveToWindow();
    virtual void didAddSubview(View&) {}
    virtual void willRemoveSubview(View&) {}

    // ---- layout ----
    void setNeedsLayout();
    bool needsLayout() const { return needsLayout_; }
    // Lays out this view (when it needs it) and then its subviews, top down.
    void layoutIfNeeded();
    // Where subclasses place their subviews (reading their constraints as they wish).
    virtual void layoutSubviews() {}
    int layoutCount() const { return layoutCount_; }
    virtual Size sizeThatFits(const Size& size) const;
    void sizeToFit();
    static constexpr double noIntrinsicMetric = -1.0;
    virtual Size intrinsicContentSize() const { return {noIntrinsicMetric, noIntrinsicMetric}; }
    void invalidateIntrinsicContentSize() { setNeedsLayout(); }
    // The size the view wants within target: its intrinsic size where it has one,
    // else what sizeThatFits gives.
    virtual Size systemLayoutSizeFitting(const Size& target) const;
    static constexpr Size layoutFittingCompressedSize() { return {0, 0}; }
    static constexpr Size layoutFittingExpandedSize() { return {1e6, 1e6}; }
    EdgeInsets layoutMargins{8, 8, 8, 8};
    // The parts covered by the status bar and home indicator (window edges).
    EdgeInsets safeAreaInsets() const;
    bool translatesAutoresizingMaskIntoConstraints = true;
    unsigned autoresizingMask = 0;

    // ---- constraints ----
    const std::vector<std::shared_ptr<LayoutConstraint>>& constraints() const { return constraints_; }
    void addConstraint(const std::shared_ptr<LayoutConstraint>& constraint);
    void removeConstraint(const std::shared_ptr<LayoutConstraint>& constraint);
    // Installed constraints (here and on ancestors) that tie this view, or only those with
    // the identifier.
    std::vector<std::shared_ptr<LayoutConstraint>> constraintsAffecting() const;
    std::shared_ptr<LayoutConstraint> constraintWithIdentifier(const std::string& identifier) const;
    LayoutAnchor leadingAnchor() { return anchor(LayoutAttribute::leading); }
    LayoutAnchor trailingAnchor() { return anchor(LayoutAttribute::trailing); }
    LayoutAnchor leftAnchor() { return anchor(LayoutAttribute::left); }
    LayoutAnchor rightAnchor() { return anchor(LayoutAttribute::right); }
    LayoutAnchor topAnchor() { return anchor(LayoutAttribute::top); }
    LayoutAnchor bottomAnchor() { return anchor(LayoutAttribute::bottom); }
    LayoutAnchor widthAnchor() { return anchor(LayoutAttribute::width); }
    LayoutAnchor heightAnchor() { return anchor(LayoutAttribute::height); }
    LayoutAnchor centerXAnchor() { return anchor(LayoutAttribute::centerX); }
    LayoutAnchor centerYAnchor() { return anchor(LayoutAttribute::centerY); }
    LayoutAnchor anchor(LayoutAttribute attribute);

    // ---- drawing ----
    void setNeedsDisplay() { layer_->setNeedsDisplay(); }
    // Draws the view's content into the current context (recorded on the layer).
    virtual void draw(const Rect& rect);
    void drawLayer(Layer& layer, GraphicsContext& context) override;

    // ---- coordinates (a null view means the window) ----
    Point convertPointTo(const Point& point, const View* view) const;
    Point convertPointFrom(const Point& point, const View* view) const;
    Rect convertRectTo(const Rect& rect, const View* view) const;
    Rect convertRectFrom(const Rect& rect, const View* view) const;

    // ---- hit testing ----
    // The deepest visible, interactive descendant (or this view) containing the point (in
    // this view's coordinates). Hidden views, views with interaction off and views almost
    // transparent (alpha < 0.01) are skipped with their subviews; later subviews win.
    virtual std::shared_ptr<View> hitTest(const Point& point);
    virtual bool pointInside(const Point& point) const;
    bool isUserInteractionEnabled() const { return userInteractionEnabled_; }
    void setUserInteractionEnabled(bool enabled) { userInteractionEnabled_ = enabled; }
    bool isMultipleTouchEnabled = false;
    bool isExclusiveTouch = false;
    // The end of a touch that no gesture recognizer took, at a point in this view; true when
    // handled (a control's action, a row's selection), else it goes to the superview.
    virtual bool touchEnded(const Point& point);
    // The other phases of a touch, told to the view it began on: the finger came down, moved,
    // or the touch was cancelled (the system, or a gesture recognizer that took it).
    virtual void touchBegan(const Point& /*point*/) {}
    virtual void touchMoved(const Point& /*point*/) {}
    virtual void touchCancelled() {}

    // ---- gesture recognizers ----
    void addGestureRecognizer(const std::shared_ptr<GestureRecognizer>& recognizer);
    void removeGestureRecognizer(const GestureRecognizer* recognizer);
    const std::vector<std::shared_ptr<GestureRecognizer>>& gestureRecognizers() const { return recognizers_; }

    // ---- accessibility ----
    virtual bool isAccessibilityElement() const;
    void setIsAccessibilityElement(bool element) { accessibilityElement_ = element; }
    virtual std::optional<std::string> accessibilityLabel() const { return accessibilityLabel_; }
    void setAccessibilityLabel(std::optional<std::string> label) { accessibilityLabel_ = std::move(label); }
    std::optional<std::string> accessibilityHint;
    virtual std::optional<std::string> accessibilityValue() const { return accessibilityValue_; }
    void setAccessibilityValue(std::optional<std::string> value) { accessibilityValue_ = std::move(value); }
    std::optional<std::string> accessibilityIdentifier;
    virtual unsigned long long accessibilityTraits() const { return accessibilityTraits_; }
    void setAccessibilityTraits(unsigned long long traits) { accessibilityTraits_ = traits; }
    // Elements VoiceOver visits inside this view, in order (none: the subviews).
    std::optional<std::vector<std::shared_ptr<View>>> accessibilityElements;
    bool accessibilityViewIsModal = false;
    bool accessibilityElementsHidden = false;
    bool shouldGroupAccessibilityChildren = false;
    // The element's frame in window coordinates.
    Rect accessibilityFrame() const;

    // ---- values attached by key (nib attributes, extensions) ----
    void setAssociatedValue(const std::string& key, std::any value);
    const std::any* associatedValue(const std::string& key) const;
    void removeAssociatedValue(const std::string& key);
    // Properties settable by name, as interface resources set them. Extensions register
    // their own; setValueForKey answers false for a key nobody registered.
    using KeySetter = std::function<void(View&, const std::any&)>;
    using KeyGetter = std::function<std::any(const View&)>;
    static void registerKey(const std::string& key, KeySetter setter, KeyGetter getter);
    bool setValueForKey(const std::string& key, const std::any& value);
    std::any valueForKey(const std::string& key) const;

    // ---- responder ----
    std::shared_ptr<Responder> nextResponder() const override;
    // The controller whose root view this is (set by the controller).
    std::shared_ptr<ViewController> owningViewController() const { return owningViewController_.lock(); }
    void setOwningViewController(std::weak_ptr<ViewController> controller);
    // Makes the first responder inside this view resign (force: even if it refuses).
    bool endEditing(bool force);

    // ---- description ----
    // The type shown in dumps: the unqualified class name unless a subclass says otherwise.
    virtual std::string typeName() const;
    // The text a dump shows for the view (a label's text, a button's title); empty: none.
    virtual std::string dumpText() const { return {}; }
    std::string debugDescription() const;

    // ---- animation (see ViewAnimation) ----
    static void animate(double duration, const ViewAnimation::Block& animations,
                        ViewAnimation::Completion completion = {}) {
        ViewAnimation::animate(duration, animations, std::move(completion));
    }
    static void animate(double duration, double delay, unsigned options, const ViewAnimation::Block& animations,
                        ViewAnimation::Completion completion = {}) {
        ViewAnimation::animate(duration, delay, options, animations, std::move(completion));
    }

protected:
    // Subclasses with a layer of their own kind make it here (called once, by the
    // constructor of View through makeLayer's result).
    explicit View(std::shared_ptr<Layer> layer, const Rect& frame);
    // Called when the bounds' size changed.
    virtual void boundsSizeDidChange() {}
    // Whether isAccessibilityElement was set (subclasses choose their own default).
    const std::optional<bool>& accessibilityElementSetting() const { return accessibilityElement_; }

private:
    void adoptSubview(const std::shared_ptr<View>& view, std::size_t index);
    void detachFromSuperview();
    void notifyWillMoveToWindow(Window* newWindow);
    void notifyDidMoveToWindow(bool arrived);
    Window* windowRaw() const;
    AffineTransform toSuperview() const;

    std::shared_ptr<Layer> layer_;
    std::weak_ptr<View> superview_;
    std::vector<std::shared_ptr<View>> subviews_;
    std::optional<Color> tintColor_;
    bool needsLayout_ = true;
    int layoutCount_ = 0;
    bool userInteractionEnabled_ = true;
    std::vector<std::shared_ptr<LayoutConstraint>> constraints_;
    std::vector<std::shared_ptr<GestureRecognizer>> recognizers_;
    std::optional<bool> accessibilityElement_;
    std::optional<std::string> accessibilityLabel_;
    std::optional<std::string> accessibilityValue_;
    unsigned long long accessibilityTraits_ = AccessibilityTraitNone;
    std::map<std::string, std::any> associated_;
    std::weak_ptr<ViewController> owningViewController_;

    friend class LayoutConstraint;
    friend class Window;
};

}  // namespace platform::ui

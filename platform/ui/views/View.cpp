/*
 * Builds the base view as a node in a tree: geometry and look are kept in its layer, while
 * subviews, constraints, recognizers and keyed values are kept in the view itself. Inserting a
 * view passes through one routine that checks for cycles, runs the move hooks in order, links the
 * view and then places its layer to match. A new size, tree change or constraint sets a layout
 * flag, which asks for a render pass only when the root is a window; the layout walk later clears
 * the flags from the top down. Conversions, hit testing and safe area insets rest on one transform
 * from a view to its superview. Superviews own their subviews and are reached back through weak
 * pointers.
 */
#include "platform/ui/views/View.h"

#include "platform/dispatch/Queue.h"
#include "platform/ui/InternalInconsistencyException.h"
#include "platform/ui/Screen.h"
#include "platform/ui/TypeName.h"
#include "platform/ui/app/RenderPass.h"
#include "platform/ui/app/Window.h"
#include "platform/ui/controllers/ViewController.h"
#include "platform/ui/views/GestureRecognizer.h"
#include "platform/ui/views/LayoutConstraint.h"

#include <algorithm>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace platform::ui {

namespace {

// Either function may be empty. Setting and reading each check the one they need, so a key can be
// readable only or settable only.
struct KeyEntry {
    View::KeySetter setter;
    View::KeyGetter getter;
};

// A function-local static is made on first use, so keys can be registered during the static
// initialization of other files.
std::mutex& keyMutex() {
    static std::mutex m;
    return m;
}

// Hands out the map without locking it; callers hold keyMutex for as long as they use the
// reference or an iterator from it.
std::map<std::string, KeyEntry>& keyRegistry() {
    // Never destroyed: objects that go at exit may still use it.
    static std::map<std::string, KeyEntry>& registry = *new std::map<std::string, KeyEntry>();
    return registry;
}

// Moves one element to another place and keeps the order of the rest. The target index counts
// places in the list after the element has been taken out.
template <class T>
void moveElement(std::vector<T>& list, std::size_t from, std::size_t to) {
    if (from >= list.size()) return;
    T item = std::move(list[from]);
    list.erase(list.begin() + static_cast<std::ptrdiff_t>(from));
    // Clamped only after the erase, since the list is now one shorter. Moving A from 0 to 3 in [A,
    // B, C] leaves [B, C], clamps 3 to 2 and gives [B, C, A].
    to = std::min(to, list.size());
    list.insert(list.begin() + static_cast<std::ptrdiff_t>(to), std::move(item));
}

}  // namespace

View::View() : View(Rect{}) {}

View::View(const Rect& frame) : View(Layer::make(), frame) {}

// A view is a main-queue object from its birth: the checks sit where a view is made, put in or
// taken out of a tree, laid out or acted on, not on each property, which layout reads by the
// thousand.
View::View(std::shared_ptr<Layer> layer, const Rect& frame) : layer_(std::move(layer)) {
    dispatch::assertMain("View::View");
    // The other methods use layer_ without a null check, so it must be set from here on.
    if (!layer_) layer_ = Layer::make();
    // The initial frame is set before the layer knows its view, so it never animates.
    layer_->setFrame(frame);
    layer_->setDelegate(this);
}

View::~View() {
    // The layer is shared and can outlive the view, so it must not keep a pointer to it.
    layer_->setDelegate(nullptr);
    // Recognizers are shared as well and may live on elsewhere. The raw pointer is passed because
    // shared_from_this no longer works in a destructor.
    for (const auto& r : recognizers_) r->detachFromView(this);
}

// ---- geometry -------------------------------------------------------------------------

namespace {

// A subview tied by equal constraints to all four edges of a view (leading, trailing, top,
// bottom: a screen in a host's container) keeps its distance to each edge when the view's size
// changes, as the constraints say; nothing else of constraints is solved.
void followEdges(View& v, const Size& old, const Size& now) {
    // The ties found so far for one subview. The four edges usually come from four separate
    // constraints, in no fixed order, so they are gathered here before anything is moved.
    struct Edges {
        View* view = nullptr;
        bool leading = false, trailing = false, top = false, bottom = false;
    };
    std::vector<Edges> tied;
    for (const auto& constraint : v.constraints()) {
        // The constant is not looked at, because the present distance is what gets kept. The
        // subview must be the first item and this view the second; a constraint written the other
        // way round does not count.
        if (!constraint->isActive() || constraint->relation() != LayoutRelation::equal ||
            constraint->multiplier() != 1.0 || constraint->secondItem().get() != &v)
            continue;
        auto first = constraint->firstItem();
        // Only direct subviews qualify, since the new frame is worked out in this view's
        // coordinates, and only those that have turned off translation of the autoresizing mask.
        if (!first || first->superview().get() != &v || first->translatesAutoresizingMaskIntoConstraints) continue;
        const auto a = constraint->firstAttribute();
        const auto b = constraint->secondAttribute();
        const auto either = [](LayoutAttribute x, LayoutAttribute one, LayoutAttribute other) { return x == one || x == other; };
        auto it = std::find_if(tied.begin(), tied.end(), [&](const Edges& e) { return e.view == first.get(); });
        if (it == tied.end()) it = tied.insert(tied.end(), Edges{first.get()});
        // Left counts as leading and right as trailing, so a leading edge tied to a left edge is a
        // match too.
        if (either(a, LayoutAttribute::leading, LayoutAttribute::left) && either(b, LayoutAttribute::leading, LayoutAttribute::left))
            it->leading = true;
        if (either(a, LayoutAttribute::trailing, LayoutAttribute::right) &&
            either(b, LayoutAttribute::trailing, LayoutAttribute::right))
            it->trailing = true;
        if (a == LayoutAttribute::top && b == LayoutAttribute::top) it->top = true;
        if (a == LayoutAttribute::bottom && b == LayoutAttribute::bottom) it->bottom = true;
    }
    for (const auto& edges : tied) {
        // With fewer than four edges tied, the subview keeps its frame and is left to
        // layoutSubviews.
        if (!edges.leading || !edges.trailing || !edges.top || !edges.bottom) continue;
        const Rect f = edges.view->frame();
        // The origin stays and the size takes the whole difference: when the view grows from
        // 320x480 to 375x667, a 300x440 subview becomes 355x627. Shrinking stops at zero. Since
        // this calls setFrame, the subview's own tied subviews follow in turn.
        edges.view->setFrame({f.origin, {std::max(0.0, f.width() + now.width - old.width),
                                         std::max(0.0, f.height() + now.height - old.height)}});
    }
}

}  // namespace


Rect View::frame() const { return layer_->frame(); }

void View::setFrame(const Rect& frame) {
    // The size of the bounds decides, not the frame, so moving a view without resizing it causes
    // no layout.
    const Size old = layer_->bounds().size;
    layer_->setFrame(frame);
    if (!(layer_->bounds().size == old)) {
        // Tied subviews are resized first, so boundsSizeDidChange and the later layout already see
        // them at their new size.
        followEdges(*this, old, layer_->bounds().size);
        setNeedsLayout();
        boundsSizeDidChange();
    }
}

Rect View::bounds() const { return layer_->bounds(); }

void View::setBounds(const Rect& bounds) {
    const Size old = layer_->bounds().size;
    layer_->setBounds(bounds);
    // A change of the bounds' origin alone, as in scrolling, shifts the content without a new
    // layout.
    if (!(layer_->bounds().size == old)) {
        followEdges(*this, old, layer_->bounds().size);
        setNeedsLayout();
        boundsSizeDidChange();
    }
}

// This is where toSuperview puts the layer's anchor point, so it is the middle of the view only
// while the anchor point is (0.5, 0.5).
Point View::center() const { return layer_->position(); }

void View::setCenter(const Point& center) { layer_->setPosition(center); }

AffineTransform View::transform() const { return layer_->transform(); }

void View::setTransform(const AffineTransform& transform) { layer_->setTransform(transform); }

// ---- look -----------------------------------------------------------------------------

bool View::isHidden() const { return layer_->isHidden(); }

void View::setHidden(bool hidden) { layer_->setHidden(hidden); }

double View::alpha() const { return layer_->opacity(); }

void View::setAlpha(double alpha) { layer_->setOpacity(alpha); }

std::optional<Color> View::backgroundColor() const { return layer_->backgroundColor(); }

void View::setBackgroundColor(const std::optional<Color>& color) { layer_->setBackgroundColor(color); }

Color View::tintColor() const {
    // The walk holds raw pointers and keeps no ancestor alive, so the tree must not change while
    // it runs.
    for (const View* v = this; v; v = v->superview_.lock().get()) {
        if (v->tintColor_) return *v->tintColor_;
    }
    return Color::systemBlue();
}

// An empty colour goes back to inheriting. Nothing is cached, so subviews without a tint of their
// own see the change at their next read; no redraw is asked for here.
void View::setTintColor(const std::optional<Color>& color) { tintColor_ = color; }

bool View::clipsToBounds() const { return layer_->masksToBounds(); }

void View::setClipsToBounds(bool clips) { layer_->setMasksToBounds(clips); }

// ---- hierarchy ------------------------------------------------------------------------

Window* View::windowRaw() const {
    // Climbs to the root and asks whether that is a window. The result is null for a detached
    // tree, and a window that is itself the root gets itself.
    const View* v = this;
    while (auto parent = v->superview_.lock()) v = parent.get();
    return dynamic_cast<Window*>(const_cast<View*>(v));
}

std::shared_ptr<Window> View::window() const {
    Window* w = windowRaw();
    return w ? std::static_pointer_cast<Window>(w->shared_from_this()) : nullptr;
}

// A view counts as its own descendant. The cycle check, the first responder check and endEditing
// rely on this.
bool View::isDescendant(const View* ancestor) const {
    for (const View* v = this; v; v = v->superview_.lock().get()) {
        if (v == ancestor) return true;
    }
    return false;
}

void View::addSubview(const std::shared_ptr<View>& view) {
    if (!view) return;
    adoptSubview(view, subviews_.size());
}

void View::insertSubview(const std::shared_ptr<View>& view, std::size_t index) {
    if (!view) return;
    adoptSubview(view, index);
}

// A sibling that is not a subview here puts the view at the back; insertSubviewAbove puts it at
// the front in that case.
void View::insertSubviewBelow(const std::shared_ptr<View>& view, const View* sibling) {
    auto it = std::find_if(subviews_.begin(), subviews_.end(), [&](const auto& v) { return v.get() == sibling; });
    adoptSubview(view, it == subviews_.end() ? 0 : static_cast<std::size_t>(it - subviews_.begin()));
}

void View::insertSubviewAbove(const std::shared_ptr<View>& view, const View* sibling) {
    auto it = std::find_if(subviews_.begin(), subviews_.end(), [&](const auto& v) { return v.get() == sibling; });
    adoptSubview(view, it == subviews_.end() ? subviews_.size() : static_cast<std::size_t>(it - subviews_.begin()) + 1);
}

// The one way into subviews_ for all the insert methods. The index refers to the list as it stands
// before the call, and one past the end means the front.
void View::adoptSubview(const std::shared_ptr<View>& view, std::size_t index) {
    dispatch::assertMain("View::addSubview");
    if (!view || view.get() == this || isDescendant(view.get())) {
        // A view cannot contain itself or an ancestor.
        return;
    }
    if (view->superview_.lock().get() == this) {
        // Already here: only its place changes.
        auto it = std::find(subviews_.begin(), subviews_.end(), view);
        const std::size_t from = static_cast<std::size_t>(it - subviews_.begin());
        // Taking the view out moves the later ones down by one. Putting A above B in [A, B, C]
        // asks for index 2, which becomes 1 and gives [B, A, C].
        if (index > from) --index;
        moveElement(subviews_, from, index);
        // Repeats the clamp made inside moveElement, because the index is used again below to find
        // the next subview.
        index = std::min(index, subviews_.size() - 1);
    } else {
        // Both windows are read before anything moves, as the old one cannot be found after the
        // detach. If they are the same, the window hooks are skipped.
        Window* oldWindow = view->windowRaw();
        Window* newWindow = windowRaw();
        // The "will" hooks run while the view is still in its old place, and the "did" hooks once
        // it is linked to the new superview.
        view->willMoveToSuperview(this);
        if (oldWindow != newWindow) view->notifyWillMoveToWindow(newWindow);
        view->detachFromSuperview();
        // Clamped this late because the hooks above may have changed subviews_.
        index = std::min(index, subviews_.size());
        subviews_.insert(subviews_.begin() + static_cast<std::ptrdiff_t>(index), view);
        view->superview_ = std::static_pointer_cast<View>(shared_from_this());
        view->didMoveToSuperview();
        if (oldWindow != newWindow) view->notifyDidMoveToWindow(newWindow != nullptr);
        didAddSubview(*view);
    }
    // The layer goes just below the layer of the next subview (or on top).
    auto layer = view->layer_;
    // Placing the layer relative to a neighbour's layer, not by number, stays right even if layer_
    // has sublayers that belong to no view.
    if (index + 1 < subviews_.size()) {
        layer_->insertSublayerBelow(layer, subviews_[index + 1]->layer_.get());
    } else {
        layer_->addSublayer(layer);
    }
    setNeedsLayout();
}

// Only undoes the links; the move hooks of this view are the caller's job. The erase may drop the
// superview's last hold on the view, so callers must keep a reference of their own.
void View::detachFromSuperview() {
    auto parent = superview_.lock();
    if (!parent) return;
    // Told while the view is still in the list, so the hook can still find it there.
    parent->willRemoveSubview(*this);
    auto& list = parent->subviews_;
    list.erase(std::remove_if(list.begin(), list.end(), [&](const auto& v) { return v.get() == this; }), list.end());
    layer_->removeFromSuperlayer();
    superview_.reset();
}

void View::removeFromSuperview() {
    dispatch::assertMain("View::removeFromSuperview");
    auto parent = superview_.lock();
    if (!parent) return;
    // Keeps the view alive past the detach, since its hooks still have to run.
    auto self = std::static_pointer_cast<View>(shared_from_this());
    Window* oldWindow = windowRaw();
    // A first responder that leaves the screen stops being one.
    if (oldWindow) {
        // Done before the tree changes, so the responder resigns while it still has its window. It
        // may be this view or one deep inside it.
        if (auto fr = std::dynamic_pointer_cast<View>(Responder::currentFirstResponder());
            fr && fr->isDescendant(this)) {
            fr->resignFirstResponder();
        }
    }
    willMoveToSuperview(nullptr);
    if (oldWindow) notifyWillMoveToWindow(nullptr);
    detachFromSuperview();
    didMoveToSuperview();
    if (oldWindow) notifyDidMoveToWindow(false);
    parent->setNeedsLayout();
}

void View::notifyWillMoveToWindow(Window* newWindow) {
    // The pointer to the controller may outlast its use of this view, so it is told only if this
    // is still the root view it has loaded.
    if (auto controller = owningViewController_.lock(); controller && controller->viewIfLoaded().get() == this) {
        // Going into a hidden window is reported to the controller as not appearing.
        controller->rootViewWillMove(newWindow != nullptr && !newWindow->isHidden());
    }
    willMoveToWindow(newWindow);
    // A copy, because hooks may add or remove subviews during the walk; it also keeps them alive.
    const auto children = subviews_;
    for (const auto& child : children) child->notifyWillMoveToWindow(newWindow);
}

void View::notifyDidMoveToWindow(bool arrived) {
    // The reverse of the order used before the move: here the view's own hook runs first, then the
    // controller.
    didMoveToWindow();
    if (auto controller = owningViewController_.lock(); controller && controller->viewIfLoaded().get() == this) {
        controller->rootViewDidMove();
    }
    if (arrived) {
        // On screen now: it will be laid out and drawn by the next pass.
        layer_->setNeedsDisplay();
        // A flag set while the view was outside a window scheduled no pass, so it is set again now
        // that one can be scheduled.
        setNeedsLayout();
    }
    const auto children = subviews_;
    for (const auto& child : children) child->notifyDidMoveToWindow(arrived);
}

void View::willMoveToSuperview(View*) {}
void View::willMoveToWindow(Window*) {}
void View::didMoveToWindow() {}

void View::bringSubviewToFront(const View* view) {
    auto it = std::find_if(subviews_.begin(), subviews_.end(), [&](const auto& v) { return v.get() == view; });
    if (it == subviews_.end()) return;
    // Copied out because moving the element invalidates the iterator.
    auto child = *it;
    moveElement(subviews_, static_cast<std::size_t>(it - subviews_.begin()), subviews_.size());
    layer_->addSublayer(child->layer_);
}

void View::sendSubviewToBack(const View* view) {
    auto it = std::find_if(subviews_.begin(), subviews_.end(), [&](const auto& v) { return v.get() == view; });
    if (it == subviews_.end()) return;
    auto child = *it;
    moveElement(subviews_, static_cast<std::size_t>(it - subviews_.begin()), 0);
    // The layer goes below all other sublayers, to match the first place in subviews_.
    layer_->insertSublayer(child->layer_, 0);
}

void View::exchangeSubviews(std::size_t first, std::size_t second) {
    // An index out of range, or the same index twice, changes nothing.
    if (first >= subviews_.size() || second >= subviews_.size() || first == second) return;
    std::swap(subviews_[first], subviews_[second]);
    const std::size_t a = subviews_[first]->layer_->indexInSuperlayer();
    const std::size_t b = subviews_[second]->layer_->indexInSuperlayer();
    auto la = subviews_[first]->layer_;
    auto lb = subviews_[second]->layer_;
    la->removeFromSuperlayer();
    lb->removeFromSuperlayer();
    // Put each layer where the other one was.
    if (a < b) {
        layer_->insertSublayer(la, a);
        layer_->insertSublayer(lb, b);
    } else {
        layer_->insertSublayer(lb, b);
        layer_->insertSublayer(la, a);
    }
}

std::shared_ptr<View> View::viewWithTag(int t) {
    // The view itself is tested before its subviews. Since tag starts at 0, a search for 0 finds
    // the first view that was given no tag, often this one.
    if (tag == t) return std::static_pointer_cast<View>(shared_from_this());
    for (const auto& child : subviews_) {
        if (auto found = child->viewWithTag(t)) return found;
    }
    return nullptr;
}

std::vector<std::shared_ptr<View>> View::descendants(const std::function<bool(const View&)>& predicate) const {
    std::vector<std::shared_ptr<View>> out;
    // Goes on below a match, so nested matches are found too. The predicate is not asked about the
    // starting view.
    std::function<void(const View&)> walk = [&](const View& v) {
        for (const auto& child : v.subviews_) {
            if (predicate(*child)) out.push_back(child);
            walk(*child);
        }
    };
    walk(*this);
    return out;
}

// ---- layout ---------------------------------------------------------------------------

void View::setNeedsLayout() {
    // The flag is set even outside a window, where it waits for layoutIfNeeded or for the view's
    // arrival in a window.
    needsLayout_ = true;
    if (windowRaw()) RenderPass::schedule();
}

void View::layoutIfNeeded() {
    dispatch::assertMain("View::layoutIfNeeded");
    // As on the platform: start from the highest ancestor that waits for layout.
    View* top = this;
    // Stops at the first superview that is not waiting, so a waiting view above a settled one is
    // not reached. This view's own flag plays no part in the climb.
    while (auto parent = top->superview_.lock()) {
        if (!parent->needsLayout_) break;
        top = parent.get();
    }
    std::function<void(View&)> layoutTree = [&](View& v) {
        // Callbacks during layout may take this view out of the tree, so it is held until its turn
        // is over.
        auto keep = v.shared_from_this();
        if (v.needsLayout_) {
            // Cleared before the callbacks, so that a setNeedsLayout made inside layoutSubviews
            // stays for the next pass and is not lost.
            v.needsLayout_ = false;
            ++v.layoutCount_;
            auto controller = v.owningViewController_.lock();
            if (controller && controller->viewIfLoaded().get() != &v) controller = nullptr;
            if (controller) controller->viewWillLayoutSubviews();
            v.layoutSubviews();
            if (controller) controller->viewDidLayoutSubviews();
        }
        // Subviews are visited even if this view needed no layout, as a deeper one may. The copy
        // is taken after layoutSubviews, so subviews added there are laid out too.
        const auto children = v.subviews_;
        for (const auto& child : children) layoutTree(*child);
    };
    layoutTree(*top);
}

// The base view is content with its present size; subclasses that measure content override this,
// and sizeToFit then follows it.
Size View::sizeThatFits(const Size&) const { return bounds().size; }

void View::sizeToFit() {
    const Size size = sizeThatFits(bounds().size);
    const Rect f = frame();
    setFrame({f.origin, size});
}

Size View::systemLayoutSizeFitting(const Size& target) const {
    const Size intrinsic = intrinsicContentSize();
    // A negative value means no intrinsic size on that axis, and each axis is settled separately.
    // Intrinsic {-1, 20} with a fit of {100, 30} gives {100, 20}.
    if (intrinsic.width >= 0 && intrinsic.height >= 0) return intrinsic;
    const Size fits = sizeThatFits(target);
    return {intrinsic.width >= 0 ? intrinsic.width : fits.width, intrinsic.height >= 0 ? intrinsic.height : fits.height};
}

EdgeInsets View::safeAreaInsets() const {
    Window* w = windowRaw();
    // Outside a window there is nothing to overlap, so all insets are zero.
    if (!w) return {};
    const EdgeInsets edges = Screen::main().safeAreaInsets();
    const Rect inWindow = convertRectTo(bounds(), nullptr);
    const Rect windowBounds = w->bounds();
    EdgeInsets out;
    // What remains of the inset after the gap between the view and the window's edge. With a top
    // inset of 40, a view starting 15 below the top gets 25, and one starting 60 below gets 0. The
    // other edges work the same way.
    out.top = std::max(0.0, edges.top - (inWindow.minY() - windowBounds.minY()));
    out.left = std::max(0.0, edges.left - (inWindow.minX() - windowBounds.minX()));
    out.bottom = std::max(0.0, edges.bottom - (windowBounds.maxY() - inWindow.maxY()));
    out.right = std::max(0.0, edges.right - (windowBounds.maxX() - inWindow.maxX()));
    return out;
}

// ---- constraints ----------------------------------------------------------------------

void View::addConstraint(const std::shared_ptr<LayoutConstraint>& constraint) {
    if (!constraint) return;
    // installedOn_ can name only one view, so an active constraint is first taken off the view
    // that has it.
    if (constraint->active_) constraint->uninstall();
    constraints_.push_back(constraint);
    constraint->installedOn_ = std::static_pointer_cast<View>(shared_from_this());
    constraint->active_ = true;
    setNeedsLayout();
}

void View::removeConstraint(const std::shared_ptr<LayoutConstraint>& constraint) {
    // A constraint installed on another view is left alone, even if it ties this one.
    if (!constraint || constraint->installedOn_.lock().get() != this) return;
    constraint->uninstall();
}

std::vector<std::shared_ptr<LayoutConstraint>> View::constraintsAffecting() const {
    std::vector<std::shared_ptr<LayoutConstraint>> out;
    // A constraint may be installed on any ancestor of the views it ties, so the search runs up to
    // the root, nearest view first.
    for (const View* v = this; v; v = v->superview_.lock().get()) {
        for (const auto& c : v->constraints_) {
            if (c->firstItem().get() == this || c->secondItem().get() == this) out.push_back(c);
        }
    }
    return out;
}

std::shared_ptr<LayoutConstraint> View::constraintWithIdentifier(const std::string& identifier) const {
    // Constraints installed here come first, including those that tie only other views; then those
    // on ancestors that tie this one. The first match wins when identifiers repeat.
    for (const auto& c : constraints_) {
        if (c->identifier == identifier) return c;
    }
    for (const auto& c : constraintsAffecting()) {
        if (c->identifier == identifier) return c;
    }
    return nullptr;
}

LayoutAnchor View::anchor(LayoutAttribute attribute) {
    // Needs the view to be held by a shared pointer already, so anchors cannot be asked for in a
    // constructor: shared_from_this would throw.
    return LayoutAnchor(std::static_pointer_cast<View>(shared_from_this()), attribute);
}

// ---- drawing --------------------------------------------------------------------------

void View::draw(const Rect&) {}

void View::drawLayer(Layer&, GraphicsContext&) { draw(bounds()); }

// ---- coordinates ----------------------------------------------------------------------

AffineTransform View::toSuperview() const {
    const Rect b = layer_->bounds();
    const Point anchor = layer_->anchorPoint();
    const Point pos = layer_->position();
    // The anchor point in this view's own coordinates. It is moved to zero, transformed, then
    // moved to the position. With bounds (0, 0, 100, 50), anchor (0.5, 0.5), position (60, 45) and
    // no transform, point (0, 0) becomes (-50, -25) and then (10, 20).
    const double ox = b.origin.x + anchor.x * b.size.width;
    const double oy = b.origin.y + anchor.y * b.size.height;
    return AffineTransform::translation(-ox, -oy)
        .concatenating(layer_->transform())
        .concatenating(AffineTransform::translation(pos.x, pos.y));
}

Point View::convertPointTo(const Point& point, const View* view) const {
    // Up to this view's root, then (when the target has another root) through the screen.
    Point p = point;
    const View* v = this;
    while (auto parent = v->superview_.lock()) {
        p = v->toSuperview().apply(p);
        v = parent.get();
    }
    // Without a target the answer is in the root's coordinates: the window's, or those of the
    // topmost view of a detached tree.
    if (!view) return p;
    const View* otherRoot = view;
    while (auto parent = otherRoot->superview_.lock()) otherRoot = parent.get();
    if (otherRoot != v) {
        p = v->toSuperview().apply(p);                  // screen
        p = otherRoot->toSuperview().inverted().apply(p);  // the other window
    }
    // The point is now in the target's root, so null is passed: convertPointFrom then only walks
    // down and does not cross roots a second time.
    return view->convertPointFrom(p, nullptr);
}

Point View::convertPointFrom(const Point& point, const View* view) const {
    Point p = point;
    const View* root = this;
    while (auto parent = root->superview_.lock()) root = parent.get();
    if (view) {
        // With a null target convertPointTo only climbs, so the two methods do not call each other
        // without end.
        p = view->convertPointTo(point, nullptr);
        const View* otherRoot = view;
        while (auto parent = otherRoot->superview_.lock()) otherRoot = parent.get();
        if (otherRoot != root) {
            p = otherRoot->toSuperview().apply(p);
            p = root->toSuperview().inverted().apply(p);
        }
    }
    // Down from the root to this view.
    std::vector<const View*> chain;
    // Collected from this view upwards and without the root, whose coordinates the point already
    // has; the loop after it goes through the list backwards to descend.
    for (const View* v = this; v != root; v = v->superview_.lock().get()) chain.push_back(v);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) p = (*it)->toSuperview().inverted().apply(p);
    return p;
}

Rect View::convertRectTo(const Rect& rect, const View* view) const {
    const Rect r = rect.standardized();
    // Under a rotation any corner may end up outermost, so all four are converted and the result
    // is the upright box around them. A 100x50 rectangle turned by 90 degrees gives 50x100.
    const Point corners[4] = {convertPointTo({r.minX(), r.minY()}, view), convertPointTo({r.maxX(), r.minY()}, view),
                              convertPointTo({r.minX(), r.maxY()}, view), convertPointTo({r.maxX(), r.maxY()}, view)};
    double x0 = corners[0].x, x1 = x0, y0 = corners[0].y, y1 = y0;
    for (const Point& c : corners) {
        x0 = std::min(x0, c.x);
        x1 = std::max(x1, c.x);
        y0 = std::min(y0, c.y);
        y1 = std::max(y1, c.y);
    }
    return {x0, y0, x1 - x0, y1 - y0};
}

Rect View::convertRectFrom(const Rect& rect, const View* view) const {
    const Rect r = rect.standardized();
    // The same box around four converted corners, in the opposite direction.
    const Point corners[4] = {convertPointFrom({r.minX(), r.minY()}, view), convertPointFrom({r.maxX(), r.minY()}, view),
                              convertPointFrom({r.minX(), r.maxY()}, view), convertPointFrom({r.maxX(), r.maxY()}, view)};
    double x0 = corners[0].x, x1 = x0, y0 = corners[0].y, y1 = y0;
    for (const Point& c : corners) {
        x0 = std::min(x0, c.x);
        x1 = std::max(x1, c.x);
        y0 = std::min(y0, c.y);
        y1 = std::max(y1, c.y);
    }
    return {x0, y0, x1 - x0, y1 - y0};
}

// ---- hit testing ----------------------------------------------------------------------

std::shared_ptr<View> View::hitTest(const Point& point) {
    // A point outside this view ends the search here, so parts of subviews that stick out of it
    // take no touches unless pointInside is overridden.
    if (isHidden() || !userInteractionEnabled_ || alpha() < 0.01 || !pointInside(point)) return nullptr;
    for (auto it = subviews_.rbegin(); it != subviews_.rend(); ++it) {
        const auto& child = *it;
        // Each view tests in its own coordinates, so the point is taken through the inverse of the
        // subview's transform.
        const Point local = child->toSuperview().inverted().apply(point);
        if (auto hit = child->hitTest(local)) return hit;
    }
    return std::static_pointer_cast<View>(shared_from_this());
}

bool View::pointInside(const Point& point) const { return bounds().contains(point); }

bool View::touchEnded(const Point&) { return false; }

// ---- gesture recognizers --------------------------------------------------------------

void View::addGestureRecognizer(const std::shared_ptr<GestureRecognizer>& recognizer) {
    if (!recognizer) return;
    // A recognizer serves one view at a time: it leaves its old view first, and adding it again to
    // the same view does nothing, so it is not listed twice.
    if (auto old = recognizer->view()) {
        if (old.get() == this) return;
        old->removeGestureRecognizer(recognizer.get());
    }
    recognizers_.push_back(recognizer);
    recognizer->attachToView(std::static_pointer_cast<View>(shared_from_this()));
}

void View::removeGestureRecognizer(const GestureRecognizer* recognizer) {
    auto it = std::find_if(recognizers_.begin(), recognizers_.end(), [&](const auto& r) { return r.get() == recognizer; });
    if (it == recognizers_.end()) return;
    // The list may hold the last reference, and the recognizer must still exist for the detach.
    auto keep = *it;
    recognizers_.erase(it);
    keep->detachFromView(this);
}

// ---- accessibility --------------------------------------------------------------------

bool View::isAccessibilityElement() const { return accessibilityElement_.value_or(false); }

// Starts from the bounds, because the frame is already in the superview's coordinates.
Rect View::accessibilityFrame() const { return convertRectTo(bounds(), nullptr); }

// ---- associated values and keys ---------------------------------------------------------

void View::setAssociatedValue(const std::string& key, std::any value) { associated_[key] = std::move(value); }

// The pointer stays good while other keys come and go, as map entries do not move. Setting the
// same key changes the value behind it, and removing the key ends it.
const std::any* View::associatedValue(const std::string& key) const {
    auto it = associated_.find(key);
    return it == associated_.end() ? nullptr : &it->second;
}

void View::removeAssociatedValue(const std::string& key) { associated_.erase(key); }

void View::registerKey(const std::string& key, KeySetter setter, KeyGetter getter) {
    std::lock_guard lock(keyMutex());
    // Registering a key again replaces both functions. The registry is shared by views of all
    // types, so a setter must itself check what kind of view it was given.
    keyRegistry()[key] = {std::move(setter), std::move(getter)};
}

bool View::setValueForKey(const std::string& key, const std::any& value) {
    KeySetter setter;
    {
        std::lock_guard lock(keyMutex());
        auto it = keyRegistry().find(key);
        if (it == keyRegistry().end() || !it->second.setter) return false;
        // Copied so it can run after the lock is released. A setter that registers or sets another
        // key would otherwise block on the mutex, which is not recursive.
        setter = it->second.setter;
    }
    setter(*this, value);
    // True says that a setter ran, not that it accepted the value.
    return true;
}

std::any View::valueForKey(const std::string& key) const {
    KeyGetter getter;
    {
        std::lock_guard lock(keyMutex());
        auto it = keyRegistry().find(key);
        // An empty result may mean an unknown key, a key without a getter, or a getter that
        // returned nothing.
        if (it == keyRegistry().end() || !it->second.getter) return {};
        getter = it->second.getter;
    }
    return getter(*this);
}

// ---- responder ------------------------------------------------------------------------

std::shared_ptr<Responder> View::nextResponder() const {
    // The controller comes before the superview, so events leaving a controller's root view reach
    // the controller first.
    if (auto controller = owningViewController_.lock()) return controller;
    return superview_.lock();
}

void View::setOwningViewController(std::weak_ptr<ViewController> controller) {
    owningViewController_ = std::move(controller);
}

bool View::endEditing(bool force) {
    auto fr = std::dynamic_pointer_cast<View>(Responder::currentFirstResponder());
    // False when the first responder is not a view or lies outside this subtree; it is then left
    // as it is.
    if (!fr || !fr->isDescendant(this)) return false;
    if (fr->resignFirstResponder()) return true;
    if (force) {
        Responder::dropFirstResponder();
        return true;
    }
    return false;
}

// ---- description ----------------------------------------------------------------------

std::string View::typeName() const { return unqualifiedTypeName(typeid(*this)); }

// A visible, fully opaque view without text shows just its type and frame. Text goes between the
// quotes unescaped.
std::string View::debugDescription() const {
    std::string out = "<" + typeName() + " frame=" + frame().debugDescription();
    if (isHidden()) out += " hidden";
    if (alpha() < 1.0) out += " alpha=" + describe(LayerValue{alpha()});
    const std::string text = dumpText();
    if (!text.empty()) out += " text=\"" + text + "\"";
    return out + ">";
}

}  // namespace platform::ui

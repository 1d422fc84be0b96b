/*
 * Holds a tree of layers, each with its geometry, look, recorded drawing and running animations.
 * Setters such as setBounds() go through change(), which stores the new value at once and, while a
 * view animation is recording, reports the step from the on-screen value to the new one.
 * Animations never write to the layer they run on: presentation() makes a copy and applies their
 * current values to it by key path. Entries in running_ end by their timer in animationEnded() or
 * early through removal. Layers need shared_ptr ownership, because parent links and timers use
 * weak_from_this().
 */
#include "platform/ui/layers/Layer.h"

#include "platform/dispatch/Clock.h"
#include "platform/dispatch/Queue.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/ui/animation/ClockDelay.h"
#include "platform/ui/animation/SpringAnimation.h"
#include "platform/ui/animation/Transaction.h"
#include "platform/ui/animation/ViewAnimation.h"
#include "platform/ui/app/RenderPass.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace platform::ui {

// One animation in progress. The start value is settled when the animation is added and stays
// fixed, whereas the end value is worked out at each reading. A timer of 0 means that none is
// pending.
struct Layer::Running {
    std::uint64_t id = 0;
    std::string key;
    std::shared_ptr<Animation> animation;
    double begin = 0.0;
    LayerValue from;
    dispatch::RunLoop::TimerId timer = 0;
    std::shared_ptr<Transaction::Tracker> tracker;
    bool stopped = false;  // ended but kept (not removed on completion)
};

namespace {

// Begin times and elapsed times are both measured on this clock, so they can be subtracted from
// each other.
double now() { return dispatch::Clock::current().now(); }

bool startsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

}  // namespace

Layer::Layer() = default;

Layer::~Layer() {
    // Animations of a layer that goes away stop unfinished; their callbacks still run.
    auto running = std::move(running_);
    // The list is detached before any entry is stopped, so the loop does not depend on running_.
    running_.clear();
    for (auto& r : running) {
        if (!r.stopped) {
            stopRunning(std::move(r), false, true);
        } else if (r.timer) {
            // A stopped entry has already delivered its callbacks, so at most a timer is left to
            // cancel.
            dispatch::RunLoop::main().cancel(r.timer);
        }
    }
}

// ---- geometry -------------------------------------------------------------------------

void Layer::setBounds(const Rect& bounds) {
    // An equal value returns early, so it neither notes a change nor records an animation. The
    // other setters with this test work the same way.
    if (bounds == bounds_) return;
    change("bounds", [&] { bounds_ = bounds; });
}

void Layer::setPosition(const Point& position) {
    if (position == position_) return;
    change("position", [&] { position_ = position; });
}

void Layer::setAnchorPoint(const Point& anchor) { anchorPoint_ = anchor; }

// Places the bounds' size around the anchor point, applies the transform there, then moves the
// result to position. With size 100 x 50, anchor (0.5, 0.5), position (200, 100) and no transform,
// the local rectangle starts at (-50, -25) and the frame at (150, 75). The origin of bounds plays
// no part.
Rect Layer::frame() const {
    const Size size = bounds_.size;
    const Rect local{-anchorPoint_.x * size.width, -anchorPoint_.y * size.height, size.width, size.height};
    if (transform_.isIdentity()) {
        return local.offsetBy(position_.x, position_.y);
    }
    return transform_.apply(local).offsetBy(position_.x, position_.y);
}

// Turns a frame into the bounds size and position that frame() reads; the bounds origin is kept.
// With a scale of 2 and anchor (0.5, 0.5), a 200 x 100 frame at (0, 0) gives a size of 100 x 50
// and position (100, 50).
void Layer::setFrame(const Rect& frame) {
    const Rect f = frame.standardized();
    Size size = f.size;
    if (!transform_.isIdentity()) {
        // Keep the transform; the untransformed size is the frame's size undone by it.
        const double sx = transform_.scaleX(), sy = transform_.scaleY();
        // The size is divided back only for an unrotated transform with non-zero scales, which
        // also rules out a division by zero. Otherwise the frame's size is stored as it is. The
        // absolute value keeps the size positive when a scale mirrors the layer.
        if (std::fabs(transform_.rotationAngle()) < 1e-9 && sx != 0 && sy != 0) {
            size = {f.size.width / std::fabs(sx), f.size.height / std::fabs(sy)};
        }
    }
    setBounds({bounds_.origin, size});
    // The anchor offset uses the frame's size, not the reduced one, because the position lies
    // outside the layer's own transform.
    setPosition({f.origin.x + anchorPoint_.x * f.size.width, f.origin.y + anchorPoint_.y * f.size.height});
}

void Layer::setTransform(const AffineTransform& transform) {
    if (transform == transform_) return;
    change("transform", [&] { transform_ = transform; });
}

void Layer::setZPosition(double z) { zPosition_ = z; }

// ---- look -----------------------------------------------------------------------------

void Layer::setBackgroundColor(const std::optional<Color>& color) {
    if (color == backgroundColor_) return;
    change("backgroundColor", [&] { backgroundColor_ = color; });
}

void Layer::setOpacity(double opacity) {
    // Clamping comes before the comparison, so setting 1.5 on a fully opaque layer counts as no
    // change.
    opacity = std::clamp(opacity, 0.0, 1.0);
    if (opacity == opacity_) return;
    change("opacity", [&] { opacity_ = opacity; });
}

void Layer::setHidden(bool hidden) {
    if (hidden == hidden_) return;
    // Hiding bypasses change(), so it takes effect at once and is never recorded as an animation.
    hidden_ = hidden;
    RenderPass::noteChange();
}

void Layer::setCornerRadius(double radius) {
    if (radius == cornerRadius_) return;
    change("cornerRadius", [&] { cornerRadius_ = radius; });
}

void Layer::setBorderWidth(double width) {
    if (width == borderWidth_) return;
    change("borderWidth", [&] { borderWidth_ = width; });
}

void Layer::setBorderColor(const Color& color) {
    if (color == borderColor_) return;
    change("borderColor", [&] { borderColor_ = color; });
}

void Layer::setShadowOpacity(double opacity) {
    opacity = std::clamp(opacity, 0.0, 1.0);
    if (opacity == shadowOpacity_) return;
    change("shadowOpacity", [&] { shadowOpacity_ = opacity; });
}

// ---- tree -----------------------------------------------------------------------------

void Layer::adopt(const std::shared_ptr<Layer>& layer) {
    if (!layer || layer.get() == this) return;
    layer->removeFromSuperlayer();
    layer->superlayer_ = weak_from_this();
    RenderPass::noteChange();
}

void Layer::addSublayer(const std::shared_ptr<Layer>& layer) {
    // The test is repeated here because adopt() returns silently for null or the layer itself, and
    // the insertion would still follow.
    if (!layer || layer.get() == this) return;
    adopt(layer);
    sublayers_.push_back(layer);
}

void Layer::insertSublayer(const std::shared_ptr<Layer>& layer, std::size_t index) {
    if (!layer || layer.get() == this) return;
    adopt(layer);
    // The index is limited only after adopt(), which shortens the list when the layer was already
    // a child here. Moving A to index 3 in [A, B, C] first leaves [B, C], so the index becomes 2
    // and the result is [B, C, A].
    index = std::min(index, sublayers_.size());
    sublayers_.insert(sublayers_.begin() + static_cast<std::ptrdiff_t>(index), layer);
}

void Layer::insertSublayerBelow(const std::shared_ptr<Layer>& layer, const Layer* sibling) {
    if (!layer || layer.get() == this) return;
    adopt(layer);
    // The search must follow adopt(), whose removal can invalidate iterators into this list. If
    // the sibling is not found, the layer goes to the front of the list; insertSublayerAbove()
    // puts it at the end instead.
    auto it = std::find_if(sublayers_.begin(), sublayers_.end(),
                           [&](const auto& l) { return l.get() == sibling; });
    sublayers_.insert(it == sublayers_.end() ? sublayers_.begin() : it, layer);
}

void Layer::insertSublayerAbove(const std::shared_ptr<Layer>& layer, const Layer* sibling) {
    if (!layer || layer.get() == this) return;
    adopt(layer);
    auto it = std::find_if(sublayers_.begin(), sublayers_.end(),
                           [&](const auto& l) { return l.get() == sibling; });
    sublayers_.insert(it == sublayers_.end() ? sublayers_.end() : it + 1, layer);
}

void Layer::replaceSublayer(const Layer* old, const std::shared_ptr<Layer>& replacement) {
    auto it = std::find_if(sublayers_.begin(), sublayers_.end(),
                           [&](const auto& l) { return l.get() == old; });
    if (it == sublayers_.end() || !replacement) return;
    // The position is saved as an index because the erase invalidates the iterator. The old
    // layer's parent link is cleared first, as the erase may release its last owner.
    const std::size_t index = static_cast<std::size_t>(it - sublayers_.begin());
    (*it)->superlayer_.reset();
    sublayers_.erase(it);
    insertSublayer(replacement, index);
}

void Layer::removeFromSuperlayer() {
    auto parent = superlayer_.lock();
    superlayer_.reset();
    if (!parent) return;
    RenderPass::noteChange();
    auto& list = parent->sublayers_;
    // The parent's list may hold the last strong reference to this layer, so the erase can destroy
    // it. It has to stay the last step, with no member used afterwards.
    list.erase(std::remove_if(list.begin(), list.end(), [&](const auto& l) { return l.get() == this; }),
               list.end());
}

std::size_t Layer::indexInSuperlayer() const {
    auto parent = superlayer_.lock();
    // The largest size_t value stands for a layer without a parent, so callers must test for it
    // before using the result as an index.
    if (!parent) return static_cast<std::size_t>(-1);
    for (std::size_t i = 0; i < parent->sublayers_.size(); ++i) {
        if (parent->sublayers_[i].get() == this) return i;
    }
    return static_cast<std::size_t>(-1);
}

// ---- drawing --------------------------------------------------------------------------

void Layer::setNeedsDisplay() {
    // Only marks the layer and schedules a pass. Several calls before the next display lead to a
    // single redraw, because display() clears the flag.
    needsDisplay_ = true;
    RenderPass::schedule();
}

void Layer::displayIfNeeded() {
    if (needsDisplay_) display();
}

void Layer::displayTreeIfNeeded() {
    displayIfNeeded();
    // Iterating over a copy keeps the loop valid when a child's drawing code adds or removes
    // sublayers. It also keeps each listed child alive until the loop ends.
    const auto children = sublayers_;
    for (const auto& child : children) child->displayTreeIfNeeded();
}

void Layer::display() {
    // The flag is cleared before drawing, so a setNeedsDisplay() made by the drawing code itself
    // stays set for a later pass.
    needsDisplay_ = false;
    GraphicsContext context(bounds_);
    {
        GraphicsContext::Scope scope(context);
        // A delegate replaces the layer's own draw() rather than adding to it. The inner block
        // ends the scope, and so restores the previous current context, before the result is
        // stored.
        if (delegate_) {
            delegate_->drawLayer(*this, context);
        } else {
            draw(context);
        }
    }
    drawing_ = context.operations();
    ++displayCount_;
}

void Layer::draw(GraphicsContext&) {}

// ---- animations -----------------------------------------------------------------------

void Layer::change(const char* keyPath, const std::function<void()>& apply) {
    RenderPass::noteChange();
    if (!ViewAnimation::isRecording() || delegate_ == nullptr) {
        apply();
        return;
    }
    const LayerValue from = presentation()->value(keyPath);
    apply();
    // Reading the value back gives the change in the same form as the start value, so the two can
    // be compared and a step without visible effect is dropped.
    const LayerValue to = value(keyPath);
    if (!(from == to)) {
        ViewAnimation::recordChange(*this, keyPath, from, to);
    }
}

void Layer::addAnimation(const std::shared_ptr<Animation>& animation, const std::string& key) {
    if (!animation) return;
    // The layer works on its own copy, so the caller can edit or reuse the animation object
    // afterwards without affecting this run.
    auto copy = animation->clone();
    if (auto spring = std::dynamic_pointer_cast<SpringAnimation>(copy)) {
        spring->prepare();
    }
    std::string k = key;
    // Unnamed animations get a key built from the next id, such as "animation-7", so they do not
    // replace one another. A named one replaces the animation already under its key.
    if (k.empty()) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "animation-%llu", static_cast<unsigned long long>(nextAnimationId_));
        k = buf;
    }
    const double t = now();
    // Where the property is on screen now, before the old animation under this key goes.
    const LayerValue onScreen = presentation()->value(copy->keyPath);
    removeAnimation(k);

    Running r;
    r.id = nextAnimationId_++;
    r.key = k;
    r.animation = copy;
    // A positive beginTime is an absolute time on the clock and may lie ahead; otherwise the
    // animation begins now.
    r.begin = copy->beginTime > 0 ? copy->beginTime : t;
    r.from = copy->fromValue ? *copy->fromValue : onScreen;
    r.tracker = Transaction::trackerForNewAnimation();
    const double total = copy->activeDuration();
    // An endless animation gets no timer and runs until it is removed.
    if (std::isfinite(total)) {
        // The timer holds the layer weakly, so it does not prolong its life. It finds the entry by
        // id because entries move within the vector and a key can be reused by a later animation.
        std::weak_ptr<Layer> weak = weak_from_this();
        const std::uint64_t id = r.id;
        r.timer = dispatch::RunLoop::main().scheduleAt(r.begin + total - clockTolerance, [weak, id] {
            if (auto self = weak.lock()) self->animationEnded(id);
        });
    }
    running_.push_back(std::move(r));
    if (copy->didStart) {
        // didStart runs from the main queue, not inside this call. The copy is captured, so it
        // stays valid even if the animation is removed first, and didStart is tested again because
        // it may have been cleared meanwhile.
        dispatch::Queue::main().async([copy] {
            if (copy->didStart) copy->didStart();
        });
    }
}

// Handles an animation that ran its full time. An unknown id means the entry is already gone, and
// nothing happens. The callbacks run directly here, since the timer and not a caller of the
// layer's methods started this.
void Layer::animationEnded(std::uint64_t id) {
    auto it = std::find_if(running_.begin(), running_.end(), [&](const Running& r) { return r.id == id; });
    if (it == running_.end() || it->stopped) return;
    it->timer = 0;
    if (it->animation->isRemovedOnCompletion) {
        Running r = std::move(*it);
        // The entry leaves the list before didStop runs, so the callback can add a new animation
        // under the same key.
        running_.erase(it);
        stopRunning(std::move(r), true, false);
    } else {
        it->stopped = true;
        // These are copied out because didStop may add or remove animations, which would leave the
        // iterator invalid. The stopped mark is set first, so a removal from inside the callback
        // does not report the end twice.
        auto animation = it->animation;
        auto tracker = it->tracker;
        if (animation->didStop) animation->didStop(true);
        if (tracker) tracker->animationStopped();
    }
}

// Finishes an entry that has already left running_. With deliverLater the callbacks go through the
// main queue, so they do not run inside the caller that removed the animation. The closure owns
// the animation and tracker, so it works even after the layer is destroyed.
void Layer::stopRunning(Running r, bool finished, bool deliverLater) {
    if (r.timer) {
        dispatch::RunLoop::main().cancel(r.timer);
    }
    // A kept entry reported its end in animationEnded(), so removing it later stays silent.
    if (r.stopped) return;
    auto animation = r.animation;
    auto tracker = r.tracker;
    auto notify = [animation, tracker, finished] {
        if (animation->didStop) animation->didStop(finished);
        if (tracker) tracker->animationStopped();
    };
    if (deliverLater) {
        dispatch::Queue::main().async(notify);
    } else {
        notify();
    }
}

std::shared_ptr<Animation> Layer::animation(const std::string& key) const {
    for (const auto& r : running_) {
        if (r.key == key) return r.animation;
    }
    return nullptr;
}

std::vector<std::string> Layer::animationKeys() const {
    std::vector<std::string> keys;
    for (const auto& r : running_) keys.push_back(r.key);
    return keys;
}

void Layer::removeAnimation(const std::string& key) {
    auto it = std::find_if(running_.begin(), running_.end(), [&](const Running& r) { return r.key == key; });
    if (it == running_.end()) return;
    Running r = std::move(*it);
    running_.erase(it);
    stopRunning(std::move(r), false, true);
}

// Takes the animation out without ending it: unlike removeAnimation(), it calls neither didStop
// nor the tracker.
std::shared_ptr<Animation> Layer::takeAnimation(const std::string& key) {
    auto it = std::find_if(running_.begin(), running_.end(), [&](const Running& r) { return r.key == key; });
    if (it == running_.end()) return nullptr;
    if (it->timer) dispatch::RunLoop::main().cancel(it->timer);
    auto animation = it->animation;
    running_.erase(it);
    return animation;
}

void Layer::removeAllAnimations() {
    auto running = std::move(running_);
    running_.clear();
    for (auto& r : running) stopRunning(std::move(r), false, true);
}

// Gives the animation's value at time t, or an empty value when it has no effect then. For an
// animation that begins at 10 and lasts 2, t = 9 falls before the start, t = 11 is interpolated at
// an elapsed time of 1, and t = 12 counts as ended. Outside the active time, the fill mode decides
// whether an end value is held.
LayerValue Layer::currentValueOf(const Running& r, double t) const {
    const Animation& a = *r.animation;
    LayerValue to;
    // An explicit end value wins over a relative one: from 10 by 5 ends at 15. With neither, the
    // layer's stored value is the target and is read afresh each time, so a later property change
    // redirects the animation.
    if (a.toValue) {
        to = *a.toValue;
    } else if (a.byValue) {
        to = addValues(r.from, *a.byValue);
    } else {
        to = value(a.keyPath);
    }
    const double elapsed = t - r.begin;
    if (elapsed < 0) {
        if (a.fillMode == FillMode::backwards || a.fillMode == FillMode::both) return r.from;
        return {};
    }
    // The tolerance matches the one taken off the timer in addAnimation(), so a timer that fires
    // that little early still finds the animation at its end.
    if (elapsed >= a.activeDuration() - clockTolerance) {
        if (a.fillMode == FillMode::forwards || a.fillMode == FillMode::both) {
            return a.finishesAtStart() ? r.from : to;
        }
        return {};
    }
    return interpolate(r.from, to, a.progressAt(elapsed));
}

std::shared_ptr<Layer> Layer::presentation() const {
    auto copy = makeDetachedCopy();
    if (running_.empty()) return copy;
    const double t = now();
    // Animations are applied in the order they were added, so a later one wins on the same key
    // path. Those on separate parts, such as position.x and position.y, combine. An empty value
    // leaves the stored property showing.
    for (const auto& r : running_) {
        const LayerValue v = currentValueOf(r, t);
        if (hasValue(v)) copy->setValue(r.animation->keyPath, v);
    }
    return copy;
}

std::shared_ptr<Layer> Layer::makeDetachedCopy() const {
    auto copy = std::make_shared<Layer>();
    copyPropertiesTo(*copy);
    return copy;
}

// Writes the fields directly, so copying notes no change and records nothing. Delegate, tree links
// and running animations are left out. A new visible property has to be added here too, or
// presentation() will not carry it over.
void Layer::copyPropertiesTo(Layer& o) const {
    o.bounds_ = bounds_;
    o.position_ = position_;
    o.anchorPoint_ = anchorPoint_;
    o.transform_ = transform_;
    o.zPosition_ = zPosition_;
    o.backgroundColor_ = backgroundColor_;
    o.opacity_ = opacity_;
    o.hidden_ = hidden_;
    o.cornerRadius_ = cornerRadius_;
    o.maskedCorners_ = maskedCorners_;
    o.borderWidth_ = borderWidth_;
    o.borderColor_ = borderColor_;
    o.masksToBounds_ = masksToBounds_;
    o.mask_ = mask_;
    o.shadowColor_ = shadowColor_;
    o.shadowOpacity_ = shadowOpacity_;
    o.shadowOffset_ = shadowOffset_;
    o.shadowRadius_ = shadowRadius_;
    o.shadowPath_ = shadowPath_;
    o.contents = contents;
    o.contentsScale = contentsScale;
    o.name = name;
    o.drawing_ = drawing_;
}

// ---- key paths ------------------------------------------------------------------------

LayerValue Layer::value(const std::string& k) const {
    if (k == "position") return position_;
    if (k == "position.x") return position_.x;
    if (k == "position.y") return position_.y;
    if (k == "bounds") return bounds_;
    if (k == "bounds.size") return bounds_.size;
    if (k == "bounds.size.width") return bounds_.size.width;
    if (k == "bounds.size.height") return bounds_.size.height;
    if (k == "bounds.origin") return bounds_.origin;
    if (k == "anchorPoint") return anchorPoint_;
    if (k == "opacity") return opacity_;
    if (k == "backgroundColor") return backgroundColor_.value_or(Color::clear());
    if (k == "cornerRadius") return cornerRadius_;
    if (k == "borderWidth") return borderWidth_;
    if (k == "borderColor") return borderColor_;
    if (k == "zPosition") return zPosition_;
    if (k == "shadowOpacity") return shadowOpacity_;
    if (k == "shadowRadius") return shadowRadius_;
    if (k == "shadowOffset") return shadowOffset_;
    if (k == "shadowColor") return shadowColor_.value_or(Color::clear());
    if (k == "transform") return transform_;
    if (k == "transform.rotation" || k == "transform.rotation.z") return transform_.rotationAngle();
    // A single number has to stand for both axes, so this is their mean: scales of 1 and 3 read as
    // 2. Writing the same path sets both axes alike.
    if (k == "transform.scale") return (transform_.scaleX() + transform_.scaleY()) / 2.0;
    if (k == "transform.scale.x") return transform_.scaleX();
    if (k == "transform.scale.y") return transform_.scaleY();
    if (k == "transform.translation.x") return transform_.tx;
    if (k == "transform.translation.y") return transform_.ty;
    if (k == "transform.translation") return Size{transform_.tx, transform_.ty};
    return {};
}

// Returns false, changing nothing, when the path is unknown or the value's type does not fit it; a
// number for "position" is refused, for example. Accepted values go through the ordinary setters,
// so clamping applies and true does not promise that the stored value equals the one given.
bool Layer::setValue(const std::string& k, const LayerValue& v) {
    const double* d = std::get_if<double>(&v);
    const Point* p = std::get_if<Point>(&v);
    const Size* s = std::get_if<Size>(&v);
    const Rect* r = std::get_if<Rect>(&v);
    const Color* c = std::get_if<Color>(&v);
    const AffineTransform* t = std::get_if<AffineTransform>(&v);
    // Splits the transform into scales, rotation and translation, lets the caller edit some of
    // them, and rebuilds it. Setting the rotation of a transform scaled by 2 and moved by 10 thus
    // keeps the 2 and the 10. Because setTransform() stores the result, a recorded change carries
    // the path "transform", not the partial one.
    auto withTransformParts = [&](auto edit) {
        double sx = transform_.scaleX(), sy = transform_.scaleY(), rot = transform_.rotationAngle();
        double tx = transform_.tx, ty = transform_.ty;
        edit(sx, sy, rot, tx, ty);
        setTransform(AffineTransform::compose(sx, sy, rot, tx, ty));
        return true;
    };
    if (k == "position" && p) { setPosition(*p); return true; }
    if (k == "position.x" && d) { setPosition({*d, position_.y}); return true; }
    if (k == "position.y" && d) { setPosition({position_.x, *d}); return true; }
    if (k == "bounds" && r) { setBounds(*r); return true; }
    if (k == "bounds.size" && s) { setBounds({bounds_.origin, *s}); return true; }
    if (k == "bounds.size.width" && d) { setBounds({bounds_.origin, {*d, bounds_.size.height}}); return true; }
    if (k == "bounds.size.height" && d) { setBounds({bounds_.origin, {bounds_.size.width, *d}}); return true; }
    if (k == "bounds.origin" && p) { setBounds({*p, bounds_.size}); return true; }
    if (k == "anchorPoint" && p) { setAnchorPoint(*p); return true; }
    if (k == "opacity" && d) { setOpacity(*d); return true; }
    if (k == "backgroundColor" && c) { setBackgroundColor(*c); return true; }
    if (k == "cornerRadius" && d) { setCornerRadius(*d); return true; }
    if (k == "borderWidth" && d) { setBorderWidth(*d); return true; }
    if (k == "borderColor" && c) { setBorderColor(*c); return true; }
    if (k == "zPosition" && d) { setZPosition(*d); return true; }
    if (k == "shadowOpacity" && d) { setShadowOpacity(*d); return true; }
    if (k == "shadowRadius" && d) { setShadowRadius(*d); return true; }
    if (k == "shadowOffset" && s) { setShadowOffset(*s); return true; }
    if (k == "shadowColor" && c) { setShadowColor(*c); return true; }
    if (k == "transform" && t) { setTransform(*t); return true; }
    if ((k == "transform.rotation" || k == "transform.rotation.z") && d) {
        return withTransformParts([&](double&, double&, double& rot, double&, double&) { rot = *d; });
    }
    if (k == "transform.scale" && d) {
        return withTransformParts([&](double& sx, double& sy, double&, double&, double&) { sx = sy = *d; });
    }
    if (k == "transform.scale.x" && d) {
        return withTransformParts([&](double& sx, double&, double&, double&, double&) { sx = *d; });
    }
    if (k == "transform.scale.y" && d) {
        return withTransformParts([&](double&, double& sy, double&, double&, double&) { sy = *d; });
    }
    if (k == "transform.translation.x" && d) {
        return withTransformParts([&](double&, double&, double&, double& tx, double&) { tx = *d; });
    }
    if (k == "transform.translation.y" && d) {
        return withTransformParts([&](double&, double&, double&, double&, double& ty) { ty = *d; });
    }
    if (startsWith(k, "transform.translation") && s) {
        return withTransformParts([&](double&, double&, double&, double& tx, double& ty) {
            tx = s->width;
            ty = s->height;
        });
    }
    return false;
}

std::string Layer::debugDescription() const {
    std::string out = "Layer frame=" + frame().debugDescription();
    if (hidden_) out += " hidden";
    // Opacity and corner radius are listed only when they differ from fully opaque and square,
    // which keeps the line short for plain layers.
    if (opacity_ < 1.0) out += " opacity=" + describe(LayerValue{opacity_});
    if (cornerRadius_ > 0) out += " cornerRadius=" + describe(LayerValue{cornerRadius_});
    return out;
}

}  // namespace platform::ui

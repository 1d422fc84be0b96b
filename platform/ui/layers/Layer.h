#pragma once

#include "platform/ui/AffineTransform.h"
#include "platform/ui/BezierPath.h"
#include "platform/ui/Color.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/animation/Animation.h"
#include "platform/ui/layers/GraphicsContext.h"
#include "platform/ui/layers/LayerValue.h"

#include <any>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform::ui {

class Layer;

// The owner of a layer that draws it (a view).
class LayerDelegate {
public:
    virtual ~LayerDelegate() = default;
    virtual void drawLayer(Layer& layer, GraphicsContext& context) = 0;
};

// A node of the layer tree: geometry, look, sublayers, recorded drawing and running
// animations. Every view has one; its subviews' layers are its sublayers. The properties
// read here are the model values: the end state of any animation. presentation() gives
// the values on screen now, computed from the running animations and the Clock.
class Layer : public std::enable_shared_from_this<Layer> {
public:
    Layer();
    virtual ~Layer();
    Layer(const Layer&) = delete;
    Layer& operator=(const Layer&) = delete;

    static std::shared_ptr<Layer> make() { return std::make_shared<Layer>(); }

    // Geometry. frame is derived from position, bounds, anchor point and transform.
    const Rect& bounds() const { return bounds_; }
    void setBounds(const Rect& bounds);
    const Point& position() const { return position_; }
    void setPosition(const Point& position);
    const Point& anchorPoint() const { return anchorPoint_; }
    void setAnchorPoint(const Point& anchor);
    Rect frame() const;
    void setFrame(const Rect& frame);
    const AffineTransform& transform() const { return transform_; }
    void setTransform(const AffineTransform& transform);
    double zPosition() const { return zPosition_; }
    void setZPosition(double z);

    // Look.
    const std::optional<Color>& backgroundColor() const { return backgroundColor_; }
    void setBackgroundColor(const std::optional<Color>& color);
    double opacity() const { return opacity_; }
    void setOpacity(double opacity);
    bool isHidden() const { return hidden_; }
    void setHidden(bool hidden);
    double cornerRadius() const { return cornerRadius_; }
    void setCornerRadius(double radius);
    unsigned maskedCorners() const { return maskedCorners_; }
    void setMaskedCorners(unsigned corners) { maskedCorners_ = corners; }
    double borderWidth() const { return borderWidth_; }
    void setBorderWidth(double width);
    const Color& borderColor() const { return borderColor_; }
    void setBorderColor(const Color& color);
    bool masksToBounds() const { return masksToBounds_; }
    void setMasksToBounds(bool masks) { masksToBounds_ = masks; }
    const std::shared_ptr<Layer>& mask() const { return mask_; }
    void setMask(std::shared_ptr<Layer> mask) { mask_ = std::move(mask); }
    const std::optional<Color>& shadowColor() const { return shadowColor_; }
    void setShadowColor(const std::optional<Color>& color) { shadowColor_ = color; }
    double shadowOpacity() const { return shadowOpacity_; }
    void setShadowOpacity(double opacity);
    const Size& shadowOffset() const { return shadowOffset_; }
    void setShadowOffset(const Size& offset) { shadowOffset_ = offset; }
    double shadowRadius() const { return shadowRadius_; }
    void setShadowRadius(double radius) { shadowRadius_ = radius; }
    const std::optional<BezierPath>& shadowPath() const { return shadowPath_; }
    void setShadowPath(std::optional<BezierPath> path) { shadowPath_ = std::move(path); }

    // Free content (an Image for image layers) and the points-to-pixels factor.
    std::any contents;
    double contentsScale = 1.0;
    std::string name;

    // Tree.
    const std::vector<std::shared_ptr<Layer>>& sublayers() const { return sublayers_; }
    std::shared_ptr<Layer> superlayer() const { return superlayer_.lock(); }
    void addSublayer(const std::shared_ptr<Layer>& layer);
    void insertSublayer(const std::shared_ptr<Layer>& layer, std::size_t index);
    void insertSublayerBelow(const std::shared_ptr<Layer>& layer, const Layer* sibling);
    void insertSublayerAbove(const std::shared_ptr<Layer>& layer, const Layer* sibling);
    void replaceSublayer(const Layer* old, const std::shared_ptr<Layer>& replacement);
    void removeFromSuperlayer();
    std::size_t indexInSuperlayer() const;

    // Drawing: display() asks the delegate (or draw()) to draw into a recording context.
    // The view that owns this layer (not owned; the view clears it when it goes).
    void setDelegate(LayerDelegate* delegate) { delegate_ = delegate; }
    LayerDelegate* delegate() const { return delegate_; }
    void setNeedsDisplay();
    bool needsDisplay() const { return needsDisplay_; }
    void displayIfNeeded();
    // Displays this layer and every sublayer that needs it.
    void displayTreeIfNeeded();
    virtual void display();
    virtual void draw(GraphicsContext& context);
    const std::vector<GraphicsContext::Operation>& drawing() const { return drawing_; }
    int displayCount() const { return displayCount_; }

    // Animations.
    // Adds a copy under key (an empty key gets a unique one); one already under that key
    // is removed first (it stops unfinished).
    void addAnimation(const std::shared_ptr<Animation>& animation, const std::string& key = {});
    std::shared_ptr<Animation> animation(const std::string& key) const;
    std::vector<std::string> animationKeys() const;
    void removeAnimation(const std::string& key);
    void removeAllAnimations();
    // Removes the animation under key without telling anyone (for the animation engine,
    // which folds two changes of one block into one animation).
    std::shared_ptr<Animation> takeAnimation(const std::string& key);
    // The layer as it is on screen now: a detached copy (no sublayers) whose animated
    // properties hold their in-flight values.
    std::shared_ptr<Layer> presentation() const;

    // Properties by key path ("opacity", "position.x", "bounds.size", "transform.rotation",
    // "backgroundColor", ...): how animations reach them. Unknown paths give no value.
    virtual LayerValue value(const std::string& keyPath) const;
    virtual bool setValue(const std::string& keyPath, const LayerValue& value);

    std::string debugDescription() const;

protected:
    // Runs apply; inside a view animation block, a change of an animatable property of a
    // view's layer becomes an animation from its on-screen value.
    void change(const char* keyPath, const std::function<void()>& apply);
    // A copy of this layer's own properties, for presentation().
    virtual std::shared_ptr<Layer> makeDetachedCopy() const;
    void copyPropertiesTo(Layer& other) const;

private:
    struct Running;

    void stopRunning(Running running, bool finished, bool deliverLater);
    void animationEnded(std::uint64_t id);
    void adopt(const std::shared_ptr<Layer>& layer);
    LayerValue currentValueOf(const Running& running, double now) const;

    Rect bounds_;
    Point position_;
    Point anchorPoint_{0.5, 0.5};
    AffineTransform transform_;
    double zPosition_ = 0.0;
    std::optional<Color> backgroundColor_;
    double opacity_ = 1.0;
    bool hidden_ = false;
    double cornerRadius_ = 0.0;
    unsigned maskedCorners_ = 0xF;
    double borderWidth_ = 0.0;
    Color borderColor_ = Color::black();
    bool masksToBounds_ = false;
    std::shared_ptr<Layer> mask_;
    std::optional<Color> shadowColor_ = Color::black();
    double shadowOpacity_ = 0.0;
    Size shadowOffset_{0, -3};
    double shadowRadius_ = 3.0;
    std::optional<BezierPath> shadowPath_;

    std::vector<std::shared_ptr<Layer>> sublayers_;
    std::weak_ptr<Layer> superlayer_;
    LayerDelegate* delegate_ = nullptr;
    bool needsDisplay_ = false;
    int displayCount_ = 0;
    std::vector<GraphicsContext::Operation> drawing_;

    std::vector<Running> running_;
    std::uint64_t nextAnimationId_ = 1;
};

}  // namespace platform::ui

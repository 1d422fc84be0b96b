#pragma once

#include <memory>
#include <string>
#include <vector>

namespace platform::ui {

class View;

enum class LayoutAttribute {
    notAnAttribute, left, right, top, bottom, leading, trailing, width, height, centerX, centerY,
    lastBaseline, firstBaseline
};

enum class LayoutRelation { lessThanOrEqual = -1, equal = 0, greaterThanOrEqual = 1 };

namespace LayoutPriority {
inline constexpr float required = 1000.0f;
inline constexpr float defaultHigh = 750.0f;
inline constexpr float defaultLow = 250.0f;
inline constexpr float fittingSizeLevel = 50.0f;
}  // namespace LayoutPriority

// A layout relation kept as a named value: first.attribute (relation) second.attribute *
// multiplier + constant. Nothing solves constraints: a view's layoutSubviews reads the
// ones it needs (by identifier or by the fields it owns). Changing the constant of an
// active constraint asks the views it ties for layout. Items are held weakly; an active
// constraint is installed on (kept by) the nearest common ancestor of its items, or on its
// only item.
class LayoutConstraint : public std::enable_shared_from_this<LayoutConstraint> {
public:
    static std::shared_ptr<LayoutConstraint> make(const std::shared_ptr<View>& firstItem,
                                                  LayoutAttribute firstAttribute, LayoutRelation relation,
                                                  const std::shared_ptr<View>& secondItem,
                                                  LayoutAttribute secondAttribute, double multiplier,
                                                  double constant);
    // A constant width or height.
    static std::shared_ptr<LayoutConstraint> make(const std::shared_ptr<View>& item, LayoutAttribute attribute,
                                                  double constant);

    std::shared_ptr<View> firstItem() const { return firstItem_.lock(); }
    LayoutAttribute firstAttribute() const { return firstAttribute_; }
    LayoutRelation relation() const { return relation_; }
    std::shared_ptr<View> secondItem() const { return secondItem_.lock(); }
    LayoutAttribute secondAttribute() const { return secondAttribute_; }
    double multiplier() const { return multiplier_; }

    double constant() const { return constant_; }
    void setConstant(double constant);
    float priority() const { return priority_; }
    void setPriority(float priority) { priority_ = priority; }
    std::string identifier;

    bool isActive() const { return active_; }
    // Activating constraints whose items share no ancestor is a programming error and
    // throws InternalInconsistencyException, as the platform raises.
    void setActive(bool active);
    static void activate(const std::vector<std::shared_ptr<LayoutConstraint>>& constraints);
    static void deactivate(const std::vector<std::shared_ptr<LayoutConstraint>>& constraints);

    // The view that keeps it while active.
    std::shared_ptr<View> installedOn() const { return installedOn_.lock(); }

    // The value the relation gives the first attribute from the second item's current
    // frame (constant alone without a second item), for layout code.
    double resolvedValue() const;
    // An attribute of a view's frame, in its superview's coordinates.
    static double attributeValue(const View& view, LayoutAttribute attribute);

    std::string debugDescription() const;

    // Use make(); the token keeps construction inside this class.
    struct Token {
        explicit Token() = default;
    };
    explicit LayoutConstraint(Token) {}

private:
    void install();
    void uninstall();
    void itemsNeedLayout() const;

    std::weak_ptr<View> firstItem_;
    LayoutAttribute firstAttribute_ = LayoutAttribute::notAnAttribute;
    LayoutRelation relation_ = LayoutRelation::equal;
    std::weak_ptr<View> secondItem_;
    LayoutAttribute secondAttribute_ = LayoutAttribute::notAnAttribute;
    double multiplier_ = 1.0;
    double constant_ = 0.0;
    float priority_ = LayoutPriority::required;
    bool active_ = false;
    std::weak_ptr<View> installedOn_;

    friend class View;
};

std::string rawValue(LayoutAttribute attribute);

}  // namespace platform::ui

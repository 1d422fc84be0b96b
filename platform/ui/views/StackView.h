#pragma once

#include "platform/ui/views/View.h"

#include <vector>

namespace platform::ui {

enum class StackAxis { horizontal, vertical };
enum class StackDistribution { fill, fillEqually, fillProportionally, equalSpacing, equalCentering };
enum class StackAlignment { fill, leading, firstBaseline, center, trailing, lastBaseline };

// Lines up its arranged subviews along an axis in layoutSubviews, from their fitting
// sizes: `fill` gives the views their sizes and the last one what is left over,
// `fillEqually` equal lengths, `fillProportionally` lengths in proportion to their sizes,
// `equalSpacing` and `equalCentering` their sizes with the free room shared between
// them. Across the axis `fill` stretches them, the others place them at their fitting
// size. Hidden arranged views take no room.
class StackView : public View {
public:
    StackView() = default;
    explicit StackView(const Rect& frame) : View(frame) {}
    explicit StackView(std::vector<std::shared_ptr<View>> arranged);

    const std::vector<std::shared_ptr<View>>& arrangedSubviews() const { return arranged_; }
    void addArrangedSubview(const std::shared_ptr<View>& view);
    void insertArrangedSubview(const std::shared_ptr<View>& view, std::size_t index);
    // Stops arranging the view; it stays a subview, as on the platform.
    void removeArrangedSubview(const View* view);

    StackAxis axis() const { return axis_; }
    void setAxis(StackAxis axis);
    StackDistribution distribution() const { return distribution_; }
    void setDistribution(StackDistribution distribution);
    StackAlignment alignment() const { return alignment_; }
    void setAlignment(StackAlignment alignment);
    double spacing() const { return spacing_; }
    void setSpacing(double spacing);

    void layoutSubviews() override;
    Size intrinsicContentSize() const override;
    Size sizeThatFits(const Size& size) const override;
    void willRemoveSubview(View& view) override;

private:
    std::vector<std::shared_ptr<View>> visibleArranged() const;
    Size fittingSize(const View& view, double crossLimit) const;

    std::vector<std::shared_ptr<View>> arranged_;
    StackAxis axis_ = StackAxis::horizontal;
    StackDistribution distribution_ = StackDistribution::fill;
    StackAlignment alignment_ = StackAlignment::fill;
    double spacing_ = 0.0;
};

}  // namespace platform::ui

/*
 * Arranges a chosen list of subviews in a row or column by setting their frames. The list is
 * separate from the view's own subviews: inserting adds to both, while removing a view from the
 * subviews also drops it from the list. Changes to the list or to a setting only request layout;
 * layoutSubviews later measures the visible views through fittingSize, picks lengths and a gap,
 * and places them in order. intrinsicContentSize uses the same measurements to report the room the
 * stack wants.
 */
#include "platform/ui/views/StackView.h"

#include <algorithm>

namespace platform::ui {

StackView::StackView(std::vector<std::shared_ptr<View>> arranged) {
    for (const auto& v : arranged) addArrangedSubview(v);
}

void StackView::addArrangedSubview(const std::shared_ptr<View>& view) {
    insertArrangedSubview(view, arranged_.size());
}

void StackView::insertArrangedSubview(const std::shared_ptr<View>& view, std::size_t index) {
    if (!view) return;
    // Erasing first makes a repeated insert a move, not a duplicate. The index counts positions
    // after that removal: with A, B, C, inserting A at 3 is clamped to 2 and gives B, C, A.
    arranged_.erase(std::remove(arranged_.begin(), arranged_.end(), view), arranged_.end());
    index = std::min(index, arranged_.size());
    arranged_.insert(arranged_.begin() + static_cast<std::ptrdiff_t>(index), view);
    if (view->superview().get() != this) addSubview(view);
    setNeedsLayout();
}

void StackView::removeArrangedSubview(const View* view) {
    arranged_.erase(std::remove_if(arranged_.begin(), arranged_.end(), [&](const auto& v) { return v.get() == view; }),
                    arranged_.end());
    // Later layouts no longer set the removed view's frame, so it stays where it was last placed.
    setNeedsLayout();
}

void StackView::willRemoveSubview(View& view) {
    // A view removed from the stack's subviews is no longer arranged either.
    arranged_.erase(std::remove_if(arranged_.begin(), arranged_.end(), [&](const auto& v) { return v.get() == &view; }),
                    arranged_.end());
    setNeedsLayout();
}

void StackView::setAxis(StackAxis axis) {
    axis_ = axis;
    setNeedsLayout();
}

void StackView::setDistribution(StackDistribution distribution) {
    distribution_ = distribution;
    setNeedsLayout();
}

void StackView::setAlignment(StackAlignment alignment) {
    alignment_ = alignment;
    setNeedsLayout();
}

void StackView::setSpacing(double spacing) {
    spacing_ = spacing;
    setNeedsLayout();
}

std::vector<std::shared_ptr<View>> StackView::visibleArranged() const {
    std::vector<std::shared_ptr<View>> out;
    for (const auto& v : arranged_) {
        if (!v->isHidden()) out.push_back(v);
    }
    return out;
}

Size StackView::fittingSize(const View& view, double crossLimit) const {
    // Limits only the side across the axis and passes 0 along it.
    const Size target = axis_ == StackAxis::horizontal ? Size{0, crossLimit} : Size{crossLimit, 0};
    Size s = view.systemLayoutSizeFitting(target);
    const Size current = view.bounds().size;
    // A negative side in the answer is replaced by the view's current size on that side.
    if (s.width < 0) s.width = current.width;
    if (s.height < 0) s.height = current.height;
    return s;
}

void StackView::layoutSubviews() {
    const auto views = visibleArranged();
    if (views.empty()) return;
    const bool horizontal = axis_ == StackAxis::horizontal;
    const Size box = bounds().size;
    const double total = horizontal ? box.width : box.height;
    const double cross = horizontal ? box.height : box.width;
    const std::size_t n = views.size();

    std::vector<Size> sizes;
    double sum = 0.0;
    for (const auto& v : views) {
        sizes.push_back(fittingSize(*v, cross));
        sum += horizontal ? sizes.back().width : sizes.back().height;
    }
    // The early return above guarantees at least one view, so n - 1 cannot wrap around.
    const double gaps = spacing_ * static_cast<double>(n - 1);
    std::vector<double> lengths(n);
    double gap = spacing_;
    switch (distribution_) {
    case StackDistribution::fillEqually:
        // A length of 320 with three views and spacing 10 leaves 300, so 100 each; if the gaps
        // alone exceed the length, the views get 0.
        std::fill(lengths.begin(), lengths.end(), std::max(0.0, (total - gaps) / static_cast<double>(n)));
        break;
    case StackDistribution::fillProportionally:
        for (std::size_t i = 0; i < n; ++i) {
            const double own = horizontal ? sizes[i].width : sizes[i].height;
            // Sizes 50 and 100 in a length of 310 with spacing 10 share 300 as 100 and 200. When
            // all sizes add up to zero, the room is split equally to avoid dividing by zero.
            lengths[i] = sum > 0 ? std::max(0.0, (total - gaps) * own / sum) : (total - gaps) / static_cast<double>(n);
        }
        break;
    case StackDistribution::equalSpacing:
    case StackDistribution::equalCentering:
        for (std::size_t i = 0; i < n; ++i) lengths[i] = horizontal ? sizes[i].width : sizes[i].height;
        // Three views of 50 in 300 leave 150 for two gaps, so 75 each. The spacing is the minimum,
        // so views that are too long run past the end.
        if (n > 1) gap = std::max(spacing_, (total - sum) / static_cast<double>(n - 1));
        break;
    case StackDistribution::fill:
        for (std::size_t i = 0; i < n; ++i) lengths[i] = horizontal ? sizes[i].width : sizes[i].height;
        // Sizes 50, 60 and 70 in 300 with spacing 10 leave 100 over, so the last becomes 170. A
        // shortage also comes out of the last view alone, down to 0.
        lengths[n - 1] = std::max(0.0, lengths[n - 1] + (total - gaps - sum));
        break;
    }
    double pos = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        const double own = horizontal ? sizes[i].height : sizes[i].width;
        double c = 0.0;
        double length = cross;
        switch (alignment_) {
        case StackAlignment::fill: break;
        case StackAlignment::leading:
        case StackAlignment::firstBaseline: length = std::min(own, cross); break;
        case StackAlignment::center:
            // Capped at the stack's own breadth, so the offset is never negative: a breadth of 40
            // in 100 starts at 30 when centered, at 60 when trailing.
            length = std::min(own, cross);
            c = (cross - length) / 2.0;
            break;
        case StackAlignment::trailing:
        case StackAlignment::lastBaseline:
            length = std::min(own, cross);
            c = cross - length;
            break;
        }
        views[i]->setFrame(horizontal ? Rect{pos, c, lengths[i], length} : Rect{c, pos, length, lengths[i]});
        pos += lengths[i] + gap;
    }
}

Size StackView::intrinsicContentSize() const {
    const auto views = visibleArranged();
    double along = 0.0, across = 0.0;
    for (const auto& v : views) {
        // Measured with no cross limit, unlike in layoutSubviews.
        const Size s = fittingSize(*v, 0.0);
        along += axis_ == StackAxis::horizontal ? s.width : s.height;
        across = std::max(across, axis_ == StackAxis::horizontal ? s.height : s.width);
    }
    // Gaps lie only between visible views: widths 50 and 70 with spacing 10 give 130.
    if (!views.empty()) along += spacing_ * static_cast<double>(views.size() - 1);
    return axis_ == StackAxis::horizontal ? Size{along, across} : Size{across, along};
}

Size StackView::sizeThatFits(const Size&) const { return intrinsicContentSize(); }

}  // namespace platform::ui

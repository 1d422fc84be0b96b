/*
 * Places the items of each section in lines that run across the scrolling axis and stack along it.
 * prepare computes every frame and the content size in one pass, taking each measure from the
 * delegate or, failing that, from the layout's own value. The two lookups only read the stored
 * frames, so prepare must run again after a change of counts, sizes or bounds.
 */
#include "platform/ui/lists/CollectionViewFlowLayout.h"

#include "platform/ui/lists/CollectionView.h"

#include <algorithm>

namespace platform::ui {

void CollectionViewFlowLayout::prepare(CollectionView& cv) {
    auto d = cv.flowLayoutDelegate();
    const bool vertical = scrollDirection == ScrollDirection::vertical;
    const Size box = cv.bounds().size;
    const int sections = cv.numberOfSections();
    frames_.assign(static_cast<std::size_t>(sections), {});
    double cursor = 0.0;  // along the scrolling axis
    double extent = vertical ? box.width : box.height;
    // Grows beyond extent when an item sticks out, which widens the content across the scrolling
    // axis.
    double farthest = extent;
    for (int s = 0; s < sections; ++s) {
        const EdgeInsets inset = (d ? d->insetForSection(cv, *this, s) : std::nullopt).value_or(sectionInset);
        const double lineSpacing = (d ? d->minimumLineSpacing(cv, *this, s) : std::nullopt).value_or(minimumLineSpacing);
        const double itemSpacing =
            (d ? d->minimumInteritemSpacing(cv, *this, s) : std::nullopt).value_or(minimumInteritemSpacing);
        const Size header = (d ? d->referenceSizeForHeader(cv, *this, s) : std::nullopt).value_or(headerReferenceSize);
        const Size footer = (d ? d->referenceSizeForFooter(cv, *this, s) : std::nullopt).value_or(footerReferenceSize);
        cursor += vertical ? header.height : header.width;
        cursor += vertical ? inset.top : inset.left;
        const double crossStart = vertical ? inset.left : inset.top;
        const double crossAvailable = extent - (vertical ? inset.horizontal() : inset.vertical());
        const int items = cv.numberOfItems(s);
        auto& frames = frames_[static_cast<std::size_t>(s)];
        frames.resize(static_cast<std::size_t>(items));
        std::size_t lineStart = 0;
        double cross = 0.0;      // used length of the current line
        double lineDepth = 0.0;  // size of the line along the scrolling axis
        // An item's place along the scrolling axis is known only when its line is complete. With
        // the cursor at 100 and heights 40 and 60, the items get y 110 and 100, and the cursor
        // moves to 160.
        auto closeLine = [&](std::size_t end) {
            // Centre the line's items on its middle.
            for (std::size_t k = lineStart; k < end; ++k) {
                Rect& f = frames[k];
                if (vertical) {
                    f.origin.y = cursor + (lineDepth - f.size.height) / 2.0;
                } else {
                    f.origin.x = cursor + (lineDepth - f.size.width) / 2.0;
                }
            }
            cursor += lineDepth;
        };
        for (int i = 0; i < items; ++i) {
            const Size size = (d ? d->sizeForItem(cv, *this, {s, i}) : std::nullopt).value_or(itemSize);
            const double along = vertical ? size.width : size.height;
            const double depth = vertical ? size.height : size.width;
            const auto k = static_cast<std::size_t>(i);
            // With 300 available, widths of 100 and spacing 10, the second item ends at 210; the
            // third would end at 320 and starts a new line. A line's first item is not wrapped, so
            // an oversized one still gets placed, and 1e-9 absorbs rounding when items fit
            // exactly.
            if (k > lineStart && cross + itemSpacing + along > crossAvailable + 1e-9) {
                closeLine(k);
                // Added between lines only, not after the last one.
                cursor += lineSpacing;
                lineStart = k;
                cross = 0.0;
                lineDepth = 0.0;
            }
            const double position = crossStart + (k > lineStart ? cross + itemSpacing : 0.0);
            // The 0 is a placeholder that closeLine replaces.
            frames[k] = vertical ? Rect{position, 0, size.width, size.height} : Rect{0, position, size.width, size.height};
            cross = position - crossStart + along;
            lineDepth = std::max(lineDepth, depth);
            farthest = std::max(farthest, crossStart + cross + (vertical ? inset.right : inset.bottom));
        }
        // A section without items has no line to close but still takes up its header, insets and
        // footer.
        if (items > 0) closeLine(static_cast<std::size_t>(items));
        cursor += vertical ? inset.bottom : inset.right;
        cursor += vertical ? footer.height : footer.width;
    }
    contentSize_ = vertical ? Size{std::max(extent, farthest), cursor} : Size{cursor, std::max(extent, farthest)};
    prepared_ = true;
}

// Goes through every item on each call; the result is ordered by section, then by row.
std::vector<CollectionViewLayoutAttributes> CollectionViewFlowLayout::layoutAttributesForElements(const Rect& rect) const {
    std::vector<CollectionViewLayoutAttributes> out;
    for (std::size_t s = 0; s < frames_.size(); ++s) {
        for (std::size_t i = 0; i < frames_[s].size(); ++i) {
            const Rect& f = frames_[s][i];
            if (f.intersects(rect)) out.push_back({{static_cast<int>(s), static_cast<int>(i)}, f});
        }
    }
    return out;
}

// Gives nullopt for a path outside the counts of the last prepare.
std::optional<CollectionViewLayoutAttributes> CollectionViewFlowLayout::layoutAttributesForItem(const IndexPath& p) const {
    if (p.section < 0 || p.section >= static_cast<int>(frames_.size())) return std::nullopt;
    const auto& section = frames_[static_cast<std::size_t>(p.section)];
    if (p.row < 0 || p.row >= static_cast<int>(section.size())) return std::nullopt;
    return CollectionViewLayoutAttributes{p, section[static_cast<std::size_t>(p.row)]};
}

}  // namespace platform::ui

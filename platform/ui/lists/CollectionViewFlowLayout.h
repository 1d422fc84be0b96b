#pragma once

#include "platform/ui/Geometry.h"
#include "platform/ui/IndexPath.h"

#include <memory>
#include <optional>
#include <vector>

namespace platform::ui {

class CollectionView;

enum class ScrollDirection { vertical, horizontal };

struct CollectionViewLayoutAttributes {
    IndexPath indexPath;
    Rect frame;
};

// Items in lines: a vertical flow fills rows from the left edge of the section's inset
// area and wraps to a new row (minimumLineSpacing below the tallest item of the row) when
// the next item does not fit; items of a row are minimumInteritemSpacing apart and
// centred on the row's middle. A horizontal flow does the same in columns. Sizes come
// from the flow-layout delegate or itemSize.
class CollectionViewFlowLayout {
public:
    static std::shared_ptr<CollectionViewFlowLayout> make() { return std::make_shared<CollectionViewFlowLayout>(); }

    ScrollDirection scrollDirection = ScrollDirection::vertical;
    Size itemSize{50, 50};
    double minimumLineSpacing = 10.0;
    double minimumInteritemSpacing = 10.0;
    EdgeInsets sectionInset;
    Size headerReferenceSize;
    Size footerReferenceSize;

    // Computes every item's frame for the collection view's current counts and width.
    void prepare(CollectionView& collectionView);
    void invalidateLayout() { prepared_ = false; }
    bool isPrepared() const { return prepared_; }

    Size collectionViewContentSize() const { return contentSize_; }
    std::vector<CollectionViewLayoutAttributes> layoutAttributesForElements(const Rect& rect) const;
    std::optional<CollectionViewLayoutAttributes> layoutAttributesForItem(const IndexPath& indexPath) const;

private:
    std::vector<std::vector<Rect>> frames_;
    Size contentSize_;
    bool prepared_ = false;
};

}  // namespace platform::ui

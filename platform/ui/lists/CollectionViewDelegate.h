/*
 * Interfaces through which a collection view gets its content and reports what happens to it. The
 * data source gives the counts first and then a cell for each item that comes into view, while the
 * delegate hears of display and selection. The view holds one delegate and finds the flow layout
 * variant by a dynamic cast, so deriving from that class is enough to be asked for sizes.
 */
#pragma once

#include "platform/ui/Geometry.h"
#include "platform/ui/IndexPath.h"
#include "platform/ui/controls/ScrollViewDelegate.h"

#include <memory>
#include <optional>

namespace platform::ui {

class CollectionView;
class CollectionViewCell;
class CollectionViewFlowLayout;

// What a collection view shows.
class CollectionViewDataSource {
public:
    virtual ~CollectionViewDataSource() = default;
    virtual int numberOfSections(CollectionView&) { return 1; }
    virtual int numberOfItems(CollectionView&, int section) = 0;
    // Must not return null: the view raises InternalInconsistencyException in that case.
    virtual std::shared_ptr<CollectionViewCell> cellForItem(CollectionView&, const IndexPath& indexPath) = 0;
};

// Callbacks of a collection view (its scroll view delegate too).
class CollectionViewDelegate : public ScrollViewDelegate {
public:
    // Asked for taps only; the view's selectItem skips it.
    virtual bool shouldSelectItem(CollectionView&, const IndexPath&) { return true; }
    virtual void didSelectItem(CollectionView&, const IndexPath&) {}
    virtual void didDeselectItem(CollectionView&, const IndexPath&) {}
    virtual void willDisplayCell(CollectionView&, CollectionViewCell&, const IndexPath&) {}
    // Called while the cell is still a subview, before it is offered to the pool.
    virtual void didEndDisplayingCell(CollectionView&, CollectionViewCell&, const IndexPath&) {}
};

// Sizes a flow layout asks for; nothing means "use the layout's own value".
class CollectionViewDelegateFlowLayout : public CollectionViewDelegate {
public:
    // Asked for every item at each prepare, visible or not, so a slow answer delays the whole
    // layout.
    virtual std::optional<Size> sizeForItem(CollectionView&, CollectionViewFlowLayout&, const IndexPath&) {
        return std::nullopt;
    }
    virtual std::optional<EdgeInsets> insetForSection(CollectionView&, CollectionViewFlowLayout&, int /*section*/) {
        return std::nullopt;
    }
    virtual std::optional<double> minimumLineSpacing(CollectionView&, CollectionViewFlowLayout&, int /*section*/) {
        return std::nullopt;
    }
    virtual std::optional<double> minimumInteritemSpacing(CollectionView&, CollectionViewFlowLayout&, int /*section*/) {
        return std::nullopt;
    }
    virtual std::optional<Size> referenceSizeForHeader(CollectionView&, CollectionViewFlowLayout&, int /*section*/) {
        return std::nullopt;
    }
    virtual std::optional<Size> referenceSizeForFooter(CollectionView&, CollectionViewFlowLayout&, int /*section*/) {
        return std::nullopt;
    }
};

}  // namespace platform::ui

#pragma once

namespace orvanta {

class CustomImageItemCollectionViewCell;

// Told when an item cell's image area changed; shouldReload asks for the row to be measured
// again.
class CustomImageItemCollectionViewCellDelegate {
public:
    virtual ~CustomImageItemCollectionViewCellDelegate() = default;
    virtual void itemContentWasUpdated(CustomImageItemCollectionViewCell& cell, bool shouldReload) = 0;
};

}  // namespace orvanta

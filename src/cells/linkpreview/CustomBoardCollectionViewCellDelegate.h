#pragma once

namespace orvanta {

class CustomBoardCollectionViewCell;

// Told when one of a board's items changed; shouldReload asks for the row to be reloaded
// rather than only measured again.
class CustomBoardCollectionViewCellDelegate {
public:
    virtual ~CustomBoardCollectionViewCellDelegate() = default;
    virtual void boardContentWasUpdated(CustomBoardCollectionViewCell& cell, bool shouldReload) = 0;
};

}  // namespace orvanta

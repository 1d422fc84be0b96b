#pragma once

namespace orvanta {

class QVFileEntity;
class UserPhotoTableViewCell;

// Told when the user taps the state image of a photo that is not being transferred: the
// screen opens the full photo or starts its download.
class UserPhotoTableViewCellDelegate {
public:
    virtual ~UserPhotoTableViewCellDelegate() = default;
    virtual void userPhotoTableViewCellThumbnailTapped(QVFileEntity& file, UserPhotoTableViewCell& cell) = 0;
};

}  // namespace orvanta

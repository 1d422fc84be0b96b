#pragma once

#include "cells/UserMessageTableViewCell.h"
#include "cells/UserPhotoTableViewCellDelegate.h"
#include "persistence/entities/QVFileEntity.h"
#include "platform/ui/views/LayoutConstraint.h"
#include "views/controls/QVRadialProgressBar.h"

#include <memory>
#include <string_view>

namespace orvanta {

// The images drawn over a photo for the state of its file, by resource name.
enum class FileStateImageName { broken, downloadOrUploadError, downloadButton, none };
std::string_view rawValue(FileStateImageName name);

inline constexpr double CELL_PHOTO_WIDTH = 150.0;

// One photo message, sent by the consumer ("userPhoto") or by an agent ("remoteUserPhoto"):
// the consumer bubble with the photo as thumbnail then full photo, the transfer ring while
// the file waits for or goes through a transfer, and a state image the user taps to open or
// download the photo. The cell mirrors the file's state; the transfer code moves it and
// reports each step through the file's callbacks, which this cell installs.
class UserPhotoTableViewCell : public UserMessageTableViewCell {
public:
    explicit UserPhotoTableViewCell(std::string reuseIdentifier = {});
    ~UserPhotoTableViewCell() override;

    std::weak_ptr<UserPhotoTableViewCellDelegate> photoDelegate;
    std::shared_ptr<QVFileEntity> file;
    std::weak_ptr<platform::ui::ImageView> thumbnailView;
    std::weak_ptr<platform::ui::LayoutConstraint> thumbnailWidthConstraint;
    std::weak_ptr<platform::ui::LayoutConstraint> captionTopConstraint;
    std::weak_ptr<platform::ui::LayoutConstraint> captionBottomConstraint;
    std::weak_ptr<platform::ui::LayoutConstraint> timeStampLabelTopConstraint;
    std::weak_ptr<platform::ui::LayoutConstraint> wrapperTopConstraint;
    std::weak_ptr<QVRadialProgressBar> progressBar;
    std::weak_ptr<platform::ui::ImageView> stateImageView;
    std::weak_ptr<platform::ui::LayoutConstraint> stateImageViewRatioConstraint;

    void awakeFromNib() override;
    void setCellWithMessage(const std::shared_ptr<QVMessageEntity>& message, bool showReceipt) override;
    void configureCellAccessibility() override;
    virtual void thumbnailViewTapped();
    virtual void setStateImageView(FileStateImageName imageName);
    virtual void setFileBlocks(const std::shared_ptr<QVFileEntity>& file);

protected:
    void buildPrototype() override;
    Arrangement arrangeBubble(double maxWidth) const override;

private:
    // A person's photo without its file yet, still on its way: its file is being prepared.
    static bool isBeingPrepared(const QVMessageEntity& shown);
    void handleFileState(QVFileEntity& file);
    void setThumbnailImage(QVFileEntity& file);
    void setLargeImage(const std::shared_ptr<QVFileEntity>& file);
    void showPreuploadUI(QVFileEntity& file);
    void showUploadingUI(QVFileEntity& file);
    void showPredownloadUI(QVFileEntity& file);
    void showDownloadingUI(QVFileEntity& file);
    void showRingProgress(double endValue);
    void showRingWaiting();
    void hideRing(bool animated);

    // The caption spacing the prototype gives, put back at each fill of a reused cell.
    double captionTopSpacing_ = 0;
};

}  // namespace orvanta

#pragma once

#include "platform/ui/Image.h"

namespace platform::ui {
class TableViewCell;
}  // namespace platform::ui

namespace orvanta {

class ConversationViewController;
class QVFileEntity;
class UserPhotoTableViewCell;

// What the message cells tell the screen: a photo's thumbnail was tapped (the full photo opens
// in the viewer, or is downloaded first), an agent's avatar was tapped (the host hears of it),
// a bubble's content changed its size (its row is reloaded). Main queue only; deferred steps
// hold the screen and the cell weakly.
class ConversationCellCallbacks {
public:
    explicit ConversationCellCallbacks(ConversationViewController& screen) : screen_(screen) {}

    void thumbnailTapped(QVFileEntity& file, UserPhotoTableViewCell& cell);
    void presentImageViewer(const platform::ui::Image& image, UserPhotoTableViewCell& cell);
    void avatarViewTapped(platform::ui::TableViewCell& cell);
    void messageContentWasUpdated(platform::ui::TableViewCell& cell, bool shouldReloadRow);

private:
    void download(QVFileEntity& file, UserPhotoTableViewCell& cell);
    void reloadRow(platform::ui::TableViewCell& cell);

    ConversationViewController& screen_;
};

}  // namespace orvanta

#pragma once

#include "platform/ui/Geometry.h"

namespace orvanta {

class AllConversationsController;

// The picture the list shows in place of rows: the host's or the library's own, shrunk to fit
// the visible table (never beyond it), centred, on the table's content; removed a moment after
// the first row arrives. Main queue only; scheduled work holds the list weakly.
class NoConversationsPicture {
public:
    explicit NoConversationsPicture(AllConversationsController& list) : list_(list) {}

    // Schedules the drawing for the sizes of the moment it runs.
    void draw();
    // Removes a shown picture after the list's removal delay.
    void removeLater();

    // The size an image of imageSize takes in a space of bounds: scaled down by one factor
    // until it fits both ways (whole points, rounded down); an image that fits
    // keeps its size.
    static platform::ui::Size fittedSize(platform::ui::Size imageSize, platform::ui::Size bounds);

private:
    void drawNow();

    AllConversationsController& list_;
};

}  // namespace orvanta

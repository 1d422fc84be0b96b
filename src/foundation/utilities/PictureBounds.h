#pragma once

#include <cstdint>

namespace orvanta {

// The most pixels a received picture is decoded to, by what it is shown as: the header of a
// file from outside may claim any size, and memory follows what is shown, not that claim.
class PictureBounds {
public:
    struct Pixels {
        std::uint32_t width = 0;
        std::uint32_t height = 0;
    };

    PictureBounds() = delete;

    // A preview or thumbnail: the thumbnail size on this screen.
    static Pixels thumbnail();
    // A picture shown whole: the screen's longer side each way, so either orientation fits.
    static Pixels screen();
    // A picture shown inside a message (a card's picture, an avatar, a link's preview image):
    // never wider than the screen's shorter side, so that much each way.
    static Pixels inMessage();
};

}  // namespace orvanta

#pragma once

#include "platform/ui/Geometry.h"
#include "platform/ui/Image.h"
#include "platform/ui/views/View.h"

#include <memory>

namespace platform::maps {

// The standard map pin: a red head on a thin stem. Its picture is drawn with pixels; the
// centre offset moves the picture up so that the stem's tip, not its middle, marks the place.
class PinAnnotationView : public ui::View {
public:
    static constexpr ui::Size pinSize{16, 32};

    PinAnnotationView();
    static std::shared_ptr<PinAnnotationView> make() { return std::make_shared<PinAnnotationView>(); }

    const ui::Image& image() const { return image_; }
    ui::Point centerOffset() const { return {0, -pinSize.height / 2}; }

    // The pin's picture at a scale (pixels per point).
    static ui::Image pinImage(double scale);

private:
    ui::Image image_;
};

}  // namespace platform::maps

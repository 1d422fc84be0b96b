#pragma once

#include "platform/ui/Color.h"
#include "platform/ui/views/View.h"

#include <optional>

namespace orvanta {

// The panel of the elastic menu: a shape whose top edge bends by how far the side helper
// runs ahead of the centre helper, and the parent of the menu's content.
class NSBouncyLayerView : public platform::ui::View {
public:
    using View::View;

    // Height of the transparent strip above the curve's end points.
    static constexpr double yOffset = 20.0;

    double sideToCenterDelta = 0.0;
    std::optional<platform::ui::Color> fillColor = platform::ui::Color(0.0, 0.722, 1.0, 1.0);

    void draw(const platform::ui::Rect& rect) override;
};

}  // namespace orvanta

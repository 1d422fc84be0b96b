#pragma once

#include "platform/ui/controls/Label.h"

namespace orvanta {

// A label whose text starts at its top edge instead of being centred vertically. Interface
// resources name it as a label's class.
class TopAlignedLabel : public platform::ui::Label {
public:
    TopAlignedLabel() = default;
    explicit TopAlignedLabel(const platform::ui::Rect& frame) : Label(frame) {}

    // With text, draws into (0, 0, frame width, the text's measured height) whatever the
    // given rectangle; without, as a plain label.
    void drawText(const platform::ui::Rect& rect) override;
    // Design-time previews: a border shows the label's bounds.
    void prepareForInterfaceBuilder();
};

}  // namespace orvanta

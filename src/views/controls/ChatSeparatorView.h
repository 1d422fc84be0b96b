#pragma once

#include "platform/ui/views/View.h"

#include <memory>

namespace platform::ui {
class Label;
}

namespace orvanta {

// The day header of the message list: a title between a left and a right line. Its owner
// fills and colours it; the title's width constraint is "labelWidthConstraint".
class ChatSeparatorView : public platform::ui::View {
public:
    static constexpr const char* labelWidthConstraintIdentifier = "labelWidthConstraint";

    using View::View;

    std::shared_ptr<platform::ui::Label> titleLabel;
    std::shared_ptr<platform::ui::View> rightSeparatorView;
    std::shared_ptr<platform::ui::View> leftSeparatorView;

    void layoutSubviews() override;
};

}  // namespace orvanta

#pragma once

#include "platform/ui/controls/TextView.h"

#include <memory>

namespace orvanta {

// The composer's text field. While overrideNextResponder is set, the responder chain goes on
// at it and the field offers no edit-menu action of its own.
class CustomResponderTextView : public platform::ui::TextView {
public:
    using TextView::TextView;

    std::weak_ptr<platform::ui::Responder> overrideNextResponder;

    std::shared_ptr<platform::ui::Responder> nextResponder() const override;
    bool canPerformAction(const std::string& action, const std::any& sender) const override;
};

}  // namespace orvanta

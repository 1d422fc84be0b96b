/*
 * While overrideNextResponder is alive it follows the field in the responder chain and edit
 * actions are refused; once it is gone, TextView's own behaviour returns.
 */
#include "views/controls/CustomResponderTextView.h"

namespace orvanta {

std::shared_ptr<platform::ui::Responder> CustomResponderTextView::nextResponder() const {
    if (auto override = overrideNextResponder.lock()) return override;
    return TextView::nextResponder();
}

bool CustomResponderTextView::canPerformAction(const std::string& action, const std::any& sender) const {
    if (!overrideNextResponder.expired()) return false;
    return TextView::canPerformAction(action, sender);
}

}  // namespace orvanta

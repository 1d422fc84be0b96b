#include "platform/ui/controllers/AlertController.h"

#include "platform/ui/InternalInconsistencyException.h"
#include "platform/ui/Screen.h"
#include "platform/ui/controls/Button.h"
#include "platform/ui/controls/Label.h"
#include "platform/ui/views/StackView.h"

#include <algorithm>

namespace platform::ui {

AlertController::AlertController(std::optional<std::string> title, std::optional<std::string> message,
                                 AlertControllerStyle style)
    : message_(std::move(message)), style_(style) {
    setTitle(std::move(title));
    modalPresentationStyle = ModalPresentationStyle::overFullScreen;
}

std::shared_ptr<AlertController> AlertController::make(std::optional<std::string> title,
                                                       std::optional<std::string> message, AlertControllerStyle style) {
    return std::make_shared<AlertController>(std::move(title), std::move(message), style);
}

void AlertController::addAction(const std::shared_ptr<AlertAction>& action) {
    if (!action) return;
    if (action->style() == AlertActionStyle::cancel &&
        std::any_of(actions_.begin(), actions_.end(),
                    [](const auto& a) { return a->style() == AlertActionStyle::cancel; })) {
        throw InternalInconsistencyException(
            "UIAlertController can only have one action with a style of UIAlertActionStyleCancel");
    }
    actions_.push_back(action);
}

bool AlertController::tapAction(std::size_t index) {
    if (index >= actions_.size()) return false;
    auto action = actions_[index];
    if (!action->isEnabled || !presentingViewController() || isBeingDismissed()) return false;
    chosen_ = action;
    dismiss(true, [action] { action->invoke(); });
    return true;
}

bool AlertController::tapAction(const std::string& title) {
    for (std::size_t i = 0; i < actions_.size(); ++i) {
        if (actions_[i]->title() == title) return tapAction(i);
    }
    return false;
}

void AlertController::loadView() {
    // A plain picture of the alert: title, message and one button per action, so that
    // dumps and taps on the window reach the actions.
    const Rect screen = Screen::main().bounds();
    auto root = View::make(screen);
    root->setBackgroundColor(Color::black().withAlpha(0.4));
    auto stack = std::make_shared<StackView>();
    stack->setAxis(StackAxis::vertical);
    stack->setSpacing(8);
    root->addSubview(stack);
    if (title()) {
        auto label = Label::make(*title());
        label->setFont(Font::preferredFont(TextStyle::headline));
        label->setNumberOfLines(0);
        stack->addArrangedSubview(label);
    }
    if (message_) {
        auto label = Label::make(*message_);
        label->setFont(Font::preferredFont(TextStyle::footnote));
        label->setNumberOfLines(0);
        stack->addArrangedSubview(label);
    }
    std::weak_ptr<AlertController> weak = std::static_pointer_cast<AlertController>(shared_from_this());
    for (std::size_t i = 0; i < actions_.size(); ++i) {
        auto button = Button::make(ButtonType::system);
        button->setTitle(actions_[i]->title(), ControlStateNormal);
        button->setEnabled(actions_[i]->isEnabled);
        button->addAction(
            [weak, i](Control&) {
                if (auto self = weak.lock()) self->tapAction(i);
            },
            ControlEventTouchUpInside);
        stack->addArrangedSubview(button);
    }
    const double width = std::min(270.0, screen.width());
    const Size fit = stack->intrinsicContentSize();
    stack->setFrame({(screen.width() - width) / 2, (screen.height() - fit.height) / 2, width, fit.height});
    setView(root);
}

}  // namespace platform::ui

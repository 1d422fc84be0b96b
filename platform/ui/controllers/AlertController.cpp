#include "platform/ui/controllers/AlertController.h"

#include "platform/ui/InternalInconsistencyException.h"
#include "platform/ui/Screen.h"
#include "platform/ui/controls/Button.h"
#include "platform/ui/controls/Label.h"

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

namespace {

// The panel's width at most, its distance from the screen's sides at least, the room inside its
// edges, between its texts and above its actions (which follow each other with none).
constexpr double PanelWidth = 270.0;
constexpr double PanelMargin = 16.0;
constexpr double PanelPadding = 12.0;
constexpr double TextSpacing = 4.0;
constexpr double ActionsSpacing = 12.0;

}  // namespace

void AlertController::loadView() {
    // A plain picture of the alert: a rounded panel over the dimmed screen holding the title,
    // the message and one button per action, so that dumps and taps on the window reach the
    // actions.
    auto root = View::make(Screen::main().bounds());
    root->setBackgroundColor(Color::black().withAlpha(0.4));
    auto panel = View::make(Rect{});
    panel->setBackgroundColor(Color::white());
    panel->layer()->setCornerRadius(14);
    root->addSubview(panel);
    const auto addText = [&panel](const std::string& text, TextStyle style) {
        auto label = Label::make(text);
        label->setFont(Font::preferredFont(style));
        label->setNumberOfLines(0);
        label->setTextAlignment(TextAlignment::center);
        panel->addSubview(label);
    };
    if (title()) addText(*title(), TextStyle::headline);
    if (message_) addText(*message_, TextStyle::footnote);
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
        panel->addSubview(button);
    }
    panel_ = panel;
    setView(root);
    layOutPanel();
}

void AlertController::viewDidLayoutSubviews() {
    ViewController::viewDidLayoutSubviews();
    layOutPanel();
}

void AlertController::layOutPanel() {
    // In the middle of the screen at any size, its rows one under the other at the panel's
    // width, each action as tall as its title.
    const auto panel = panel_.lock();
    if (!panel || !isViewLoaded()) return;
    const Rect screen = view()->bounds();
    const double width = std::min(PanelWidth, std::max(0.0, screen.width() - 2 * PanelMargin));
    const double inner = std::max(0.0, width - 2 * PanelPadding);
    double y = PanelPadding;
    bool first = true;
    bool afterText = false;
    for (const auto& row : panel->subviews()) {
        const auto button = std::dynamic_pointer_cast<Button>(row);
        const double height = (button ? button->titleLabel() : row)->sizeThatFits({inner, 0}).height;
        if (!first) y += button ? (afterText ? ActionsSpacing : 0.0) : TextSpacing;
        row->setFrame({PanelPadding, y, inner, height});
        y += height;
        first = false;
        afterText = !button;
    }
    const double height = y + PanelPadding;
    panel->setFrame({(screen.width() - width) / 2, std::max(0.0, (screen.height() - height) / 2), width, height});
}

}  // namespace platform::ui

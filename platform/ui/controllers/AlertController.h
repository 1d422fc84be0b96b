#pragma once

#include "platform/ui/controllers/AlertAction.h"
#include "platform/ui/controllers/ViewController.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform::ui {

class View;
class BarButtonItem;

enum class AlertControllerStyle { actionSheet, alert };

// Where an action sheet points on a pad.
struct PopoverSource {
    std::weak_ptr<View> sourceView;
    Rect sourceRect;
    std::weak_ptr<BarButtonItem> barButtonItem;
};

// An alert or action sheet. It is presented over the presenter, which stays on screen
// (no disappearance). Tapping an action dismisses the alert, animated, and runs the
// action's handler once the dismissal has finished. As on the platform, an alert holds
// at most one cancel action: adding a second raises InternalInconsistencyException.
class AlertController : public ViewController {
public:
    AlertController(std::optional<std::string> title, std::optional<std::string> message, AlertControllerStyle style);

    static std::shared_ptr<AlertController> make(std::optional<std::string> title, std::optional<std::string> message,
                                                 AlertControllerStyle style);

    const std::optional<std::string>& message() const { return message_; }
    void setMessage(std::optional<std::string> message) { message_ = std::move(message); }
    AlertControllerStyle preferredStyle() const { return style_; }

    void addAction(const std::shared_ptr<AlertAction>& action);
    const std::vector<std::shared_ptr<AlertAction>>& actions() const { return actions_; }
    std::shared_ptr<AlertAction> preferredAction;
    PopoverSource popover;

    // What a tap on an action button does; false when there is no such enabled action or
    // the alert is not on screen.
    bool tapAction(std::size_t index);
    bool tapAction(const std::string& title);
    // The action chosen last (for tests).
    const std::shared_ptr<AlertAction>& chosenAction() const { return chosen_; }

    void loadView() override;
    void viewDidLayoutSubviews() override;

private:
    void layOutPanel();

    std::optional<std::string> message_;
    AlertControllerStyle style_;
    std::vector<std::shared_ptr<AlertAction>> actions_;
    std::shared_ptr<AlertAction> chosen_;
    // What the alert's rows are drawn on.
    std::weak_ptr<View> panel_;
};

}  // namespace platform::ui

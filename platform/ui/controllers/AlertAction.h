/*
 * Describes one button of an alert and the handler to run for it, which receives the action
 * itself.
 */
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace platform::ui {

enum class AlertActionStyle { defaultStyle, cancel, destructive };

// A button of an alert controller.
class AlertAction : public std::enable_shared_from_this<AlertAction> {
public:
    using Handler = std::function<void(AlertAction&)>;

    AlertAction(std::optional<std::string> title, AlertActionStyle style, Handler handler)
        : title_(std::move(title)), style_(style), handler_(std::move(handler)) {}

    static std::shared_ptr<AlertAction> make(std::optional<std::string> title, AlertActionStyle style,
                                             Handler handler = {}) {
        return std::make_shared<AlertAction>(std::move(title), style, std::move(handler));
    }

    const std::optional<std::string>& title() const { return title_; }
    AlertActionStyle style() const { return style_; }
    bool hasHandler() const { return static_cast<bool>(handler_); }
    // Read when the alert makes its button and again in tapAction, so switching it off after the
    // view has loaded still blocks the action.
    bool isEnabled = true;

    // Runs the handler (the alert calls it once it has been dismissed).
    void invoke() {
        // An action without a handler is normal, as make defaults to an empty one; calling an
        // empty std::function would throw.
        if (handler_) handler_(*this);
    }

private:
    std::optional<std::string> title_;
    AlertActionStyle style_;
    Handler handler_;
};

}  // namespace platform::ui

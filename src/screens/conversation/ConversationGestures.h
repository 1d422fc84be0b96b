#pragma once

#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Geometry.h"

#include <memory>

namespace platform::ui {
class AttributedLabel;
class GestureRecognizer;
class GestureRecognizerDelegate;
class LongPressGestureRecognizer;
class TapGestureRecognizer;
class View;
}  // namespace platform::ui

namespace orvanta {

class ConversationViewController;
class UIAdapterDelegate;
class MessageTableViewCell;

// The gestures of the message list: a tap (handled by the message actions) and a long press on
// a message's text that shows the edit menu for it and highlights its bubble while the menu
// shows. Main queue only; the deferred menu step holds the screen weakly.
class ConversationGestures {
public:
    static constexpr double minimumPressDuration = 0.3;
    static constexpr double menuDelay = 0.2;

    explicit ConversationGestures(ConversationViewController& screen);
    ~ConversationGestures();

    // Adds the list's recognizers, and the adapter's own when it has one. The screen comes back
    // to it at every appearance; the recognizers are added once, so a tap is handled once.
    void addGestures();
    void handleLongPress(platform::ui::GestureRecognizer& recognizer);
    // The edit menu was hidden: the composer's text view answers its own commands again and the
    // bubble's highlight goes.
    void menuDidHide();

    // The cell whose bubble is highlighted while the edit menu shows.
    std::shared_ptr<MessageTableViewCell> selectedMenuControllerCell() const { return selectedMenuControllerCell_; }
    std::shared_ptr<platform::ui::TapGestureRecognizer> tapRecognizer() const { return tap_; }
    std::shared_ptr<platform::ui::LongPressGestureRecognizer> longPressRecognizer() const { return longPress_; }

private:
    void readyForMenu(platform::ui::View& label);
    void showMenu(const std::shared_ptr<platform::ui::View>& label, const platform::ui::Point& location);

    ConversationViewController& screen_;
    std::shared_ptr<platform::ui::TapGestureRecognizer> tap_;
    std::shared_ptr<platform::ui::LongPressGestureRecognizer> longPress_;
    std::shared_ptr<platform::ui::GestureRecognizer> adapterRecognizer_;
    // The adapter adapterRecognizer_ was asked of: another one set since is asked again.
    std::weak_ptr<UIAdapterDelegate> recognizerAdapter_;
    // The long press is recognized alone, never together with another recognizer.
    std::shared_ptr<platform::ui::GestureRecognizerDelegate> longPressDelegate_;
    std::shared_ptr<MessageTableViewCell> selectedMenuControllerCell_;
    platform::foundation::ObserverToken menuObserver_;
};

}  // namespace orvanta

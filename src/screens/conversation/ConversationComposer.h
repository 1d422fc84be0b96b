#pragma once

#include "platform/ui/Geometry.h"
#include "platform/ui/text/Utf16.h"

#include <memory>
#include <string>

namespace platform::ui {
class TextView;
}  // namespace platform::ui

namespace orvanta {

class ConversationViewController;
class InputTextView;

// The screen's side of the composer: making and configuring it, sending a typed text (making
// the conversation on the first send), keeping the visible rows in place while the composer
// changes its height, and telling the UI adapter of editing. Main queue only.
class ConversationComposer {
public:
    explicit ConversationComposer(ConversationViewController& screen) : screen_(screen) {}

    // The one composer of the screen, with the host's initial text when it applies.
    std::shared_ptr<InputTextView> makeUserInputView();
    void configureUserInput();
    void sendMessage(const std::string& text);
    void sizeDidChange(platform::ui::Size newSize);

    void didBeginEditing();
    void didEndEditing();
    // Tells the adapter of the edit; the composer accepts every edit whatever it answers.
    bool shouldChangeText(platform::ui::TextView& textView, platform::ui::TextRange range,
                          const std::string& replacementText);

private:
    // The host's text goes in when the conversation holds exactly one message; looked at when
    // the composer is made and, as the scene makes it before the host's text is known, once
    // more when it is first configured.
    void applyInitialUserText(InputTextView& composer);

    ConversationViewController& screen_;
    bool configured_ = false;
};

}  // namespace orvanta

#pragma once

#include "platform/foundation/NotificationCenter.h"

namespace orvanta {

class ConversationViewController;

// The keyboard's effect on the screen: the scroll-to-bottom button stays above it and, when
// the reader is at the end of the conversation, the last row is brought back into view. The
// composer rides on the keyboard as the input accessory view, so no inset changes. Main queue.
class ConversationKeyboard {
public:
    explicit ConversationKeyboard(ConversationViewController& screen) : screen_(screen) {}

    // Will-change-frame and did-hide both come here with the keyboard's end frame.
    void adjustForKeyboard(const platform::foundation::Notification& notification);
    void keyboardWillHide(const platform::foundation::Notification& notification);

private:
    ConversationViewController& screen_;
};

}  // namespace orvanta

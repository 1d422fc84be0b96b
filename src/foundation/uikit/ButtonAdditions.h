#pragma once

#include <functional>

namespace orvanta {

// One action slot shared by every button: a button whose action is triggerActionHandleBlock
// runs what the slot holds. The slot starts empty. Main queue, as the buttons are.
class ButtonAdditions {
public:
    ButtonAdditions() = delete;

    static void setActionHandleBlock(std::function<void()> block);
    // Runs the slot's closure; nothing when it is empty.
    static void triggerActionHandleBlock();
};

}  // namespace orvanta

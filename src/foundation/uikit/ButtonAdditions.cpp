#include "foundation/uikit/ButtonAdditions.h"

#include "platform/dispatch/Queue.h"

namespace orvanta {

namespace {

// Buttons and their actions belong to the main queue, and so does the slot.
std::function<void()>& slot() {
    static std::function<void()> block;
    return block;
}

}  // namespace

void ButtonAdditions::setActionHandleBlock(std::function<void()> block) {
    platform::dispatch::assertMain("ButtonAdditions::setActionHandleBlock");
    slot() = std::move(block);
}

void ButtonAdditions::triggerActionHandleBlock() {
    platform::dispatch::assertMain("ButtonAdditions::triggerActionHandleBlock");
    // A copy: the block may replace the slot while it runs.
    const auto block = slot();
    if (block) block();
}

}  // namespace orvanta

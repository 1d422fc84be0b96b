#include "foundation/uikit/ButtonAdditions.h"

#include <mutex>

namespace orvanta {

namespace {

struct Slot {
    std::mutex mutex;
    std::function<void()> block;
};

Slot& slot() {
    static Slot instance;
    return instance;
}

}  // namespace

void ButtonAdditions::setActionHandleBlock(std::function<void()> block) {
    std::lock_guard lock(slot().mutex);
    slot().block = std::move(block);
}

void ButtonAdditions::triggerActionHandleBlock() {
    std::function<void()> block;
    {
        std::lock_guard lock(slot().mutex);
        block = slot().block;
    }
    if (block) block();
}

}  // namespace orvanta

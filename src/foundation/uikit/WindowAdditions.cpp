/*
 * Finds the controller on top of a window by following presentations from the root until a
 * controller presents nothing further.
 */
#include "foundation/uikit/WindowAdditions.h"

#include "platform/ui/app/Window.h"
#include "platform/ui/controllers/ViewController.h"

namespace orvanta {

std::shared_ptr<platform::ui::ViewController> WindowAdditions::topViewController(const platform::ui::Window& window) {
    auto top = window.rootViewController();
    if (!top) return nullptr;
    while (auto presented = top->presentedViewController()) top = presented;
    return top;
}

}  // namespace orvanta

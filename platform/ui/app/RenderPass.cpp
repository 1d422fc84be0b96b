#include "platform/ui/app/RenderPass.h"

#include "platform/dispatch/Queue.h"
#include "platform/ui/app/Application.h"
#include "platform/ui/app/Window.h"

namespace platform::ui {

namespace {
bool scheduled = false;
}  // namespace

void RenderPass::schedule() {
    if (scheduled) return;
    scheduled = true;
    dispatch::Queue::main().async([] {
        if (!scheduled) return;
        run();
    });
}

void RenderPass::run() {
    scheduled = false;
    for (const auto& window : Application::shared().windows()) {
        if (window->isHidden()) continue;
        window->layoutIfNeeded();
        window->layer()->displayTreeIfNeeded();
    }
}

}  // namespace platform::ui

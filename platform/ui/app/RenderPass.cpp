/*
 * Merges many layout and display requests into one queued pass over the visible windows, while a
 * separate atomic counter records every request.
 */
#include "platform/ui/app/RenderPass.h"

#include "platform/dispatch/Queue.h"
#include "platform/ui/app/Application.h"
#include "platform/ui/app/Window.h"

#include <atomic>

namespace platform::ui {

namespace {
bool scheduled = false;
std::atomic<std::uint64_t> changeCount{0};
}  // namespace

void RenderPass::noteChange() { changeCount.fetch_add(1, std::memory_order_relaxed); }

std::uint64_t RenderPass::changes() { return changeCount.load(std::memory_order_relaxed); }

void RenderPass::schedule() {
    noteChange();
    if (scheduled) return;
    scheduled = true;
    dispatch::Queue::main().async([] {
        // A direct run() has already cleared the flag, so the queued block has nothing left to do.
        if (!scheduled) return;
        run();
    });
}

void RenderPass::run() {
    // Cleared first, so a request made during the pass queues another.
    scheduled = false;
    for (const auto& window : Application::shared().windows()) {
        if (window->isHidden()) continue;
        window->layoutIfNeeded();
        window->layer()->displayTreeIfNeeded();
    }
}

}  // namespace platform::ui

/*
 * Looks up what the bar shows through its controllers instead of keeping a copy. Both are held
 * weakly, so an item is null once its controller is gone, and a returned pointer does not keep
 * that controller alive.
 */
#include "platform/ui/controls/NavigationBar.h"

#include "platform/ui/controllers/ViewController.h"

namespace platform::ui {

void NavigationBar::setControllers(std::weak_ptr<ViewController> top, std::weak_ptr<ViewController> back) {
    top_ = std::move(top);
    back_ = std::move(back);
    setNeedsLayout();
}

const NavigationItem* NavigationBar::topItem() const {
    auto c = top_.lock();
    return c ? &c->navigationItem() : nullptr;
}

const NavigationItem* NavigationBar::backItem() const {
    auto c = back_.lock();
    return c ? &c->navigationItem() : nullptr;
}

bool NavigationBar::pressBackButton() {
    const NavigationItem* top = topItem();
    if (!backItem() || (top && top->hidesBackButton) || !backAction) return false;
    // Running a copy keeps the callable alive even if it replaces backAction.
    auto action = backAction;
    action();
    return true;
}

std::string NavigationBar::dumpText() const {
    if (const NavigationItem* top = topItem(); top && top->title) return *top->title;
    return {};
}

}  // namespace platform::ui

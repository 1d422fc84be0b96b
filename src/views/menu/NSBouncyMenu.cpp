/*
 * Starts with a placeholder panel, which awakeFromNib swaps for the one from the nib before making
 * the menu its delegate. From then on the panel's frame step drives the menu's visibility through
 * bouncyViewIsShown, while layoutSubviews keeps the panel at the menu's size.
 */
#include "views/menu/NSBouncyMenu.h"

#include "foundation/constants/BundleIdentifier.h"
#include "platform/ui/controllers/Nib.h"
#include "views/menu/NSBouncyLayerView.h"
#include "views/menu/NSBouncyView.h"

namespace orvanta {

NSBouncyMenu::NSBouncyMenu() : NSBouncyMenu(platform::ui::Rect{}) {}

NSBouncyMenu::NSBouncyMenu(const platform::ui::Rect& frame)
    : View(frame), bouncyView(std::make_shared<NSBouncyView>()) {}

void NSBouncyMenu::awakeFromNib() {
    View::awakeFromNib();
    setHidden(true);
    setBackgroundColor(platform::ui::Color::clear());
    const auto objects = platform::ui::Nib::instantiate("NSBouncyView", nullptr, bundleIdentifier);
    auto panel = objects.empty() ? nullptr : std::dynamic_pointer_cast<NSBouncyView>(objects.front());
    // Without a panel in the nib, the constructor's one stays: no delegate, not a subview, and
    // overallOffset remains 0.
    if (!panel) return;
    bouncyView = panel;
    bouncyView->delegate = std::static_pointer_cast<NSBouncyMenu>(shared_from_this());
    const auto b = bounds();
    bouncyView->setFrame(platform::ui::Rect(0, 0, b.size.width, b.size.height));
    // With the default offsetFromGround this is 30 + 20 = 50.
    overallOffset = bouncyView->offsetFromGround + NSBouncyLayerView::yOffset;
    addSubview(bouncyView);
}

void NSBouncyMenu::layoutSubviews() {
    View::layoutSubviews();
    if (!bouncyView || bouncyView->superview().get() != this) return;
    const auto b = bounds();
    const platform::ui::Rect filled(0, 0, b.size.width, b.size.height);
    if (!(bouncyView->frame() == filled)) bouncyView->setFrame(filled);
}

void NSBouncyMenu::bouncyViewIsShown(bool isShown) { setHidden(!isShown); }

}  // namespace orvanta

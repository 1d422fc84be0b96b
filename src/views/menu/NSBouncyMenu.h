#pragma once

#include "platform/ui/views/View.h"
#include "views/menu/NSBouncyViewDelegate.h"

#include <memory>

namespace orvanta {

class NSBouncyView;

// The composer's container of the elastic panel: loads the panel from its nib, fills itself
// with it and is visible only while the panel is off the ground.
class NSBouncyMenu : public platform::ui::View, public NSBouncyViewDelegate {
public:
    NSBouncyMenu();
    explicit NSBouncyMenu(const platform::ui::Rect& frame);

    std::shared_ptr<NSBouncyView> bouncyView;
    double overallOffset = 0.0;

    void awakeFromNib() override;
    // The panel fills the menu at whatever width the screen gives it.
    void layoutSubviews() override;
    void bouncyViewIsShown(bool isShown) override;
};

}  // namespace orvanta

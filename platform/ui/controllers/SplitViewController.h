#pragma once

#include "platform/ui/controllers/ViewController.h"

#include <memory>
#include <vector>

namespace platform::ui {

class SplitViewController;

// Display modes by their raw values (2: both columns visible).
enum class SplitDisplayMode { automatic = 0, secondaryOnly = 1, oneBesideSecondary = 2, oneOverSecondary = 3 };

class SplitViewControllerDelegate {
public:
    virtual ~SplitViewControllerDelegate() = default;
    // True when the split view should drop the secondary controller on collapsing.
    virtual bool collapseSecondary(SplitViewController&, ViewController& /*secondary*/, ViewController& /*primary*/) {
        return false;
    }
    // True when the delegate showed the detail itself.
    virtual bool showDetail(SplitViewController&, ViewController& /*controller*/) { return false; }
};

// A primary column and a secondary (detail) column side by side, or, on a phone, collapsed
// into one: when it collapses the delegate may drop the secondary controller; otherwise a
// primary navigation controller takes the secondary's top controller on its stack.
class SplitViewController : public ViewController {
public:
    static std::shared_ptr<SplitViewController> make(const std::vector<std::shared_ptr<ViewController>>& controllers = {});

    std::vector<std::shared_ptr<ViewController>> viewControllers() const;
    void setViewControllers(const std::vector<std::shared_ptr<ViewController>>& controllers);

    SplitDisplayMode preferredDisplayMode = SplitDisplayMode::automatic;
    SplitDisplayMode displayMode() const;
    // Collapsed on a phone; side by side on a pad.
    bool isCollapsed() const { return collapsed_; }
    double primaryColumnWidth = 320.0;
    std::weak_ptr<SplitViewControllerDelegate> delegate;

    void showDetailViewController(const std::shared_ptr<ViewController>& controller, const std::any& sender = {}) override;

    void loadView() override;
    void viewDidLayoutSubviews() override;
    std::vector<std::shared_ptr<ViewController>> childrenForAppearance() const override;

private:
    void collapseIfNeeded();
    void installColumns();

    std::shared_ptr<ViewController> primary_;
    std::shared_ptr<ViewController> secondary_;
    bool collapsed_ = false;
    bool collapseDone_ = false;
};

}  // namespace platform::ui

#pragma once

#include "platform/ui/controllers/ViewController.h"
#include "platform/ui/controls/NavigationBar.h"

#include <memory>
#include <vector>

namespace platform::ui {

class NavigationController;

class NavigationControllerDelegate {
public:
    virtual ~NavigationControllerDelegate() = default;
    virtual void willShow(NavigationController&, ViewController&, bool /*animated*/) {}
    virtual void didShow(NavigationController&, ViewController&, bool /*animated*/) {}
};

// A stack of controllers with a navigation bar: the top one's view fills the
// navigation controller's view. Pushing and popping run the appearance callbacks of the
// controller leaving and the one arriving (see ViewController for the timing) while the
// navigation controller is on screen; off screen the stack changes at once.
class NavigationController : public ViewController {
public:
    NavigationController() = default;
    static std::shared_ptr<NavigationController> make(const std::shared_ptr<ViewController>& root = nullptr);

    const std::vector<std::shared_ptr<ViewController>>& viewControllers() const { return stack_; }
    void setViewControllers(const std::vector<std::shared_ptr<ViewController>>& controllers, bool animated);
    std::shared_ptr<ViewController> topViewController() const;
    // The top controller, or what the navigation controller presents.
    std::shared_ptr<ViewController> visibleViewController() const;

    // Pushing a controller already in the stack, or a navigation controller, is a
    // programming error (InternalInconsistencyException), as on the platform.
    virtual void push(const std::shared_ptr<ViewController>& controller, bool animated);
    // Nothing (null) when only the root is left.
    virtual std::shared_ptr<ViewController> pop(bool animated);
    std::vector<std::shared_ptr<ViewController>> popToRoot(bool animated);
    std::vector<std::shared_ptr<ViewController>> popTo(const std::shared_ptr<ViewController>& controller, bool animated);

    std::shared_ptr<NavigationBar> navigationBar();
    bool isNavigationBarHidden() const { return barHidden_; }
    void setNavigationBarHidden(bool hidden, bool animated);
    std::weak_ptr<NavigationControllerDelegate> delegate;

    void loadView() override;
    void viewDidLayoutSubviews() override;
    std::vector<std::shared_ptr<ViewController>> childrenForAppearance() const override;

private:
    void replaceTop(const std::shared_ptr<ViewController>& from, const std::shared_ptr<ViewController>& to,
                    const std::vector<std::shared_ptr<ViewController>>& leaving, bool animated, bool pushing);
    void updateBar();
    void placeContent(const std::shared_ptr<ViewController>& controller);
    bool onScreen() const;

    std::vector<std::shared_ptr<ViewController>> stack_;
    std::shared_ptr<NavigationBar> bar_;
    bool barHidden_ = false;
};

}  // namespace platform::ui

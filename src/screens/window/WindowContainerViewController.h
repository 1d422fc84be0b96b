#pragma once

#include "platform/ui/controllers/ViewController.h"

#include <memory>
#include <optional>
#include <string>

namespace platform::foundation {
struct Notification;
}

namespace platform::ui {
class BarButtonItem;
class ImageView;
class Label;
class LayoutConstraint;
}  // namespace platform::ui

namespace orvanta {

class ConversationParamProtocol;
class ConversationPresenter;
class QVUserEntity;

// The screen that hosts a conversation in the library's own window: the presenting code embeds
// the conversation screen in its view as a child, and this controller owns the navigation bar
// around it (colours and status bar, a back button that closes the conversation, an optional
// custom button, the title and a round avatar of the assigned agent next to it). It remembers
// each brand's last agent across runs, follows the agent changes the conversation screen
// announces, forgets the agent when its brand's conversation is resolved and tells the host
// when the avatar is tapped. Main queue only.
class WindowContainerViewController : public platform::ui::ViewController {
public:
    static constexpr const char* storyboardName = "Messaging";
    // The navigation controller whose first controller this is.
    static constexpr const char* navigationSceneIdentifier = "WindowContainerNavigationController";
    static constexpr const char* sceneIdentifier = "WindowContainerViewController";

    WindowContainerViewController();
    ~WindowContainerViewController() override;
    // The scenes "WindowContainerNavigationController" and "WindowContainerViewController" of
    // the storyboard "Messaging", with the outlets connected.
    static void registerScene();

    // ---- outlets ----
    std::shared_ptr<platform::ui::BarButtonItem> customButton;
    std::shared_ptr<platform::ui::BarButtonItem> backButton;
    std::weak_ptr<platform::ui::Label> titleLabel;
    std::weak_ptr<platform::ui::LayoutConstraint> titleLabelXconstraint;
    std::weak_ptr<platform::ui::ImageView> agentImageView;
    std::weak_ptr<platform::ui::LayoutConstraint> agentImageViewTrailingConstraint;

    // ---- state ----
    // The brand id of the conversation; set by the presenting code, read by nothing here.
    std::optional<std::string> account;
    // The uid of the agent whose details the bar shows; empty for none.
    std::string assignedAgentID;
    std::shared_ptr<ConversationParamProtocol> conversationQuery;
    // Whether the application's status bar was hidden before this screen first appeared.
    bool statusBarOriginState = false;
    // The facade that hides the conversation; held weakly, since the facade holds the window.
    std::weak_ptr<ConversationPresenter> messagingInstance;

    // ---- operations ----
    virtual void setStatusBar();
    virtual void setupCustomButton();
    virtual void setupTitleImageView();
    virtual void setNavigationColors();
    // The back button's action.
    virtual void backButtonClicked();
    // Queued on the main queue.
    virtual void showAgentImageView(bool show);
    // The avatar's tap.
    virtual void agentImageViewTapped();
    virtual void activeAgentDetailsChanged(const platform::foundation::Notification& notification);
    virtual void conversationResolved(const platform::foundation::Notification& notification);
    virtual void setLastSavedAgentDetails();
    virtual void setAgentAvatar(const std::shared_ptr<QVUserEntity>& agent);
    virtual void setupAccessibilities();

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

    std::string typeName() const override { return "WindowContainerViewController"; }

    std::shared_ptr<WindowContainerViewController> sharedSelf();

private:
    // The stored agent of that uid; none for an empty uid or one the store does not know.
    static std::shared_ptr<QVUserEntity> storedAgent(const std::string& uid);
    std::string brandID() const;
    void showAgent(const std::shared_ptr<QVUserEntity>& agent);

    bool statusBarRecorded_ = false;
};

}  // namespace orvanta

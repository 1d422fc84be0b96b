#pragma once

#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/controllers/TableViewController.h"
#include "session/model/QVModelDelegate.h"
#include "session/network/MessagingConsumerProperties.h"

#include <memory>
#include <string>
#include <vector>

namespace platform::ui {
class ImageView;
}

namespace orvanta {

class AllConversationsConnectionStatus;
class AllConversationsPresenter;
class ConversationViewController;
class NoConversationsPicture;
class QVConversationEntity;
class QVModelProtocol;
class Toast;
class Toaster;

// The master list of the all-conversations view: one row per open conversation of every brand,
// newest activity first; a tap opens that brand's conversation in the detail conversation
// screen. It registers with the session model, so the connection stays open while it is shown
// and the application is active, shows the same connection banners as the conversation screen
// and, with no conversation, a picture in place of the rows. Main queue only; deferred work
// holds the list weakly.
class AllConversationsController : public platform::ui::TableViewController, public QVModelDelegate {
public:
    static constexpr const char* storyboardName = "Messaging";
    // The split view whose first navigation controller holds the list.
    static constexpr const char* splitSceneIdentifier = "MasterViewController";
    static constexpr const char* sceneIdentifier = "AllConversationsController";
    // The detail navigation controller whose root is a conversation screen.
    static constexpr const char* detailSceneIdentifier = "ConversationNavigationController";
    static constexpr const char* showDetailSegueIdentifier = "showDetail";
    static constexpr const char* cellReuseIdentifier = "ConversationCell";
    static constexpr const char* modelIdentifier = "AllConversationsController";
    static constexpr const char* noConversationsImageName = "noConversations";
    // How long a picture stays once the first row has come.
    static constexpr double pictureRemovalDelay = 0.1;

    AllConversationsController();
    ~AllConversationsController() override;
    // The scenes "MasterViewController", "AllConversationsController" and
    // "ConversationNavigationController" of the storyboard "Messaging" and the segue
    // "showDetail" between the last two. The conversation screen's own scene is registered by
    // ConversationViewController::registerScene().
    static void registerScene();

    // ---- set by the presenting code before the view loads ----
    // Held weakly: the presenter holds the window that holds the list.
    std::weak_ptr<AllConversationsPresenter> messagingInstance;
    MessagingConsumerProperties consumerProperties;
    std::shared_ptr<QVModelProtocol> qvModel;

    // ---- state ----
    // The rows, in display order.
    std::vector<std::shared_ptr<QVConversationEntity>> conversations;
    // The detail screen the split view held when the view loaded.
    std::weak_ptr<ConversationViewController> conversationViewController;
    std::shared_ptr<platform::ui::ImageView> noConversationsImageView;
    // The connecting banner, made at the first connecting state and reused.
    std::shared_ptr<Toast> connectionToast;
    std::shared_ptr<Toaster> toaster();

    // ---- operations ----
    // The close control's action: leaves the session and hides the list's window.
    virtual void closeConversationsTapped();
    // The rows again from the session model, and the picture when there is none.
    virtual void loadData();
    // Places the empty-list picture for the table's current size (on the next main-queue turn).
    virtual void drawNoConversationsImage();

    // ---- session model ----
    std::string identifier() const override { return modelIdentifier; }
    std::shared_ptr<QVConversationEntity> conversation() const override { return nullptr; }
    void messagesAdded(const std::vector<std::shared_ptr<QVMessageEntity>>& messages,
                       const std::shared_ptr<QVConversationEntity>& conversation) override;
    void connectionStateChanged(ConnectionState state) override;

    // ---- life cycle ----
    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewWillTransition(const platform::ui::Size& size) override;

    // ---- table ----
    int numberOfRows(platform::ui::TableView& tableView, int section) override;
    std::shared_ptr<platform::ui::TableViewCell> cellForRow(platform::ui::TableView& tableView,
                                                           const platform::ui::IndexPath& indexPath) override;
    // A tap on a row follows the cell's segue to the detail screen.
    void didSelectRow(platform::ui::TableView& tableView, const platform::ui::IndexPath& indexPath) override;
    void prepare(platform::ui::StoryboardSegue& segue, const std::any& sender) override;

    std::string typeName() const override { return "AllConversationsController"; }

    NoConversationsPicture& pictureRole() { return *picture_; }

    std::shared_ptr<AllConversationsController> sharedSelf();
    std::weak_ptr<AllConversationsController> weakSelf();

private:
    void addApplicationObservers();
    void removeApplicationObservers();

    std::shared_ptr<Toaster> toaster_;
    std::vector<platform::foundation::ObserverToken> applicationObservers_;
    std::unique_ptr<AllConversationsConnectionStatus> connectionStatus_;
    std::unique_ptr<NoConversationsPicture> picture_;
};

}  // namespace orvanta

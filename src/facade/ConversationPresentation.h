#pragma once

#include "screens/conversation/ConversationPresenter.h"
#include "screens/list/AllConversationsPresenter.h"
#include "session/network/MessagingConsumerProperties.h"

#include <functional>

#include <memory>
#include <optional>
#include <string>

namespace platform::ui {
class ViewController;
class Window;
}  // namespace platform::ui

namespace orvanta {

class ConversationParamProtocol;
class ConversationViewController;
class MessagingSplitViewDelegate;
class QVConversationViewParams;
class QVModelProtocol;
class UIAdapterDelegate;

// Puts the library's screens on the host's display for one Messaging object: a brand's
// conversation screen as a child of the host's view controller (container mode) or of the
// window container in a window of the library's own (window mode), and the list of all
// conversations in that window. The screens hold it weakly as their presenter. Main queue.
class ConversationPresentation final : public ConversationPresenter,
                                       public AllConversationsPresenter,
                                       public std::enable_shared_from_this<ConversationPresentation> {
public:
    // The host's picture for an empty list, asked of its delegate at that moment.
    using NoConversationsImage = std::function<std::optional<platform::ui::Image>(platform::ui::Size)>;

    static constexpr const char* windowContainerSceneIdentifier = "WindowContainerNavigationController";
    static constexpr const char* allConversationsSceneIdentifier = "MasterViewController";
    // Above the host's windows of the normal level.
    static constexpr double windowLevelOffset = 0.1;
    // The system spacing between the container's safe area and the embedded screen.
    static constexpr double systemSpacing = 8.0;

    // session is what each conversation screen keeps alive while it lives (the session it sends
    // in), so a screen the host keeps after letting go of its object still works.
    ConversationPresentation(MessagingConsumerProperties consumerProperties, std::shared_ptr<QVModelProtocol> model,
                             NoConversationsImage noConversationsImage, std::shared_ptr<const void> session = nullptr);
    ~ConversationPresentation() override;
    ConversationPresentation(const ConversationPresentation&) = delete;
    ConversationPresentation& operator=(const ConversationPresentation&) = delete;

    // The library's scenes of the screens it presents.
    static void registerScenes();

    // Does nothing while the brand's conversation is already the one shown.
    void showConversation(const std::string& referenceID, const std::string& name,
                          const std::optional<std::string>& initialUserText,
                          const std::shared_ptr<platform::ui::ViewController>& container);
    void showAllConversations();
    void hideConversation(const std::string& brandID) override;
    void conversationViewControllerDidLeave() override;
    // Shows or hides the library's window; hiding drops it. Without a window nothing happens.
    void showWindow(bool show) override;
    // Prepares a conversation screen for the brand of the query and makes it the current one.
    void initializeConversation(const std::shared_ptr<ConversationViewController>& conversationViewController,
                                const MessagingConsumerProperties& consumerProperties,
                                const std::shared_ptr<ConversationParamProtocol>& conversationQuery,
                                const std::optional<std::string>& title, bool isViewOnly) override;
    std::optional<platform::ui::Image> noConversationsImage(platform::ui::Size targetSize) override;
    // The host's screen-side adapter, asked before the library's own by every conversation
    // screen prepared from now on and by the one on display; null leaves the library's alone.
    void setHostAdapter(std::shared_ptr<UIAdapterDelegate> adapter);
    const std::shared_ptr<UIAdapterDelegate>& hostAdapter() const { return hostAdapter_; }
    // Takes every screen off the display: the window is dropped and the embedded screen leaves
    // its parent and is forgotten.
    void removeAllConversationControllers();

    // A conversation screen or the library's window is there.
    bool isShowingConversation() const;
    // A conversation screen of the brand is there (embedded, in the window, or in the list's
    // detail pane).
    bool isShowingConversation(const std::string& brandID) const;

    const std::string& currentReferenceID() const { return currentReferenceID_; }
    const std::shared_ptr<platform::ui::Window>& conversationWindow() const { return conversationWindow_; }
    const std::shared_ptr<ConversationViewController>& conversationViewController() const {
        return conversationViewController_;
    }

private:
    void showConversationViewControllerForQuery(QVConversationViewParams& params,
                                                const MessagingConsumerProperties& consumerProperties,
                                                const std::string& name,
                                                const std::optional<std::string>& initialUserText);
    void showConversationForParentViewController(const QVConversationViewParams& params,
                                                 const MessagingConsumerProperties& consumerProperties,
                                                 const std::string& name,
                                                 const std::optional<std::string>& initialUserText);
    void removeConversationViewController(ConversationParamProtocol& conversationQuery);
    // Leaves what is shown before another screen takes its place.
    void leaveShownConversation();
    // The adapter of a screen whose library adapter is library: the host's before it, if any.
    std::shared_ptr<UIAdapterDelegate> adapterAround(std::shared_ptr<UIAdapterDelegate> library) const;

    const MessagingConsumerProperties consumerProperties_;
    const std::shared_ptr<QVModelProtocol> qvModel_;
    NoConversationsImage noConversationsImage_;
    const std::shared_ptr<const void> session_;
    const std::shared_ptr<MessagingSplitViewDelegate> splitViewDelegate_;
    std::shared_ptr<platform::ui::Window> conversationWindow_;
    std::shared_ptr<ConversationViewController> conversationViewController_;
    std::string currentReferenceID_;
    std::shared_ptr<UIAdapterDelegate> hostAdapter_;
};

}  // namespace orvanta

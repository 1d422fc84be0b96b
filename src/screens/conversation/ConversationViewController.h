#pragma once

#include "cells/MessageTableViewCell.h"
#include "cells/UserPhotoTableViewCellDelegate.h"
#include "content/cells/RemoteMessageStructuredContentContainerCellDelegate.h"
#include "engine/handler/ZEMConversationHandlerDelegate.h"
#include "persistence/entities/QVConversationEntity.h"
#include "persistence/messagelist/QVFetchedResultControllerDelegate.h"
#include "persistence/messagelist/QVUnseenMessagesHandler.h"
#include "persistence/pacing/TTRUpdaterDelegate.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/Image.h"
#include "platform/ui/controls/AttributedLabel.h"
#include "platform/ui/controllers/ImagePickerController.h"
#include "platform/ui/controllers/TableViewController.h"
#include "screens/conversation/TidewellFeature.h"
#include "session/model/QVModelDelegate.h"
#include "views/composer/InputTextViewDelegate.h"
#include "views/controls/QVScrollButtonDelegate.h"
#include "views/screens/QVImagePreviewDelegate.h"

#include <any>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

namespace platform::ui {
class GestureRecognizer;
class LayoutConstraint;
class RefreshControl;
class Storyboard;
}  // namespace platform::ui
namespace platform::foundation {
struct Notification;
}  // namespace platform::foundation

namespace orvanta {

class ConversationAgentDetails;
class ConversationApplicationState;
class ConversationLinkPreviewRecovery;
class ConversationResponseBanners;
class ConversationStructuredContent;
class ConversationWelcomeMessage;
class ConversationCellCallbacks;
class ConversationComposer;
class ConversationPhotoSharing;
class ConversationActions;
class ConversationGestures;
class ConversationConnectionStatus;
class ConversationEngineCallbacks;
class ConversationKeyboard;
class ConversationMessageActions;
class ConversationListUpdates;
class ConversationMessageTable;
class ConversationPresenter;
class ConversationParamProtocol;
class ConversationReadReceipts;
class ConversationScrolling;
class ConversationUnreadDivider;
class CustomCellData;
class InputTextView;
class QVBrandEntity;
class QVFetchedResultController;
class QVModelProtocol;
class QVScrollButton;
class TTRUpdater;
class UIAdapterDelegate;
class UserPhotoTableViewCell;
class Toast;
class Toaster;
class UIAdapterDelegate;
class ZEMManager;

// The conversation screen: the table of one conversation query's messages, wired to the
// session model, the message list's fetched-results controller, the application's state and
// the engine. It is the entry point and keeps the state every role reads; the work of each
// group of operations lives in a role class it owns (list updates, scrolling and the
// scroll-to-bottom button, the unread divider, read receipts, application state). Main queue
// only; deferred work holds the screen weakly.
class ConversationViewController : public platform::ui::TableViewController,
                                   public QVModelDelegate,
                                   public QVFetchedResultControllerDelegate,
                                   public ZEMConversationHandlerDelegate,
                                   public QVScrollButtonDelegate,
                                   public platform::ui::AttributedLabelDelegate,
                                   public TTRUpdaterDelegate,
                                   public RemoteMessageStructuredContentContainerCellDelegate,
                                   public InputTextViewDelegate,
                                   public platform::ui::ImagePickerControllerDelegate,
                                   public QVImagePreviewDelegate,
                                   public MessageTableViewCellDelegate,
                                   public UserPhotoTableViewCellDelegate {
public:
    using Message = std::shared_ptr<QVMessageEntity>;
    using Messages = std::vector<Message>;
    using IndexPath = QVFetchedResultControllerDelegate::IndexPath;
    using ChangeType = QVFetchedResultControllerDelegate::ChangeType;

    static constexpr const char* storyboardName = "Messaging";
    static constexpr const char* sceneIdentifier = "ConversationViewController";
    static constexpr const char* OFFHOURS_TOAST_NAME = "OffHoursToast";
    static constexpr const char* TTR_TOAST_NAME = "TTRToast";
    static constexpr const char* CONNECTING_TOAST_NAME = "ConnectingToast";
    static constexpr const char* CONNECTION_FAILED_TOAST_NAME = "ConnectionFailedToast";
    static constexpr const char* OFFLINE_TOAST_NAME = "OfflineToast";
    // The reuse identifier of the unread divider's row.
    static constexpr const char* unreadDividerReuseIdentifier = "UnreadMessagesTableViewCell";

    ConversationViewController();
    ~ConversationViewController() override;
    // The scene "ConversationViewController" of the storyboard "Messaging", with the message
    // cells registered on its table.
    static void registerScene();

    // ---- stored state ----
    std::shared_ptr<QVFetchedResultController> qvFetchedResultsController;
    bool sectionsDidChange = false;
    std::optional<std::string> initialUserText;
    QVUnseenMessagesHandler unseenMessagesHandler;
    std::shared_ptr<CustomCellData> dividerObject;
    Messages addedMessages;
    int numberOfPresentedConversations = 0;
    bool isTableViewScrolling = false;
    std::optional<std::string> navigationBarTitle;
    bool isVisible = false;
    bool initState = true;
    bool remoteUserTyping = false;
    bool shouldScrollToBottom = false;
    bool actionMenuOpen = false;
    bool isAppInForeground = true;
    bool isInitialFetchHistoryForClearDB = false;
    bool playVibrationAfterFetchHistory = false;
    bool isViewOnly = false;
    // The composer's height in view-only mode; the height it had when last measured.
    std::weak_ptr<platform::ui::LayoutConstraint> userInputHeightConstraint;
    double userInputLastHeight = 0;
    std::map<std::string, double> rowsHeights;
    Messages updateRead;
    std::shared_ptr<QVModelProtocol> qvModel;
    // What the presenting code keeps alive while the screen lives: the session the screen sends
    // in, which a host's window may hold longer than the object that made the screen.
    std::shared_ptr<const void> keptSession;
    std::optional<platform::ui::Point> lastContentOffset;
    std::optional<platform::ui::Size> lastContentSize;
    int numberOfLoadedOldConversations = 0;
    bool isScrolledToBottom = false;
    std::shared_ptr<ConversationParamProtocol> conversationQuery;
    std::string referenceID;
    std::shared_ptr<TTRUpdater> ttrUpdater;
    platform::ui::Rect keyboardFrame;
    std::weak_ptr<ConversationPresenter> messagingInstance;
    ZEMManager& zemManager;
    // The connecting banner, made once and reused; the latest offline banner until another
    // state is reported.
    std::shared_ptr<Toast> connectionToast;
    std::shared_ptr<Toast> offlineToast;
    // The screen-side adapter (the library's own is a ZEMUIEnhancer), set by the presenting code:
    // told of typing, asked for the conversation actions and an extra list gesture.
    std::shared_ptr<UIAdapterDelegate> adapterDelegate;
    // Replaces the adapter, held strongly. A screen on display takes its table colour and list
    // gesture at once; one not yet shown, as it appears.
    void setUIAdapterDelegate(std::shared_ptr<UIAdapterDelegate> adapter);

    // ---- lazily made ----
    std::set<std::string>& conversationsShowedTTR() { return conversationsShowedTTR_; }
    std::shared_ptr<Toaster> toaster();
    std::shared_ptr<QVScrollButton> scrollButton();
    std::shared_ptr<InputTextView> userInputView();
    std::shared_ptr<platform::ui::RefreshControl> refreshController();

    // ---- state ----
    std::shared_ptr<QVConversationEntity> conversation() const override;
    std::string identifier() const override { return referenceID; }
    std::shared_ptr<QVBrandEntity> brand() const { return brand_; }
    void setBrand(std::shared_ptr<QVBrandEntity> brand);

    // The composer rides on the keyboard as the screen's input accessory view.
    bool canBecomeFirstResponder() const override { return true; }
    std::shared_ptr<platform::ui::View> inputAccessoryView() const override;

    // ---- life cycle ----
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewDidLayoutSubviews() override;
    void viewWillDisappear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    void didReceiveMemoryWarning() override;

    // ---- session ----
    void connect();
    void setupConversation();
    void initNewConversation();
    void refetchTableViewData(bool shouldIncreaseConversationsNumber);
    void updateConversationActivityState(QVConversationEntity::ActivityState state);
    void connectionStateChanged(ConnectionState state) override;
    // The local welcome message of a conversation that holds no message yet.
    void sendWelcomeMessage();
    void sdkFeatureToggled(TidewellFeature feature, bool toggle);
    // Shows or hides the composer's camera button.
    void setupPhotoSharing(bool toggle);

    // ---- engine callbacks ----
    void didReceive(const Messages& messages, const std::shared_ptr<QVConversationEntity>& conversation) override;
    void retrieveHistoryQueryMessagesStateDidChange(const std::shared_ptr<ConversationParamProtocol>& conversationQuery,
                                                    bool isFinished, int fetchedConversationCount,
                                                    const std::optional<Messages>& fetchedMessages) override;
    void conversationDidResolve(const std::shared_ptr<QVConversationEntity>& conversation, bool isAgentSide,
                                const std::optional<platform::foundation::Date>& endTime) override;
    void newConversationCreated(const std::shared_ptr<QVConversationEntity>& conversation) override;
    void urgentRequestDidFinish(const std::shared_ptr<QVConversationEntity>& conversation) override;
    void urgentRequestDidFail(const std::shared_ptr<QVConversationEntity>& conversation,
                              const platform::foundation::Error& error) override;
    void conversationInitializedOnZEM(const std::shared_ptr<QVConversationEntity>& conversation) override;
    void didReceiveTTRUpdate(const std::shared_ptr<QVConversationEntity>& conversation, const TTRModel& ttr) override;
    void offHoursDidEnd(const std::shared_ptr<QVConversationEntity>& conversation) override;
    void assignedAgentRemovedFromConversation(const std::shared_ptr<QVConversationEntity>& conversation);
    void agentDidChangeUserInputText(const std::string& text);

    // ---- application state ----
    void resetUnseenMessagesAndRemoveUnreadDividerCell();
    void resetUI();
    void checkForUnseenMessagesBackgroundChanges();
    ConversationApplicationState& applicationState() { return *applicationState_; }
    ConversationScrolling& scrollingRole() { return *scrolling_; }
    ConversationListUpdates& listUpdatesRole() { return *listUpdates_; }
    ConversationReadReceipts& readReceiptsRole() { return *readReceipts_; }
    ConversationKeyboard& keyboardRole() { return *keyboard_; }
    ConversationMessageActions& messageActionsRole() { return *messageActions_; }

    // ---- links and phone numbers in bubbles; the time-to-respond text ----
    void attributedLabelDidSelectLink(platform::ui::AttributedLabel& label, const std::optional<std::string>& url) override;
    void attributedLabelDidSelectPhoneNumber(platform::ui::AttributedLabel& label, const std::string& phoneNumber) override;
    std::string ttrText(const std::string& ttrString, platform::foundation::Date ttr);
    // The list's tap: closes the keyboard and the photo menu, offers the resend on an error marker.
    void handleTap(platform::ui::GestureRecognizer& recognizer);

    // ---- gestures and the edit menu of a message's text ----
    void addGestures();
    // The table's colour (the adapter's, or the setting's) and the adapter's list gesture.
    void applyAdapterLook();
    void handleLongPress(platform::ui::GestureRecognizer& recognizer);
    void menuDidHide();
    ConversationGestures& gesturesRole() { return *gestures_; }

    // ---- conversation actions, handed to the adapter ----
    void urgentButtonPressed();
    void clearHisotryButtonPressed();
    void resolveButtonPressed();

    // ---- list ----
    void initializeFetchedResultsController();
    void qvFetchedControllerDidChangeSection(QVFetchedResultController& controller,
                                             const platform::store::FetchedResultsSectionInfo& sectionInfo,
                                             std::size_t sectionIndex, ChangeType type) override;
    void qvFetchedControllerDidChangeObject(QVFetchedResultController& controller,
                                            const std::shared_ptr<platform::store::ManagedObject>& object,
                                            const std::optional<IndexPath>& indexPath, ChangeType type,
                                            const std::optional<IndexPath>& newIndexPath) override;
    void qvFetchedControllerWillChangeContent(QVFetchedResultController& controller) override;
    void qvFetchedControllerDidChangeContent(QVFetchedResultController& controller) override;
    void qvFetchedControllerDidInsert(QVFetchedResultController& controller,
                                      const std::shared_ptr<QVCustomObject>& customObject,
                                      const IndexPath& indexPath) override;
    void qvFetchedControllerDidReplace(QVFetchedResultController& controller,
                                       const std::shared_ptr<QVCustomObject>& customObject,
                                       const IndexPath& indexPath) override;
    void qvFetchedControllerDidRemove(QVFetchedResultController& controller,
                                      const std::shared_ptr<QVCustomObject>& customObject,
                                      const IndexPath& fromIndexPath) override;
    std::vector<std::string> qvFetchedControllerGetConversationIDsToDisplay(
        const std::vector<std::shared_ptr<QVConversationEntity>>& from, bool shouldIncreaseConversationsNumber) override;

    // ---- table ----
    int numberOfSections(platform::ui::TableView& tableView) override;
    int numberOfRows(platform::ui::TableView& tableView, int section) override;
    std::shared_ptr<platform::ui::TableViewCell> cellForRow(platform::ui::TableView& tableView,
                                                           const platform::ui::IndexPath& indexPath) override;
    std::optional<std::string> titleForHeader(platform::ui::TableView& tableView, int section) override;
    std::optional<double> heightForHeader(platform::ui::TableView& tableView, int section) override;
    std::optional<double> estimatedHeightForHeader(platform::ui::TableView& tableView, int section) override;
    std::shared_ptr<platform::ui::View> viewForHeader(platform::ui::TableView& tableView, int section) override;
    std::optional<double> estimatedHeightForRow(platform::ui::TableView& tableView,
                                                const platform::ui::IndexPath& indexPath) override;
    void willDisplayCell(platform::ui::TableView& tableView, platform::ui::TableViewCell& cell,
                         const platform::ui::IndexPath& indexPath) override;
    void didEndDisplayingCell(platform::ui::TableView& tableView, platform::ui::TableViewCell& cell,
                              const platform::ui::IndexPath& indexPath) override;
    // Shows the agent-typing footer while the agent types; removes it otherwise.
    void configureTableFooterView();
    ConversationMessageTable& messageTableRole() { return *messageTable_; }

    // ---- pull to refresh ----
    void refresh();
    void endRefreshController();

    // ---- unread divider ----
    void handleUnseenMessages(const Messages& newMessages, bool scrollToUnseenDivider, bool isQueryMessages);
    void showUnseenMessagesIfNeeded(bool scrollToUnseenDivider);
    void setUnreadDivider(bool scrollToUnseenDivider);
    void removeUnreadDividerCell();

    // ---- accessibility ----
    // After delay seconds, focuses the last row when its cell is a Cell (the thumbnail of a
    // photo row; a structured-content card as one element with a short announcement).
    template <class Cell>
    void moveAccessibilityFocusToTheLastCell(double delay) {
        moveAccessibilityFocus([](const platform::ui::TableViewCell& cell) { return dynamic_cast<const Cell*>(&cell) != nullptr; },
                               std::is_same_v<Cell, UserPhotoTableViewCell>, delay);
    }
    using CellTypeTest = bool (*)(const platform::ui::TableViewCell&);
    void moveAccessibilityFocus(CellTypeTest isCellType, bool photoCellType, double delay);

    // ---- scrolling and the scroll-to-bottom button ----
    void scrollToBottom(bool animated);
    void scrollToLastPosition(bool animated);
    void savePosition();
    bool isAtLeastOneLastCellVisible();
    platform::ui::Rect scrollButtonFrame();
    void attachScrollButton();
    void setScrollButton();
    void updateScrollButton(bool show);
    void QVScrollButtonDidPress() override;
    void scrollViewDidScroll(platform::ui::ScrollView& scrollView) override;
    void scrollViewDidEndDragging(platform::ui::ScrollView& scrollView, bool willDecelerate) override;
    void scrollViewDidEndScrollingAnimation(platform::ui::ScrollView& scrollView) override;
    void scrollViewDidEndDecelerating(platform::ui::ScrollView& scrollView) override;

    // ---- read receipts ----
    void markVisibleMessagesRead();
    void updateReadStatusOfLatestMessages();
    void updateMessagesReadStatus(const std::shared_ptr<QVConversationEntity>& conversation, const Messages& messages);
    void publishReadStatus();
    void publishReadStatus(const std::shared_ptr<QVConversationEntity>& conversation, const Messages& messagesToPublish);
    bool isConversationVisible();

    // ---- time-to-respond and off-hours banners (the pacer's delegate) ----
    bool canShowToastInConversation();
    void presentTTRShiftNotification(platform::foundation::Date ttr);
    void presentOffHoursNotification(platform::foundation::Date ttr);
    void shouldUpdateTTR(platform::foundation::Date ttr) override;
    void shouldUpdateOffHours(std::optional<platform::foundation::Date> delay) override;
    ConversationResponseBanners& responseBannersRole() { return *responseBanners_; }

    // ---- active agent, welcome message ----
    void activeAgentDetails(const platform::foundation::Notification& notification);
    ConversationAgentDetails& agentDetailsRole() { return *agentDetails_; }
    void updateTimestampForConversationWelcomeMessage(const std::shared_ptr<QVConversationEntity>& conversation);

    // ---- structured content: card buttons and pictures ----
    void structuredContentContainerCellDidPress(const std::vector<std::shared_ptr<StructuredContentAction>>& withActions,
                                                const std::optional<std::vector<nlohmann::json>>& metadata,
                                                const std::shared_ptr<QVMessageEntity>& ownerMessage) override;
    void structuredContentContainerNeedsReload(const std::shared_ptr<QVMessageEntity>& message) override;
    // Link previews left loading by an earlier run are settled as failed.
    void handleLoadingStructuredContentMessages();
    void handleDownloadingStructuredContentCustomItems();

    // ---- engine callbacks: typing, statuses, sent messages ----
    void chatStateDidChange(const std::shared_ptr<QVConversationEntity>& conversation, const std::string& state) override;
    void messagesStatusDidChange(const std::shared_ptr<QVConversationEntity>& conversation,
                                 const Messages& messages) override;
    void didSend(const Messages& messages, const std::shared_ptr<QVConversationEntity>& conversation) override;

    // ---- composer and sending ----
    void configureUserInput();
    // Sends a text typed or picked on a card, making the conversation first when there is none.
    void sendMessage(const std::string& text);
    void inputTextViewSendButtonPressed(const std::string& text) override;
    void inputTextViewPhotosharingMenuToggled(bool isShown) override;
    void inputTextViewPhotosharingMenuTakePhotoClicked() override;
    void inputTextViewPhotosharingMenuOpenGalleryClicked() override;
    bool inputTextViewShouldChangeText(platform::ui::TextView& textView, platform::ui::TextRange range,
                                       const std::string& replacementText) override;
    void inputTextViewDidEndEditing(platform::ui::TextView& textView) override;
    void inputTextViewDidBeginEditing(platform::ui::TextView& textView) override;
    void inputTextViewSizeDidChange(platform::ui::Size newSize) override;
    ConversationComposer& composerRole() { return *composer_; }

    // ---- photos: picking, sending, viewing ----
    const std::shared_ptr<platform::ui::ImagePickerController>& imagePicker() const;
    void imagePickerDidFinishPicking(platform::ui::ImagePickerController& picker,
                                     const std::map<std::string, std::any>& info) override;
    void imagePickerDidCancel(platform::ui::ImagePickerController& picker) override;
    void imagePreviewControllerSendImageSelected(const std::map<std::string, std::any>& imageMediaInfo,
                                                 const std::string& caption) override;
    void determineStartConversation();
    // The alert for a failed photo upload or re-upload, shown only for photo-preparation errors.
    void photoUploadFailed(long errorCode);
    void userPhotoTableViewCellThumbnailTapped(QVFileEntity& file, UserPhotoTableViewCell& cell) override;
    void presentImageViewerViewController(const platform::ui::Image& image, UserPhotoTableViewCell& cell);
    void avatarViewTapped(platform::ui::TableViewCell& inCell) override;
    void messageContentWasUpdated(platform::ui::TableViewCell& at, bool shouldReloadRow) override;
    // The storyboard the screen came from, opened again by name when its object is gone.
    std::shared_ptr<platform::ui::Storyboard> screenStoryboard() const;
    ConversationPhotoSharing& photoSharingRole() { return *photoSharing_; }
    ConversationCellCallbacks& cellCallbacksRole() { return *cellCallbacks_; }

    std::string typeName() const override { return "ConversationViewController"; }

    // Shared pointer to this screen (the base is the responder's).
    std::shared_ptr<ConversationViewController> sharedSelf();
    std::weak_ptr<ConversationViewController> weakSelf();

private:
    std::shared_ptr<QVBrandEntity> brand_;
    std::set<std::string> conversationsShowedTTR_;
    std::shared_ptr<Toaster> toaster_;
    std::shared_ptr<QVScrollButton> scrollButton_;
    std::shared_ptr<InputTextView> userInputView_;
    std::shared_ptr<platform::ui::RefreshControl> refreshController_;

    std::unique_ptr<ConversationApplicationState> applicationState_;
    std::unique_ptr<ConversationConnectionStatus> connectionStatus_;
    std::unique_ptr<ConversationEngineCallbacks> engineCallbacks_;
    std::unique_ptr<ConversationKeyboard> keyboard_;
    std::unique_ptr<ConversationMessageActions> messageActions_;
    std::unique_ptr<ConversationListUpdates> listUpdates_;
    std::unique_ptr<ConversationMessageTable> messageTable_;
    std::unique_ptr<ConversationScrolling> scrolling_;
    std::unique_ptr<ConversationUnreadDivider> unreadDivider_;
    std::unique_ptr<ConversationReadReceipts> readReceipts_;
    std::unique_ptr<ConversationResponseBanners> responseBanners_;
    std::unique_ptr<ConversationAgentDetails> agentDetails_;
    std::unique_ptr<ConversationWelcomeMessage> welcomeMessage_;
    std::unique_ptr<ConversationStructuredContent> structuredContent_;
    std::unique_ptr<ConversationLinkPreviewRecovery> linkPreviewRecovery_;
    std::unique_ptr<ConversationComposer> composer_;
    std::unique_ptr<ConversationPhotoSharing> photoSharing_;
    std::unique_ptr<ConversationCellCallbacks> cellCallbacks_;
    std::unique_ptr<ConversationGestures> gestures_;
    std::unique_ptr<ConversationActions> actions_;
};

}  // namespace orvanta

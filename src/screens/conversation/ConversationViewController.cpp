#include "screens/conversation/ConversationViewController.h"

#include "cells/LocalSystemMessageTableViewCell.h"
#include "cells/MessageCellProvider.h"
#include "cells/RemoteMessageSecureFormTableViewCell.h"
#include "cells/RemoteMessageTableViewCell.h"
#include "cells/RemoteSystemMessageTableViewCell.h"
#include "cells/UserMessageTableViewCell.h"
#include "cells/UnreadMessagesTableViewCell.h"
#include "cells/UserPhotoTableViewCell.h"
#include "cells/linkpreview/RemoteMessageLinkPreviewTableViewCell.h"
#include "cells/linkpreview/UserMessageLinkPreviewTableViewCell.h"
#include "content/cells/RemoteMessageStructuredContentContainerCell.h"
#include "engine/handler/ZEMConversationHandler.h"
#include <nlohmann/json.hpp>
#include "engine/manager/ZEMManager.h"
#include "foundation/constants/BundleIdentifier.h"
#include "foundation/constants/QVNotificationName.h"
#include "foundation/localization/LanguagesManager.h"
#include "foundation/logging/LogsManager.h"
#include "foundation/settings/CoreSettings.h"
#include "foundation/uikit/TableViewAdditions.h"
#include "foundation/utilities/Utils.h"
#include "persistence/data/ConversationDataSource.h"
#include "persistence/entities/QVBrandEntity.h"
#include "persistence/messagelist/FetchedResultsControllerDefaults.h"
#include "persistence/messagelist/QVFetchedResultController.h"
#include "persistence/pacing/TTRUpdater.h"
#include "persistence/queries/ConversationParamProtocol.h"
#include "persistence/stack/ManagedObjectAdditions.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/store/FetchedResultsController.h"
#include "platform/ui/Screen.h"
#include "platform/ui/controllers/Storyboard.h"
#include "platform/ui/controls/RefreshControl.h"
#include "platform/ui/views/GestureRecognizer.h"
#include "platform/ui/text/AttributedString.h"
#include "platform/ui/views/Accessibility.h"
#include "screens/conversation/ConversationActions.h"
#include "screens/conversation/ConversationAgentDetails.h"
#include "screens/conversation/ConversationApplicationState.h"
#include "screens/conversation/ConversationLinkPreviewRecovery.h"
#include "screens/conversation/ConversationResponseBanners.h"
#include "screens/conversation/ConversationStructuredContent.h"
#include "screens/conversation/ConversationWelcomeMessage.h"
#include "screens/adapter/UIAdapterDelegate.h"
#include "screens/conversation/ConversationCellCallbacks.h"
#include "screens/conversation/ConversationComposer.h"
#include "screens/conversation/ConversationPhotoSharing.h"
#include "screens/conversation/ConversationConnectionStatus.h"
#include "screens/conversation/ConversationEngineCallbacks.h"
#include "screens/conversation/ConversationGestures.h"
#include "screens/conversation/ConversationKeyboard.h"
#include "screens/conversation/ConversationMessageActions.h"
#include "screens/conversation/ConversationListUpdates.h"
#include "screens/conversation/ConversationMessageTable.h"
#include "screens/conversation/ConversationPresenter.h"
#include "screens/conversation/ConversationReadReceipts.h"
#include "screens/conversation/ConversationScrolling.h"
#include "screens/conversation/ConversationUnreadDivider.h"
#include "session/model/ConnectionStateManager.h"
#include "session/model/QVModelProtocol.h"
#include "session/settings/AccountConfiguration.h"
#include "views/MessagingViewIdentifiers.h"
#include "views/composer/InputTextView.h"
#include "views/controls/CustomResponderTextView.h"
#include "views/controls/QVScrollButton.h"
#include "views/settings/ScreenSettings.h"
#include "views/toast/Toaster.h"

#include <any>
#include <map>
#include <string_view>

namespace orvanta {

using platform::foundation::NotificationCenter;
using platform::ui::TableView;
using platform::ui::TableViewCell;

namespace {

std::map<std::string, std::any> loaderObject(bool visibility, const std::shared_ptr<ConversationViewController>& screen) {
    return {{"visibility", visibility}, {"controller", screen}};
}

}  // namespace

ConversationViewController::ConversationViewController()
    : zemManager(ZEMManager::instance()),
      applicationState_(std::make_unique<ConversationApplicationState>(*this)),
      connectionStatus_(std::make_unique<ConversationConnectionStatus>(*this)),
      engineCallbacks_(std::make_unique<ConversationEngineCallbacks>(*this)),
      keyboard_(std::make_unique<ConversationKeyboard>(*this)),
      messageActions_(std::make_unique<ConversationMessageActions>(*this)),
      listUpdates_(std::make_unique<ConversationListUpdates>(*this)),
      messageTable_(std::make_unique<ConversationMessageTable>(*this)),
      scrolling_(std::make_unique<ConversationScrolling>(*this)),
      unreadDivider_(std::make_unique<ConversationUnreadDivider>(*this)),
      readReceipts_(std::make_unique<ConversationReadReceipts>(*this)),
      responseBanners_(std::make_unique<ConversationResponseBanners>(*this)),
      agentDetails_(std::make_unique<ConversationAgentDetails>(*this)),
      welcomeMessage_(std::make_unique<ConversationWelcomeMessage>(*this)),
      structuredContent_(std::make_unique<ConversationStructuredContent>(*this)),
      linkPreviewRecovery_(std::make_unique<ConversationLinkPreviewRecovery>()),
      composer_(std::make_unique<ConversationComposer>(*this)),
      photoSharing_(std::make_unique<ConversationPhotoSharing>(*this)),
      cellCallbacks_(std::make_unique<ConversationCellCallbacks>(*this)),
      gestures_(std::make_unique<ConversationGestures>(*this)),
      actions_(std::make_unique<ConversationActions>(*this)) {}

ConversationViewController::~ConversationViewController() {
    // Observers hold the screen weakly; these only stop being asked.
    NotificationCenter::defaultCenter().removeObserver(static_cast<const void*>(this));
}

void ConversationViewController::registerScene() {
    platform::ui::Storyboard::registerScene(
        storyboardName, sceneIdentifier,
        [](platform::ui::Storyboard&) {
            auto screen = std::make_shared<ConversationViewController>();
            auto table = screen->tableView();
            // The message prototypes by their reuse identifiers (the stored message types).
            const auto type = [](QVMessageEntity::MessageType t) { return std::string(rawValue(t)); };
            table->registerCell(type(QVMessageEntity::MessageType::user), [](const std::string& id) {
                return UserMessageTableViewCell::make<UserMessageTableViewCell>(id);
            });
            table->registerCell(type(QVMessageEntity::MessageType::remoteUser), [](const std::string& id) {
                return RemoteMessageTableViewCell::make<RemoteMessageTableViewCell>(id);
            });
            table->registerCell(type(QVMessageEntity::MessageType::remoteSystem), [](const std::string& id) {
                return RemoteSystemMessageTableViewCell::make(id);
            });
            table->registerCell(type(QVMessageEntity::MessageType::localSystem), [](const std::string& id) {
                return LocalSystemMessageTableViewCell::make<LocalSystemMessageTableViewCell>(id);
            });
            table->registerCell(type(QVMessageEntity::MessageType::seperatorSystem), [](const std::string& id) {
                return LocalSystemMessageTableViewCell::make<SeperatorSystemMessageTableViewCell>(id);
            });
            table->registerCell(type(QVMessageEntity::MessageType::controller), [](const std::string& id) {
                return LocalSystemMessageTableViewCell::make<ControllerMessageTableViewCell>(id);
            });
            table->registerCell(type(QVMessageEntity::MessageType::remoteUserSecureForm), [](const std::string& id) {
                return RemoteMessageTableViewCell::make<RemoteMessageSecureFormTableViewCell>(id);
            });
            table->registerCell(UserMessageLinkPreviewTableViewCell::reuseIdentifierName, [](const std::string& id) {
                return UserMessageLinkPreviewTableViewCell::make(id);
            });
            table->registerCell(RemoteMessageLinkPreviewTableViewCell::reuseIdentifierName, [](const std::string& id) {
                return RemoteMessageLinkPreviewTableViewCell::make(id);
            });
            table->registerCell(RemoteMessageStructuredContentContainerCell::reuseIdentifier,
                                [](const std::string&) { return RemoteMessageStructuredContentContainerCell::make(); });
            for (const auto photo : {QVMessageEntity::MessageType::userPhoto, QVMessageEntity::MessageType::remoteUserPhoto}) {
                table->registerCell(type(photo), [](const std::string& id) {
                    return UserPhotoTableViewCell::make<UserPhotoTableViewCell>(id);
                });
            }
            table->registerCell(unreadDividerReuseIdentifier,
                                [](const std::string& id) { return UnreadMessagesTableViewCell::make(id); });
            return std::static_pointer_cast<platform::ui::ViewController>(screen);
        },
        bundleIdentifier);
}

std::shared_ptr<ConversationViewController> ConversationViewController::sharedSelf() {
    return std::static_pointer_cast<ConversationViewController>(shared_from_this());
}

std::weak_ptr<ConversationViewController> ConversationViewController::weakSelf() { return sharedSelf(); }

// MARK: - State

std::shared_ptr<Toaster> ConversationViewController::toaster() {
    if (!toaster_) toaster_ = std::make_shared<Toaster>(std::static_pointer_cast<platform::ui::ViewController>(sharedSelf()));
    return toaster_;
}

std::shared_ptr<QVScrollButton> ConversationViewController::scrollButton() {
    if (!scrollButton_) {
        auto frame = scrollButtonFrame();
        frame.size = {ConversationScrolling::buttonWidth, ConversationScrolling::buttonHeight};
        scrollButton_ = std::make_shared<QVScrollButton>(frame);
    }
    return scrollButton_;
}

std::shared_ptr<InputTextView> ConversationViewController::userInputView() {
    if (!userInputView_) userInputView_ = composer_->makeUserInputView();
    return userInputView_;
}

std::shared_ptr<platform::ui::View> ConversationViewController::inputAccessoryView() const {
    // Made on first use, whichever asks first.
    return const_cast<ConversationViewController*>(this)->userInputView();
}

std::shared_ptr<platform::ui::RefreshControl> ConversationViewController::refreshController() {
    if (!refreshController_) {
        auto control = platform::ui::RefreshControl::make();
        control->setTintColor(platform::ui::Color::lightGray());
        platform::ui::TextAttributes attributes;
        attributes.foregroundColor = platform::ui::Color::lightGray();
        control->attributedTitle = platform::ui::AttributedString(
            LanguagesManager::localizedStringForKey(QVLanguagesKeys::olderMessages), attributes);
        std::weak_ptr<ConversationViewController> weak = weakSelf();
        control->addAction(
            [weak](platform::ui::Control&) {
                if (auto self = weak.lock()) self->refresh();
            },
            platform::ui::ControlEventValueChanged);
        refreshController_ = control;
    }
    return refreshController_;
}

std::shared_ptr<QVConversationEntity> ConversationViewController::conversation() const {
    if (!conversationQuery) return nullptr;
    auto active = conversationQuery->getActiveConversation();
    if (ttrUpdater) ttrUpdater->isConversationActive = active && active->isOpen();
    return active;
}

void ConversationViewController::setBrand(std::shared_ptr<QVBrandEntity> brand) {
    brand_ = std::move(brand);
    if (!brand_) return;
    QVLOG_TRACE("New brand is set " + brand_->description());
    // The screen shows the banners the pacer asks for; a screen not yet owned gets them once
    // it is given a brand again.
    std::weak_ptr<TTRUpdaterDelegate> banners;
    if (auto self = weak_from_this().lock()) banners = std::static_pointer_cast<ConversationViewController>(self);
    ttrUpdater = std::make_shared<TTRUpdater>(banners);
    ttrUpdater->addObservers();
}

// MARK: - Life cycle

void ConversationViewController::viewDidLoad() {
    TableViewController::viewDidLoad();
    QVLOG_TRACE("viewDidLoad: " + typeName());
    view()->accessibilityIdentifier = MessagingViewIdentifiers::conversation;
    attachScrollButton();
}

void ConversationViewController::viewWillAppear(bool animated) {
    TableViewController::viewWillAppear(animated);
    QVLOG_TRACE("viewWillAppear");
    if (!conversationQuery) return;
    ConnectionStateManager::instance().setConnectionDelegate(
        std::static_pointer_cast<ConnectionStateDelegate>(sharedSelf()));
    // The engine's callbacks reach the screen while it is shown.
    zemManager.delegate = std::static_pointer_cast<ZEMConversationHandlerDelegate>(sharedSelf());
    initializeFetchedResultsController();
    handleLoadingStructuredContentMessages();
    handleDownloadingStructuredContentCustomItems();
    applicationState_->addObservers();
    addGestures();
    auto table = tableView();
    table->rowHeight = TableView::automaticDimension;
    setRefreshControl(refreshController());
    configureUserInput();
    setupPhotoSharing(CoreSettings::shared().enablePhotoSharing);
    scrollButton()->delegate = std::static_pointer_cast<QVScrollButtonDelegate>(sharedSelf());
    connect();
    if (auto current = conversation()) handleUnseenMessages(zemManager.getLatestUnreadMessages(current), true, true);
    userInputView()->setSendButtonEnabled(true);
    configureTableFooterView();
    auto self = sharedSelf();
    NotificationCenter::defaultCenter().post(LOADER, loaderObject(true, self));
    NotificationCenter::defaultCenter().post(QVNotificationName::CONVERSATION_VIEWCONTROLLER_WILL_APPEAR,
                                             conversationQuery);
    if (initState) {
        table->setHidden(false);
        NotificationCenter::defaultCenter().post(LOADER, loaderObject(false, self));
    }
    applyAdapterLook();
    setupConversation();
    view()->layoutIfNeeded();
    // Back on display, the screen shows its newest messages as at its first appearance; only a
    // screen uncovered (what was presented over it went) keeps its place.
    if (isBeingPresented() || isMovingToParent()) {
        scrollToBottom(false);
    } else {
        scrollToLastPosition(false);
    }
}

void ConversationViewController::viewDidAppear(bool animated) {
    TableViewController::viewDidAppear(animated);
    QVLOG_TRACE("View appeared!");
    if (!conversationQuery) return;
    isVisible = true;
    updateConversationActivityState(QVConversationEntity::ActivityState::InFront);
    if (!navigationBarTitle && brand_) navigationBarTitle = brand_->name();
    if (auto current = conversation()) ManagedObjectAdditions::saveContext(current);
    if (!ZEMConversationHandler::instance().isFetchingHistoryQueryMessages()) publishReadStatus();
    if (!isAtLeastOneLastCellVisible()) updateScrollButton(true);
    if (isViewOnly && userInputView_) userInputView_->hideKeyboard();
    becomeFirstResponder();
    markVisibleMessagesRead();
    responseBanners_->screenDidAppear();
    // A kept or pre-filled text brings the keyboard up at once.
    if (userInputView_ && userInputView_->textView && !userInputView_->textView->text().empty())
        userInputView_->textView->becomeFirstResponder();
}

void ConversationViewController::viewDidLayoutSubviews() {
    TableViewController::viewDidLayoutSubviews();
    // A new size (a rotation, a resized window) moves the list's foot and its right edge; a banner
    // come or gone changes the room above the list.
    scrolling_->placeScrollButton();
    scrolling_->placeBanners();
}

void ConversationViewController::viewWillDisappear(bool animated) {
    QVLOG_TRACE("viewWillDisappear");
    if (!conversationQuery) return;
    if (isBeingDismissed() || isMovingFromParent()) {
        auto self = sharedSelf();
        if (qvModel) qvModel->removeDelegate(self);
        auto presenter = messagingInstance.lock();
        if (presenter) presenter->hideConversation(conversationQuery->getBrandID());
        isVisible = false;
        updateConversationActivityState(QVConversationEntity::ActivityState::Idle);
        QVLOG_DEBUG("Disconnect with conversationQuery with BrandID=" + conversationQuery->getBrandID());
        NotificationCenter::defaultCenter().post(QVNotificationName::CONVERSATION_VIEWCONTROLLER_DEINIT,
                                                 conversationQuery);
        applicationState_->removeObservers();
        if (presenter) presenter->conversationViewControllerDidLeave();
        qvFetchedResultsController.reset();
        if (ttrUpdater) ttrUpdater->delegate.reset();
        if (zemManager.delegate.lock() == std::static_pointer_cast<ZEMConversationHandlerDelegate>(self))
            zemManager.delegate.reset();
        // The composer rides on the keyboard while this screen or its text is first responder: a
        // screen leaving for good takes it along, so it is not left over whatever is shown next.
        if (userInputView_ && userInputView_->textView && userInputView_->textView->isFirstResponder())
            userInputView_->textView->resignFirstResponder();
        if (isFirstResponder()) resignFirstResponder();
    }
    resetUnseenMessagesAndRemoveUnreadDividerCell();
    savePosition();
    TableViewController::viewWillDisappear(animated);
}

void ConversationViewController::viewDidDisappear(bool animated) {
    QVLOG_TRACE("View disappeared");
    TableViewController::viewDidDisappear(animated);
}

void ConversationViewController::didReceiveMemoryWarning() {
    TableViewController::didReceiveMemoryWarning();
    QVLOG_WARNING("didReceiveMemoryWarning");
    platform::store::FetchedResultsController::deleteCache(FetchedResultsControllerDefaults::CACHE_NAME);
}

// MARK: - Session

void ConversationViewController::connect() {
    QVLOG_DEBUG("Connect with conversationQuery with BrandID=" + conversationQuery->getBrandID());
    if (!qvModel) return;
    qvModel->addDelegate(sharedSelf());
    std::weak_ptr<ConversationViewController> weak = weakSelf();
    // The account's answer comes later and wins over the setting applied when the screen appeared.
    qvModel->configuration(referenceID, [weak](const AccountConfiguration& configuration) {
        if (auto self = weak.lock()) self->sdkFeatureToggled(TidewellFeature::photoSharing, configuration.fileSharingEnabled);
    });
}

void ConversationViewController::sdkFeatureToggled(TidewellFeature feature, bool toggle) {
    switch (feature) {
    case TidewellFeature::photoSharing:
        setupPhotoSharing(toggle);
        break;
    }
}

void ConversationViewController::setupPhotoSharing(bool toggle) { photoSharing_->setupPhotoSharing(toggle); }

void ConversationViewController::setupConversation() {
    auto conversations = conversationQuery->getConversations(std::nullopt);
    if (conversations && conversations->empty()) {
        initNewConversation();
        refetchTableViewData(false);
        return;
    }
    if (auto current = conversation()) updateTimestampForConversationWelcomeMessage(current);
    updateReadStatusOfLatestMessages();
}

void ConversationViewController::initNewConversation() {
    QVLOG_TRACE("initNewConversation");
    ConversationDataSource::instance().createConversation(*conversationQuery);
    refetchTableViewData(true);
}

void ConversationViewController::refetchTableViewData(bool shouldIncreaseConversationsNumber) {
    rowsHeights.clear();
    if (!qvFetchedResultsController || !conversationQuery) return;
    if (qvFetchedResultsController->refetchTableViewData(*conversationQuery, shouldIncreaseConversationsNumber))
        tableView()->reloadData();
}

void ConversationViewController::updateConversationActivityState(QVConversationEntity::ActivityState state) {
    if (auto current = conversation()) current->setActivityState(state);
}

void ConversationViewController::connectionStateChanged(ConnectionState state) {
    connectionStatus_->connectionStateChanged(state);
}

void ConversationViewController::sendWelcomeMessage() { welcomeMessage_->sendWelcomeMessage(); }

// MARK: - Engine callbacks

void ConversationViewController::didReceive(const Messages& messages,
                                            const std::shared_ptr<QVConversationEntity>& conversation) {
    engineCallbacks_->didReceive(messages, conversation);
}

void ConversationViewController::retrieveHistoryQueryMessagesStateDidChange(
    const std::shared_ptr<ConversationParamProtocol>& fetchedQuery, bool isFinished, int fetchedConversationCount,
    const std::optional<Messages>& fetchedMessages) {
    engineCallbacks_->retrieveHistoryQueryMessagesStateDidChange(fetchedQuery, isFinished, fetchedConversationCount,
                                                                 fetchedMessages);
}

void ConversationViewController::conversationDidResolve(const std::shared_ptr<QVConversationEntity>& conversation,
                                                        bool, const std::optional<platform::foundation::Date>&) {
    engineCallbacks_->conversationDidResolve(conversation);
}

void ConversationViewController::newConversationCreated(const std::shared_ptr<QVConversationEntity>& conversation) {
    engineCallbacks_->newConversationCreated(conversation);
}

void ConversationViewController::urgentRequestDidFinish(const std::shared_ptr<QVConversationEntity>& conversation) {
    QVLOG_TRACE("urgentRequestDidFinish for conversation: " + (conversation ? conversation->description() : "nil"));
}

void ConversationViewController::urgentRequestDidFail(const std::shared_ptr<QVConversationEntity>& conversation,
                                                      const platform::foundation::Error& error) {
    QVLOG_TRACE("urgentRequestDidFail for conversation: " + (conversation ? conversation->description() : "nil") +
                ", error: " + error.localizedDescription());
}

void ConversationViewController::conversationInitializedOnZEM(const std::shared_ptr<QVConversationEntity>& conversation) {
    QVLOG_TRACE("conversationInitializedOnZEM - Conversation:" + (conversation ? conversation->description() : "nil"));
}

void ConversationViewController::didReceiveTTRUpdate(const std::shared_ptr<QVConversationEntity>& conversation,
                                                     const TTRModel& ttr) {
    engineCallbacks_->didReceiveTTRUpdate(conversation, ttr);
}

void ConversationViewController::offHoursDidEnd(const std::shared_ptr<QVConversationEntity>& conversation) {
    engineCallbacks_->offHoursDidEnd(conversation);
}

void ConversationViewController::assignedAgentRemovedFromConversation(
    const std::shared_ptr<QVConversationEntity>& conversation) {
    engineCallbacks_->assignedAgentRemovedFromConversation(conversation);
}

void ConversationViewController::agentDidChangeUserInputText(const std::string& text) {
    engineCallbacks_->agentDidChangeUserInputText(text);
}

// MARK: - Links and phone numbers

void ConversationViewController::attributedLabelDidSelectLink(platform::ui::AttributedLabel&,
                                                              const std::optional<std::string>& url) {
    messageActions_->linkTapped(url);
}

void ConversationViewController::attributedLabelDidSelectPhoneNumber(platform::ui::AttributedLabel&,
                                                                     const std::string& phoneNumber) {
    messageActions_->phoneNumberTapped(phoneNumber);
}

void ConversationViewController::handleTap(platform::ui::GestureRecognizer& recognizer) {
    auto host = recognizer.view();
    if (!host) {
        if (userInputView_) userInputView_->hideKeyboard();
        return;
    }
    messageActions_->handleTap(recognizer.location(host.get()), *host);
}

// MARK: - Gestures and conversation actions

void ConversationViewController::addGestures() { gestures_->addGestures(); }

void ConversationViewController::setUIAdapterDelegate(std::shared_ptr<UIAdapterDelegate> adapter) {
    adapterDelegate = std::move(adapter);
    if (isViewLoaded() && view()->window()) applyAdapterLook();
}

void ConversationViewController::applyAdapterLook() {
    // A host's adapter that chooses the table's colour wins over the setting; a new adapter
    // gives its gesture in place of the one before.
    std::optional<platform::ui::Color> chosen;
    if (adapterDelegate && conversationQuery &&
        adapterDelegate->respondsToSelector(UIAdapterDelegate::Selector::getTableViewBackgroundColor))
        chosen = adapterDelegate->getTableViewBackgroundColor(*conversationQuery);
    tableView()->setBackgroundColor(chosen.value_or(ScreenSettings::shared().conversationBackgroundColor));
    addGestures();
}
void ConversationViewController::handleLongPress(platform::ui::GestureRecognizer& recognizer) {
    gestures_->handleLongPress(recognizer);
}
void ConversationViewController::menuDidHide() { gestures_->menuDidHide(); }
void ConversationViewController::urgentButtonPressed() { actions_->urgentButtonPressed(); }
void ConversationViewController::clearHisotryButtonPressed() { actions_->clearHisotryButtonPressed(); }
void ConversationViewController::resolveButtonPressed() { actions_->resolveButtonPressed(); }

std::string ConversationViewController::ttrText(const std::string& ttrString, platform::foundation::Date ttr) {
    return messageActions_->ttrText(ttrString, ttr);
}

// MARK: - Application state

void ConversationViewController::resetUnseenMessagesAndRemoveUnreadDividerCell() {
    unseenMessagesHandler.resetAll();
    removeUnreadDividerCell();
}

void ConversationViewController::resetUI() {
    remoteUserTyping = false;
    actionMenuOpen = false;
    configureTableFooterView();
}

void ConversationViewController::checkForUnseenMessagesBackgroundChanges() {
    if (auto current = conversation()) handleUnseenMessages(zemManager.getLatestUnreadMessages(current), true, true);
}

// MARK: - List

void ConversationViewController::initializeFetchedResultsController() { listUpdates_->initializeFetchedResultsController(); }

void ConversationViewController::qvFetchedControllerDidChangeSection(QVFetchedResultController&,
                                                                     const platform::store::FetchedResultsSectionInfo&,
                                                                     std::size_t sectionIndex, ChangeType type) {
    listUpdates_->didChangeSection(sectionIndex, type);
}

void ConversationViewController::qvFetchedControllerDidChangeObject(QVFetchedResultController&,
                                                                    const std::shared_ptr<platform::store::ManagedObject>& object,
                                                                    const std::optional<IndexPath>& indexPath,
                                                                    ChangeType type,
                                                                    const std::optional<IndexPath>& newIndexPath) {
    if (type == ChangeType::Update || type == ChangeType::Delete) messageTable_->objectChanged(object);
    listUpdates_->didChangeObject(indexPath, type, newIndexPath);
}

void ConversationViewController::qvFetchedControllerWillChangeContent(QVFetchedResultController&) {
    listUpdates_->willChangeContent();
}

void ConversationViewController::qvFetchedControllerDidChangeContent(QVFetchedResultController&) {
    listUpdates_->didChangeContent();
}

void ConversationViewController::qvFetchedControllerDidInsert(QVFetchedResultController&,
                                                              const std::shared_ptr<QVCustomObject>&, const IndexPath&) {
    listUpdates_->customRowsChanged();
}

void ConversationViewController::qvFetchedControllerDidReplace(QVFetchedResultController&,
                                                               const std::shared_ptr<QVCustomObject>&, const IndexPath&) {
    listUpdates_->customRowsChanged();
}

void ConversationViewController::qvFetchedControllerDidRemove(QVFetchedResultController&,
                                                              const std::shared_ptr<QVCustomObject>&,
                                                              const IndexPath& fromIndexPath) {
    listUpdates_->customRowRemoved(fromIndexPath);
}

std::vector<std::string> ConversationViewController::qvFetchedControllerGetConversationIDsToDisplay(
    const std::vector<std::shared_ptr<QVConversationEntity>>& from, bool shouldIncreaseConversationsNumber) {
    return listUpdates_->conversationIDsToDisplay(from, shouldIncreaseConversationsNumber);
}

// MARK: - Table

int ConversationViewController::numberOfSections(TableView&) {
    return qvFetchedResultsController ? qvFetchedResultsController->numberOfSections() : 0;
}

int ConversationViewController::numberOfRows(TableView&, int section) {
    return qvFetchedResultsController ? qvFetchedResultsController->numberOfRowsInSection(section) : 0;
}

std::shared_ptr<TableViewCell> ConversationViewController::cellForRow(TableView& table,
                                                                      const platform::ui::IndexPath& indexPath) {
    return messageTable_->cellForRow(table, indexPath);
}

std::optional<std::string> ConversationViewController::titleForHeader(TableView&, int section) {
    return messageTable_->titleForHeader(section);
}

std::optional<double> ConversationViewController::heightForHeader(TableView&, int section) {
    return messageTable_->heightForHeader(section);
}

std::optional<double> ConversationViewController::estimatedHeightForHeader(TableView&, int) {
    return messageTable_->estimatedHeightForHeader();
}

std::shared_ptr<platform::ui::View> ConversationViewController::viewForHeader(TableView&, int section) {
    return messageTable_->viewForHeader(section);
}

std::optional<double> ConversationViewController::estimatedHeightForRow(TableView&,
                                                                        const platform::ui::IndexPath& indexPath) {
    return messageTable_->estimatedHeightForRow(indexPath);
}

void ConversationViewController::willDisplayCell(TableView&, TableViewCell& cell,
                                                 const platform::ui::IndexPath& indexPath) {
    messageTable_->willDisplayCell(cell, indexPath);
}

void ConversationViewController::didEndDisplayingCell(TableView&, TableViewCell& cell,
                                                      const platform::ui::IndexPath& indexPath) {
    messageTable_->didEndDisplayingCell(cell, indexPath);
}

void ConversationViewController::configureTableFooterView() { messageTable_->configureTableFooterView(); }

// MARK: - Pull to refresh

void ConversationViewController::refresh() {
    if (qvModel) qvModel->retrieveNewMessages(conversation());
    std::weak_ptr<ConversationViewController> weak = weakSelf();
    Utils::delay(2.0, [weak] {
        if (auto self = weak.lock()) self->endRefreshController();
    });
}

void ConversationViewController::endRefreshController() {
    // The control only stops spinning: hiding it for good would end pull to refresh.
    refreshController()->endRefreshing();
}

// MARK: - Unread divider

void ConversationViewController::handleUnseenMessages(const Messages& newMessages, bool scrollToUnseenDivider,
                                                      bool isQueryMessages) {
    unreadDivider_->handleUnseenMessages(newMessages, scrollToUnseenDivider, isQueryMessages);
}

void ConversationViewController::showUnseenMessagesIfNeeded(bool scrollToUnseenDivider) {
    unreadDivider_->showUnseenMessagesIfNeeded(scrollToUnseenDivider);
}

void ConversationViewController::setUnreadDivider(bool scrollToUnseenDivider) {
    unreadDivider_->setUnreadDivider(scrollToUnseenDivider);
}

void ConversationViewController::removeUnreadDividerCell() { unreadDivider_->removeUnreadDividerCell(); }

// MARK: - Accessibility

void ConversationViewController::moveAccessibilityFocus(CellTypeTest isCellType, bool photoCellType, double delay) {
    std::weak_ptr<ConversationViewController> weak = weakSelf();
    Utils::delay(delay, [weak, isCellType, photoCellType] {
        auto self = weak.lock();
        if (!self) return;
        auto table = self->tableView();
        const auto last = TableViewAdditions::lastIndexPath(*table);
        if (!last) return;
        auto cell = table->cellForRow(*last);
        if (!cell) return;
        using platform::ui::Accessibility;
        using platform::ui::AccessibilityNotification;
        if (photoCellType) {
            if (auto photo = std::dynamic_pointer_cast<UserPhotoTableViewCell>(cell)) {
                Accessibility::post(AccessibilityNotification::screenChanged,
                                    std::static_pointer_cast<platform::ui::View>(photo->thumbnailView.lock()));
                return;
            }
        }
        if (auto card = std::dynamic_pointer_cast<RemoteMessageStructuredContentContainerCell>(cell)) {
            auto kept = card->accessibilityElements;
            card->accessibilityElements = std::vector<std::shared_ptr<platform::ui::View>>{};
            Accessibility::post(AccessibilityNotification::layoutChanged, std::static_pointer_cast<platform::ui::View>(card));
            Accessibility::post(AccessibilityNotification::announcement,
                                LanguagesManager::localizedStringForKey(QVLanguagesKeys::newStructuredContentMessage));
            std::weak_ptr<RemoteMessageStructuredContentContainerCell> weakCard = card;
            Utils::delay(0.1, [weakCard, kept] {
                if (auto restored = weakCard.lock()) restored->accessibilityElements = kept;
            });
            return;
        }
        if (isCellType(*cell))
            Accessibility::post(AccessibilityNotification::layoutChanged, std::static_pointer_cast<platform::ui::View>(cell));
    });
}

// MARK: - Scrolling

void ConversationViewController::scrollToBottom(bool animated) { scrolling_->scrollToBottom(animated); }
void ConversationViewController::scrollToLastPosition(bool animated) { scrolling_->scrollToLastPosition(animated); }
void ConversationViewController::savePosition() { scrolling_->savePosition(); }
bool ConversationViewController::isAtLeastOneLastCellVisible() { return scrolling_->isAtLeastOneLastCellVisible(); }
platform::ui::Rect ConversationViewController::scrollButtonFrame() { return scrolling_->scrollButtonFrame(); }
void ConversationViewController::attachScrollButton() { scrolling_->attachScrollButton(); }
void ConversationViewController::setScrollButton() { scrolling_->setScrollButton(); }
void ConversationViewController::updateScrollButton(bool show) { scrolling_->updateScrollButton(show); }
void ConversationViewController::QVScrollButtonDidPress() { scrolling_->scrollButtonDidPress(); }
void ConversationViewController::scrollViewDidScroll(platform::ui::ScrollView& scrollView) {
    scrolling_->didScroll(scrollView);
}
void ConversationViewController::scrollViewDidEndDragging(platform::ui::ScrollView& scrollView, bool) {
    scrolling_->didEndScrolling(scrollView, false);
}
void ConversationViewController::scrollViewDidEndScrollingAnimation(platform::ui::ScrollView& scrollView) {
    scrolling_->didEndScrolling(scrollView, true);
}
void ConversationViewController::scrollViewDidEndDecelerating(platform::ui::ScrollView& scrollView) {
    scrolling_->didEndScrolling(scrollView, true);
}

// MARK: - Read receipts

void ConversationViewController::markVisibleMessagesRead() { readReceipts_->markVisibleMessagesRead(); }
void ConversationViewController::updateReadStatusOfLatestMessages() { readReceipts_->updateReadStatusOfLatestMessages(); }
void ConversationViewController::updateMessagesReadStatus(const std::shared_ptr<QVConversationEntity>& conversation,
                                                          const Messages& messages) {
    readReceipts_->updateMessagesReadStatus(conversation, messages);
}
void ConversationViewController::publishReadStatus() { readReceipts_->publishReadStatus(); }
void ConversationViewController::publishReadStatus(const std::shared_ptr<QVConversationEntity>& conversation,
                                                   const Messages& messagesToPublish) {
    readReceipts_->publishReadStatus(conversation, messagesToPublish);
}
bool ConversationViewController::isConversationVisible() { return readReceipts_->isConversationVisible(); }

// MARK: - Time-to-respond and off-hours banners

bool ConversationViewController::canShowToastInConversation() { return responseBanners_->canShowToastInConversation(); }
void ConversationViewController::presentTTRShiftNotification(platform::foundation::Date ttr) {
    responseBanners_->presentTTRShiftNotification(ttr);
}
void ConversationViewController::presentOffHoursNotification(platform::foundation::Date ttr) {
    responseBanners_->presentOffHoursNotification(ttr);
}
void ConversationViewController::shouldUpdateTTR(platform::foundation::Date ttr) { responseBanners_->shouldUpdateTTR(ttr); }
void ConversationViewController::shouldUpdateOffHours(std::optional<platform::foundation::Date> delay) {
    responseBanners_->shouldUpdateOffHours(delay);
}

// MARK: - Active agent, welcome message

void ConversationViewController::activeAgentDetails(const platform::foundation::Notification& notification) {
    agentDetails_->activeAgentDetails(notification);
}
void ConversationViewController::updateTimestampForConversationWelcomeMessage(
    const std::shared_ptr<QVConversationEntity>& conversation) {
    welcomeMessage_->updateTimestampForConversationWelcomeMessage(conversation);
}

// MARK: - Structured content

void ConversationViewController::structuredContentContainerCellDidPress(
    const std::vector<std::shared_ptr<StructuredContentAction>>& withActions,
    const std::optional<std::vector<nlohmann::json>>& metadata, const std::shared_ptr<QVMessageEntity>& ownerMessage) {
    structuredContent_->structuredContentContainerCellDidPress(withActions, metadata, ownerMessage);
}
void ConversationViewController::structuredContentContainerNeedsReload(const std::shared_ptr<QVMessageEntity>& message) {
    structuredContent_->structuredContentContainerNeedsReload(message);
}
void ConversationViewController::handleLoadingStructuredContentMessages() {
    linkPreviewRecovery_->handleLoadingStructuredContentMessages();
}
void ConversationViewController::handleDownloadingStructuredContentCustomItems() {
    linkPreviewRecovery_->handleDownloadingStructuredContentCustomItems();
}

// MARK: - Engine callbacks: typing, statuses, sent messages

void ConversationViewController::chatStateDidChange(const std::shared_ptr<QVConversationEntity>& conversation,
                                                    const std::string& state) {
    engineCallbacks_->chatStateDidChange(conversation, state);
}
void ConversationViewController::messagesStatusDidChange(const std::shared_ptr<QVConversationEntity>& conversation,
                                                         const Messages& messages) {
    engineCallbacks_->messagesStatusDidChange(conversation, messages);
}
void ConversationViewController::didSend(const Messages& messages,
                                         const std::shared_ptr<QVConversationEntity>& conversation) {
    engineCallbacks_->didSend(messages, conversation);
}

// MARK: - Composer and sending

void ConversationViewController::configureUserInput() { composer_->configureUserInput(); }
void ConversationViewController::sendMessage(const std::string& text) { composer_->sendMessage(text); }
void ConversationViewController::inputTextViewSendButtonPressed(const std::string& text) { sendMessage(text); }
void ConversationViewController::inputTextViewPhotosharingMenuToggled(bool) { photoSharing_->menuToggled(); }
void ConversationViewController::inputTextViewPhotosharingMenuTakePhotoClicked() { photoSharing_->takePhoto(); }
void ConversationViewController::inputTextViewPhotosharingMenuOpenGalleryClicked() { photoSharing_->openGallery(); }
bool ConversationViewController::inputTextViewShouldChangeText(platform::ui::TextView& textView,
                                                               platform::ui::TextRange range,
                                                               const std::string& replacementText) {
    return composer_->shouldChangeText(textView, range, replacementText);
}
void ConversationViewController::inputTextViewDidEndEditing(platform::ui::TextView&) { composer_->didEndEditing(); }
void ConversationViewController::inputTextViewDidBeginEditing(platform::ui::TextView&) { composer_->didBeginEditing(); }
void ConversationViewController::inputTextViewSizeDidChange(platform::ui::Size newSize) { composer_->sizeDidChange(newSize); }

// MARK: - Photos

const std::shared_ptr<platform::ui::ImagePickerController>& ConversationViewController::imagePicker() const {
    return photoSharing_->imagePicker();
}
void ConversationViewController::imagePickerDidFinishPicking(platform::ui::ImagePickerController&,
                                                             const std::map<std::string, std::any>& info) {
    photoSharing_->pickerFinished(info);
}
void ConversationViewController::imagePickerDidCancel(platform::ui::ImagePickerController&) {
    photoSharing_->pickerCancelled();
}
void ConversationViewController::imagePreviewControllerSendImageSelected(
    const std::map<std::string, std::any>& imageMediaInfo, const std::string& caption) {
    photoSharing_->sendImageSelected(imageMediaInfo, caption);
}
void ConversationViewController::determineStartConversation() {
    if (!conversation()) initNewConversation();
}
void ConversationViewController::photoUploadFailed(long errorCode) { photoSharing_->photoUploadFailed(errorCode); }
void ConversationViewController::userPhotoTableViewCellThumbnailTapped(QVFileEntity& file, UserPhotoTableViewCell& cell) {
    cellCallbacks_->thumbnailTapped(file, cell);
}
void ConversationViewController::presentImageViewerViewController(const platform::ui::Image& image,
                                                                  UserPhotoTableViewCell& cell) {
    cellCallbacks_->presentImageViewer(image, cell);
}
void ConversationViewController::avatarViewTapped(TableViewCell& inCell) { cellCallbacks_->avatarViewTapped(inCell); }
void ConversationViewController::messageContentWasUpdated(TableViewCell& at, bool shouldReloadRow) {
    cellCallbacks_->messageContentWasUpdated(at, shouldReloadRow);
}
std::shared_ptr<platform::ui::Storyboard> ConversationViewController::screenStoryboard() const {
    if (auto board = storyboard()) return board;
    return platform::ui::Storyboard::named(storyboardName, bundleIdentifier);
}

}  // namespace orvanta

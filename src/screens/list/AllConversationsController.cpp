/*
 * Shows the model's conversations as table rows, newest first, and opens the tapped one in a
 * conversation screen. registerScene has to run before the list, its detail or the split of both
 * can be made from the storyboard. Appearing and messagesAdded both go through loadData, which
 * refills and sorts the conversations vector; the table callbacks and prepare then look rows up in
 * it by index. The list takes part in the session as a delegate of qvModel: it joins on loading,
 * leaves on closing, and while visible also leaves and rejoins as the application goes inactive
 * and returns.
 */
#include "screens/list/AllConversationsController.h"

#include "cells/ConversationCell.h"
#include "foundation/constants/BundleIdentifier.h"
#include "foundation/logging/LogsManager.h"
#include "persistence/entities/QVBrandEntity.h"
#include "persistence/entities/QVConversationEntity.h"
#include "persistence/queries/BrandQuery.h"
#include "platform/foundation/Date.h"
#include "platform/ui/app/UiNotifications.h"
#include "platform/ui/controllers/NavigationController.h"
#include "platform/ui/controllers/SplitViewController.h"
#include "platform/ui/controllers/Storyboard.h"
#include "platform/ui/controllers/StoryboardSegue.h"
#include "platform/ui/controls/BarButtonItem.h"
#include "platform/ui/controls/ImageView.h"
#include "platform/ui/controls/NavigationBar.h"
#include "screens/conversation/ConversationViewController.h"
#include "screens/list/AllConversationsConnectionStatus.h"
#include "screens/list/AllConversationsPresenter.h"
#include "screens/list/NoConversationsPicture.h"
#include "session/model/QVModelProtocol.h"
#include "views/settings/ScreenSettings.h"
#include "views/toast/Toaster.h"

#include <algorithm>

namespace orvanta {

using platform::foundation::Notification;
using platform::foundation::NotificationCenter;
using platform::ui::NavigationController;
using platform::ui::Storyboard;
namespace names = platform::ui::notifications;

// No shared_ptr owns the list yet, so sharedSelf and weakSelf cannot be used here; the helpers get
// a plain reference instead.
AllConversationsController::AllConversationsController()
    : connectionStatus_(std::make_unique<AllConversationsConnectionStatus>(*this)),
      picture_(std::make_unique<NoConversationsPicture>(*this)) {}

// Covers a list destroyed while its observers are still registered, without viewWillDisappear
// having run.
AllConversationsController::~AllConversationsController() {
    for (const auto& token : applicationObservers_) NotificationCenter::defaultCenter().removeObserver(token);
}

// Works only while a shared_ptr owns the list, as the one from make_shared in registerScene does;
// otherwise shared_from_this throws.
std::shared_ptr<AllConversationsController> AllConversationsController::sharedSelf() {
    return std::static_pointer_cast<AllConversationsController>(shared_from_this());
}

std::weak_ptr<AllConversationsController> AllConversationsController::weakSelf() { return sharedSelf(); }

void AllConversationsController::registerScene() {
    Storyboard::registerScene(
        storyboardName, sceneIdentifier,
        [](Storyboard&) {
            auto list = std::make_shared<AllConversationsController>();
            // The scene's close control.
            std::weak_ptr<AllConversationsController> weak = list;
            // The button belongs to the list's own navigation item, so a strong capture would keep
            // the list alive through itself.
            list->navigationItem().setLeftBarButtonItem(platform::ui::BarButtonItem::withSystemItem(
                platform::ui::BarButtonSystemItem::close, [weak](platform::ui::BarButtonItem&) {
                    if (auto self = weak.lock()) self->closeConversationsTapped();
                }));
            return std::static_pointer_cast<platform::ui::ViewController>(list);
        },
        bundleIdentifier);
    Storyboard::registerScene(
        storyboardName, detailSceneIdentifier,
        [](Storyboard& board) {
            // The conversation screen comes wrapped in a navigation controller, which is why
            // viewDidLoad and prepare reach it through topViewController.
            auto detail = board.instantiateViewController(ConversationViewController::sceneIdentifier);
            return std::static_pointer_cast<platform::ui::ViewController>(NavigationController::make(detail));
        },
        bundleIdentifier);
    Storyboard::registerScene(
        storyboardName, splitSceneIdentifier,
        [](Storyboard& board) {
            auto master = NavigationController::make(board.instantiateViewController(sceneIdentifier));
            auto detail = board.instantiateViewController(detailSceneIdentifier);
            std::vector<std::shared_ptr<platform::ui::ViewController>> columns{master};
            // The detail goes last because viewDidLoad looks for the conversation screen in the
            // last column. Without a detail that column is the list's own navigation controller,
            // and the cast there yields null.
            if (detail) columns.push_back(detail);
            return std::static_pointer_cast<platform::ui::ViewController>(platform::ui::SplitViewController::make(columns));
        },
        bundleIdentifier);
    Storyboard::registerSegue(storyboardName,
                              {showDetailSegueIdentifier, sceneIdentifier, detailSceneIdentifier,
                               platform::ui::SegueKind::showDetail, {}},
                              bundleIdentifier);
}

std::shared_ptr<Toaster> AllConversationsController::toaster() {
    // Made on first use rather than in the constructor, because it needs sharedSelf.
    if (!toaster_) toaster_ = std::make_shared<Toaster>(std::static_pointer_cast<platform::ui::ViewController>(sharedSelf()));
    return toaster_;
}

// MARK: - Life cycle

void AllConversationsController::loadView() {
    TableViewController::loadView();
    // The scene's row prototype; the view loads only once the presenting code has set the fields.
    tableView()->registerCell(cellReuseIdentifier, [](const std::string& id) { return ConversationCell::make(id); });
}

void AllConversationsController::viewDidLoad() {
    TableViewController::viewDidLoad();
    if (auto split = splitViewController()) {
        // Cleared first, so a split without a conversation screen in its last column leaves the
        // field null instead of keeping an earlier screen.
        conversationViewController.reset();
        const auto columns = split->viewControllers();
        if (auto navigation = columns.empty() ? nullptr
                                              : std::dynamic_pointer_cast<NavigationController>(columns.back())) {
            conversationViewController =
                std::dynamic_pointer_cast<ConversationViewController>(navigation->topViewController());
        }
    }
    // No separator lines below the last row.
    tableView()->setTableFooterView(platform::ui::View::make());
    // Joined once per load of the view; closeConversationsTapped is the counterpart that leaves.
    if (qvModel) qvModel->addDelegate(sharedSelf());
    const auto& settings = ScreenSettings::shared();
    setTitle(settings.allConversationsTitle);
    if (auto navigation = navigationController()) {
        auto bar = navigation->navigationBar();
        bar->barTintColor = settings.conversationNavigationBackgroundColor;
        bar->setTintColor(settings.conversationNavigationTitleColor);
        platform::ui::TextAttributes attributes;
        attributes.foregroundColor = settings.conversationNavigationTitleColor;
        bar->titleTextAttributes = attributes;
        bar->largeTitleTextAttributes = attributes;
    }
}

void AllConversationsController::viewWillAppear(bool animated) {
    // The selected row stays highlighted while the list and the detail show side by side.
    if (auto split = splitViewController()) clearsSelectionOnViewWillAppear = split->isCollapsed();
    // Follows the update of clearsSelectionOnViewWillAppear, so that the base class handles this
    // appearance with the current value.
    TableViewController::viewWillAppear(animated);
    loadData();
    addApplicationObservers();
}

// Ends only the watching of the application. The list stays a delegate of the model while hidden,
// for instance behind a pushed conversation, and still reloads on new messages.
void AllConversationsController::viewWillDisappear(bool animated) {
    removeApplicationObservers();
    TableViewController::viewWillDisappear(animated);
}

void AllConversationsController::viewWillTransition(const platform::ui::Size& size) {
    TableViewController::viewWillTransition(size);
    // The picture is drawn again for the new size; with rows present there is none to redraw.
    if (conversations.empty()) drawNoConversationsImage();
}

void AllConversationsController::addApplicationObservers() {
    // One set at a time, whatever the order of appearances.
    removeApplicationObservers();
    auto& center = NotificationCenter::defaultCenter();
    std::weak_ptr<AllConversationsController> weak = weakSelf();
    // Both actions hold the list weakly. A strong capture would let the notification center keep
    // the list alive, and the destructor that removes the observers would never run.
    const auto leave = [weak](const Notification&) {
        auto self = weak.lock();
        if (self && self->qvModel) self->qvModel->removeDelegate(self);
    };
    const auto join = [weak](const Notification&) {
        auto self = weak.lock();
        if (self && self->qvModel) self->qvModel->addDelegate(self);
    };
    // Going to the background posts both of the leave notifications and coming back posts both of
    // the join ones, so one round trip runs each action twice. A brief interruption that only
    // makes the application inactive runs each once.
    applicationObservers_ = {
        center.addObserver(names::ApplicationDidEnterBackground, leave),
        center.addObserver(names::ApplicationWillResignActive, leave),
        center.addObserver(names::ApplicationWillEnterForeground, join),
        center.addObserver(names::ApplicationDidBecomeActive, join),
    };
}

void AllConversationsController::removeApplicationObservers() {
    for (const auto& token : applicationObservers_) NotificationCenter::defaultCenter().removeObserver(token);
    applicationObservers_.clear();
}

// MARK: - Actions

void AllConversationsController::closeConversationsTapped() {
    // The session is left first and regardless of the presenter, which is held weakly and may be
    // gone; in that case no window is hidden.
    if (qvModel) qvModel->removeDelegate(sharedSelf());
    if (auto presenter = messagingInstance.lock()) presenter->showWindow(false);
}

// MARK: - Rows

void AllConversationsController::loadData() {
    // Without a model the list is emptied, which leads to the picture for no conversations below.
    conversations = qvModel ? qvModel->conversations() : std::vector<std::shared_ptr<QVConversationEntity>>{};
    // A conversation without a last message counts as active now.
    const auto now = platform::foundation::Date::now();
    // Each date is read once and paired with its conversation, and the dateless ones share a
    // single now, so the comparison cannot change during the sort. With now at 13:00,
    // conversations dated 10:00, none and 12:00 end up as none, 12:00, 10:00.
    std::vector<std::pair<platform::foundation::Date, std::shared_ptr<QVConversationEntity>>> keyed;
    keyed.reserve(conversations.size());
    for (const auto& each : conversations) keyed.emplace_back(each ? each->lastMessageDate().value_or(now) : now, each);
    // Newest first; the stable sort leaves conversations with equal dates in the model's order, so
    // they do not swap places between reloads.
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    for (std::size_t i = 0; i < keyed.size(); ++i) conversations[i] = keyed[i].second;

    // Comes after the sorted order is written back, because numberOfRows and cellForRow read
    // conversations directly.
    tableView()->reloadData();
    if (conversations.empty()) {
        drawNoConversationsImage();
    } else {
        picture_->removeLater();
    }
}

void AllConversationsController::drawNoConversationsImage() { picture_->draw(); }

// The arguments are not needed: a new message can move its conversation to another row or add one,
// so the whole list is read and sorted again.
void AllConversationsController::messagesAdded(const std::vector<std::shared_ptr<QVMessageEntity>>&,
                                               const std::shared_ptr<QVConversationEntity>&) {
    loadData();
}

void AllConversationsController::connectionStateChanged(ConnectionState state) {
    connectionStatus_->connectionStateChanged(state);
}

// MARK: - Table

int AllConversationsController::numberOfRows(platform::ui::TableView&, int) {
    return static_cast<int>(conversations.size());
}

std::shared_ptr<platform::ui::TableViewCell> AllConversationsController::cellForRow(
    platform::ui::TableView& tableView, const platform::ui::IndexPath& indexPath) {
    auto cell = tableView.dequeueReusableCell(cellReuseIdentifier, indexPath);
    auto row = std::dynamic_pointer_cast<ConversationCell>(cell);
    if (!row) return cell;
    const auto index = static_cast<std::size_t>(indexPath.row);
    // Assigned even when there is no conversation for the row, so a reused cell does not keep the
    // one it showed before.
    row->conversation = index < conversations.size() ? conversations[index] : nullptr;
    row->setLabels();
    return row;
}

void AllConversationsController::didSelectRow(platform::ui::TableView&, const platform::ui::IndexPath& indexPath) {
    // The storyboard that made the list may be gone by now; the scenes stay registered.
    auto board = storyboard();
    if (!board) board = Storyboard::named(storyboardName, bundleIdentifier);
    // The segue is found only if registerScene has registered it under this storyboard name and
    // identifier.
    auto segue = board ? board->makeSegue(showDetailSegueIdentifier, sharedSelf()) : nullptr;
    if (!segue) {
        QVLOG_ERROR("No segue \"showDetail\" for the conversation list");
        return;
    }
    // Must precede perform, so that the destination is set up before it is shown.
    prepare(*segue, indexPath);
    segue->perform();
}

// Goes by the table's selected row and ignores the sender, even though didSelectRow passes the
// index path. The conversation screen is set up only if the row, its conversation, the screen
// inside the destination and the brand are all found.
void AllConversationsController::prepare(platform::ui::StoryboardSegue& segue, const std::any&) {
    if (segue.identifier() != showDetailSegueIdentifier) return;
    const auto selected = tableView()->indexPathForSelectedRow();
    if (!selected) return;
    const auto index = static_cast<std::size_t>(selected->row);
    // Guards against a selection that no longer matches the vector, and against null entries,
    // which loadData keeps as rows.
    if (index >= conversations.size() || !conversations[index]) return;
    auto navigation = std::dynamic_pointer_cast<NavigationController>(segue.destination());
    auto screen = navigation ? std::dynamic_pointer_cast<ConversationViewController>(navigation->topViewController())
                             : nullptr;
    if (!screen) return;
    auto brand = conversations[index]->ownerBrand();
    if (!brand) return;
    const std::string brandID = brand->uid();
    auto query = std::make_shared<BrandQuery>(brandID);
    // Has to be set before the call below, which hands consumerProperties to the presenter. The
    // value stays in the field until another row is opened.
    consumerProperties.referenceID = brandID;
    QVLOG_DEBUG("Opening the conversation of brand " + brandID);
    if (auto presenter = messagingInstance.lock())
        presenter->initializeConversation(screen, consumerProperties, query, brand->name(), false);
}

}  // namespace orvanta

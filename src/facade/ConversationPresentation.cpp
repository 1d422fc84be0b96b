/*
 * Puts a brand's conversation on display, either inside a controller the host passes in or in a
 * separate window, and takes it down again; it can also show the list of all conversations in such
 * a window. Showing a brand runs from showConversation through the query step to the parent step,
 * which makes a new screen, fills it in and adds it to its container. The state that ties these
 * together is the kept screen, the window and the id of the brand shown, and the code that tears
 * down updates them as it goes. A screen is marked as leaving before it is taken away and finishes
 * its disappearance afterwards, so the order inside the helpers matters. Scenes must be registered
 * before a show can create its controllers.
 */
#include "facade/ConversationPresentation.h"

#include "facade/MessagingSplitViewDelegate.h"
#include "files/QVFileManager.h"
#include "foundation/constants/BundleIdentifier.h"
#include "foundation/logging/LogsManager.h"
#include "foundation/utilities/BrandIDs.h"
#include "persistence/managers/BrandManager.h"
#include "persistence/pacing/TTRUpdater.h"
#include "persistence/queries/BrandQuery.h"
#include "persistence/queries/QVConversationViewParams.h"
#include "persistence/stack/DataManager.h"
#include "platform/dispatch/Queue.h"
#include "platform/ui/Screen.h"
#include "platform/ui/app/Window.h"
#include "platform/ui/controllers/NavigationController.h"
#include "platform/ui/controllers/Storyboard.h"
#include "platform/ui/controllers/ViewController.h"
#include "platform/ui/views/LayoutConstraint.h"
#include "platform/ui/controllers/SplitViewController.h"
#include "screens/adapter/UIAdapterChain.h"
#include "screens/adapter/ZEMUIEnhancer.h"
#include "screens/conversation/ConversationViewController.h"
#include "screens/list/AllConversationsController.h"
#include "screens/window/WindowContainerViewController.h"
#include "session/model/QVModelProtocol.h"

#include <cstdio>
#include <functional>

namespace orvanta {

namespace {

using platform::ui::ViewController;

// A new controller of the library's scene; none when the scene is not registered.
std::shared_ptr<ViewController> instantiate(const std::string& identifier) {
    auto board = platform::ui::Storyboard::named(ConversationViewController::storyboardName, bundleIdentifier);
    return board ? board->instantiateViewController(identifier) : nullptr;
}

// The text is used in log lines. "%p" prints the address, which for a 64-bit pointer is about 18
// characters, so 32 bytes hold it with the terminator.
std::string describe(const ViewController& controller) {
    char address[32];
    std::snprintf(address, sizeof address, "%p", static_cast<const void*>(&controller));
    return "<" + controller.typeName() + ": " + address + ">";
}

std::string describe(const platform::ui::Window& window) {
    char address[32];
    std::snprintf(address, sizeof address, "%p", static_cast<const void*>(&window));
    return std::string("<Window: ") + address + ">";
}

// Every conversation screen under controller: children, navigation stacks and what is presented.
void eachConversationScreen(const std::shared_ptr<ViewController>& controller,
                            const std::function<void(ConversationViewController&)>& visit) {
    // A null controller ends the recursion; this is how the walk stops when nothing is presented.
    if (!controller) return;
    if (auto screen = std::dynamic_pointer_cast<ConversationViewController>(controller)) visit(*screen);
    if (auto navigation = std::dynamic_pointer_cast<platform::ui::NavigationController>(controller)) {
        for (const auto& child : navigation->viewControllers()) eachConversationScreen(child, visit);
    }
    for (const auto& child : controller->children()) {
        // A navigation controller's children are its stack, already visited.
        if (std::dynamic_pointer_cast<platform::ui::NavigationController>(controller)) break;
        eachConversationScreen(child, visit);
    }
    // Reached for navigation controllers too, since the break above leaves just the loop. What a
    // navigation controller presents is therefore visited as well.
    eachConversationScreen(controller->presentedViewController(), visit);
}

// The screen goes for good: it disappears as moving from its parent, so it leaves the session,
// its observers and the engine's delegate as a screen popped by the user does. The presentation
// that takes it away is not asked to hide it again.
void startLeaving(ConversationViewController& screen) {
    screen.messagingInstance.reset();
    screen.setMovingFromParent(true);
}

// The leaving mark has to stay set until the transition has ended, because it tells a screen that
// disappears now that it is going for good. It is cleared last, so the screen does not carry it
// into a later use.
void finishLeaving(ConversationViewController& screen) {
    // A screen whose view was not on display disappears here.
    screen.beginAppearanceTransition(false, false);
    screen.endAppearanceTransition();
    screen.setMovingFromParent(false);
}

// Runs takeAway at once, between the marking and the finishing step, so the callback may capture
// locals by reference. Removing the view inside it already happens with the mark set.
void leaveForGood(ConversationViewController& screen, const std::function<void()>& takeAway) {
    startLeaving(screen);
    takeAway();
    finishLeaving(screen);
}

// Takes the screen off its parent. Its conversation is no longer in front: messages that arrive
// from now on are not seen by anybody.
void detach(ConversationViewController& screen) {
    // Set while the screen still has its place and its presenter; the steps after this take both
    // away.
    screen.updateConversationActivityState(QVConversationEntity::ActivityState::Idle);
    leaveForGood(screen, [&screen] {
        // The order is the one view controller containment asks for: announce the move, take the
        // view out, then drop the parent link. viewIfLoaded keeps a screen whose view was never
        // loaded from loading it merely to have it removed.
        screen.willMove(nullptr);
        if (auto view = screen.viewIfLoaded()) view->removeFromSuperview();
        screen.removeFromParent();
    });
}

}  // namespace

// The split view delegate is built from qvModel_, not from the parameter, which has been moved
// from by then. Members are initialized in the order the class declares them, so qvModel_ must
// stay declared before splitViewDelegate_.
ConversationPresentation::ConversationPresentation(MessagingConsumerProperties consumerProperties,
                                                   std::shared_ptr<QVModelProtocol> model,
                                                   NoConversationsImage noConversationsImage,
                                                   std::shared_ptr<const void> session)
    : consumerProperties_(std::move(consumerProperties)),
      qvModel_(std::move(model)),
      noConversationsImage_(std::move(noConversationsImage)),
      session_(std::move(session)),
      splitViewDelegate_(std::make_shared<MessagingSplitViewDelegate>(qvModel_)) {}

ConversationPresentation::~ConversationPresentation() = default;

// Needed before the first show: instantiate gives null for a scene that is not registered, and the
// methods below then end without a conversation or list.
void ConversationPresentation::registerScenes() {
    ConversationViewController::registerScene();
    WindowContainerViewController::registerScene();
    AllConversationsController::registerScene();
}

// No image when the host gave no callback; an empty std::function would throw if it were called.
std::optional<platform::ui::Image> ConversationPresentation::noConversationsImage(platform::ui::Size targetSize) {
    return noConversationsImage_ ? noConversationsImage_(targetSize) : std::nullopt;
}

// Main queue only. With brand A on display, a call for A returns at once, so a new name or initial
// text is not applied; a call for B leaves A first and then goes on. A null container asks for a
// separate window.
void ConversationPresentation::showConversation(const std::string& referenceID, const std::string& name,
                                                const std::optional<std::string>& initialUserText,
                                                const std::shared_ptr<ViewController>& container) {
    platform::dispatch::assertMain("ConversationPresentation::showConversation");
    if (isShowingConversation()) {
        if (BrandIDs::same(currentReferenceID_, referenceID)) return;
        leaveShownConversation();
    }
    DataManager::instance().setBrandName(referenceID, name);
    auto query = std::make_shared<BrandQuery>(referenceID);
    QVConversationViewParams params(query, container, false);
    // A copy, so the brand's id goes to this screen's properties while the stored ones stay as the
    // host gave them.
    auto properties = consumerProperties_;
    properties.referenceID = referenceID;
    showConversationViewControllerForQuery(params, properties, name, initialUserText);
}

// The window goes first, with the screens in it. A kept screen that sits in a navigation stack is
// then popped; one embedded without a stack stays in place here, and the caller's next steps
// detach it.
void ConversationPresentation::leaveShownConversation() {
    showWindow(false);
    if (!conversationViewController_) return;
    if (auto navigation = conversationViewController_->navigationController()) navigation->pop(false);
}

// Both ways end in showConversationForParentViewController. With a container given, an existing
// window is dropped and the screen embedded; without one, a window is built and its container
// controller is written into params, which is why params is not const.
void ConversationPresentation::showConversationViewControllerForQuery(
    QVConversationViewParams& params, const MessagingConsumerProperties& consumerProperties, const std::string& name,
    const std::optional<std::string>& initialUserText) {
    QVFileManager::instance().deleteOldFiles();
    if (params.containerViewController) {
        showWindow(false);
        showConversationForParentViewController(params, consumerProperties, name, initialUserText);
        return;
    }
    // The scene must give a navigation controller whose first controller is the window container.
    // If either cast fails or the stack is empty, container is null and the method returns before
    // a window is made.
    auto navigation = std::dynamic_pointer_cast<platform::ui::NavigationController>(
        instantiate(windowContainerSceneIdentifier));
    auto container = navigation && !navigation->viewControllers().empty()
                         ? std::dynamic_pointer_cast<WindowContainerViewController>(navigation->viewControllers().front())
                         : nullptr;
    if (!container) {
        QVLOG_ERROR(std::string("Cannot show the conversation window: no scene ") + windowContainerSceneIdentifier);
        return;
    }
    navigation->delegate.reset();
    // shared_from_this needs this object to be owned by a shared_ptr; otherwise it throws
    // std::bad_weak_ptr.
    container->messagingInstance = std::static_pointer_cast<ConversationPresenter>(shared_from_this());
    container->conversationQuery = params.conversationQuery;
    container->account = params.conversationQuery->getBrandID();
    container->setTitle(name);
    params.containerViewController = container;
    auto window = platform::ui::Window::make(platform::ui::Screen::main().bounds());
    window->setWindowLevel(platform::ui::WindowLevel::normal + windowLevelOffset);
    window->setRootViewController(navigation);
    window->makeKeyAndVisible();
    // Stored before showWindow(true), which works on this member and returns at once while it is
    // null.
    conversationWindow_ = window;
    showWindow(true);
    showConversationForParentViewController(params, consumerProperties, name, initialUserText);
}

// The previous screen is removed before the new one is created, so when the scene cannot be
// instantiated the old conversation is gone as well and the error is logged.
void ConversationPresentation::showConversationForParentViewController(
    const QVConversationViewParams& params, const MessagingConsumerProperties& consumerProperties,
    const std::string& name, const std::optional<std::string>& initialUserText) {
    auto& query = *params.conversationQuery;
    removeConversationViewController(query);
    auto screen = std::dynamic_pointer_cast<ConversationViewController>(
        instantiate(ConversationViewController::sceneIdentifier));
    if (!screen) {
        QVLOG_ERROR(std::string("Cannot show the conversation: no scene ") + ConversationViewController::sceneIdentifier);
        return;
    }
    // Comes before the first call of view(), so the screen has its model, query, brand and
    // conversation by the time its view is asked for. The initial text is set before that too.
    initializeConversation(screen, consumerProperties, params.conversationQuery, name, params.isViewOnly);
    screen->initialUserText = initialUserText;
    const auto& container = params.containerViewController;
    auto containerView = container ? container->view() : nullptr;
    auto screenView = screen->view();
    if (containerView && screenView) {
        // Inside the container's safe area, the system spacing away from each edge.
        const auto area = containerView->bounds().inset(containerView->safeAreaInsets());
        screenView->setFrame(area.inset(platform::ui::EdgeInsets::uniform(systemSpacing)));
        // addChild, then the subview, then didMove is the containment order. The parent link made
        // here is also what eachConversationScreen follows to find the screen, and what
        // conversationViewControllerDidLeave and isShowingConversation check to tell whether it is
        // still on display.
        container->addChild(screen);
        containerView->addSubview(screenView);
        screen->didMove(container);
        // Must be off before the constraints are activated; otherwise the ones derived from the
        // frame would conflict with them.
        screenView->translatesAutoresizingMaskIntoConstraints = false;
        // Trailing and bottom take a negative constant because those coordinates grow to the right
        // and downwards: with a container 400 wide and a spacing of 8, the screen's trailing edge
        // lies at 392.
        platform::ui::LayoutConstraint::activate({
            screenView->leadingAnchor().equalTo(containerView->leadingAnchor(), systemSpacing),
            screenView->trailingAnchor().equalTo(containerView->trailingAnchor(), -systemSpacing),
            screenView->topAnchor().equalTo(containerView->topAnchor(), systemSpacing),
            screenView->bottomAnchor().equalTo(containerView->bottomAnchor(), -systemSpacing),
        });
    }
    QVLOG_INFO("Adding conversationViewController: " + describe(*screen) + " for account: " + query.getBrandID());
    conversationViewController_ = screen;
    QVLOG_INFO("Showing conversation container for brand: " + query.getBrandID());
}

// Fills in a new screen in an order that counts: presenter, model, query and brand go in before
// setupConversation, and the adapter and title follow. It also records the brand as the one shown,
// which showConversation compares against on its next call.
void ConversationPresentation::initializeConversation(
    const std::shared_ptr<ConversationViewController>& conversationViewController,
    const MessagingConsumerProperties& consumerProperties,
    const std::shared_ptr<ConversationParamProtocol>& conversationQuery, const std::optional<std::string>& title,
    bool isViewOnly) {
    auto& screen = *conversationViewController;
    screen.isViewOnly = isViewOnly;
    screen.messagingInstance = std::static_pointer_cast<ConversationPresenter>(shared_from_this());
    screen.referenceID = consumerProperties.referenceID;
    screen.qvModel = qvModel_;
    screen.keptSession = session_;
    screen.conversationQuery = conversationQuery;
    screen.setBrand(BrandManager::instance().getOrCreateBrandByAccountID(conversationQuery->getBrandID()));
    // The conversation exists before the screen registers with the session, which subscribes
    // the brand of the conversation it is shown.
    screen.setupConversation();
    screen.setUIAdapterDelegate(adapterAround(std::make_shared<ZEMUIEnhancer>()));
    screen.setTitle(title);
    currentReferenceID_ = consumerProperties.referenceID;
}

// Without a host adapter the library's is used alone; otherwise a chain holds the host's first and
// the library's second. The library argument must not be a chain itself, which setHostAdapter sees
// to by unwrapping.
std::shared_ptr<UIAdapterDelegate> ConversationPresentation::adapterAround(
    std::shared_ptr<UIAdapterDelegate> library) const {
    if (!hostAdapter_) return library;
    return std::make_shared<UIAdapterChain>(hostAdapter_, std::move(library));
}

// Main queue only. The adapter is kept even when no screen is on display, and
// initializeConversation then uses it for the next one. Null takes the host's adapter away and
// leaves the library's alone.
void ConversationPresentation::setHostAdapter(std::shared_ptr<UIAdapterDelegate> adapter) {
    platform::dispatch::assertMain("ConversationPresentation::setHostAdapter");
    hostAdapter_ = std::move(adapter);
    if (!conversationViewController_) return;
    // The screen on display keeps its library adapter (its typing state) behind the new one.
    auto library = conversationViewController_->adapterDelegate;
    // Unwrapped so that chains do not nest: replacing host adapter H1 by H2 gives H2 before the
    // library's, not H2 before a chain that still holds H1.
    if (const auto chain = std::dynamic_pointer_cast<UIAdapterChain>(library)) library = chain->library();
    conversationViewController_->setUIAdapterDelegate(adapterAround(std::move(library)));
}

// Removes whichever screen is kept; the query does not select one and supplies just the brand for
// the log. The member is emptied before detach, so a call back into this object during the removal
// no longer finds the screen. Without a kept screen nothing happens.
void ConversationPresentation::removeConversationViewController(ConversationParamProtocol& conversationQuery) {
    if (auto screen = std::exchange(conversationViewController_, nullptr)) {
        QVLOG_INFO("Removing conversation view controller: " + describe(*screen) +
                   " for brand: " + conversationQuery.getBrandID());
        detach(*screen);
    }
}

// Main queue only. The brand id ends up in the log line, while the kept screen and the window are
// taken down whatever their brand. The screen is detached first, so the walk in showWindow does
// not meet it a second time.
void ConversationPresentation::hideConversation(const std::string& brandID) {
    platform::dispatch::assertMain("ConversationPresentation::hideConversation");
    currentReferenceID_.clear();
    BrandQuery query(brandID);
    QVFileManager::instance().deleteOldFiles();
    removeConversationViewController(query);
    showWindow(false);
}

void ConversationPresentation::conversationViewControllerDidLeave() {
    // The screen that left asked to be hidden first; one still on display is kept.
    if (conversationViewController_ && !conversationViewController_->parent()) conversationViewController_.reset();
}

// With true, unhides the window and marks its conversations as in front; with false, marks them
// idle and takes the window apart for good, so a later show needs a new one. Without a window it
// does nothing, and an embedded screen is left alone. The local copy keeps the window alive after
// the member is reset below.
void ConversationPresentation::showWindow(bool show) {
    const auto window = conversationWindow_;
    if (!window) return;
    QVLOG_DEBUG("Showing conversation window: " + describe(*window));
    eachConversationScreen(window->rootViewController(), [show](ConversationViewController& screen) {
        const auto active = screen.conversationQuery ? screen.conversationQuery->getActiveConversation() : nullptr;
        // Follows whether the active conversation is open, not the show argument. A screen without
        // a query or without an active conversation counts as not active.
        if (screen.ttrUpdater) screen.ttrUpdater->isConversationActive = active && active->isOpen();
        if (active) {
            active->setActivityState(show ? QVConversationEntity::ActivityState::InFront
                                          : QVConversationEntity::ActivityState::Idle);
        }
    });
    if (show) {
        window->setHidden(false);
        return;
    }
    // Dropped before it is taken apart: a screen that leaves with it may ask to hide again.
    conversationWindow_.reset();
    // The window's screens go with it, each leaving the session.
    std::vector<std::shared_ptr<ConversationViewController>> leaving;
    // Gathered and marked while the window still holds them, because the tree can no longer be
    // walked once the root is dropped. The shared pointers keep the screens alive until
    // finishLeaving has run on each, after the root controller is gone.
    eachConversationScreen(window->rootViewController(), [&leaving](ConversationViewController& screen) {
        leaving.push_back(screen.sharedSelf());
        startLeaving(screen);
    });
    window->setHidden(true);
    QVLOG_DEBUG("Removing conversation window: " + describe(*window));
    window->setRootViewController(nullptr);
    for (const auto& screen : leaving) finishLeaving(*screen);
}

// Main queue only. Whatever was shown goes first: the window through leaveShownConversation, then
// a kept screen through detach.
void ConversationPresentation::showAllConversations() {
    platform::dispatch::assertMain("ConversationPresentation::showAllConversations");
    if (isShowingConversation()) leaveShownConversation();
    // The list takes the place of what was shown, an embedded screen too: no brand is shown
    // now, so showing one next puts its conversation in the list's place.
    currentReferenceID_.clear();
    if (const auto screen = std::exchange(conversationViewController_, nullptr)) detach(*screen);
    auto window = platform::ui::Window::make(platform::ui::Screen::main().bounds());
    conversationWindow_ = window;
    auto split = std::dynamic_pointer_cast<platform::ui::SplitViewController>(
        instantiate(allConversationsSceneIdentifier));
    // The list is expected as the first controller of the navigation stack in the split view's
    // first column. A missing scene, an empty column list, an empty stack or another type at one
    // of these steps leaves list null.
    const auto columns = split ? split->viewControllers() : std::vector<std::shared_ptr<ViewController>>{};
    auto navigation = columns.empty() ? nullptr : std::dynamic_pointer_cast<platform::ui::NavigationController>(columns.front());
    auto list = navigation && !navigation->viewControllers().empty()
                    ? std::dynamic_pointer_cast<AllConversationsController>(navigation->viewControllers().front())
                    : nullptr;
    if (!list) return;
    // The presenter, properties and model are handed over before the window gets its root and
    // becomes visible, so the list has them when it appears.
    list->messagingInstance = std::static_pointer_cast<AllConversationsPresenter>(shared_from_this());
    list->consumerProperties = consumerProperties_;
    list->qvModel = qvModel_;
    split->delegate = splitViewDelegate_;
    split->preferredDisplayMode = platform::ui::SplitDisplayMode::oneBesideSecondary;
    window->setWindowLevel(platform::ui::WindowLevel::normal + windowLevelOffset);
    window->setRootViewController(split);
    window->makeKeyAndVisible();
}

// Takes down the window with its screens, then the kept screen if there is one, without needing a
// brand id. Calling it with nothing shown changes nothing on display.
void ConversationPresentation::removeAllConversationControllers() {
    QVLOG_TRACE("removeAllConversationControllers");
    showWindow(false);
    // Forgotten as well: a screen kept after it left would make the next showConversation of its
    // brand do nothing.
    currentReferenceID_.clear();
    const auto screen = std::exchange(conversationViewController_, nullptr);
    if (screen) detach(*screen);
}

// Also true while the window shows the list of all conversations, since that uses the same member.
// showConversation relies on this to close the list's window before it opens a brand.
bool ConversationPresentation::isShowingConversation() const {
    return conversationViewController_ != nullptr || conversationWindow_ != nullptr;
}

bool ConversationPresentation::isShowingConversation(const std::string& brandID) const {
    // Answered before comparing, so an empty id matches no screen, not even one whose own id is
    // empty.
    if (brandID.empty()) return false;
    bool found = false;
    const auto ofBrand = [&](ConversationViewController& screen) {
        if (BrandIDs::same(screen.referenceID, brandID)) found = true;
    };
    // A screen whose parent went (its window was dropped) shows nothing any more.
    if (conversationViewController_ && conversationViewController_->parent()) ofBrand(*conversationViewController_);
    // The walk also reaches screens in the window that conversationViewController_ does not point
    // to. The kept screen may be visited twice, which is harmless because found is set to true and
    // never back.
    if (conversationWindow_) eachConversationScreen(conversationWindow_->rootViewController(), ofBrand);
    return found;
}

}  // namespace orvanta

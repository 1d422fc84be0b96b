/*
 * Runs the screen whose bar shows a close button, an optional custom button and the assigned
 * agent's name and avatar. The scene factory builds the bar; loading the view styles it, restores
 * the saved agent and then subscribes to two notifications. The restore and the notifications
 * update assignedAgentID, the uid an avatar tap looks up, along with the title and avatar. Changes
 * of avatar visibility are queued on the main queue and so take effect after the calling code has
 * returned. The conversation query names the brand under which agents are saved and which the
 * presenter is asked to hide.
 */
#include "screens/window/WindowContainerViewController.h"

#include "files/images/ImagesManager.h"
#include "foundation/constants/BundleIdentifier.h"
#include "foundation/constants/QVNotificationName.h"
#include "foundation/localization/LanguagesManager.h"
#include "foundation/logging/LogsManager.h"
#include "foundation/utilities/BrandIDs.h"
#include "foundation/settings/CoreSettings.h"
#include "persistence/entities/QVBrandEntity.h"
#include "persistence/entities/QVConversationEntity.h"
#include "persistence/entities/QVUserEntity.h"
#include "persistence/managers/UserManager.h"
#include "persistence/queries/ConversationParamProtocol.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/app/Application.h"
#include "platform/ui/controllers/NavigationController.h"
#include "platform/ui/controllers/Storyboard.h"
#include "platform/ui/controls/BarButtonItem.h"
#include "platform/ui/controls/Control.h"
#include "platform/ui/controls/ImageView.h"
#include "platform/ui/controls/Label.h"
#include "platform/ui/controls/NavigationBar.h"
#include "platform/ui/layers/Layer.h"
#include "platform/ui/views/LayoutConstraint.h"
#include "platform/ui/views/TapGestureRecognizer.h"
#include "screens/conversation/ConversationPresenter.h"
#include "screens/window/WindowContainerSavedAgent.h"
#include "views/settings/ScreenSettings.h"

namespace orvanta {

using platform::foundation::Notification;
using platform::foundation::NotificationCenter;
using platform::ui::LayoutAttribute;
using platform::ui::LayoutConstraint;
using platform::ui::LayoutRelation;

namespace {

// The scene's bar: the title centred in its view, the avatar left of it.
constexpr double kTitleViewWidth = 220.0;
constexpr double kTitleViewHeight = 44.0;
constexpr double kAvatarSize = 32.0;
// The gap between avatar and title; half of it also enters the shift that showAgentImageView()
// gives the title.
constexpr double kAvatarSpacing = 8.0;

}  // namespace

WindowContainerViewController::WindowContainerViewController() = default;

WindowContainerViewController::~WindowContainerViewController() {
    // Both observers were added under this address, so one call removes them.
    NotificationCenter::defaultCenter().removeObserver(static_cast<const void*>(this));
}

// Works only while a shared_ptr owns the screen, so it must not be called from the constructor or
// destructor.
std::shared_ptr<WindowContainerViewController> WindowContainerViewController::sharedSelf() {
    return std::static_pointer_cast<WindowContainerViewController>(shared_from_this());
}

// Registers two scenes: the screen with its bar, and a navigation controller that creates the
// first scene by its identifier and takes it as root. Both must be in the same storyboard and
// bundle for that lookup to work.
void WindowContainerViewController::registerScene() {
    using platform::ui::Storyboard;
    Storyboard::registerScene(
        storyboardName, sceneIdentifier,
        [](Storyboard&) {
            auto container = std::make_shared<WindowContainerViewController>();
            auto titleView = platform::ui::View::make({0, 0, kTitleViewWidth, kTitleViewHeight});
            auto label = platform::ui::Label::make(std::string(), {0, 0, kTitleViewWidth, kTitleViewHeight});
            label->setTextAlignment(platform::ui::TextAlignment::center);
            auto avatar = platform::ui::ImageView::make();
            // Centred vertically: (44 - 32) * 0.5 puts the avatar 6 points from the top.
            avatar->setFrame({0, (kTitleViewHeight - kAvatarSize) * 0.5, kAvatarSize, kAvatarSize});
            // Stays hidden until an agent with a picture to show is known.
            avatar->setHidden(true);
            titleView->addSubview(avatar);
            titleView->addSubview(label);
            auto centre = LayoutConstraint::make(label, LayoutAttribute::centerX, LayoutRelation::equal, titleView,
                                                 LayoutAttribute::centerX, 1.0, 0.0);
            // Ties the title's leading edge to the avatar's trailing edge, so the avatar follows
            // when the title's centre is shifted.
            auto spacing = LayoutConstraint::make(label, LayoutAttribute::leading, LayoutRelation::equal, avatar,
                                                  LayoutAttribute::trailing, 1.0, kAvatarSpacing);
            LayoutConstraint::activate({centre, spacing});
            // The container keeps weak references to the views and constraints, so every later use
            // locks them and copes with their absence.
            container->titleLabel = label;
            container->agentImageView = avatar;
            container->titleLabelXconstraint = centre;
            container->agentImageViewTrailingConstraint = spacing;

            // The container holds the button and the button holds this action; a strong capture
            // would keep all of them alive for good.
            std::weak_ptr<WindowContainerViewController> weak = container;
            container->backButton = platform::ui::BarButtonItem::withSystemItem(
                platform::ui::BarButtonSystemItem::close, [weak](platform::ui::BarButtonItem&) {
                    if (auto self = weak.lock()) self->backButtonClicked();
                });
            // The custom button has no action of its own.
            container->customButton =
                platform::ui::BarButtonItem::withTitle(std::string(), platform::ui::BarButtonItemStyle::plain);
            auto& item = container->navigationItem();
            item.titleView = titleView;
            item.leftBarButtonItems = {container->backButton};
            // Added without knowing whether there is an image for it; setupCustomButton() takes it
            // out again when there is none.
            item.rightBarButtonItems = {container->customButton};
            return std::static_pointer_cast<platform::ui::ViewController>(container);
        },
        bundleIdentifier);
    Storyboard::registerScene(
        storyboardName, navigationSceneIdentifier,
        [](Storyboard& board) {
            auto root = board.instantiateViewController(sceneIdentifier);
            return std::static_pointer_cast<platform::ui::ViewController>(platform::ui::NavigationController::make(root));
        },
        bundleIdentifier);
}

// MARK: - Life cycle

void WindowContainerViewController::viewDidLoad() {
    ViewController::viewDidLoad();
    view()->layoutIfNeeded();
    setNavigationColors();
    setupCustomButton();
    setupAccessibilities();
    setupTitleImageView();
    // Relies on conversationQuery being set before the view loads; without it no saved agent is
    // read and the brand name becomes the title.
    setLastSavedAgentDetails();

    auto& center = NotificationCenter::defaultCenter();
    // The notification center keeps the blocks, so they hold the screen weakly and do not prolong
    // its life.
    std::weak_ptr<WindowContainerViewController> weak = sharedSelf();
    center.addObserver(static_cast<const void*>(this), QVNotificationName::ACTIVE_AGENT_DETAILS_CHANGED,
                       [weak](const Notification& notification) {
                           if (auto self = weak.lock()) self->activeAgentDetailsChanged(notification);
                       });
    center.addObserver(static_cast<const void*>(this), QVNotificationName::CONVERSATION_RESOLVED,
                       [weak](const Notification& notification) {
                           if (auto self = weak.lock()) self->conversationResolved(notification);
                       });

    const auto& fontName = CoreSettings::shared().customFontNameNonConversationFeed;
    // With no custom name the fonts stay as they are, and so they do when the name matches no
    // font. The title keeps its own point size; the bar buttons take a fixed 17.
    if (fontName) {
        if (auto label = titleLabel.lock()) {
            if (auto font = platform::ui::Font::named(*fontName, label->font().pointSize())) label->setFont(*font);
        }
        if (auto font = platform::ui::Font::named(*fontName, 17.0)) {
            platform::ui::TextAttributes attributes;
            attributes.font = *font;
            for (const auto& button : {customButton, backButton}) {
                if (button) button->setTitleTextAttributes(attributes, platform::ui::ControlStateNormal);
            }
        }
    }
}

void WindowContainerViewController::viewWillAppear(bool animated) {
    ViewController::viewWillAppear(animated);
    setStatusBar();
    if (auto label = titleLabel.lock()) label->setText(title().value_or(std::string()));
}

// MARK: - Bar

void WindowContainerViewController::setStatusBar() {
    auto& application = platform::ui::Application::shared();
    // The state before the library's window first showed: a later appearance would record
    // the bar this screen has shown itself.
    if (!statusBarRecorded_) {
        statusBarOriginState = application.isStatusBarHidden;
        statusBarRecorded_ = true;
    }
    // Shown at every appearance, whatever was recorded; backButtonClicked() puts the recorded
    // state back.
    application.isStatusBarHidden = false;
    application.statusBarStyle = ScreenSettings::shared().conversationStatusBarStyle;
}

void WindowContainerViewController::setNavigationColors() {
    const auto& settings = ScreenSettings::shared();
    // Outside a navigation controller there is no bar to colour, but the buttons and the title
    // still get their tint.
    if (auto navigation = navigationController()) {
        auto bar = navigation->navigationBar();
        bar->barTintColor = settings.conversationNavigationBackgroundColor;
        bar->isTranslucent = false;
    }
    if (customButton) customButton->tintColor = settings.conversationNavigationTitleColor;
    if (backButton) backButton->tintColor = settings.conversationNavigationTitleColor;
    if (auto label = titleLabel.lock()) label->setTextColor(settings.conversationNavigationTitleColor);
}

// With an image the button shows it; without one the button leaves the bar. The customButton
// member stays set in both cases, so the other setup methods can still style it.
void WindowContainerViewController::setupCustomButton() {
    const auto& image = ScreenSettings::shared().customButtonImage;
    if (image) {
        if (customButton) {
            // As a template the image is drawn in the button's tint from setNavigationColors(),
            // not in its own colours.
            customButton->image = image->withRenderingMode(platform::ui::Image::RenderingMode::alwaysTemplate);
            customButton->title = std::string();
        }
        return;
    }
    auto& items = navigationItem().rightBarButtonItems;
    for (auto it = items.begin(); it != items.end(); ++it) {
        if (*it == customButton) {
            items.erase(it);
            // The erase makes the iterator invalid, so the loop must end here; the button is in
            // the bar only once.
            break;
        }
    }
}

void WindowContainerViewController::setupAccessibilities() {
    if (customButton) {
        customButton->isAccessibilityElement = true;
        customButton->accessibilityLabel =
            LanguagesManager::localizedStringForKey(QVLanguagesKeys::customButtonAccessibilityDescription);
    }
    if (backButton) {
        backButton->isAccessibilityElement = true;
        backButton->accessibilityLabel =
            LanguagesManager::localizedStringForKey(QVLanguagesKeys::accessibilityCloseScreenButton);
    }
}

void WindowContainerViewController::setupTitleImageView() {
    auto avatar = agentImageView.lock();
    if (!avatar) return;
    const double width = avatar->frame().width();
    // Half the width makes a circle: 32 points give a radius of 16. The clipping on the next line
    // is what cuts the picture to it.
    avatar->layer()->setCornerRadius(width * 0.5);
    avatar->setClipsToBounds(true);
    // Both sides are fixed to the same width, so a picture of another shape cannot stretch the
    // avatar out of its circle.
    LayoutConstraint::activate({LayoutConstraint::make(avatar, LayoutAttribute::width, width),
                                LayoutConstraint::make(avatar, LayoutAttribute::height, width)});
    avatar->setUserInteractionEnabled(true);
    std::weak_ptr<WindowContainerViewController> weak = sharedSelf();
    // The avatar keeps the recognizer and its block, so the block holds the screen weakly.
    avatar->addGestureRecognizer(platform::ui::TapGestureRecognizer::make([weak](platform::ui::GestureRecognizer&) {
        if (auto self = weak.lock()) self->agentImageViewTapped();
    }));
}

// Without a query there is no brand to hide, so the tap changes nothing, not even the status bar.
// Otherwise the recorded status bar state is put back and editing is ended by force before the
// presenter is asked to hide the conversation.
void WindowContainerViewController::backButtonClicked() {
    if (!conversationQuery) return;
    platform::ui::Application::shared().isStatusBarHidden = statusBarOriginState;
    view()->endEditing(true);
    if (auto presenter = messagingInstance.lock()) presenter->hideConversation(conversationQuery->getBrandID());
}

// MARK: - Agent

std::shared_ptr<QVUserEntity> WindowContainerViewController::storedAgent(const std::string& uid) {
    // An empty uid means no agent is assigned, so the database is not asked.
    if (uid.empty()) return nullptr;
    return UserManager::instance().getUserFromDatabase(uid);
}

// The key under which this screen saves and forgets its agent. The query's brand wins over the
// account; with neither it is empty.
std::string WindowContainerViewController::brandID() const {
    if (conversationQuery) return conversationQuery->getBrandID();
    return account.value_or(std::string());
}

void WindowContainerViewController::showAgentImageView(bool show) {
    // Holds the screen until it has run.
    auto self = sharedSelf();
    // Blocks on the main queue run in the order they were queued, so after several calls the last
    // one decides.
    platform::dispatch::Queue::main().async([self, show] {
        auto avatar = self->agentImageView.lock();
        if (!avatar) return;
        avatar->setHidden(!show);
        auto shift = self->titleLabelXconstraint.lock();
        if (show) {
            // Moves the title right by half of avatar plus gap, so that the pair is centred, not
            // the title alone: 32 * 0.5 + 8 * 0.5 = 20 points.
            double constant = avatar->frame().width() * 0.5;
            if (auto trailing = self->agentImageViewTrailingConstraint.lock()) constant += trailing->constant() * 0.5;
            const auto& right = self->navigationItem().rightBarButtonItems;
            // With two or more right items, the image width of the last one is taken off the
            // shift: an image 24 points wide turns 20 into -4.
            if (right.size() >= 2 && right.back() && right.back()->image) constant -= right.back()->image->size().width;
            if (shift) shift->setConstant(constant);
        } else {
            // Dropped so the former agent's picture cannot show up when the avatar is next made
            // visible. The title goes back to the exact centre.
            avatar->setImage(std::nullopt);
            if (shift) shift->setConstant(0.0);
        }
    });
}

void WindowContainerViewController::agentImageViewTapped() {
    QVLOG_TRACE("agentImageViewTapped");
    // Looked up anew at each tap, so the observers get the agent as now stored. With no agent
    // assigned or stored, nothing is posted.
    auto agent = storedAgent(assignedAgentID);
    if (!agent) return;
    NotificationCenter::defaultCenter().post(QVNotificationName::AGENT_AVATAR_TAPPED, agent);
}

// The one path for a restored and a newly announced agent. A null agent, or one without a
// nickname, gives the brand name as title; a null agent also hides the avatar.
void WindowContainerViewController::showAgent(const std::shared_ptr<QVUserEntity>& agent) {
    if (auto label = titleLabel.lock()) {
        const auto nickName = agent ? agent->nickName() : std::nullopt;
        label->setText(nickName ? *nickName : CoreSettings::shared().brandName);
    }
    setAgentAvatar(agent);
}

void WindowContainerViewController::activeAgentDetailsChanged(const Notification& notification) {
    // The cast matches only this exact pointer type. An object of another type, or a null agent,
    // takes the path at the end that clears the agent.
    const auto* agent = std::any_cast<std::shared_ptr<QVUserEntity>>(&notification.object);
    if (agent && *agent) {
        // Another brand's screen announces its own agent: this bar keeps its own.
        const std::string uid = (*agent)->uid();
        // Without a query there is no conversation to compare with, and the announced agent is
        // accepted.
        if (conversationQuery && !WindowContainerSavedAgent::isAssignedAgent(*conversationQuery, uid)) {
            QVLOG_DEBUG("Agent details of another conversation; the bar keeps its agent");
            return;
        }
        // Saved under this brand, so setLastSavedAgentDetails() can restore the agent when a later
        // screen loads.
        WindowContainerSavedAgent::save(brandID(), uid);
        assignedAgentID = uid;
        showAgent(*agent);
        return;
    }
    WindowContainerSavedAgent::forget(brandID());
    assignedAgentID.clear();
    // The title is left blank here, whereas showAgent() without an agent would put the brand name.
    if (auto label = titleLabel.lock()) label->setText(std::string());
    showAgentImageView(false);
}

void WindowContainerViewController::conversationResolved(const Notification& notification) {
    // Only a resolution of this brand's conversation forgets this brand's agent.
    const auto* resolved = std::any_cast<std::shared_ptr<QVConversationEntity>>(&notification.object);
    // A notification without a conversation is ignored, unlike an agent notification without an
    // agent, which clears the bar.
    if (!resolved || !*resolved) return;
    auto brand = (*resolved)->ownerBrand();
    if (!brand || !BrandIDs::same(brand->uid(), brandID())) return;
    WindowContainerSavedAgent::forget(brandID());
    // Reads again after forgetting. The shared entry may remain for another brand, but it is taken
    // only if this conversation still names that agent; otherwise the brand name returns and the
    // avatar is hidden.
    setLastSavedAgentDetails();
}

void WindowContainerViewController::setLastSavedAgentDetails() {
    std::optional<std::string> saved;
    if (conversationQuery) saved = WindowContainerSavedAgent::agentFor(*conversationQuery);
    // Set even when the database has no such user, in which case the bar shows the brand name; a
    // later tap looks the uid up again.
    assignedAgentID = saved.value_or(std::string());
    showAgent(storedAgent(assignedAgentID));
}

// Tries the agent's own picture first, then the configured default, and hides the avatar when
// there is neither.
void WindowContainerViewController::setAgentAvatar(const std::shared_ptr<QVUserEntity>& agent) {
    if (!agent) {
        showAgentImageView(false);
        return;
    }
    const auto url = agent->profileImageURL();
    if (url && !url->empty()) {
        // The load may finish after the screen is gone; the weak reference lets both callbacks end
        // quietly then.
        std::weak_ptr<WindowContainerViewController> weak = sharedSelf();
        ImagesManager::instance().loadImageFromURL(
            *url, false,
            [weak](const platform::ui::Image& image, bool) {
                auto self = weak.lock();
                if (!self) return;
                self->showAgentImageView(true);
                if (auto avatar = self->agentImageView.lock()) avatar->setImage(image);
            },
            [weak] {
                // A failed load hides the avatar; the default picture below is only for an agent
                // without an image address.
                if (auto self = weak.lock()) self->showAgentImageView(false);
            });
        return;
    }
    if (const auto& fallback = ScreenSettings::shared().remoteUserDefaultAvatarImage) {
        showAgentImageView(true);
        if (auto avatar = agentImageView.lock()) avatar->setImage(*fallback);
        return;
    }
    showAgentImageView(false);
}

}  // namespace orvanta

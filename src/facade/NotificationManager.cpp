/*
 * Turns push payloads into notifications tied to a stored conversation and shows them as banners.
 * A payload passes the shape checks, the conversation lookup, the delegate's answer and the
 * active-application check, then hops to the main queue, where a toast is built and handed to the
 * toaster. A parsed notification goes back to the caller whether or not a banner appears. The push
 * connection and the toaster are each made on first use and kept, so registering and unregistering
 * share one connection.
 */
#include "facade/NotificationManager.h"

#include "facade/MessagingNotificationDelegate.h"
#include "foundation/logging/LogsManager.h"
#include "foundation/uikit/FontAdditions.h"
#include "foundation/uikit/WindowAdditions.h"
#include "persistence/entities/QVBrandEntity.h"
#include "persistence/entities/QVConversationEntity.h"
#include "persistence/entities/QVUserEntity.h"
#include "persistence/stack/DataManager.h"
#include "platform/dispatch/Queue.h"
#include "platform/ui/app/Application.h"
#include "platform/ui/app/Window.h"
#include "platform/ui/controls/Label.h"
#include "session/model/QVModelProtocol.h"
#include "session/network/DictRequestResults.h"
#include "session/network/NetworkConnection.h"
#include "views/settings/ScreenSettings.h"
#include "views/toast/Toaster.h"

#include <nlohmann/json.hpp>

namespace orvanta {

namespace {

// The current top of the key window: banners go over whatever the host shows at that moment.
std::shared_ptr<platform::ui::ViewController> currentTopViewController() {
    // Without a key window the result is null, which presentBanner takes as a reason to drop the
    // banner.
    auto window = platform::ui::Application::shared().keyWindow();
    return window ? WindowAdditions::topViewController(*window) : nullptr;
}

// The payload as it may be logged: its shape, numbers and flags, and the conversation it is for.
// Any other text (the alert, and whatever else a sender put in) may be the conversation's words
// or the person's: each string is replaced by its length.
nlohmann::json withoutContent(const nlohmann::json& value, bool conversationId = false) {
    // Works down the payload recursively and keeps the keys. For example
    // {"aps":{"alert":"Hello"},"conversationid":"c1"} becomes {"aps":{"alert":"<5
    // bytes>"},"conversationid":"c1"}.
    if (value.is_string()) {
        if (conversationId) return value;
        return "<" + std::to_string(value.get_ref<const std::string&>().size()) + " bytes>";
    }
    if (value.is_array()) {
        nlohmann::json shown = nlohmann::json::array();
        // The flag is not passed on to array items, so strings in a list are replaced by their
        // length even when the list stands under "conversationid".
        for (const auto& item : value) shown.push_back(withoutContent(item));
        return shown;
    }
    if (value.is_object()) {
        nlohmann::json shown = nlohmann::json::object();
        for (const auto& [key, item] : value.items()) shown[key] = withoutContent(item, key == "conversationid");
        return shown;
    }
    return value;
}

}  // namespace

NotificationManager::NotificationManager(MessagingConsumerProperties consumerProperties,
                                         std::shared_ptr<QVModelProtocol> model, ConnectionMaker makeConnection)
    : consumerProperties_(std::move(consumerProperties)),
      qvModel_(std::move(model)),
      makeConnection_(std::move(makeConnection)) {
    // An empty maker is replaced here, so networkConnection() can call it unchecked; calling an
    // empty std::function would throw.
    if (!makeConnection_) {
        makeConnection_ = [](const MessagingConsumerProperties& properties, const std::string& userID) {
            return std::make_shared<NetworkConnection>(properties, userID);
        };
    }
}

std::shared_ptr<NetworkConnectionProtocol> NotificationManager::networkConnection() {
    if (!networkConnection_) {
        // With no model or no local user the connection is made with an empty user id. The id is
        // read only while the connection is being made; later calls return the kept one.
        const auto user = qvModel_ ? qvModel_->localUser() : nullptr;
        networkConnection_ = makeConnection_(consumerProperties_, user ? user->uid() : std::string());
    }
    return networkConnection_;
}

void NotificationManager::registerWithServer(const std::vector<std::uint8_t>& deviceToken) {
    networkConnection()->registerForPushNotifications(deviceToken, [](const DictRequestResults&) {});
}

void NotificationManager::unregisterWithServer() {
    networkConnection()->unregisterForPushNotifications([](const DictRequestResults&) {});
}

// Gives nothing unless the payload names a conversation that is found in the store. Without a
// delegate the notification is returned but no banner is shown, and a delegate that answers no
// stops only the banner.
std::optional<MessagingNotification> NotificationManager::parseNotification(
    const nlohmann::json& payload, const std::shared_ptr<MessagingNotificationDelegate>& delegate) {
    std::shared_ptr<QVConversationEntity> conversation;
    std::string text;
    if (payload.is_object()) {
        const auto aps = payload.find("aps");
        const auto conversationID = payload.find("conversationid");
        // The types are checked before the values are read, because get<std::string>() throws on a
        // value of another type. A payload that lacks one of these parts leaves conversation null
        // and ends at the check below.
        if (aps != payload.end() && aps->is_object() && conversationID != payload.end() && conversationID->is_string()) {
            const auto alert = aps->find("alert");
            // Only a plain string alert counts; an alert sent as an object with title and body
            // gives no notification.
            if (alert != aps->end() && alert->is_string()) {
                text = alert->get<std::string>();
                conversation =
                    DataManager::instance().getEntityById<QVConversationEntity>(conversationID->get<std::string>());
            }
        }
    }
    if (!conversation) {
        QVLOG_TRACE("No notification or associated Conversation");
        return std::nullopt;
    }
    QVLOG_TRACE("Parsing " + withoutContent(payload).dump());
    const auto brand = conversation->ownerBrand();
    // A conversation without an owner brand still gives a notification, with an empty brand id.
    MessagingNotification notification(text, brand ? brand->uid() : std::string());
    if (!delegate) return notification;
    if (!delegate->shouldShowMessagingNotification(notification)) {
        QVLOG_DEBUG("Host app implemented shouldShowPushNotification delegate and set it to false");
    } else {
        QVLOG_DEBUG("Showing remote notification: <" + std::to_string(text.size()) + " bytes>");
        showInAppNotificationBanner(notification, delegate, nullptr);
    }
    return notification;
}

void NotificationManager::showInAppNotificationBanner(const MessagingNotification& notification,
                                                      const std::shared_ptr<MessagingNotificationDelegate>& delegate,
                                                      const std::shared_ptr<platform::ui::View>& notificationView) {
    // The state is checked before the hop to the main queue and not again in presentBanner, so it
    // is the state at the time of this call that decides.
    if (platform::ui::Application::shared().applicationState() != platform::ui::ApplicationState::active) {
        QVLOG_INFO("Prevent showing in-app notification when application is not Active");
        return;
    }
    // The queued block holds the manager weakly, so a waiting banner does not keep it alive and is
    // dropped if the manager goes first. The delegate and the view are held strongly until the
    // block has run.
    std::weak_ptr<NotificationManager> weak = weak_from_this();
    platform::dispatch::Queue::main().async([weak, notification, delegate, notificationView] {
        if (auto self = weak.lock()) self->presentBanner(notification, delegate, notificationView);
    });
}

std::shared_ptr<Toaster> NotificationManager::toaster() {
    // The toaster is kept across banners, so it gets the lookup function instead of a controller;
    // a fixed controller would tie it to the screen that was on top when it was made.
    if (!toaster_) toaster_ = std::make_shared<Toaster>(Toaster::ContainerResolver(&currentTopViewController));
    return toaster_;
}

// Builds one of two banners: the library's own text toast, which reports a tap to the delegate, or
// a bare toast that carries the given view and gets no tap handler here.
void NotificationManager::presentBanner(const MessagingNotification& notification,
                                        const std::shared_ptr<MessagingNotificationDelegate>& delegate,
                                        const std::shared_ptr<platform::ui::View>& notificationView) {
    // Nothing on screen to carry the banner now; a later one looks again.
    if (!currentTopViewController()) return;
    auto banners = toaster();
    const auto& settings = ScreenSettings::shared();
    std::shared_ptr<Toast> toast;
    if (!notificationView) {
        toast = banners->createToast(std::nullopt, Toast::ToastType::inappNotificationToast, notification.text(),
                                     Toast::ToastPriority::Now, std::nullopt, settings.notificationShowDurationInSeconds,
                                     settings.ttrBannerBackgroundColor, settings.ttrBannerTextColor,
                                     settings.ttrBannerOpacityAlpha, bannerMinimumHeight, std::nullopt);
        if (toast->label) {
            toast->label->setFont(FontAdditions::qvPreferredFont(platform::ui::TextStyle::subheadline,
                                                                 QVPreferredFontType::nonConversationFeed));
            toast->label->setTextAlignment(platform::ui::TextAlignment::left);
        }
        // The handler keeps its own copy of the notification and a strong hold on the delegate,
        // since the tap comes after this method has returned.
        toast->didTap = [delegate, notification] {
            if (delegate) delegate->messagingNotificationTapped(notification);
        };
    } else {
        // Empty text, clear colours, zero opacity and no minimum height leave the toast with no
        // look of its own, so only the given view is seen.
        toast = banners->createToast(std::nullopt, Toast::ToastType::inappNotificationToast, "",
                                     Toast::ToastPriority::Now, std::nullopt, settings.notificationShowDurationInSeconds,
                                     platform::ui::Color::clear(), platform::ui::Color::clear(), 0, std::nullopt,
                                     std::nullopt);
        // The list is copied before the loop, because removing a subview changes the toast's own
        // list while it would be walked.
        const auto subviews = toast->subviews();
        for (const auto& subview : subviews) subview->removeFromSuperview();
        toast->addSubview(notificationView);
    }
    banners->add(toast);
}

}  // namespace orvanta

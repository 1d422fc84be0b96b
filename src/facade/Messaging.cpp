#include "facade/Messaging.h"

#include "facade/ConfigurationManager.h"
#include "facade/ConversationFollower.h"
#include "facade/ConversationPresentation.h"
#include "facade/CrashLogger.h"
#include "facade/EngineEventFanOut.h"
#include "facade/MessagingDelegateForwarder.h"
#include "facade/MessagingLogTap.h"
#include "facade/MessagingPush.h"
#include "facade/MessagingReset.h"
#include "facade/MessagingWiring.h"
#include "facade/NotificationManager.h"
#include "foundation/logging/LogsManager.h"
#include "foundation/utilities/Utils.h"
#include "persistence/data/ConversationDataManager.h"
#include "persistence/stack/DataManager.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/UserNotification.h"
#include "platform/net/HttpClient.h"
#include "platform/xmpp/XmppStream.h"
#include "session/model/QVModel.h"
#include "session/support/DescriptionText.h"

namespace orvanta {

namespace {

std::weak_ptr<Messaging>& sharedInstance() {
    static std::weak_ptr<Messaging> instance;
    return instance;
}

}  // namespace

struct Messaging::Parts {
    MessagingConsumerProperties consumerProperties;
    std::shared_ptr<QVModel> qvModel;
    // The engine manager's delegate: fans its reports out to the followed conversations.
    std::shared_ptr<EngineEventFanOut> engineEvents = std::make_shared<EngineEventFanOut>();
    MessagingDelegateForwarder forwarder;
    // The host's log closure; the process's tap hands lines to the latest object's.
    std::shared_ptr<MessagingLogTap::Subscription> logSubscription = std::make_shared<MessagingLogTap::Subscription>();
    std::shared_ptr<ConversationPresentation> presentation;
    std::unique_ptr<MessagingPush> push;

    // The first conversation shown or followed in the process starts remote logging for its
    // brand and connects the log tap.
    static void initializeLogging(const std::string& referenceID) {
        LogsManager::instance().initialize(referenceID, MessagingLogTap::shared(), std::nullopt);
    }
};

std::shared_ptr<Messaging> Messaging::create(MessagingConsumerProperties consumerProperties,
                                             std::weak_ptr<MessagingDelegate> delegate) {
    platform::dispatch::assertMain("Messaging::create");
    QVLOG_TRACE("-----------------------   SDK Initialized  ---------------------------------");
    QVLOG_INFO("Orvanta Messaging version: " + sdkVersion());

    // Both ways to fail are checked before anything is installed or wired, so a failed
    // creation leaves the process as it found it. The store needs the bundle's data model.
    if (!ConfigurationManager::sdkBundle()) {
        const auto error = Utils::createError("Messaging", 5000, "SDK Bundle does not exist!");
        QVLOG_ERROR("Cannot proceed - SDK has an error: " + DescriptionText::error(error));
        return nullptr;
    }
    if (!DataManager::instance().initialize()) {
        QVLOG_ERROR("Cannot proceed - Error initializing CoreData");
        return nullptr;
    }

    CrashLogger::install();
    MessagingWiring::installServices();
    MessagingWiring::installOutlets();

    auto parts = std::make_unique<Parts>();
    parts->consumerProperties = consumerProperties;
    parts->forwarder.setDelegate(std::move(delegate));
    parts->qvModel = MessagingWiring::makeSessionModel(consumerProperties);
    MessagingWiring::wireEngine(parts->qvModel, parts->engineEvents);
    parts->push = std::make_unique<MessagingPush>(
        std::make_shared<NotificationManager>(consumerProperties, parts->qvModel));
    // The forwarder is declared before the presentation in Parts, so it outlives it.
    parts->presentation = std::make_shared<ConversationPresentation>(
        consumerProperties, parts->qvModel,
        [delegates = &parts->forwarder](platform::ui::Size size) -> std::optional<platform::ui::Image> {
            const auto host = delegates->delegate();
            return host ? host->noConversationsImage(size) : std::nullopt;
        });

    ConversationDataManager::instance().deleteOldConversations();
    MessagingLogTap::shared()->follow(parts->logSubscription);
    auto messaging = std::make_shared<Messaging>(Token{}, std::move(parts));
    sharedInstance() = messaging;
    return messaging;
}

Messaging::Messaging(Token, std::unique_ptr<Parts> parts) : parts_(std::move(parts)) {}

Messaging::~Messaging() {
    MessagingWiring::unwireEngine(parts_->qvModel, parts_->engineEvents);
    // What the host's last session changed stays stored.
    if (DataManager::managedObjectContext()) DataManager::instance().saveContext();
    // The last front door to go takes the transfer and stream threads with it, so none of them
    // outlives the library or races the TLS library's clean-up at exit. A later object still alive
    // keeps them (and the next request or stream starts them again).
    if (!sharedInstance().lock()) {
        platform::xmpp::XmppStream::shutdownAll();
        platform::net::HttpClient::shared().shutdown();
    }
}

std::shared_ptr<Messaging> Messaging::shared() { return sharedInstance().lock(); }

std::string Messaging::sdkVersion() { return ConfigurationManager::sdkVersion().value_or(""); }

std::shared_ptr<MessagingDelegate> Messaging::delegate() const { return parts_->forwarder.delegate(); }

void Messaging::setDelegate(std::weak_ptr<MessagingDelegate> delegate) {
    parts_->forwarder.setDelegate(std::move(delegate));
}

std::shared_ptr<MessagingNotificationDelegate> Messaging::notificationDelegate() const {
    return parts_->forwarder.notificationDelegate();
}

void Messaging::setNotificationDelegate(std::weak_ptr<MessagingNotificationDelegate> delegate) {
    parts_->forwarder.setNotificationDelegate(std::move(delegate));
}

const MessagingConsumerProperties& Messaging::consumerProperties() const { return parts_->consumerProperties; }

std::unique_ptr<MessagingConversation> Messaging::followConversation(
    const std::string& referenceID, std::weak_ptr<MessagingConversationDelegate> delegate) {
    platform::dispatch::assertMain("Messaging::followConversation");
    Parts::initializeLogging(referenceID);
    auto follower = std::make_shared<ConversationFollower>(referenceID, parts_->qvModel, std::move(delegate));
    parts_->engineEvents->add(follower);
    follower->start();
    return std::make_unique<MessagingConversation>(std::move(follower), shared_from_this());
}

void Messaging::showConversation(const std::string& referenceID, const std::string& name,
                                 const std::optional<std::string>& initialUserText,
                                 const std::shared_ptr<platform::ui::ViewController>& container) {
    platform::dispatch::assertMain("Messaging::showConversation");
    // Nothing at all while the brand's conversation is the one shown.
    if (parts_->presentation->isShowingConversation() && parts_->presentation->currentReferenceID() == referenceID)
        return;
    Parts::initializeLogging(referenceID);
    parts_->presentation->showConversation(referenceID, name, initialUserText, container);
}

void Messaging::showAllConversations() { parts_->presentation->showAllConversations(); }

void Messaging::hideConversation(const std::string& brandID) { parts_->presentation->hideConversation(brandID); }

void Messaging::registerForPushNotifications(const std::vector<std::uint8_t>& deviceToken) {
    parts_->push->registerForPushNotifications(deviceToken);
}

bool Messaging::isMessagingNotification(const platform::foundation::UserNotification& notification) {
    return parts_->push->messagingNotification(notification).has_value();
}

void Messaging::handleNotification(const platform::foundation::UserNotification& notification) {
    parts_->push->handleNotification(notification, notificationDelegate());
}

bool Messaging::isShowingConversation() const { return parts_->presentation->isShowingConversation(); }

bool Messaging::isShowingConversation(const platform::foundation::UserNotification& notification) {
    const auto parsed = parts_->push->messagingNotification(notification);
    return parsed && parts_->presentation->isShowingConversation(parsed->referenceID());
}

void Messaging::unreadMessageCount(std::function<void(int)> completion) {
    MessagingPush::unreadMessageCount(std::move(completion));
}

void Messaging::reset(std::function<void()> completion,
                      std::function<void(const platform::foundation::Error&)> failure) {
    auto steps = MessagingReset::defaultSteps();
    steps.unregisterPushNotifications = [manager = parts_->push->notificationManager()] {
        manager->unregisterWithServer();
    };
    steps.removeAllConversationControllers = [presentation = parts_->presentation] {
        presentation->removeAllConversationControllers();
    };
    MessagingReset::reset(steps, std::move(completion), std::move(failure));
}

void Messaging::subscribeLogEvents(LogLevel level, std::function<void(const QVLog&)> logEvent) {
    platform::dispatch::assertMain("Messaging::subscribeLogEvents");
    parts_->logSubscription->logEvent = std::move(logEvent);
    LogsManager::instance().setHostAppLogLevel(level);
}

}  // namespace orvanta

#include "facade/Messaging.h"

#include "facade/ConfigurationManager.h"
#include "facade/ConversationFollower.h"
#include "facade/CrashLogger.h"
#include "facade/EngineEventFanOut.h"
#include "facade/MessagingDelegateForwarder.h"
#include "facade/MessagingLogTap.h"
#include "facade/MessagingWiring.h"
#include "foundation/logging/LogsManager.h"
#include "foundation/utilities/Utils.h"
#include "persistence/data/ConversationDataManager.h"
#include "persistence/stack/DataManager.h"
#include "platform/dispatch/Queue.h"
#include "platform/net/HttpClient.h"
#include "platform/xmpp/XmppStream.h"
#include "session/model/QVModel.h"
#include "session/network/DictRequestResults.h"
#include "session/network/NetworkConnectionProtocol.h"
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
    std::shared_ptr<MessagingLogTap> logTap = std::make_shared<MessagingLogTap>();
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

    ConversationDataManager::instance().deleteOldConversations();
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
    // Only the first call of the process starts remote logging and keeps the tap.
    LogsManager::instance().initialize(referenceID, parts_->logTap, std::nullopt);
    auto follower = std::make_shared<ConversationFollower>(referenceID, parts_->qvModel, std::move(delegate));
    parts_->engineEvents->add(follower);
    follower->start();
    return std::make_unique<MessagingConversation>(std::move(follower), shared_from_this());
}

void Messaging::registerForPushNotifications(const std::vector<std::uint8_t>& deviceToken) {
    platform::dispatch::assertMain("Messaging::registerForPushNotifications");
    if (auto connection = parts_->qvModel->networkConnection()) {
        connection->registerForPushNotifications(deviceToken, [](const DictRequestResults&) {});
    }
}

void Messaging::subscribeLogEvents(LogLevel level, std::function<void(const QVLog&)> logEvent) {
    platform::dispatch::assertMain("Messaging::subscribeLogEvents");
    parts_->logTap->setLogEvent(std::move(logEvent));
    LogsManager::instance().setHostAppLogLevel(level);
}

}  // namespace orvanta

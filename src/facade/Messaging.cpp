#include "facade/Messaging.h"

#include "facade/ConfigurationManager.h"
#include "facade/ConversationFollower.h"
#include "facade/ConversationPresentation.h"
#include "facade/CrashLogger.h"
#include "facade/MessagingDelegateForwarder.h"
#include "facade/MessagingHost.h"
#include "facade/MessagingLifetime.h"
#include "facade/MessagingLogTap.h"
#include "facade/MessagingPush.h"
#include "facade/InstallationCheck.h"
#include "facade/MessagingReset.h"
#include "facade/MessagingSession.h"
#include "facade/MessagingWiring.h"
#include "facade/NotificationManager.h"
#include "facade/MessagingErrorCode.h"
#include "engine/handler/QVMessagingSDKErrorCode.h"
#include "foundation/logging/LogsManager.h"
#include "foundation/utilities/BrandIDs.h"
#include "foundation/utilities/Utils.h"
#include "persistence/data/ConversationDataManager.h"
#include "persistence/stack/DataManager.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/UserNotification.h"
#include "platform/security/TlsLibrary.h"
#include "session/model/QVModel.h"
#include "session/support/DescriptionText.h"

#include <filesystem>
#include <system_error>

namespace orvanta {

namespace {

std::weak_ptr<Messaging>& sharedInstance() {
    // Never destroyed: objects that go at exit may still use it.
    static std::weak_ptr<Messaging>& instance = *new std::weak_ptr<Messaging>();
    return instance;
}

// What keeps the library's resource bundle from being used, in one sentence for the log and the
// host: the folder looked in and what is wrong there; nothing when the bundle has what the
// library reads at start.
std::optional<std::string> bundleProblem() {
    const auto bundle = ConfigurationManager::sdkBundle();
    if (!bundle) {
        const auto given = MessagingHost::configuredLibraryResources();
        if (given.empty())
            return std::string("SDK Bundle does not exist! No resource folder was given and none was registered");
        std::error_code error;
        if (!std::filesystem::exists(given, error))
            return "SDK Bundle does not exist! Looked in " + given.string() + ", which does not exist";
        return "SDK Bundle does not exist! Looked in " + given.string() + ", which is not a folder";
    }
    std::vector<std::string> missing;
    std::error_code error;
    if (!std::filesystem::is_regular_file(bundle->bundlePath() / platform::foundation::Bundle::InfoFileName, error))
        missing.push_back(platform::foundation::Bundle::InfoFileName);
    if (!bundle->pathForResource(DataManager::MODEL_RESOURCE_NAME, DataManager::MODEL_RESOURCE_TYPE))
        missing.push_back(std::string(DataManager::MODEL_RESOURCE_NAME) + "." + DataManager::MODEL_RESOURCE_TYPE);
    if (missing.empty()) return std::nullopt;
    std::string list;
    for (const auto& name : missing) list += (list.empty() ? "" : ", ") + name;
    return "SDK Bundle is incomplete! Looked in " + bundle->bundlePath().string() + ", which has no " + list;
}

// The codes the lower layers use are the ones the host finds named.
static_assert(DataManager::DATABASE_ERROR_CODE == static_cast<long>(MessagingErrorCode::storeUnavailable));
static_assert(static_cast<long>(QVMessagingSDKErrorCode::messageSentError) ==
              static_cast<long>(MessagingErrorCode::messageNotSent));
static_assert(QVModel::SubscriptionRefusedCode == static_cast<long>(MessagingErrorCode::conversationRefused));

// A creation that fails tells the host's delegate why, on the main queue, as the library's
// other errors reach it.
void tellCreationFailure(const std::weak_ptr<MessagingDelegate>& delegate, const platform::foundation::Error& error) {
    if (delegate.expired()) return;
    MessagingDelegateForwarder::tell(delegate, error);
}

// Why the back end's requests cannot carry a brand id; nothing when they can. The id goes into
// every request's address and body as it is, so its length is counted in bytes.
std::optional<std::string> referenceIDProblem(const std::string& referenceID) {
    if (referenceID.empty()) return std::string("The brand id is empty");
    if (referenceID.size() > Messaging::MaxReferenceIDBytes) {
        return "The brand id is " + std::to_string(referenceID.size()) + " bytes long, longer than the " +
               std::to_string(Messaging::MaxReferenceIDBytes) + " bytes the back end's requests carry";
    }
    return std::nullopt;
}

// The host's error of that code: one sentence, as its message and its description.
platform::foundation::Error messagingError(MessagingErrorCode code, const std::string& sentence) {
    return platform::foundation::Error(
        "Messaging", static_cast<long>(rawValue(code)),
        {{"Message", sentence}, {platform::foundation::Error::LocalizedDescriptionKey, sentence}});
}

// Names the live session's consumer and what the refused creation asked differently, so the
// host sees which of its values is at odds.
std::string otherConsumerAlive(const MessagingConsumerProperties& live, const MessagingConsumerProperties& asked) {
    std::string differs;
    const auto add = [&differs](const char* field, const std::string& value) {
        differs += (differs.empty() ? "" : ", ") + std::string(field) + " " + value;
    };
    if (asked.applicationID != live.applicationID) add("applicationID", std::to_string(asked.applicationID));
    if (asked.providerID != live.providerID) add("providerID", std::to_string(asked.providerID));
    if (asked.baseDomain != live.baseDomain) add("baseDomain", asked.baseDomain);
    return "Another consumer's session is alive: one consumer per process (the live session's application " +
           std::to_string(live.applicationID) + ", provider " + std::to_string(live.providerID) + ", domain " +
           live.baseDomain + "); this creation differs in " + differs;
}

platform::foundation::Error conversationRefused(const std::string& why) {
    return messagingError(MessagingErrorCode::conversationRefused, why);
}

}  // namespace

struct Messaging::Parts {
    MessagingConsumerProperties consumerProperties;
    // The process's session, shared with every other live object; declared first, it goes last.
    std::shared_ptr<MessagingSession> session;
    MessagingDelegateForwarder forwarder;
    // The host's log closure; the process's tap hands lines to the latest object's.
    std::shared_ptr<MessagingLogTap::Subscription> logSubscription = std::make_shared<MessagingLogTap::Subscription>();
    std::shared_ptr<ConversationPresentation> presentation;
    std::unique_ptr<MessagingPush> push;
    // The conversations this object's host follows.
    std::vector<std::weak_ptr<ConversationFollower>> followers;
    // The history this start dropped, owed to the host until a delegate of his heard it.
    std::optional<platform::foundation::Error> historyDropped;

    // Tells the owed word to the delegate of this moment, then the settings let go of it. With no
    // delegate yet it stays owed: to the delegate the host sets next, else to the next start.
    void tellHistoryDropped() {
        if (!historyDropped) return;
        const auto host = forwarder.delegate();
        if (!host) return;
        const auto error = std::move(*historyDropped);
        historyDropped.reset();
        QVLOG_ERROR("Send to delegate: MessagingError " + DescriptionText::error(error));
        host->MessagingError(error);
        InstallationCheck::historyDropTold();
    }

    // The first conversation shown or followed in the process starts remote logging for its
    // brand and connects the log tap.
    static void initializeLogging(const std::string& referenceID) {
        LogsManager::instance().initialize(referenceID, MessagingLogTap::shared(), std::nullopt);
    }

    // Whether this object follows or shows the brand's conversation.
    bool concerns(const std::string& brandID) {
        std::erase_if(followers, [](const auto& followed) { return followed.expired(); });
        for (const auto& followed : followers) {
            const auto follower = followed.lock();
            if (follower && follower->isFollowing() && BrandIDs::same(follower->referenceID(), brandID)) return true;
        }
        return presentation && presentation->isShowingConversation(brandID);
    }
};

std::shared_ptr<Messaging> Messaging::create(MessagingConsumerProperties consumerProperties,
                                             std::weak_ptr<MessagingDelegate> delegate) {
    platform::dispatch::assertMain("Messaging::create");
    MessagingLifetime::Creation creation;
    QVLOG_TRACE("-----------------------   SDK Initialized  ---------------------------------");
    QVLOG_INFO("Orvanta Messaging version: " + sdkVersion());

    // The ways to fail are checked before anything is installed or wired, so a failed
    // creation leaves the process as it found it. The store needs the bundle's data model.
    // One consumer per process: the store, the keychain and the session are the process's.
    if (const auto live = MessagingSession::live();
        live && !MessagingSession::sameConsumer(live->consumerProperties(), consumerProperties)) {
        const auto error = messagingError(MessagingErrorCode::otherConsumerAlive,
                                          otherConsumerAlive(live->consumerProperties(), consumerProperties));
        QVLOG_ERROR("Cannot proceed - SDK has an error: " + DescriptionText::error(error));
        tellCreationFailure(delegate, error);
        return nullptr;
    }
    if (platform::security::TlsLibrary::cleanedUp()) {
        // Every request and the stream need OpenSSL, which the host cleaned up and no one can set
        // up again: the objects it would make would crash the process at their first connection.
        const auto error = messagingError(
            MessagingErrorCode::tlsLibraryCleanedUp,
            "OpenSSL was cleaned up in this process (OPENSSL_cleanup) and cannot be set up again: no Messaging "
            "can be made after it");
        QVLOG_ERROR("Cannot proceed - SDK has an error: " + DescriptionText::error(error));
        tellCreationFailure(delegate, error);
        return nullptr;
    }
    if (const auto problem = bundleProblem()) {
        // The same sentence in the log and in the host's error, as its message and description.
        const auto error = messagingError(MessagingErrorCode::resourceBundleUnusable, *problem);
        QVLOG_ERROR("Cannot proceed - SDK has an error: " + DescriptionText::error(error));
        tellCreationFailure(delegate, error);
        return nullptr;
    }
    // Before the store opens: a reset cut short is finished, and a first installation beside a
    // store with history drops that history (said to the host below) rather than keep rows that
    // no password of this installation reads.
    // Only the process's first start: a live session has the store open as its consumer's.
    const auto found = MessagingSession::live() ? InstallationCheck::Outcome{} : InstallationCheck::run();
    if (found.problem) {
        const std::string message = "Error initializing CoreData: " + *found.problem;
        QVLOG_ERROR("Cannot proceed - " + message);
        tellCreationFailure(delegate, messagingError(MessagingErrorCode::storeUnavailable, message));
        return nullptr;
    }
    if (!DataManager::instance().initialize()) {
        // What failed, with the file or folder and the system's reason, in the log and in the
        // host's error, as its message and description.
        const auto problem = DataManager::instance().storeProblem();
        const std::string message = "Error initializing CoreData" + (problem ? ": " + *problem : std::string());
        QVLOG_ERROR("Cannot proceed - " + message);
        const auto error = messagingError(MessagingErrorCode::storeUnavailable, message);
        tellCreationFailure(delegate, error);
        return nullptr;
    }

    CrashLogger::install();
    MessagingWiring::installServices();
    MessagingWiring::installOutlets();

    auto parts = std::make_unique<Parts>();
    parts->consumerProperties = consumerProperties;
    if (found.historyDropped) {
        QVLOG_WARNING(*found.historyDropped);
        parts->historyDropped = messagingError(MessagingErrorCode::historyDropped, *found.historyDropped);
    }
    parts->forwarder.setDelegate(std::move(delegate));
    parts->session = MessagingSession::join(consumerProperties);
    const auto& model = parts->session->model();
    parts->push = std::make_unique<MessagingPush>(std::make_shared<NotificationManager>(consumerProperties, model));
    // The forwarder is declared before the presentation in Parts, so it outlives it.
    parts->presentation = std::make_shared<ConversationPresentation>(
        consumerProperties, model,
        [delegates = &parts->forwarder](platform::ui::Size size) -> std::optional<platform::ui::Image> {
            const auto host = delegates->delegate();
            return host ? host->noConversationsImage(size) : std::nullopt;
        },
        parts->session);
    parts->session->addPresentation(parts->presentation);
    // A message's error reaches the objects that follow or show its conversation, and the one that
    // sent it.
    parts->forwarder.setConcerns([raw = parts.get()](const std::string& brandID) { return raw->concerns(brandID); });

    ConversationDataManager::instance().deleteOldConversations();
    MessagingLogTap::shared()->follow(parts->logSubscription);
    auto messaging = std::make_shared<Messaging>(Token{}, std::move(parts));
    creation.keep();
    sharedInstance() = messaging;
    // Told a turn later, to the delegate of that moment: a host may set it after the creation.
    if (messaging->parts_->historyDropped) {
        platform::dispatch::Queue::main().async([weak = std::weak_ptr<Messaging>(messaging)] {
            if (const auto self = weak.lock()) self->parts_->tellHistoryDropped();
        });
    }
    return messaging;
}

Messaging::Messaging(Token, std::unique_ptr<Parts> parts) : parts_(std::move(parts)) {}

Messaging::~Messaging() {
    // The library's window is this object's: it leaves the display as a hide takes it, its
    // screens leaving the session and the composer going off the keyboard. A screen the host
    // embedded in its own controller stays, the host holding it.
    parts_->presentation->showWindow(false);
    // What the host's last session changed stays stored.
    if (DataManager::managedObjectContext()) DataManager::instance().saveContext();
    // The last front door to go takes the library's background work with it (with the session,
    // unless a screen still keeps that); one still alive keeps it.
    MessagingLifetime::objectGone();
}

std::shared_ptr<Messaging> Messaging::shared() {
    platform::dispatch::assertMain("Messaging::shared");
    return sharedInstance().lock();
}

std::string Messaging::sdkVersion() {
    platform::dispatch::assertMain("Messaging::sdkVersion");
    return ConfigurationManager::sdkVersion().value_or("");
}

std::shared_ptr<MessagingDelegate> Messaging::delegate() const {
    platform::dispatch::assertMain("Messaging::delegate");
    return parts_->forwarder.delegate();
}

void Messaging::setDelegate(std::weak_ptr<MessagingDelegate> delegate) {
    platform::dispatch::assertMain("Messaging::setDelegate");
    parts_->forwarder.setDelegate(std::move(delegate));
    // A word still owed reaches it, later on the main queue as every word does.
    if (parts_->historyDropped) {
        platform::dispatch::Queue::main().async([weak = weak_from_this()] {
            if (const auto self = weak.lock()) self->parts_->tellHistoryDropped();
        });
    }
}

std::shared_ptr<MessagingNotificationDelegate> Messaging::notificationDelegate() const {
    platform::dispatch::assertMain("Messaging::notificationDelegate");
    return parts_->forwarder.notificationDelegate();
}

void Messaging::setNotificationDelegate(std::weak_ptr<MessagingNotificationDelegate> delegate) {
    platform::dispatch::assertMain("Messaging::setNotificationDelegate");
    parts_->forwarder.setNotificationDelegate(std::move(delegate));
}

const MessagingConsumerProperties& Messaging::consumerProperties() const {
    platform::dispatch::assertMain("Messaging::consumerProperties");
    return parts_->consumerProperties;
}

std::unique_ptr<MessagingConversation> Messaging::followConversation(
    const std::string& referenceID, std::weak_ptr<MessagingConversationDelegate> delegate) {
    platform::dispatch::assertMain("Messaging::followConversation");
    if (const auto problem = referenceIDProblem(referenceID)) {
        MessagingDelegateForwarder::tell(parts_->forwarder.delegate(), conversationRefused(*problem));
        return nullptr;
    }
    Parts::initializeLogging(referenceID);
    auto follower = std::make_shared<ConversationFollower>(referenceID, parts_->session->model(), std::move(delegate),
                                                           parts_->forwarder.sentTexts());
    parts_->session->addFollower(follower);
    std::erase_if(parts_->followers, [](const auto& followed) { return followed.expired(); });
    parts_->followers.push_back(follower);
    follower->start();
    return std::make_unique<MessagingConversation>(std::move(follower), shared_from_this(), parts_->session);
}

void Messaging::showConversation(const std::string& referenceID, const std::string& name,
                                 const std::optional<std::string>& initialUserText,
                                 const std::shared_ptr<platform::ui::ViewController>& container) {
    platform::dispatch::assertMain("Messaging::showConversation");
    if (const auto problem = referenceIDProblem(referenceID)) {
        MessagingDelegateForwarder::tell(parts_->forwarder.delegate(), conversationRefused(*problem));
        return;
    }
    // A screen shown while a reset runs would send as the consumer being forgotten.
    if (parts_->session->resetUnderWay()) {
        parts_->session->whenNoResetRuns(
            [weak = weak_from_this(), referenceID, name, initialUserText, container] {
                if (const auto self = weak.lock()) self->showConversation(referenceID, name, initialUserText, container);
            });
        return;
    }
    // Nothing at all while the brand's conversation is the one shown.
    const auto& presentation = *parts_->presentation;
    if (presentation.isShowingConversation() && BrandIDs::same(presentation.currentReferenceID(), referenceID)) return;
    Parts::initializeLogging(referenceID);
    parts_->presentation->showConversation(referenceID, name, initialUserText, container);
}

void Messaging::setUIAdapterDelegate(std::shared_ptr<UIAdapterDelegate> adapter) {
    platform::dispatch::assertMain("Messaging::setUIAdapterDelegate");
    parts_->presentation->setHostAdapter(std::move(adapter));
}

std::shared_ptr<UIAdapterDelegate> Messaging::uiAdapterDelegate() const {
    platform::dispatch::assertMain("Messaging::uiAdapterDelegate");
    return parts_->presentation->hostAdapter();
}

void Messaging::showAllConversations() {
    platform::dispatch::assertMain("Messaging::showAllConversations");
    parts_->session->whenNoResetRuns([weak = std::weak_ptr<ConversationPresentation>(parts_->presentation)] {
        if (const auto presentation = weak.lock()) presentation->showAllConversations();
    });
}

void Messaging::hideConversation(const std::string& brandID) {
    platform::dispatch::assertMain("Messaging::hideConversation");
    // After the screens asked for during a reset, which it may take away.
    parts_->session->whenNoResetRuns([weak = std::weak_ptr<ConversationPresentation>(parts_->presentation), brandID] {
        if (const auto presentation = weak.lock()) presentation->hideConversation(brandID);
    });
}

void Messaging::registerForPushNotifications(const std::vector<std::uint8_t>& deviceToken) {
    platform::dispatch::assertMain("Messaging::registerForPushNotifications");
    parts_->push->registerForPushNotifications(deviceToken);
}

bool Messaging::isMessagingNotification(const platform::foundation::UserNotification& notification) {
    platform::dispatch::assertMain("Messaging::isMessagingNotification");
    return parts_->push->messagingNotification(notification).has_value();
}

void Messaging::handleNotification(const platform::foundation::UserNotification& notification) {
    platform::dispatch::assertMain("Messaging::handleNotification");
    parts_->push->handleNotification(notification, notificationDelegate());
}

bool Messaging::isShowingConversation() const {
    platform::dispatch::assertMain("Messaging::isShowingConversation");
    return parts_->presentation->isShowingConversation();
}

bool Messaging::isShowingConversation(const platform::foundation::UserNotification& notification) {
    platform::dispatch::assertMain("Messaging::isShowingConversation");
    const auto parsed = parts_->push->messagingNotification(notification);
    return parsed && parts_->presentation->isShowingConversation(parsed->referenceID());
}

void Messaging::unreadMessageCount(std::function<void(int)> completion) {
    platform::dispatch::assertMain("Messaging::unreadMessageCount");
    MessagingPush::unreadMessageCount(std::move(completion));
}

void Messaging::reset(std::function<void()> completion,
                      std::function<void(const platform::foundation::Error&)> failure) {
    platform::dispatch::assertMain("Messaging::reset");
    auto steps = MessagingReset::defaultSteps();
    steps.unregisterPushNotifications = [manager = parts_->push->notificationManager()] {
        manager->unregisterWithServer();
    };
    // The consumer is the process's: every live object's screens and conversations go on as the
    // new one.
    parts_->session->reset(std::move(steps), std::move(completion), std::move(failure));
}

void Messaging::subscribeLogEvents(LogLevel level, std::function<void(const QVLog&)> logEvent) {
    platform::dispatch::assertMain("Messaging::subscribeLogEvents");
    parts_->logSubscription->logEvent = std::move(logEvent);
    LogsManager::instance().setHostAppLogLevel(level);
}

}  // namespace orvanta

#include "examples/console/DemoEnvironment.h"

#include "examples/console/DemoOptions.h"
#include "facade/MessagingConfig.h"
#include "engine/ZEMSessionEngine.h"
#include "engine/handler/ZEMConversationHandler.h"
#include "engine/handler/ZEMConversationHandlerDelegate.h"
#include "engine/manager/ZEMManager.h"
#include "persistence/pacing/TTRModel.h"

#include "foundation/constants/BundleIdentifier.h"
#include "foundation/constants/QVAccountEnviroment.h"
#include "foundation/constants/QVNotificationName.h"
#include "foundation/constants/QVUserDefaults.h"
#include "foundation/constants/QVUserDefaultsKey.h"
#include "foundation/logging/LogsManager.h"
#include "persistence/entities/QVConversationEntity.h"
#include "persistence/managers/UserManager.h"
#include "persistence/queries/BrandQuery.h"
#include "persistence/stack/DataManager.h"
#include "platform/foundation/ApplicationContainer.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/UUID.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/net/HttpClient.h"
#include "platform/net/Reachability.h"
#include "platform/xmpp/XmppStream.h"
#include "session/model/QVModel.h"
#include "session/model/QVModelDelegate.h"
#include "session/network/MessagingConsumerProperties.h"

#include <cstdlib>
#include <ctime>
#include <system_error>
#include <unistd.h>

namespace orvanta::console {

// The conversation screen as the session model sees it: keyed by the brand, showing the brand's
// current conversation, told of the connection's state.
class ConsoleScreen final : public QVModelDelegate {
public:
    ConsoleScreen(std::string brandId, std::function<void(ConnectionState)> stateChanged)
        : brandId_(std::move(brandId)), stateChanged_(std::move(stateChanged)) {}
    std::string identifier() const override { return brandId_; }
    std::shared_ptr<QVConversationEntity> conversation() const override { return conversation_; }
    void connectionStateChanged(ConnectionState state) override {
        if (stateChanged_) stateChanged_(state);
    }

    std::shared_ptr<QVConversationEntity> conversation_;

private:
    std::string brandId_;
    std::function<void(ConnectionState)> stateChanged_;
};

// What the conversation engine reports that the person at the terminal should hear of.
class ConsoleEngineListener final : public ZEMConversationHandlerDelegate {
public:
    explicit ConsoleEngineListener(std::function<void(const std::string&)> notice) : notice_(std::move(notice)) {}
    void didReceiveTTRUpdate(const Conversation&, const TTRModel& ttr) override {
        const auto when = ttr.delay && *ttr.delay > platform::foundation::Date::now() ? *ttr.delay : ttr.effectiveTTR;
        tell("An agent is expected to answer by " + localTime(when) + ".");
    }
    void conversationDidResolve(const Conversation&, bool isAgentSide,
                                const std::optional<platform::foundation::Date>&) override {
        tell(std::string("The conversation was closed") + (isAgentSide ? " by the agent" : "") +
             "; the next line you send opens a new one.");
    }

private:
    static std::string localTime(platform::foundation::Date date) {
        const auto seconds = static_cast<std::time_t>(date.timeIntervalSince1970());
        std::tm parts{};
        localtime_r(&seconds, &parts);
        char text[8];
        std::strftime(text, sizeof text, "%H:%M", &parts);
        return text;
    }
    void tell(const std::string& text) const {
        if (notice_) notice_(text);
    }
    std::function<void(const std::string&)> notice_;
};

namespace {

// The host's application and provider ids.
constexpr std::int64_t ApplicationID = 1;
constexpr std::int64_t ProviderID = 1;

bool isLoopback(const std::string& hostAndPort) {
    const std::string host = hostAndPort.substr(0, hostAndPort.rfind(':'));
    return host == "127.0.0.1" || host == "localhost" || host == "::1";
}

std::filesystem::path defaultResources() {
    if (const char* configured = std::getenv("ORVANTA_RESOURCES_DIR"); configured && *configured) return configured;
    return ORVANTA_RESOURCES_DIR;
}

}  // namespace

DemoEnvironment::DemoEnvironment(Key, std::string brandId) : brandId_(std::move(brandId)) {}

std::unique_ptr<DemoEnvironment> DemoEnvironment::create(const DemoOptions& options, Events events,
                                                         std::string& error) {
    auto environment = std::make_unique<DemoEnvironment>(Key{}, options.accountId);
    auto& self = *environment;

    // The application container: the host's own, or one for this run only.
    std::error_code fileError;
    if (options.containerFolder.empty()) {
        std::string pattern = (std::filesystem::temp_directory_path(fileError) / "orvanta-console.XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            error = "cannot make a temporary folder";
            return nullptr;
        }
        self.container_ = pattern;
        self.temporaryContainer_ = true;
    } else {
        self.container_ = std::filesystem::absolute(options.containerFolder, fileError);
        // A folder made here holds the store and the keychain: owner only. One that exists is the
        // host's to manage.
        if (std::filesystem::create_directories(self.container_, fileError)) {
            std::filesystem::permissions(self.container_, std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::replace, fileError);
        }
        if (!std::filesystem::is_directory(self.container_, fileError)) {
            error = "cannot use " + self.container_.string() + " as the container folder";
            return nullptr;
        }
    }
    platform::foundation::ApplicationContainer::shared().setRoot(self.container_);
    platform::foundation::ApplicationContainer::shared().setApplicationIdentifier("com.example.console");
    const auto resources = options.resources.empty() ? defaultResources() : options.resources;
    if (!platform::foundation::Bundle::registerBundle(bundleIdentifier, resources)) {
        error = "the library's resource bundle is missing: " + resources.string();
        return nullptr;
    }
    LogsManager::setPrintLogEntries(options.verbose);

    // Where the back end is and whom to trust.
    if (!options.caFile.empty()) platform::net::HttpClient::shared().setCaFile(options.caFile);
    if (isLoopback(options.baseDomain)) {
        // A back end on this machine is there whether or not the machine has a route outside.
        platform::net::Reachability::shared().setOverride(true);
    }
    if (!options.xmppHost.empty()) {
        platform::xmpp::XmppStream::setDefaultServer(
            {options.xmppHost, static_cast<unsigned short>(options.xmppPort), options.caFile});
    }
    MessagingConfig::shared().ndrsDomain = options.domainServiceURLFormat();
    MessagingConfig::shared().accountEnvironment = QVAccountEnviroment::production;

    // The stored model.
    QVUserDefaults::standard()->setBool(true, QVUserDefaultsKey::HAS_INSTALLED_APP);
    if (!DataManager::instance().initialize()) {
        error = "the store in " + self.container_.string() + " cannot be opened";
        return nullptr;
    }
    UserManager::instance().loadUserID();
    self.consumerId_ = UserManager::instance().myUserID().value_or("");
    self.query_ = std::make_unique<BrandQuery>(self.brandId_);

    // The engine and the session: the session hands the engine what arrives, the engine's
    // handler sends through the session's connection.
    QVModel::Environment sessionEnvironment;
    sessionEnvironment.engine = std::make_shared<ZEMSessionEngine>();
    self.model_ = QVModel::create(MessagingConsumerProperties(ApplicationID, ProviderID, options.baseDomain),
                                  std::move(sessionEnvironment));
    auto& handler = ZEMConversationHandler::instance();
    handler.qvModel = self.model_;
    handler.socket = self.model_->networkConnection();
    self.listener_ = std::make_shared<ConsoleEngineListener>(events.notice);
    ZEMManager::instance().delegate = self.listener_;

    self.screen_ = std::make_shared<ConsoleScreen>(self.brandId_, events.connectionStateChanged);
    self.screen_->conversation_ = self.currentConversation();
    if (events.agentTyping) {
        self.typingObserver_ = platform::foundation::NotificationCenter::defaultCenter().addObserver(
            QVNotificationName::ZEM_CONVERSATION_CHAT_STATE_CHANGED,
            [typing = events.agentTyping](const platform::foundation::Notification& notification) {
                const auto state = notification.userInfo.find("state");
                if (state == notification.userInfo.end()) return;
                if (const auto* composing = std::any_cast<bool>(&state->second)) typing(*composing);
            });
    }
    if (events.notice) {
        self.offHoursObserver_ = platform::foundation::NotificationCenter::defaultCenter().addObserver(
            QVNotificationName::OFF_HOURS_STATE_CHANGED,
            [notice = events.notice](const platform::foundation::Notification& notification) {
                const auto state = notification.userInfo.find("isOffHours");
                if (state == notification.userInfo.end()) return;
                if (const auto* offHours = std::any_cast<bool>(&state->second)) {
                    notice(*offHours ? "The brand is outside its working hours; an agent answers when they begin."
                                     : "The brand is within its working hours again.");
                }
            });
    }
    return environment;
}

DemoEnvironment::~DemoEnvironment() {
    platform::foundation::NotificationCenter::defaultCenter().removeObserver(typingObserver_);
    platform::foundation::NotificationCenter::defaultCenter().removeObserver(offHoursObserver_);
    if (model_ && opened_) model_->removeDelegate(screen_);
    auto& handler = ZEMConversationHandler::instance();
    handler.qvModel.reset();
    handler.socket.reset();
    model_.reset();
    if (DataManager::managedObjectContext()) DataManager::instance().saveContext();
    if (temporaryContainer_) {
        std::error_code ignored;
        std::filesystem::remove_all(container_, ignored);
    }
}

void DemoEnvironment::open() {
    opened_ = true;
    model_->addDelegate(screen_);
}

void DemoEnvironment::close() {
    if (!opened_) return;
    opened_ = false;
    model_->removeDelegate(screen_);
}

bool DemoEnvironment::isClosed() const {
    const auto state = model_->connectionState();
    return state == ConnectionState::closed || state == ConnectionState::failed || state == ConnectionState::initial ||
           state == ConnectionState::noNetwork;
}

ConnectionState DemoEnvironment::connectionState() const { return model_->connectionState(); }

bool DemoEnvironment::isReady() const {
    return model_->connectionState() == ConnectionState::connected &&
           ZEMManager::instance().subscriptions.count(brandId_) != 0;
}

bool DemoEnvironment::isStarting() const {
    switch (model_->connectionState()) {
    case ConnectionState::initial:
    case ConnectionState::connectingSilently:
    case ConnectionState::connecting:
    case ConnectionState::stillConnecting:
        return opened_;
    case ConnectionState::connected:
        return !isReady();
    default:
        return false;
    }
}

bool DemoEnvironment::send(const std::string& text) {
    bool made = false;
    const auto& conversation = screen_->conversation_;
    if (!conversation || conversation->state() == QVConversationEntity::ConversationState::Close) {
        screen_->conversation_ = currentConversation();
        made = true;
    }
    // The text enters through the engine, which stores, masks and publishes it.
    ZEMManager::instance().sendMessage(screen_->conversation_, text, nullptr, nullptr);
    return made;
}

ConversationParamProtocol& DemoEnvironment::query() { return *query_; }

std::shared_ptr<QVConversationEntity> DemoEnvironment::currentConversation() {
    // A conversation made here carries its own id; the service opens the conversation of that id
    // with the first text sent to it.
    auto conversation = query_->getActiveConversation();
    return conversation ? conversation : query_->createNewConversation();
}

}  // namespace orvanta::console

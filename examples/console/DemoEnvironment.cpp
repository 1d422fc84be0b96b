#include "examples/console/DemoEnvironment.h"

#include "examples/console/DemoOptions.h"
#include "facade/MessagingConfig.h"
#include "facade/MessagingErrorCode.h"
#include "facade/MessagingHost.h"
#include "platform/media/Permissions.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <system_error>
#include <vector>

#include <unistd.h>

namespace orvanta::console {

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

std::string localTime(double secondsSince1970, bool withSeconds = false) {
    // A retry time is shown to the second, never before it.
    const auto seconds = static_cast<std::time_t>(withSeconds ? std::ceil(secondsSince1970) : secondsSince1970);
    std::tm parts{};
    localtime_r(&seconds, &parts);
    char text[16];
    std::strftime(text, sizeof text, withSeconds ? "%H:%M:%S" : "%H:%M", &parts);
    return text;
}

// What the device's push service would hand a host: a made-up token, since the demo has none.
std::vector<std::uint8_t> demoPushToken() {
    std::vector<std::uint8_t> token(32);
    for (std::size_t i = 0; i < token.size(); ++i) token[i] = static_cast<std::uint8_t>(0xd0 + i);
    return token;
}

}  // namespace

// What the library and the followed conversation report, in the words the person at the
// terminal reads.
class ConsoleListener final : public MessagingConversationDelegate, public MessagingDelegate {
public:
    explicit ConsoleListener(DemoEnvironment::Events events) : events_(std::move(events)) {}

    void connectionStateChanged(ConnectionState state) override {
        if (events_.connectionStateChanged) events_.connectionStateChanged(state);
    }
    void connectionFailed(const std::string& reason, double retryAt) override {
        const double now =
            std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
        const long wait = std::lround(std::max(0.0, retryAt - now));
        tell(StatusText::connectionFailed(reason, localTime(retryAt, true), wait));
        if (events_.connectionFailed) events_.connectionFailed(reason, localTime(retryAt, true));
    }
    void photoSharingChanged(bool enabled) override {
        tell(StatusText::photoSharing(enabled));
    }
    void MessagingError(const platform::foundation::Error& error) override {
        if (error.code() != static_cast<long>(rawValue(MessagingErrorCode::messageNotSent)) || !events_.messageNotSent) return;
        events_.messageNotSent(error.stringValue("eventID").value_or(""), error.localizedDescription());
    }
    void MessagingObseleteVersion(const platform::foundation::Error& error) override {
        diagnose("the service no longer supports this version: " + error.localizedDescription());
    }
    void diagnose(const std::string& text) const {
        if (events_.diagnostic) events_.diagnostic(text);
    }
    void messagesChanged() override {
        if (events_.messagesChanged) events_.messagesChanged();
    }
    void agentTypingChanged(bool typing) override {
        if (events_.agentTyping) events_.agentTyping(typing);
    }
    void timeToRespondChanged(double expectedBy) override {
        tell(StatusText::answerExpectedBy(localTime(expectedBy)));
    }
    void conversationResolved(bool byAgent) override {
        tell(StatusText::conversationClosed(byAgent));
    }
    // The console opens no application's own links (the library asks only for those that are not
    // web addresses and not from its phone or mail sheets).
    void shouldOpenLink(const std::string& url, std::function<void(bool open)> decision) override {
        std::string scheme;
        for (const char c : url) {
            if (c == ':' || scheme.size() == 16 || !(std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.')) break;
            scheme.push_back(c);
        }
        tell(StatusText::linkRefused(scheme));
        decision(false);
    }
    void offHoursChanged(bool offHours) override {
        tell(StatusText::offHours(offHours));
    }

    void connectionErrorLogged(const std::string& text) const {
        if (events_.connectionErrorLogged) events_.connectionErrorLogged(text);
    }

private:
    void tell(const StatusLine& text) const {
        if (events_.notice) events_.notice(text);
    }
    DemoEnvironment::Events events_;
};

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

    // What the system would give a host elsewhere: the container, the library's bundle, where
    // the back end is and whom to trust.
    MessagingHost::Environment host;
    host.containerFolder = self.container_;
    host.applicationIdentifier = "com.example.console";
    host.libraryResources = options.resources.empty() ? defaultResources() : options.resources;
    host.caFile = options.caFile;
    host.xmppHost = options.xmppHost;
    host.xmppPort = options.xmppPort;
    host.backendIsLocal = isLoopback(options.baseDomain);
    host.printLogEntries = options.verbose;
    MessagingHost::configure(host);
    // The person at the terminal gave the console access to their photos: the system's prompt,
    // when the library asks, is answered yes (a refusal made in the system's settings stands).
    platform::media::Permissions::shared().setPhotoLibraryPromptAnswer(platform::media::AuthorizationStatus::authorized);
    MessagingConfig::shared().ndrsDomain = options.domainServiceURLFormat();
    // Your messages' state as checkmarks (✓ sent, ✓✓ delivered or read) rather than words.
    MessagingConfig::shared().isReadReceiptTextMode = false;

    self.messaging_ = Messaging::create(MessagingConsumerProperties(ApplicationID, ProviderID, options.baseDomain));
    if (!self.messaging_) {
        error = "the library cannot start: its resource bundle in " + host.libraryResources.string() +
                " is missing or the store in " + self.container_.string() + " cannot be opened";
        return nullptr;
    }
    self.verbose_ = options.verbose;
    self.listener_ = std::make_shared<ConsoleListener>(std::move(events));
    self.messaging_->setDelegate(self.listener_);
    // The library's error lines (a failure it reports to the delegate among them) reach standard
    // error through the host's log closure; with -v every line is printed there already.
    if (!self.verbose_) {
        std::weak_ptr<ConsoleListener> listener = self.listener_;
        self.messaging_->subscribeLogEvents(LogLevel::ERROR, [listener](const QVLog& record) {
            auto shown = listener.lock();
            if (!shown) return;
            const std::string text = record.text.value_or("");
            // The session model's words for a failed attempt to connect.
            if (text.starts_with("CONNECTION ERROR")) {
                shown->connectionErrorLogged("library error: " + text);
            } else {
                shown->diagnose("library error: " + text);
            }
        });
    }
    return environment;
}

DemoEnvironment::~DemoEnvironment() {
    conversation_.reset();
    messaging_.reset();
    if (temporaryContainer_) {
        std::error_code ignored;
        std::filesystem::remove_all(container_, ignored);
    }
}

void DemoEnvironment::open() {
    if (conversation_) return;
    conversation_ = messaging_->followConversation(brandId_, listener_);
    consumerId_ = conversation_->consumerID();
    messaging_->registerForPushNotifications(demoPushToken());
}

void DemoEnvironment::close() {
    // The screen on display holds the session open too: it goes first, so that the session
    // closes as soon as the followed conversation is left.
    if (messaging_ && !shownBrand_.empty()) messaging_->hideConversation(shownBrand_);
    shownBrand_.clear();
    if (conversation_) conversation_->leave();
}

bool DemoEnvironment::isClosed() const {
    if (!conversation_) return true;
    const auto state = conversation_->connectionState();
    return state == ConnectionState::closed || state == ConnectionState::failed || state == ConnectionState::initial ||
           state == ConnectionState::noNetwork;
}

bool DemoEnvironment::isReady() const { return conversation_ && conversation_->isReady(); }

bool DemoEnvironment::isStarting() const { return conversation_ && conversation_->isStarting(); }

void DemoEnvironment::send(const std::string& text) {
    if (conversation_) conversation_->send(text);
}

std::vector<MessagingMessage> DemoEnvironment::messages() const {
    return conversation_ ? conversation_->messages() : std::vector<MessagingMessage>{};
}

std::string DemoEnvironment::showConversation(const std::shared_ptr<platform::ui::ViewController>& container) {
    // The brand's id is its name on the screen too: the demo knows no other.
    messaging_->showConversation(brandId_, brandId_, std::nullopt, container);
    shownBrand_ = brandId_;
    return messaging_->isShowingConversation() ? std::string() : "the Messaging object showed no conversation screen";
}

std::string DemoEnvironment::switchBrand(const std::string& brandId,
                                         const std::shared_ptr<platform::ui::ViewController>& container) {
    messaging_->showConversation(brandId, brandId, std::nullopt, container);
    shownBrand_ = brandId;
    return messaging_->isShowingConversation() ? std::string() : "the Messaging object showed no conversation screen";
}

std::string DemoEnvironment::showAllConversations(const std::shared_ptr<platform::ui::ViewController>& container,
                                                  const std::function<bool()>& listShown) {
    messaging_->showAllConversations();
    if (listShown()) return {};
    // No list came up (its screen is not part of the library yet): the conversation comes back.
    messaging_->showConversation(shownBrand_, shownBrand_, std::nullopt, container);
    return "the library shows no conversation list yet";
}

std::string DemoEnvironment::reset(std::function<void(const std::string&)> done) {
    // Exactly one of the two is told, once.
    messaging_->reset([done] { done({}); },
                      [done](const platform::foundation::Error& error) { done(error.localizedDescription()); });
    return {};
}

}  // namespace orvanta::console

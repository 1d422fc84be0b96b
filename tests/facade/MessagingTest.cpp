// The front door: what creating Messaging wires, what a failed creation leaves alone, how the
// library's errors reach the host, and the conversation a host follows without screens.
#include "facade/CrashLogger.h"
#include "facade/Messaging.h"
#include "facade/MessagingErrorCode.h"

#include "cells/CellLinkOpener.h"
#include "engine/handler/ZEMConversationHandler.h"
#include "engine/manager/ZEMManager.h"
#include "foundation/constants/BundleIdentifier.h"
#include "foundation/constants/QVNotificationName.h"
#include "foundation/constants/QVUserDefaults.h"
#include "foundation/logging/LogsManager.h"
#include "foundation/logging/RemoteLogUploader.h"
#include "foundation/settings/CoreSettings.h"
#include "persistence/entities/QVBrandEntity.h"
#include "persistence/managers/BrandManager.h"
#include "persistence/pacing/TTRModel.h"
#include "persistence/queries/BrandQuery.h"
#include "persistence/stack/DataManager.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/ApplicationContainer.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "facade/MessagingHost.h"
#include "platform/foundation/ApplicationContainer.h"
#include "platform/net/HttpClient.h"
#include "platform/net/Reachability.h"
#include "platform/operation/OperationQueue.h"
#include "platform/ui/app/Application.h"
#include "platform/xmpp/XmppStream.h"
#include "session/http/HTTPRequestOperation.h"
#include "session/http/HttpRequestRunner.h"
#include "session/http/UDExponentialBackoffTimer.h"
#include "session/model/QVModelProtocol.h"
#include "session/ndrs/NDRSManager.h"
#include "session/network/NetworkConnectionProtocol.h"
#include "protocol/ConversationDetails.h"
#include "session/support/ReadyServer.h"
#include "support/HttpsTestServer.h"
#include "support/LogCapture.h"
#include "support/SilentNameServer.h"
#include "support/TestCertificates.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <any>
#include <chrono>
#include <atomic>
#include <cerrno>
#include <arpa/inet.h>
#include <exception>
#include <netinet/in.h>
#include <openssl/crypto.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

namespace orvanta::testing {
namespace {

using platform::foundation::Date;
using platform::foundation::Error;
using platform::foundation::NotificationCenter;

class RecordingDelegate : public MessagingDelegate {
public:
    void MessagingObseleteVersion(const Error& error) override { record(obsolete, error); }
    void MessagingError(const Error& error) override { record(errors, error); }

    std::vector<long> obsolete;
    std::vector<long> errors;
    std::vector<std::string> descriptions;
    bool allOnMain = true;

private:
    void record(std::vector<long>& into, const Error& error) {
        allOnMain = allOnMain && platform::dispatch::isMainThread();
        into.push_back(error.code());
        descriptions.push_back(error.stringValue(Error::LocalizedDescriptionKey).value_or(""));
    }
};

// A host that keeps the library's question about a link and answers it when it likes.
class LinkConsentDelegate : public MessagingDelegate {
public:
    void shouldOpenLink(const std::string& url, std::function<void(bool open)> decision) override {
        asked.push_back(url);
        answer = std::move(decision);
    }
    std::vector<std::string> asked;
    std::function<void(bool open)> answer;
};

class SilentMessagingDelegate : public MessagingDelegate {};

class RecordingConversationDelegate : public MessagingConversationDelegate {
public:
    void messagesChanged() override { ++changes; }
    void timeToRespondChanged(double expectedBy) override { expected.push_back(expectedBy); }
    void conversationResolved(bool byAgent) override { resolved.push_back(byAgent); }
    void agentTypingChanged(bool isTyping) override { typing.push_back(isTyping); }

    int changes = 0;
    std::vector<double> expected;
    std::vector<bool> resolved;
    std::vector<bool> typing;
};

class MessagingTest : public ManualClockTest {
protected:
    void SetUp() override {
        ManualClockTest::SetUp();
        // First of all: what the resets below write goes to this test's folder, not to the
        // removed folder of the test before.
        useContainer(folder.path() / "app");
        // An earlier test's last object closed the library's requests; a new process has them open.
        HttpRequestRunner::shared().open();
        auto& logs = LogsManager::instance();
        logs.clearManager();
        logs.setLogLevel(LogLevel::TRACE);
        logs.setHostAppLogLevel(LogLevel::TRACE);
        logs.initialize("", tap, std::nullopt);
        // No real network: the session stays down unless a test opens it.
        platform::net::Reachability::shared().setOverride(false);
        platform::foundation::Bundle::registerBundle(bundleIdentifier, sourceDir() / "resources");
    }

    void TearDown() override {
        messaging.reset();
        ManualClockTest::TearDown();
        DataManager::instance().resetStack();
        ZEMConversationHandler::instance().resetForTesting();
        ZEMManager::instance().resetForTesting();
        platform::foundation::Bundle::resetAll();
        platform::net::Reachability::shared().setOverride(std::nullopt);
        LogsManager::instance().clearManager();
    }

    static void useContainer(const std::filesystem::path& root) {
        platform::foundation::ApplicationContainer::shared().setRoot(root);
    }

    static std::shared_ptr<Messaging> create(std::weak_ptr<MessagingDelegate> delegate = {}) {
        return Messaging::create(MessagingConsumerProperties(7, 8, "127.0.0.1:1"), std::move(delegate));
    }

    static bool engineWired() {
        auto& handler = ZEMConversationHandler::instance();
        return handler.qvModel != nullptr && handler.socket != nullptr && !ZEMManager::instance().hostReceiver.expired();
    }

    TemporaryDirectory folder;
    std::shared_ptr<LogCapture> tap = std::make_shared<LogCapture>();
    std::shared_ptr<Messaging> messaging;
};

// A loopback port that takes connections into its backlog and never answers, so a transfer or a
// stream started towards it keeps its thread busy.
class SilentPort {
public:
    SilentPort() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), length) == 0 && ::listen(fd_, 8) == 0 &&
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
            port_ = ntohs(address.sin_port);
        }
    }
    ~SilentPort() { ::close(fd_); }
    unsigned short port() const { return port_; }
    int fd() const { return fd_; }

private:
    int fd_;
    unsigned short port_ = 0;
};

// The names of this process's threads that the HTTP client and the XMPP streams run.
std::vector<std::string> networkThreads() {
    std::vector<std::string> names;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::string name;
        std::getline(std::ifstream(task.path() / "comm"), name);
        if (name == "orvanta-http" || name == "orvanta-xmpp") names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

TEST_F(MessagingTest, TheLastObjectToGoStopsTheTransferAndStreamThreads) {
    SilentPort silent;
    ASSERT_NE(silent.port(), 0);
    // A joined thread stays listed for a moment after its join returned: the test looks again
    // until the list is empty (the threads never end by themselves while the library keeps them).
    const auto stopped = [&] { return advanceUntil([] { return networkThreads().empty(); }, 0.0, 10.0); };
    // Threads an earlier test of this program left are not this test's.
    platform::xmpp::XmppStream::shutdownAll();
    platform::net::HttpClient::shared().shutdown();
    ASSERT_TRUE(stopped()) << ::testing::PrintToString(networkThreads());
    auto first = create();
    messaging = create();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(messaging, nullptr);

    platform::net::HttpRequest request;
    request.url = "https://127.0.0.1:" + std::to_string(silent.port()) + "/";
    auto task = platform::net::HttpClient::shared().dataTask(request, [](auto, auto) {});
    task->resume();
    platform::xmpp::XmppStream::setDefaultServer({"127.0.0.1", silent.port(), {}});
    auto stream = platform::xmpp::XmppStream::create();
    stream->setMyJid({"consumer", "localhost", "resource"});
    stream->setPassword("secret");
    ASSERT_FALSE(stream->connect(30));
    const std::vector<std::string> both{"orvanta-http", "orvanta-xmpp"};
    ASSERT_TRUE(advanceUntil([&] { return networkThreads() == both; }, 0.0, 10.0))
        << ::testing::PrintToString(networkThreads());

    // Another object still serves the host: the threads stay.
    first.reset();
    EXPECT_EQ(networkThreads(), both);

    messaging.reset();
    EXPECT_TRUE(stopped()) << ::testing::PrintToString(networkThreads());
    platform::xmpp::XmppStream::setDefaultServer({});
}

// A loopback port that takes each connection and closes it at once, counting them: every request
// sent to it fails in transport.
class ClosingPort {
public:
    ClosingPort() {
        if (listener_.port() == 0) return;
        thread_ = std::thread([this] {
            for (;;) {
                const int connection = ::accept(listener_.fd(), nullptr, nullptr);
                if (connection < 0) {
                    if (errno == EINTR || errno == ECONNABORTED) continue;
                    return;  // shut down
                }
                ++connections_;
                ::close(connection);
            }
        });
    }
    ~ClosingPort() {
        ::shutdown(listener_.fd(), SHUT_RDWR);
        if (thread_.joinable()) thread_.join();
    }
    unsigned short port() const { return listener_.port(); }
    int connections() const { return connections_.load(); }

private:
    SilentPort listener_;
    std::atomic<int> connections_{0};
    std::thread thread_;
};

// Following a conversation starts remote logging, whose domain-service lookup is sent again after
// every transport failure. When the last object goes, the lookup ends with its retry wait: however
// long the host's process lives on, the library connects nowhere any more.
TEST_F(MessagingTest, TheLastObjectToGoEndsTheRequestsItStartedWithTheirRetries) {
    ClosingPort failing;
    ASSERT_NE(failing.port(), 0);
    struct Restore {
        ~Restore() {
            CoreSettings::shared().reset();
            NDRSManager::instance().resetForTesting();
        }
    } restore;
    CoreSettings::shared().ndrsDomain =
        "https://127.0.0.1:" + std::to_string(failing.port()) + "/ndrx/account/%@/service/baseURI.json?version=1.0";
    NDRSManager::instance().resetForTesting();
    // Remote logging starts with the first conversation of a process that has not started it yet.
    LogsManager::instance().clearManager();
    messaging = create();
    ASSERT_NE(messaging, nullptr);
    auto conversation = messaging->followConversation("brand-1", std::make_shared<RecordingConversationDelegate>());
    const auto requests = HttpRequestRunner::shared().httpRequestsOperationQueue();
    const auto retryWaiting = [&] {
        for (const auto& operation : requests->operations()) {
            const auto request = std::dynamic_pointer_cast<HTTPRequestOperation>(operation);
            const auto timer = request ? request->reSendTimer() : nullptr;
            if (timer && timer->pendingFireDate()) return true;
        }
        return false;
    };
    ASSERT_TRUE(advanceUntil([&] { return failing.connections() >= 1 && retryWaiting(); }, 0.25))
        << failing.connections() << " connections";
    const int connectionsBeforeTheEnd = failing.connections();

    conversation.reset();
    messaging.reset();
    const double end = clock->now();
    // The lookup's retries would all have come and gone in this time, each after its connection.
    EXPECT_TRUE(advanceUntil([&] { return clock->now() >= end + 120 && requests->operationCount() == 0; }, 5.0));
    EXPECT_EQ(failing.connections(), connectionsBeforeTheEnd);
}

// Run in a child process whose name server never answers, as on a broken network: the domain
// service's address is a host name, still being looked up when the last object goes. The host's
// thread is not held by that look-up, and the transfer thread, started again, looks names up anew.
TEST_F(MessagingTest, TheLastObjectGoesAtOnceWhileAHostNameIsLookedUpChild) {
    if (!std::getenv("ORVANTA_SILENT_NAME_SERVER_CHILD"))
        GTEST_SKIP() << "run by MessagingLifetimeTest.TheLastObjectGoesAtOnceWhileAHostNameIsLookedUp";
    CoreSettings::shared().ndrsDomain = "https://domains.example/ndrx/account/%@/service/baseURI.json?version=1.0";
    NDRSManager::instance().resetForTesting();
    // Remote logging, and with it the domain service's look-up, starts with the first conversation.
    LogsManager::instance().clearManager();
    messaging = create();
    ASSERT_NE(messaging, nullptr);
    auto conversation = messaging->followConversation("brand-1", std::make_shared<RecordingConversationDelegate>());
    ASSERT_TRUE(advanceUntil([] { return SilentNameServer::queried("domains.example", 0.0); }, 0.25))
        << "the domain service's name was never looked up";

    const auto started = std::chrono::steady_clock::now();
    conversation.reset();
    messaging.reset();
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_LT(took, timeBound(std::chrono::seconds(1)))
        << "the last object took " << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms to go";

    platform::net::HttpRequest request;
    request.url = "https://again.example/";
    platform::net::HttpClient::shared().dataTask(request, [](auto, auto) {})->resume();
    EXPECT_TRUE(SilentNameServer::queried("again.example")) << "no look-up after the last object went";
}

TEST(MessagingLifetimeTest, TheLastObjectGoesAtOnceWhileAHostNameIsLookedUp) {
    const int status = SilentNameServer::runTest("MessagingTest.TheLastObjectGoesAtOnceWhileAHostNameIsLookedUpChild",
                                                 "ORVANTA_SILENT_NAME_SERVER_CHILD");
    if (status == SilentNameServer::Unavailable) GTEST_SKIP() << "no network and mount namespaces of its own for a child here";
    EXPECT_EQ(status, 0) << "1: the child's test failed (its output is above), -1: the child died";
}

namespace {

// The "socket:[inode]" names of this process's TCP connections to the loopback port.
std::set<std::string> connectionsTo(int port) {
    std::set<std::string> names;
    std::ifstream table("/proc/self/net/tcp");
    std::string line;
    std::getline(table, line);  // the heading
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
        fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
        const auto colon = remote.find(':');
        if (colon != std::string::npos && std::stoi(remote.substr(colon + 1), nullptr, 16) == port) {
            names.insert("socket:[" + inode + "]");
        }
    }
    return names;
}

// What this process's open descriptors are open on, in order, but the HTTP client's idle
// connections to the port: the process's pool, bounded and kept for the next request, not an
// object's.
std::vector<std::string> openDescriptors(int pooledPort) {
    const auto pooled = connectionsTo(pooledPort);
    std::vector<std::string> targets;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        auto target = std::filesystem::read_symlink(entry.path(), error).string();
        if (pooled.count(target) == 0) targets.push_back(std::move(target));
    }
    std::sort(targets.begin(), targets.end());
    return targets;
}

}  // namespace

// Run in a child process whose name server never answers: discovery names an XMPP domain, and
// the host lets its object go while the stream's server is still being looked up, round after
// round. Once the look-ups have given up, nothing of those sessions is left: no session model
// (with its transport and stream) and no descriptor (each stream has an eventfd).
TEST_F(MessagingTest, ObjectsLetGoWhileTheirStreamsServerIsLookedUpLeaveNothingBehindChild) {
    if (!std::getenv("ORVANTA_SILENT_NAME_SERVER_CHILD"))
        GTEST_SKIP() << "run by MessagingLifetimeTest.ObjectsLetGoWhileTheirStreamsServerIsLookedUpLeaveNothingBehind";
    HttpsTestServer http;
    http.server().Get(R"(/api/v1\.0/messaging/mobileSDK/(discovery|unsubscribe).*)",
                      [](const httplib::Request& request, httplib::Response& response) {
                          const bool isDiscovery = request.target.find("discovery") != std::string::npos;
                          const nlohmann::json answer =
                              isDiscovery ? nlohmann::json{{"jabber_user", "consumer"},
                                                           {"jabber_psw", "secret"},
                                                           {"jabber_service", "chat.example"}}
                                          : nlohmann::json{{"Success", true}};
                          response.set_content(answer.dump(), "application/json");
                      });
    http.start();
    struct Restore {
        ~Restore() {
            CoreSettings::shared().reset();
            NDRSManager::instance().resetForTesting();
            platform::net::Reachability::shared().setOverride(false);
        }
    } restore;
    // The domain service is asked of the same server: no other name is looked up.
    CoreSettings::shared().ndrsDomain = "https://" + http.hostAndPort() + "/ndrx/account/%@/service/baseURI.json";
    NDRSManager::instance().resetForTesting();
    platform::net::HttpClient::shared().setCaFile(TestCertificates::shared().caFile);
    platform::xmpp::XmppStream::setDefaultServer({});  // found through the domain's SRV records
    const MessagingConsumerProperties properties(7, 8, http.hostAndPort());
    // A first object without a session opens what the library keeps for the process (the store).
    messaging = Messaging::create(properties);
    ASSERT_NE(messaging, nullptr);
    messaging.reset();
    runUntilIdle();
    const auto descriptorsBefore = openDescriptors(http.port());

    platform::net::Reachability::shared().setOverride(true);
    std::vector<std::weak_ptr<QVModelProtocol>> letGo;
    constexpr int Rounds = 5;
    for (int round = 0; round < Rounds; ++round) {
        messaging = Messaging::create(properties);
        ASSERT_NE(messaging, nullptr);
        auto conversation = messaging->followConversation("brand-1", std::make_shared<RecordingConversationDelegate>());
        ASSERT_NE(conversation, nullptr);
        letGo.push_back(ZEMConversationHandler::instance().qvModel);
        // The clock stands still: no time-out of the attempt ends the look-up's wait for it.
        ASSERT_TRUE(runUntilChecking([] { return SilentNameServer::queried("_xmpp-client._tcp.chat.example", 0.0); },
                                     0.01, 60.0))
            << "round " << round << ": the stream's server was never looked up";
        conversation.reset();
        messaging.reset();
        runUntilIdle();
    }
    const auto alive = [&] {
        return std::count_if(letGo.begin(), letGo.end(), [](const auto& weak) { return !weak.expired(); });
    };
    // The look-ups give up after a second or two (the child's resolver is told so).
    EXPECT_TRUE(runUntilChecking(
        [&] { return alive() == 0 && openDescriptors(http.port()).size() == descriptorsBefore.size(); }, 0.01, 30.0));
    EXPECT_EQ(alive(), 0) << "session models still alive, of " << Rounds;
    EXPECT_EQ(openDescriptors(http.port()), descriptorsBefore);
}

TEST(MessagingLifetimeTest, ObjectsLetGoWhileTheirStreamsServerIsLookedUpLeaveNothingBehind) {
    const int status =
        SilentNameServer::runTest("MessagingTest.ObjectsLetGoWhileTheirStreamsServerIsLookedUpLeaveNothingBehindChild",
                                  "ORVANTA_SILENT_NAME_SERVER_CHILD", "timeout:1 attempts:1");
    if (status == SilentNameServer::Unavailable) GTEST_SKIP() << "no network and mount namespaces of its own for a child here";
    EXPECT_EQ(status, 0) << "1: the child's test failed (its output is above), -1: the child died";
}

// Run in a child process: a host that, as the README allows, cleans OpenSSL up after its last
// object went (OPENSSL_cleanup), and then makes a new one, as a log-out and log-in would. OpenSSL
// cannot be set up again: the creation yields nothing and says why, and nothing of the library
// meets the cleaned-up library (a conversation followed would connect to the domain service).
TEST_F(MessagingTest, ACreationAfterOpenSslWasCleanedUpSaysWhyChild) {
    if (!std::getenv("ORVANTA_EXIT_CHILD")) GTEST_SKIP() << "run by MessagingLifetimeTest.ACreationAfterOpenSslWasCleanedUpSaysWhy";
    SilentPort domainService;
    ASSERT_NE(domainService.port(), 0);
    CoreSettings::shared().ndrsDomain =
        "https://127.0.0.1:" + std::to_string(domainService.port()) + "/ndrx/account/%@/service/baseURI.json?version=1.0";
    NDRSManager::instance().resetForTesting();
    ASSERT_NE(create(), nullptr);  // made and gone: the last object went
    OPENSSL_cleanup();

    // Logging already started for the brand: the creation's log outlet asks the domain service.
    auto& logs = LogsManager::instance();
    logs.clearManager();
    logs.setLogLevel(LogLevel::TRACE);
    logs.setHostAppLogLevel(LogLevel::TRACE);
    logs.initialize("brand-1", tap, std::nullopt);
    auto host = std::make_shared<RecordingDelegate>();
    messaging = create(host);
    if (messaging) {
        // What the host would do next: the domain service's connection is where it crashed.
        auto conversation = messaging->followConversation("brand-1", std::make_shared<RecordingConversationDelegate>());
        const auto asked = [&] {
            pollfd waiting{domainService.fd(), POLLIN, 0};
            return ::poll(&waiting, 1, 0) == 1;
        };
        EXPECT_TRUE(runUntilChecking(asked, 0.01, 10.0)) << "the domain service was never asked";
        runUntilChecking([] { return false; }, 0.01, 3.0);
    }
    EXPECT_EQ(messaging, nullptr);
    runUntilIdle();  // the host is told on the main queue
    EXPECT_EQ(host->errors, std::vector<long>{static_cast<long>(MessagingErrorCode::tlsLibraryCleanedUp)});
    ASSERT_EQ(host->descriptions.size(), 1u);
    EXPECT_NE(host->descriptions[0].find("OPENSSL_cleanup"), std::string::npos) << host->descriptions[0];
    EXPECT_TRUE(tap->hasPrefix(LogLevel::ERROR, "Cannot proceed - SDK has an error: ")) << "no ERROR line";
}

TEST(MessagingLifetimeTest, ACreationAfterOpenSslWasCleanedUpSaysWhy) {
    EXPECT_EQ(runTestInChild("MessagingTest.ACreationAfterOpenSslWasCleanedUpSaysWhyChild", "ORVANTA_EXIT_CHILD"), 0)
        << "1: the child's test failed (its output is above), -1: the child died";
}

// The library is open for requests before creation asks any: after an earlier object went, the
// log outlet the next creation installs still learns the brand's collector from the domain
// service, instead of keeping its built-in host.
TEST_F(MessagingTest, ACreationAfterTheLastObjectWentAsksTheDomainServiceForTheCollector) {
    HttpsTestServer domainService;
    domainService.server().Get(R"(/ndrx/account/.*)", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(R"({"baseURIs":[{"service":"quillary","baseURI":"collector.test"}]})", "application/json");
    });
    startReady(domainService);
    struct Restore {
        ~Restore() {
            CoreSettings::shared().reset();
            NDRSManager::instance().resetForTesting();
            platform::net::HttpClient::shared().setCaFile({});
        }
    } restore;
    platform::net::HttpClient::shared().setCaFile(TestCertificates::shared().caFile);
    CoreSettings::shared().ndrsDomain = domainService.url("/ndrx/account/%@/service/baseURI.json?version=1.0");
    NDRSManager::instance().resetForTesting();
    ASSERT_NE(create(), nullptr);  // made and gone: the library's requests end with it

    // Logging already started for the brand: the outlet the creation installs looks its collector up.
    auto& logs = LogsManager::instance();
    logs.clearManager();
    logs.initialize("brand-1", tap, std::nullopt);
    messaging = create();
    ASSERT_NE(messaging, nullptr);
    const auto outlet = std::dynamic_pointer_cast<RemoteLogUploader>(logs.remoteOutlet());
    ASSERT_NE(outlet, nullptr);
    EXPECT_TRUE(runUntil([&] { return outlet->quillaryDomain() == "collector.test"; }))
        << "the outlet kept " << outlet->quillaryDomain();
}

TEST_F(MessagingTest, CreationWiresTheEngineTheLogOutletAndTheSharedInstance) {
    ASSERT_EQ(LogsManager::instance().remoteOutlet(), nullptr);
    messaging = create();
    ASSERT_NE(messaging, nullptr);

    EXPECT_TRUE(engineWired());
    EXPECT_NE(LogsManager::instance().remoteOutlet(), nullptr);
    EXPECT_TRUE(CrashLogger::isInstalled());
    EXPECT_EQ(Messaging::shared(), messaging);
    EXPECT_EQ(messaging->consumerProperties().baseDomain, "127.0.0.1:1");
    EXPECT_FALSE(Messaging::sdkVersion().empty());
    EXPECT_TRUE(tap->hasPrefix(LogLevel::INFO, "Orvanta Messaging version: " + Messaging::sdkVersion()));
    EXPECT_TRUE(DataManager::managedObjectContext() != nullptr);
}

// Each way creation can fail yields nothing, leaves nothing wired or installed, and tells the
// log at ERROR and the host's delegate why.
TEST_F(MessagingTest, AFailedCreationSaysWhyAndLeavesNothingWired) {
    struct Case {
        const char* name;
        std::function<void(const std::filesystem::path&)> breakIt;
        const char* errorLine;
        // What the ERROR lines must say besides (the folder tried, what is missing there).
        std::vector<std::string> reasons;
        long code;
        // What neither the log nor the host is told.
        std::string notSaid = {};
    };
    const auto configureResources = [](const std::filesystem::path& resources) {
        MessagingHost::Environment host;
        host.containerFolder = platform::foundation::ApplicationContainer::shared().root();
        host.applicationIdentifier = "com.example.host";
        host.libraryResources = resources;
        platform::foundation::Bundle::resetAll();
        MessagingHost::configure(host);
    };
    const auto& base = folder.path();
    const std::vector<Case> cases = {
        {"no bundle", [](const std::filesystem::path&) { platform::foundation::Bundle::resetAll(); },
         "Cannot proceed - SDK has an error: ", {}, 5000},
        {"a resource folder that is not there",
         [&](const std::filesystem::path& root) { configureResources(root / "no-such-resources"); },
         "Cannot proceed - SDK has an error: ", {(base / "no-such-resources").string(), "does not exist"}, 5000},
        {"a resource folder without the data model",
         [&](const std::filesystem::path& root) {
             writeFile(root / "thin-resources" / "Info.json", R"({"CFBundleShortVersionString": "1.0"})");
             configureResources(root / "thin-resources");
         },
         "Cannot proceed - SDK has an error: ", {(base / "thin-resources").string(), "ConsumerDataModel.json"}, 5000,
         "does not exist"},
        {"no store",
         [](const std::filesystem::path& root) {
             // The container's root is a file: no Documents folder, no store.
             std::ofstream(root / "blocked") << "x";
             useContainer(root / "blocked" / "app");
         },
         "Cannot proceed - Error initializing CoreData",
         {"settings cannot be written", (base / "blocked" / "app" / "Library" / "Preferences").string(), "Not a directory"},
         9999},
        {"a settings file cut short",
         [](const std::filesystem::path& root) {
             useContainer(root / "cut" / "app");
             writeFile(platform::foundation::UserDefaults::fileForSuite(QV_USER_DEFAULTS_SUITNAME), "{\n  \"::Tide");
         },
         "Cannot proceed - Error initializing CoreData",
         {"settings cannot be read", (base / "cut" / "app" / "Library" / "Preferences").string(), "cannot parse"},
         9999},
        {"a store file that cannot be opened",
         [](const std::filesystem::path& root) {
             useContainer(root / "unopened" / "app");
             writeFile(DataManager::applicationDocumentsDirectory() / DataManager::sdkDatabaseFilename / "inside", "x");
         },
         "Cannot proceed - Error initializing CoreData",
         {(base / "unopened" / "app" / "Documents" / DataManager::sdkDatabaseFilename).string()}, 9999},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.breakIt(base);
        const auto terminateBefore = std::get_terminate();
        auto delegate = std::make_shared<RecordingDelegate>();
        tap->clear();

        EXPECT_EQ(create(delegate), nullptr);

        EXPECT_TRUE(tap->hasPrefix(LogLevel::ERROR, c.errorLine));
        for (const auto& reason : c.reasons) {
            const auto records = tap->records();
            EXPECT_TRUE(std::any_of(records.begin(), records.end(), [&](const LogCapture::Record& record) {
                return record.level == LogLevel::ERROR && record.text.find(reason) != std::string::npos;
            })) << reason;
        }
        EXPECT_FALSE(engineWired());
        EXPECT_EQ(ZEMConversationHandler::instance().qvModel, nullptr);
        EXPECT_EQ(LogsManager::instance().remoteOutlet(), nullptr);
        EXPECT_EQ(std::get_terminate(), terminateBefore);
        EXPECT_EQ(Messaging::shared(), nullptr);
        // The host hears why, once, on the main queue; the failed object forwards nothing later.
        EXPECT_TRUE(delegate->errors.empty());
        runUntilIdle();
        EXPECT_EQ(delegate->errors, std::vector<long>{c.code});
        EXPECT_TRUE(fromRaw<MessagingErrorCode>(c.code).has_value()) << "every code the host hears is named";
        // The host's error names what the log names: the file or folder and the reason.
        ASSERT_EQ(delegate->descriptions.size(), 1U);
        for (const auto& reason : c.reasons) {
            EXPECT_NE(delegate->descriptions.front().find(reason), std::string::npos)
                << delegate->descriptions.front() << " lacks " << reason;
        }
        if (c.code == rawValue(MessagingErrorCode::resourceBundleUnusable)) {
            // The host is told what the log says.
            ASSERT_EQ(delegate->descriptions.size(), 1U);
            const auto& said = delegate->descriptions.front();
            EXPECT_FALSE(tap->lines(LogLevel::ERROR, c.errorLine + std::string("Error Domain=Messaging Code=5000 \"") +
                                                         said + "\"")
                             .empty())
                << said;
            for (const auto& reason : c.reasons) EXPECT_NE(said.find(reason), std::string::npos) << reason;
            if (!c.notSaid.empty()) {
                EXPECT_EQ(said.find(c.notSaid), std::string::npos) << said;
            }
        }
        NotificationCenter::defaultCenter().post(QVNotificationName::SDK_ERROR, Error("x", 9990));
        runUntilIdle();
        EXPECT_EQ(delegate->errors, std::vector<long>{c.code});
        EXPECT_TRUE(delegate->allOnMain);

        DataManager::instance().resetStack();
        platform::foundation::Bundle::registerBundle(bundleIdentifier, sourceDir() / "resources");
        useContainer(base / "app");
    }
}

TEST_F(MessagingTest, ErrorsReachTheHostOnTheMainQueueWhoeverPostsThem) {
    auto delegate = std::make_shared<RecordingDelegate>();
    messaging = create(delegate);
    ASSERT_NE(messaging, nullptr);
    std::thread poster([] {
        auto& center = NotificationCenter::defaultCenter();
        center.post(QVNotificationName::SDK_ERROR, Error("Messaging", 9990));
        center.post(QVNotificationName::SDK_OBSELETE_VERSION, Error("suite", 102));
        // Objects that are not errors reach nobody.
        center.post(QVNotificationName::SDK_ERROR, std::string("not an error"));
    });
    poster.join();
    // Not on the posting thread: the host hears of it once the main queue runs.
    EXPECT_TRUE(delegate->errors.empty());
    runUntilIdle();
    EXPECT_EQ(delegate->errors, std::vector<long>{9990});
    EXPECT_EQ(delegate->obsolete, std::vector<long>{102});
    EXPECT_TRUE(delegate->allOnMain);
    EXPECT_TRUE(tap->hasPrefix(LogLevel::ERROR, "Send to delegate: MessagingError "));
}

TEST_F(MessagingTest, AnErrorInFlightWhenTheObjectGoesReachesNobody) {
    auto delegate = std::make_shared<RecordingDelegate>();
    messaging = create(delegate);
    ASSERT_NE(messaging, nullptr);
    NotificationCenter::defaultCenter().post(QVNotificationName::SDK_ERROR, Error("Messaging", 9990));
    messaging.reset();
    runUntilIdle();
    EXPECT_TRUE(delegate->errors.empty());
    EXPECT_FALSE(engineWired());
}

// A card's or a message's link to an application ("app://...") opens only when the host's
// delegate agrees; the delegate's default refuses, and web addresses never ask.
TEST_F(MessagingTest, OtherThanWebLinksOpenOnlyWhenTheHostsDelegateAgrees) {
    auto& application = platform::ui::Application::shared();
    application.reset();
    auto silent = std::make_shared<SilentMessagingDelegate>();
    messaging = create(silent);
    ASSERT_NE(messaging, nullptr);
    CellLinkOpener::open("app://order/7");
    runUntilIdle();
    EXPECT_TRUE(application.openedURLs().empty()) << "the default refuses";

    auto host = std::make_shared<LinkConsentDelegate>();
    messaging->setDelegate(host);
    CellLinkOpener::open("https://example.com/a");
    EXPECT_TRUE(host->asked.empty()) << "web addresses open without asking";
    ASSERT_EQ(application.openedURLs(), std::vector<std::string>{"https://example.com/a"});

    CellLinkOpener::open("app://order/7");
    ASSERT_EQ(host->asked, std::vector<std::string>{"app://order/7"});
    ASSERT_TRUE(host->answer);
    runUntilIdle();
    EXPECT_EQ(application.openedURLs().size(), 1U) << "nothing opens before the host answers";
    // The host may answer later, from any thread; only its first answer counts.
    std::thread([answer = host->answer] {
        answer(true);
        answer(true);
    }).join();
    runUntilIdle();
    EXPECT_EQ(application.openedURLs(), (std::vector<std::string>{"https://example.com/a", "app://order/7"}));

    CellLinkOpener::open("app://order/8");
    host->answer(false);
    runUntilIdle();
    EXPECT_EQ(application.openedURLs().size(), 2U);

    // Once the host has let go of its delegate nobody agrees.
    host.reset();
    CellLinkOpener::open("app://order/9");
    runUntilIdle();
    EXPECT_EQ(application.openedURLs().size(), 2U);
    application.reset();
}

// The session is the process's, as the consumer is: a later object of the same consumer joins
// it, and the engine serves it until the last object goes.
TEST_F(MessagingTest, ALaterCreationJoinsTheSessionAndKeepsItWhenTheEarlierGoes) {
    auto first = create();
    ASSERT_NE(first, nullptr);
    const auto firstModel = ZEMConversationHandler::instance().qvModel;
    messaging = create();
    ASSERT_NE(messaging, nullptr);
    EXPECT_EQ(ZEMConversationHandler::instance().qvModel, firstModel);
    EXPECT_EQ(Messaging::shared(), messaging);

    first.reset();
    EXPECT_EQ(ZEMConversationHandler::instance().qvModel, firstModel);
    EXPECT_TRUE(engineWired());
    messaging.reset();
    EXPECT_FALSE(engineWired());
}

// Whichever objects go first, the engine serves the one session (its model, its transport, its
// receiver of the engine's reports) while any object lives, and nobody once the last went.
TEST_F(MessagingTest, TheEngineServesTheSessionWhileAnyObjectLivesWhicheverGoesFirst) {
    struct Wired {
        std::shared_ptr<QVModelProtocol> model;
        std::shared_ptr<NetworkConnectionProtocol> socket;
        std::shared_ptr<ZEMConversationHandlerDelegate> receiver;
        bool operator==(const Wired&) const = default;
    };
    const auto wired = [] {
        auto& handler = ZEMConversationHandler::instance();
        return Wired{handler.qvModel, handler.socket, ZEMManager::instance().hostReceiver.lock()};
    };
    // The order in which three objects, made 0, 1, 2, are let go.
    const std::vector<std::vector<int>> orders = {{0, 1, 2}, {2, 1, 0}, {1, 2, 0}, {2, 0, 1}, {1, 0, 2}};
    for (const auto& order : orders) {
        SCOPED_TRACE("let go in the order " + std::to_string(order[0]) + std::to_string(order[1]) +
                     std::to_string(order[2]));
        std::vector<std::shared_ptr<Messaging>> objects;
        objects.push_back(create());
        ASSERT_NE(objects.back(), nullptr);
        const auto session = wired();
        for (int made = 1; made < 3; ++made) {
            objects.push_back(create());
            ASSERT_NE(objects.back(), nullptr);
            EXPECT_TRUE(wired() == session) << "object " << made << " made a session of its own";
        }
        for (std::size_t step = 0; step < order.size(); ++step) {
            objects[order[step]].reset();
            if (step + 1 == order.size()) {
                EXPECT_FALSE(engineWired());
            } else {
                EXPECT_TRUE(wired() == session) << "after " << order[step] << " went";
            }
        }
    }
}

// One consumer per process: while an object lives, a creation with other consumer properties
// yields nothing and says why, naming the live session's consumer and what differs; once the last
// object went, those properties are served. The reference id names no consumer (the store, the
// keychain and the consumer id do not depend on it): a creation that differs only there joins.
TEST_F(MessagingTest, AnotherConsumersCreationIsRefusedWhileAnObjectLives) {
    messaging = create();
    ASSERT_NE(messaging, nullptr);
    const auto model = ZEMConversationHandler::instance().qvModel;
    const auto withReference = [](MessagingConsumerProperties properties, std::string referenceID) {
        properties.referenceID = std::move(referenceID);
        return properties;
    };
    struct Case {
        const char* name;
        MessagingConsumerProperties properties;
        const char* differs;  // what the error names as differing; null when the creation joins
    };
    const Case cases[] = {
        {"another application", MessagingConsumerProperties(70, 8, "127.0.0.1:1"), "applicationID 70"},
        {"another provider", MessagingConsumerProperties(7, 80, "127.0.0.1:1"), "providerID 80"},
        {"another back end", MessagingConsumerProperties(7, 8, "127.0.0.1:2"), "baseDomain 127.0.0.1:2"},
        {"another application and back end", MessagingConsumerProperties(70, 8, "127.0.0.1:2"),
         "applicationID 70, baseDomain 127.0.0.1:2"},
        {"another reference id and provider", withReference(MessagingConsumerProperties(7, 80, "127.0.0.1:1"), "brand-9"),
         "providerID 80"},
        // Last: once the joining object went, shared() gives nobody.
        {"another reference id", withReference(MessagingConsumerProperties(7, 8, "127.0.0.1:1"), "brand-9"), nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto delegate = std::make_shared<RecordingDelegate>();
        auto created = Messaging::create(c.properties, delegate);
        runUntilIdle();
        EXPECT_EQ(ZEMConversationHandler::instance().qvModel, model) << "the live session was touched";
        if (!c.differs) {
            ASSERT_NE(created, nullptr) << (delegate->descriptions.empty() ? "" : delegate->descriptions[0]);
            EXPECT_TRUE(delegate->errors.empty());
            EXPECT_EQ(Messaging::shared(), created);
            created.reset();
            continue;
        }
        EXPECT_EQ(created, nullptr);
        EXPECT_EQ(delegate->errors, std::vector<long>{static_cast<long>(rawValue(MessagingErrorCode::otherConsumerAlive))});
        ASSERT_EQ(delegate->descriptions.size(), 1U);
        EXPECT_EQ(delegate->descriptions[0],
                  "Another consumer's session is alive: one consumer per process (the live session's application 7, "
                  "provider 8, domain 127.0.0.1:1); this creation differs in " + std::string(c.differs));
        EXPECT_EQ(Messaging::shared(), messaging);
    }
    EXPECT_TRUE(tap->hasPrefix(LogLevel::ERROR, "Cannot proceed - SDK has an error: "));

    messaging.reset();
    messaging = Messaging::create(cases[0].properties);
    ASSERT_NE(messaging, nullptr);
    EXPECT_EQ(messaging->consumerProperties().applicationID, 70);
}

TEST_F(MessagingTest, AFollowedConversationShowsWhatIsSentAndOnlyItsBrandsReports) {
    messaging = create();
    ASSERT_NE(messaging, nullptr);
    auto delegate = std::make_shared<RecordingConversationDelegate>();
    auto conversation = messaging->followConversation("brand-1", delegate);
    EXPECT_NE(conversation->connectionState(), ConnectionState::connected);
    EXPECT_FALSE(conversation->isReady());
    EXPECT_TRUE(conversation->messages().empty());

    conversation->send("Hello there");
    runUntilIdle();
    const auto rows = conversation->messages();
    ASSERT_EQ(rows.size(), 1U);
    EXPECT_EQ(rows[0].text, "Hello there");
    EXPECT_EQ(rows[0].sender, MessagingMessage::Sender::consumer);
    EXPECT_FALSE(rows[0].day.empty());
    EXPECT_GT(delegate->changes, 0);
    // The same message keeps its id from one listing to the next.
    EXPECT_EQ(conversation->messages()[0].id, rows[0].id);

    // The engine manager's reports reach the conversation of their brand only.
    const auto ours = BrandQuery("brand-1").getActiveConversation();
    const auto theirs = BrandQuery("brand-2").createNewConversation();
    ASSERT_NE(ours, nullptr);
    auto& manager = ZEMManager::instance();
    manager.didReceiveTTRUpdate(theirs, TTRModel(Date(1000)));
    manager.conversationDidResolve(theirs, true, std::nullopt);
    manager.didReceiveTTRUpdate(ours, TTRModel(Date(2000)));
    manager.conversationDidResolve(ours, true, std::nullopt);
    EXPECT_EQ(delegate->expected, std::vector<double>{2000});
    EXPECT_EQ(delegate->resolved, std::vector<bool>{true});

    // A conversation the host stopped following hears nothing more.
    conversation->leave();
    manager.conversationDidResolve(ours, false, std::nullopt);
    EXPECT_EQ(delegate->resolved.size(), 1U);
}

TEST_F(MessagingTest, TypingAndTimesToRespondReachTheirBrandsFollowersOncePerChange) {
    messaging = create();
    ASSERT_NE(messaging, nullptr);
    auto first = std::make_shared<RecordingConversationDelegate>();
    auto second = std::make_shared<RecordingConversationDelegate>();
    auto followingFirst = messaging->followConversation("brand-1", first);
    auto followingSecond = messaging->followConversation("brand-2", second);
    runUntilIdle();
    const auto ours = BrandQuery("brand-1").getActiveConversation();
    ASSERT_NE(ours, nullptr);

    // Each change comes by both roads: the engine's chat-state report, and the process-wide
    // notification that the stream posts for the XMPP chat state (it names no conversation).
    auto& manager = ZEMManager::instance();
    const auto typing = [&](const char* state) {
        NotificationCenter::defaultCenter().post(QVNotificationName::ZEM_CONVERSATION_CHAT_STATE_CHANGED, {},
                                                 {{"state", std::any(std::string(state) == "COMPOSING")}});
        manager.chatStateDidChange(ours, state);
    };
    typing("COMPOSING");
    typing("ACTIVE");
    typing("COMPOSING");
    typing("PAUSE");
    manager.didReceiveTTRUpdate(ours, TTRModel(Date(2000)));
    manager.didReceiveTTRUpdate(ours, TTRModel(Date(2000)));
    manager.didReceiveTTRUpdate(ours, TTRModel(Date(3000)));
    runUntilIdle();

    EXPECT_EQ(first->typing, (std::vector<bool>{true, false, true, false}));
    EXPECT_EQ(first->expected, (std::vector<double>{2000, 3000}));
    EXPECT_TRUE(second->typing.empty());
    EXPECT_TRUE(second->expected.empty());
}

// What ends the conversation in which a host was told the agent types.
struct TypingEnd {
    const char* name;
    // A resolution reported, or a new conversation in the place of the one followed, whose first
    // report comes with this chat state.
    const char* newConversationsFirstState;
    std::vector<bool> typingTold;
};

void PrintTo(const TypingEnd& end, std::ostream* out) { *out << end.name; }

class TypingEndsWithItsConversationTest : public MessagingTest, public ::testing::WithParamInterface<TypingEnd> {};

// A host shows the agent typing until told otherwise: the typing it was told ends with the
// conversation it belongs to, and a report of a conversation that is not followed changes nothing.
TEST_P(TypingEndsWithItsConversationTest, TheHostHearsTheAgentTypesNoMore) {
    const auto& end = GetParam();
    messaging = create();
    ASSERT_NE(messaging, nullptr);
    auto delegate = std::make_shared<RecordingConversationDelegate>();
    auto following = messaging->followConversation("brand-1", delegate);
    runUntilIdle();
    // The service opened the conversation with the consumer's first text.
    const auto first = BrandQuery("brand-1").getActiveConversation();
    ASSERT_NE(first, nullptr);
    first->setStateRaw(std::string("OPEN"));
    auto& manager = ZEMManager::instance();

    manager.chatStateDidChange(first, "COMPOSING");
    ASSERT_EQ(delegate->typing, std::vector<bool>{true});
    first->resolve("AGENT");
    if (!end.newConversationsFirstState) {
        manager.conversationDidResolve(first, true, std::nullopt);
        EXPECT_EQ(delegate->resolved, std::vector<bool>{true});
    } else {
        const auto next = BrandQuery("brand-1").createNewConversation();
        ASSERT_EQ(BrandQuery("brand-1").getActiveConversation(), next);
        manager.chatStateDidChange(next, end.newConversationsFirstState);
    }
    runUntilIdle();
    EXPECT_EQ(delegate->typing, end.typingTold);

    // The closed conversation's late reports change nothing the host was told.
    manager.chatStateDidChange(first, "COMPOSING");
    manager.chatStateDidChange(first, "ACTIVE");
    runUntilIdle();
    EXPECT_EQ(delegate->typing, end.typingTold);
}

INSTANTIATE_TEST_SUITE_P(
    Ends, TypingEndsWithItsConversationTest,
    ::testing::Values(TypingEnd{"ClosedWhileTyping", nullptr, {true, false}},
                      TypingEnd{"AnotherTakesItsPlaceItsAgentNotTyping", "ACTIVE", {true, false}},
                      TypingEnd{"AnotherTakesItsPlaceItsAgentTyping", "COMPOSING", {true, false, true}}),
    [](const ::testing::TestParamInfo<TypingEnd>& end) { return std::string(end.param.name); });

// A close comes in the conversation's details; one that asks the consumer for a survey closes
// the conversation all the same.
TEST_F(MessagingTest, AFollowerHearsOfEveryCloseOnceAndOfTheAgentTypingNoMore) {
    messaging = create();
    ASSERT_NE(messaging, nullptr);
    for (const bool survey : {false, true}) {
        SCOPED_TRACE(survey ? "with a survey" : "without a survey");
        const std::string brand = survey ? "brand-survey" : "brand-plain";
        auto delegate = std::make_shared<RecordingConversationDelegate>();
        auto following = messaging->followConversation(brand, delegate);
        runUntilIdle();
        const auto conversation = BrandQuery(brand).getActiveConversation();
        ASSERT_NE(conversation, nullptr);
        ASSERT_TRUE(conversation->uid().has_value());
        conversation->setStateRaw(std::string("OPEN"));
        ZEMManager::instance().chatStateDidChange(conversation, "COMPOSING");
        ASSERT_EQ(delegate->typing, std::vector<bool>{true});

        nlohmann::json details = {{"convId", *conversation->uid()}, {"brandId", brand}, {"state", "CLOSE"},
                                  {"closeReason", "AGENT"}, {"endTs", 1700000000000}};
        if (survey) details["csat"] = nlohmann::json::object();
        const auto record = ConversationDetails::fromJsonDict(details);
        ASSERT_NE(record, nullptr);
        ZEMConversationHandler::instance().handleConversationDetails(*record, true);
        // The same close told again changes nothing.
        ZEMConversationHandler::instance().handleConversationDetails(*record, true);
        runUntilIdle();

        EXPECT_TRUE(conversation->resolved());
        EXPECT_EQ(delegate->resolved, std::vector<bool>{true});
        EXPECT_EQ(delegate->typing, (std::vector<bool>{true, false}));
    }
}

TEST_F(MessagingTest, AFollowedConversationMovesToTheOneOpenedElsewhere) {
    messaging = create();
    ASSERT_NE(messaging, nullptr);
    auto delegate = std::make_shared<RecordingConversationDelegate>();
    auto conversation = messaging->followConversation("brand-1", delegate);
    const auto placeholder = BrandQuery("brand-1").getActiveConversation();
    ASSERT_NE(placeholder, nullptr);

    // The first subscription answer brings an open conversation this device did not start; the
    // engine clears the placeholder and tells of the finished history fetch.
    const auto adopted = BrandQuery("brand-1").createNewConversation();
    adopted->setUid(std::string("opened-elsewhere"));
    adopted->setStateRaw(std::string("OPEN"));
    auto& manager = ZEMManager::instance();
    const auto query = std::make_shared<BrandQuery>("brand-1");
    manager.clearInitialCreatedConversations(query);
    ASSERT_TRUE(placeholder->isDeleted());
    manager.retrieveHistoryQueryMessagesStateDidChange(query, true, 1, std::nullopt);
    runUntilIdle();

    conversation->send("Into the adopted one");
    runUntilIdle();
    const auto rows = conversation->messages();
    ASSERT_EQ(rows.size(), 1U);
    EXPECT_EQ(rows[0].text, "Into the adopted one");
    const auto stored = adopted->conversationMessages();
    ASSERT_EQ(stored.size(), 1U);
    EXPECT_EQ(stored[0]->content(), "Into the adopted one");
}

TEST_F(MessagingTest, TheHostsLogClosureHearsTheLinesFromTheFirstConversationFollowedOnTheMainQueue) {
    // Not initialised by the fixture's capture: the first conversation followed does it.
    LogsManager::instance().clearManager();
    messaging = create();
    ASSERT_NE(messaging, nullptr);
    std::vector<std::string> lines;
    bool onMain = true;
    messaging->subscribeLogEvents(LogLevel::WARNING, [&](const QVLog& record) {
        onMain = onMain && platform::dispatch::isMainThread();
        lines.push_back(record.text.value_or(""));
    });
    QVLOG_WARNING("before any conversation");
    runUntilIdle();
    EXPECT_TRUE(lines.empty());

    auto delegate = std::make_shared<RecordingConversationDelegate>();
    auto conversation = messaging->followConversation("brand-1", delegate);
    EXPECT_EQ(LogsManager::instance().brandID(), "brand-1");
    runUntilIdle();
    lines.clear();
    std::thread([] { QVLOG_WARNING("from another thread"); }).join();
    QVLOG_INFO("below the host's level");
    EXPECT_TRUE(lines.empty());  // handed over later, on the main queue
    runUntilIdle();
    const auto heard = [&](const std::string& text) { return std::count(lines.begin(), lines.end(), text); };
    EXPECT_EQ(heard("from another thread"), 1);
    EXPECT_EQ(heard("below the host's level"), 0);
    EXPECT_TRUE(onMain);
}

TEST(CrashLoggerTest, WritesTheReasonTheHeaderAndOneLinePerStackEntry) {
    auto tap = std::make_shared<LogCapture>();
    auto& logs = LogsManager::instance();
    logs.clearManager();
    logs.setHostAppLogLevel(LogLevel::TRACE);
    logs.initialize("", tap, std::nullopt);

    CrashLogger::logCrash(std::string("boom"), {"frame 1", "frame 2"});
    EXPECT_EQ(tap->lines(LogLevel::ERROR, ""), (std::vector<std::string>{"SDK Crashed with exception:\nboom",
                                                                   "Crash stack trace:", "frame 1\n", "frame 2\n"}));
    // Without a stack only the two header lines.
    CrashLogger::logCrash(std::nullopt, {});
    EXPECT_EQ(tap->lines(LogLevel::ERROR, "").size(), 6U);
    logs.clearManager();
}

void hostTerminateHandler() {
    std::fputs("the host's handler ran\n", stderr);
    std::_Exit(7);
}

TEST(CrashLoggerDeathTest, HandsOverToTheHostsEarlierHandler) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            std::set_terminate(&hostTerminateHandler);
            CrashLogger::install();
            std::thread([] { throw std::runtime_error("boom"); }).join();
        },
        ::testing::ExitedWithCode(7), "the host's handler ran");
}

}  // namespace
}  // namespace orvanta::testing

#include "e2e/EndToEndTest.h"

#include "engine/ZEMSessionEngine.h"
#include "engine/handler/ZEMConversationHandler.h"
#include "engine/manager/ZEMManager.h"
#include "foundation/constants/QVAccountEnviroment.h"
#include "foundation/settings/CoreSettings.h"
#include "platform/foundation/ApplicationContainer.h"
#include "platform/net/HttpClient.h"
#include "platform/net/Reachability.h"
#include "persistence/entities/QVMessageEntity.h"
#include "persistence/stack/DataManager.h"
#include "platform/xmpp/XmppStream.h"
#include "session/http/HttpRequestRunner.h"
#include "session/model/QVModel.h"
#include "session/ndrs/NDRSManager.h"
#include "support/LogCapture.h"
#include "support/StoreTest.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <iostream>
#include <signal.h>

namespace orvanta::testing {

namespace {

// Requests the library does not make: the tests' control requests, and the secure-form pages,
// which the web view fetches (a test plays its part, and a refused key is part of the play).
bool isControlRequest(const nlohmann::json& entry) {
    const auto endpoint = entry.value("endpoint", std::string());
    return endpoint.rfind("control/", 0) == 0 || endpoint == "formPage";
}

// True when the process has ended and been reaped by whoever started it.
bool isGone(pid_t pid) { return pid > 0 && ::kill(pid, 0) == -1 && errno == ESRCH; }

}  // namespace

BackendAddress BackendAddress::of(const LocalBackend& backend) {
    return {backend.baseDomain(), backend.ndrsDomain(), backend.xmppHost(), backend.xmppPort(), backend.caFile()};
}

std::string BackendAddress::encoded() const {
    return baseDomain + "\n" + ndrsDomain + "\n" + xmppHost + "\n" + std::to_string(xmppPort) + "\n" + caFile.string();
}

std::optional<BackendAddress> BackendAddress::decoded(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    lines.push_back(text.substr(start));
    if (lines.size() != 5) return std::nullopt;
    BackendAddress address{lines[0], lines[1], lines[2], std::atoi(lines[3].c_str()), lines[4]};
    if (address.xmppPort <= 0) return std::nullopt;
    return address;
}

void pointTheLibraryAt(const BackendAddress& address, const std::filesystem::path& container) {
    platform::foundation::ApplicationContainer::shared().setRoot(container);
    platform::foundation::ApplicationContainer::shared().setApplicationIdentifier("com.example.host");
    platform::net::HttpClient::shared().setCaFile(address.caFile);
    platform::net::HttpClient::shared().clearCache();
    platform::net::Reachability::shared().setOverride(true);
    platform::xmpp::XmppStream::setDefaultServer(
        {address.xmppHost, static_cast<unsigned short>(address.xmppPort), address.caFile});
    CoreSettings::shared().ndrsDomain = address.ndrsDomain;
    // An earlier test of the program had its own back end: the brands' hosts it named are gone.
    NDRSManager::instance().resetForTesting();
    CoreSettings::shared().accountEnvironment = QVAccountEnviroment::production;
    // An earlier test's last Messaging closed the library's requests; a new process has them open.
    HttpRequestRunner::shared().open();
}

void EndToEndTest::SetUp() {
    ManualClockTest::SetUp();
    LogCapture::shared()->clear();
    ASSERT_TRUE(backend.start()) << backend.lastError();

    pointTheLibraryAt(BackendAddress::of(backend), directory.path() / "container");
}

void EndToEndTest::TearDown() {
    const auto refused = backend.pid() > 0 ? refusedRequests() : std::vector<std::string>{};
    if (HasFailure() || !refused.empty()) printWhatLedToTheFailure();
    if (backend.pid() > 0) {
        for (const auto& refusal : refused) ADD_FAILURE() << "the back end refused the library's request " << refusal;
        const pid_t backendPid = backend.pid();
        const pid_t prosodyPid = backend.prosodyPid();
        backend.stop();
        EXPECT_TRUE(isGone(backendPid)) << "orvanta_backend " << backendPid << " is still running";
        EXPECT_TRUE(isGone(prosodyPid)) << "Prosody " << prosodyPid << " is still running";
    }
    ManualClockTest::TearDown();
    // Work that was still on its way when the test ended may have opened the store again; the next
    // test opens its own.
    resetStoredModel();
}

// A failure seen only on a loaded machine cannot be run again under a debugger: the library's last
// log lines and the back end's journal say what the session was doing.
void EndToEndTest::printWhatLedToTheFailure() const {
    constexpr std::size_t Shown = 200;
    const auto records = LogCapture::shared()->records();
    std::cerr << "--- the library's last " << std::min(Shown, records.size()) << " of " << records.size()
              << " log lines\n";
    for (auto record = records.size() > Shown ? records.end() - Shown : records.begin(); record != records.end();
         ++record) {
        std::cerr << rawValue(record->level) << ' ' << record->function << ": " << record->text.substr(0, 300) << '\n';
    }
    if (backend.pid() <= 0) return;
    std::cerr << "--- the library's requests to the back end\n";
    for (const auto& request : libraryRequests()) std::cerr << request << '\n';
}

MessagingConsumerProperties EndToEndTest::consumerProperties() const {
    return MessagingConsumerProperties(ApplicationID, ProviderID, backend.baseDomain());
}

std::vector<std::string> EndToEndTest::libraryRequests() const {
    std::vector<std::string> requests;
    const auto journal = backend.control("GET", "/control/requests");
    if (!journal.is_array()) return requests;
    for (const auto& entry : journal) {
        if (isControlRequest(entry)) continue;
        requests.push_back(entry.value("endpoint", std::string()) + " " + std::to_string(entry.value("status", 0)));
    }
    return requests;
}

std::vector<std::string> EndToEndTest::refusedRequests() const {
    std::vector<std::string> refused;
    const auto journal = backend.control("GET", "/control/requests");
    if (!journal.is_array()) return refused;
    for (const auto& entry : journal) {
        // A fault the test arranged is the test's answer, not a refusal of what the library sent.
        const auto reason = entry.value("reason", std::string());
        if (isControlRequest(entry) || entry.value("status", 0) < 400 || reason == "arranged fault") continue;
        if (std::any_of(expectedRefusals.begin(), expectedRefusals.end(),
                        [&](const std::string& part) { return reason.find(part) != std::string::npos; })) {
            continue;
        }
        refused.push_back(entry.value("method", std::string()) + " " + entry.value("path", std::string()) + ": " +
                          std::to_string(entry.value("status", 0)) + " " + entry.value("reason", std::string()));
    }
    return refused;
}

std::shared_ptr<QVModel> EndToEndTest::startEngineModel() {
    ZEMConversationHandler::instance().resetForTesting();
    ZEMManager::instance().resetForTesting();
    QVModel::Environment environment;
    environment.engine = std::make_shared<ZEMSessionEngine>();
    auto model = QVModel::create(consumerProperties(), std::move(environment));
    ZEMConversationHandler::instance().socket = model->networkConnection();
    ZEMConversationHandler::instance().qvModel = model;
    runUntilIdle();
    return model;
}

bool EndToEndTest::stopEngineModel(std::shared_ptr<QVModel>& model, const std::shared_ptr<QVModelDelegate>& screen) {
    if (!model) return true;
    if (screen) model->removeDelegate(screen);
    const bool closed = runUntil([&] { return model->connectionState() == ConnectionState::closed; }, Patience);
    // The handler's reset lets go of its delegate: the manager takes that place again.
    ZEMConversationHandler::instance().resetForTesting();
    ZEMManager::instance().resetForTesting();
    model.reset();
    runUntilIdle();
    return closed;
}

std::shared_ptr<QVConversationEntity> storedConversationWithId(const std::string& uid) {
    for (const auto& conversation : DataManager::instance().queryEntities<QVConversationEntity>()) {
        if (conversation->uid() == uid) return conversation;
    }
    return nullptr;
}

std::shared_ptr<QVMessageEntity> firstStoredMessage(const std::shared_ptr<QVConversationEntity>& conversation,
                                                    const std::function<bool(const QVMessageEntity&)>& matches) {
    if (!conversation) return nullptr;
    for (const auto& message : conversation->conversationMessages()) {
        if (matches(*message)) return message;
    }
    return nullptr;
}

}  // namespace orvanta::testing

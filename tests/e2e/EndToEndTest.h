#pragma once

#include "facade/MessagingDelegate.h"
#include "persistence/entities/QVConversationEntity.h"
#include "platform/foundation/Error.h"
#include "session/model/QVModelDelegate.h"
#include "session/network/MessagingConsumerProperties.h"
#include "support/LocalBackend.h"
#include "support/TestSupport.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace orvanta {
class QVMessageEntity;
class QVModel;
}  // namespace orvanta

namespace orvanta::testing {

// Real seconds before a round trip through both servers is taken for a hang (a guard: the waits
// end on what they check).
inline constexpr double Patience = HangGuard;

// A conversation screen of a brand; it shows the conversation the test names.
class BrandScreen final : public QVModelDelegate {
public:
    BrandScreen(std::string brand, std::shared_ptr<QVConversationEntity> conversation)
        : brand(std::move(brand)), shown(std::move(conversation)) {}
    std::string identifier() const override { return brand; }
    std::shared_ptr<QVConversationEntity> conversation() const override { return shown; }
    void connectionStateChanged(ConnectionState) override {}

    std::string brand;
    std::shared_ptr<QVConversationEntity> shown;
};

// The stored conversation with the uid (the back end's dialog id); null when there is none.
std::shared_ptr<QVConversationEntity> storedConversationWithId(const std::string& uid);

// The first of the conversation's stored messages that matches; null when none does or there is
// no conversation.
std::shared_ptr<QVMessageEntity> firstStoredMessage(const std::shared_ptr<QVConversationEntity>& conversation,
                                                    const std::function<bool(const QVMessageEntity&)>& matches);

// The error codes a host's delegate hears, and what each says ("Message"), and the errors whole.
class HostErrors final : public MessagingDelegate {
public:
    void MessagingError(const platform::foundation::Error& error) override {
        codes.push_back(error.code());
        messages.push_back(error.stringValue("Message").value_or(""));
        errors.push_back(error);
    }
    std::vector<long> codes;
    std::vector<std::string> messages;
    std::vector<platform::foundation::Error> errors;
};

// Where a process finds the local back end: what the library is pointed at, as a host would set
// it. A test hands it to a child process of its own, which points its library at the same back end.
struct BackendAddress {
    std::string baseDomain;
    std::string ndrsDomain;
    std::string xmppHost;
    int xmppPort = 0;
    std::filesystem::path caFile;

    static BackendAddress of(const LocalBackend& backend);
    // One line per member, and back.
    std::string encoded() const;
    static std::optional<BackendAddress> decoded(const std::string& text);
};

// Points this process's library at the back end, with its application container in container
// (the settings a host would use, and what the library keeps per process put back).
void pointTheLibraryAt(const BackendAddress& address, const std::filesystem::path& container);

// The library against the local back end: Prosody and orvanta_backend on loopback, started for
// each test. The library is pointed at them (REST base domain, domain service, XMPP host and port,
// the test CA) through the settings a host would use. On the way out every request the library
// made must have been accepted, and neither server may be left running.
//
// Each test has its own servers and store. What the library keeps per process (the domain
// service's hosts, the store) is put back around each test, so the program passes when its tests
// run in one process.
class EndToEndTest : public ManualClockTest {
protected:
    static constexpr std::int64_t ApplicationID = 7;
    static constexpr std::int64_t ProviderID = 9;

    void SetUp() override;
    void TearDown() override;

    // The host's consumer properties for the back end.
    MessagingConsumerProperties consumerProperties() const;
    // The library's requests, oldest first, as "<endpoint> <status>" (control requests left out).
    std::vector<std::string> libraryRequests() const;
    // The library's requests the back end refused, with the reason it gave (faults the test
    // arranged left out).
    std::vector<std::string> refusedRequests() const;
    // A model on the engine for the back end, the engine's per-process state put back first and
    // the two wired as the Messaging object wires them.
    std::shared_ptr<QVModel> startEngineModel();
    // Lets go of a model startEngineModel made, as a host that ends does: the screen stops
    // listening, the session closes, and the engine's shared parts are put back, so that a later
    // model or Messaging object of the program hears the engine. False when the session did not
    // close.
    bool stopEngineModel(std::shared_ptr<QVModel>& model, const std::shared_ptr<QVModelDelegate>& screen);
    void printWhatLedToTheFailure() const;

    // Refusals a test expects from the back end's own timing, by a part of the reason given.
    std::vector<std::string> expectedRefusals;
    LocalBackend backend;
    TemporaryDirectory directory;
};

}  // namespace orvanta::testing

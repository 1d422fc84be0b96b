// Feeds arbitrary bytes as the back end's account-configuration answer, through the REST
// answer's bounded reading into the configuration manager and its version checks.
#include "facade/ConfigurationManager.h"
#include "fuzz/FuzzFolder.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/foundation/ApplicationContainer.h"
#include "session/network/NetworkConnectionProtocol.h"
#include "session/settings/AccountConfiguration.h"
#include "session/support/RestAnswer.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

namespace {

// Answers every configuration request with the fuzzer's answer.
class AnsweringTransport final : public orvanta::NetworkConnectionProtocol {
public:
    nlohmann::json answer;

    void open(std::shared_ptr<orvanta::ConnectionDelegate>, ConnectResultsHandler) override {}
    void close() override {}
    void registerForPushNotifications(const std::vector<std::uint8_t>&, DictResultsHandler) override {}
    void unregisterForPushNotifications(DictResultsHandler) override {}
    void send(const orvanta::ORVMessage&, std::optional<double>, DictResultsHandler) override {}
    void getDict(orvanta::RequestType, const nlohmann::json&, DictResultsHandler results) override {
        if (results) results(orvanta::DictRequestResults::success(answer));
    }
    platform::promise::Promise<nlohmann::json> getDictPromise(orvanta::RequestType, const nlohmann::json&) override {
        return platform::promise::Promise<nlohmann::json>::resolved(answer);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The versions the answer names are kept in the library's user defaults: in a folder of its own.
    static const bool ready = [] {
        platform::foundation::ApplicationContainer::shared().setRoot(fuzzFolder("configuration"));
        return true;
    }();
    (void)ready;
    auto answer = orvanta::RestAnswer::parse(std::string(reinterpret_cast<const char*>(data), size));
    if (!answer || !answer->is_object()) return 0;
    auto transport = std::make_shared<AnsweringTransport>();
    transport->answer = std::move(*answer);
    orvanta::ConfigurationManager manager(transport);
    manager.accountConfiguration("brand", 0, [&manager](const orvanta::AccountConfiguration&) {
        (void)manager.isOSSupported();
        (void)manager.isSDKSupported();
        (void)orvanta::ConfigurationManager::obsoleteVersionError(manager);
    });
    platform::dispatch::RunLoop::main().runUntilIdle();
    return 0;
}

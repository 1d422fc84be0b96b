/*
 * Replaces the network in tests: getDict keeps each request with its handler in a public list, and
 * the handler runs only when the test calls it. The connection, push and send calls do nothing and
 * drop their handlers.
 */
#pragma once

#include "session/network/NetworkConnectionProtocol.h"

#include <nlohmann/json.hpp>

#include <vector>

namespace orvanta::testing {

// A transport that records REST requests; the test answers each one when it likes.
class FakeTransport : public NetworkConnectionProtocol {
public:
    struct Request {
        RequestType type;
        nlohmann::json payload;
        DictResultsHandler results;
    };

    void open(std::shared_ptr<ConnectionDelegate>, ConnectResultsHandler) override {}
    void close() override {}
    void registerForPushNotifications(const std::vector<std::uint8_t>&, DictResultsHandler) override {}
    void unregisterForPushNotifications(DictResultsHandler) override {}
    void send(const ORVMessage&, std::optional<double>, DictResultsHandler) override {}
    void getDict(RequestType type, const nlohmann::json& payload, DictResultsHandler results) override {
        requests.push_back({type, payload, std::move(results)});
    }
    // Fails at once with code 101 and records nothing, so such requests never show in the list.
    platform::promise::Promise<nlohmann::json> getDictPromise(RequestType, const nlohmann::json&) override {
        return platform::promise::Promise<nlohmann::json>::rejected(platform::foundation::Error("FakeTransport", 101));
    }

    // In the order of the calls.
    std::vector<Request> requests;
};

}  // namespace orvanta::testing

#pragma once

// The conversation engine's test bed for conversations, transcripts, requests and time to
// respond: the shared engine fixture plus the manager reset around each test, and builders for
// the back end's change notifications.

#include "engine/manager/ZEMManager.h"
#include "protocol/ConversationDetails.h"
#include "protocol/notifications/ExConversationChangeNotification.h"
#include "engine/support/EngineFixture.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

namespace orvanta::testing {

class ConversationsTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        // The manager makes itself the handler's delegate when first used; the test records.
        manager().resetForTesting();
        handler().delegate = delegate;
    }

    void TearDown() override {
        runUntilIdle();
        manager().resetForTesting();
        EngineTest::TearDown();
    }

    static ZEMManager& manager() { return ZEMManager::instance(); }

    // Milliseconds since 1970 of a time given in seconds.
    static std::int64_t ms(double seconds) { return static_cast<std::int64_t>(seconds * 1000.0); }

    // A details record as the back end writes it; extra members are merged in.
    static nlohmann::json details(const std::string& conversationID, const std::optional<std::string>& state,
                                  nlohmann::json extra = nlohmann::json::object()) {
        nlohmann::json out = {{"convId", conversationID}, {"brandId", kBrandID}};
        if (state) out["state"] = *state;
        for (auto member = extra.begin(); member != extra.end(); ++member) out[member.key()] = member.value();
        return out;
    }

    // One change of a notification: the details and, when given, the update time (ms).
    static nlohmann::json change(const nlohmann::json& conversationDetails,
                                 std::optional<std::int64_t> lastUpdateTime = std::nullopt,
                                 nlohmann::json extraResult = nlohmann::json::object()) {
        nlohmann::json result = {{"convId", conversationDetails.value("convId", "")},
                                 {"conversationDetails", conversationDetails}};
        if (lastUpdateTime) result["lastUpdateTime"] = *lastUpdateTime;
        for (auto member = extraResult.begin(); member != extraResult.end(); ++member)
            result[member.key()] = member.value();
        return {{"type", "UPSERT"}, {"result", result}};
    }

    static ExConversationChangeNotification notification(const std::vector<nlohmann::json>& changes) {
        nlohmann::json list = nlohmann::json::array();
        for (const auto& each : changes) list.push_back(each);
        return ExConversationChangeNotification(
            nlohmann::json{{"kind", "notification"}, {"body", {{"subscriptionId", "S1"}, {"changes", list}}}});
    }

    static std::shared_ptr<ConversationDetails> parse(const nlohmann::json& conversationDetails) {
        return ConversationDetails::fromJsonDict(conversationDetails);
    }

    std::shared_ptr<QVConversationEntity> stored(const std::string& uid) {
        return DataManager::instance().getEntityById<QVConversationEntity>(uid);
    }
};

}  // namespace orvanta::testing

#pragma once

// The engine test bed with the manager as the handler's delegate and a recording delegate of
// its own, so a test sees what the manager forwards.

#include "engine/manager/ZEMManager.h"
#include "engine/support/EngineFixture.h"
#include "foundation/constants/QVUserDefaults.h"
#include "foundation/constants/QVUserDefaultsKey.h"
#include "platform/foundation/UserDefaults.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <memory>
#include <string>

namespace orvanta::testing {

class ManagerTest : public EngineTest {
protected:
    using Date = platform::foundation::Date;
    using Json = nlohmann::json;

    void SetUp() override {
        EngineTest::SetUp();
        if (HasFatalFailure()) return;
        // The defaults outlive a test within one process: every test starts without saved times.
        for (const auto& defaults : {suite(), platform::foundation::UserDefaults::standard()}) {
            defaults->removeObject(QVUserDefaultsKey::SUBSCRIPTION_TIMES);
            defaults->removeObject(QVUserDefaultsKey::SAVED_OFF_HOURS);
        }
        manager().resetForTesting();
        forwarded = std::make_shared<RecordingDelegate>();
        manager().delegate = forwarded;
        runUntilIdle();
        logs->clear();
    }

    void TearDown() override {
        runUntilIdle();
        manager().resetForTesting();
        EngineTest::TearDown();
    }

    static ZEMManager& manager() { return ZEMManager::instance(); }

    static std::shared_ptr<platform::foundation::UserDefaults> suite() { return QVUserDefaults::standard(); }

    static std::int64_t ms(double seconds) { return static_cast<std::int64_t>(seconds * 1000.0); }

    // One agent text event of a transcript answer.
    static Json textEvent(const std::string& conversationID, std::int64_t sequence, const std::string& text,
                          const std::string& originator = "A1") {
        return Json{{"dialogId", conversationID},
                    {"sequence", sequence},
                    {"originatorId", originator},
                    {"serverTimestamp", ms(kNow - 100 + static_cast<double>(sequence))},
                    {"eventId", "E-" + conversationID + "-" + std::to_string(sequence)},
                    {"event", {{"type", "ContentEvent"}, {"contentType", "text/plain"}, {"message", text}}}};
    }

    static DictRequestResults transcript(Json events) {
        return FakeNetworkConnection::ok(Json{{"body", std::move(events)}});
    }

    std::shared_ptr<RecordingDelegate> forwarded;
};

}  // namespace orvanta::testing

/*
 * Publishes messages through the engine test bed and tallies the callbacks in an Outcome the test
 * keeps, while a recorder listens for SDK_ERROR. SetUp saves the shared send timeout and TearDown
 * puts it back, so a test may change it without affecting later ones.
 */
#pragma once

#include "engine/support/EngineFixture.h"
#include "facade/MessagingConfig.h"
#include "foundation/constants/QVNotificationName.h"

#include <memory>
#include <vector>

namespace orvanta::testing {

// What a caller of the publish pipeline heard.
struct Outcome {
    int completions = 0;
    std::vector<platform::foundation::Error> failures;
    // One completion plus one failure gives 2, so a caller told twice shows here.
    int total() const { return completions + static_cast<int>(failures.size()); }
};

// The engine test bed plus a recorder of SDK_ERROR and a publish helper.
class PublishTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        savedTimeout_ = MessagingConfig::shared().sendingMessageTimeoutInMinutes;
        sdkErrors = std::make_unique<NotificationRecorder>(QVNotificationName::SDK_ERROR);
    }

    void TearDown() override {
        // Released before the base teardown, the reverse of the order in SetUp.
        sdkErrors.reset();
        MessagingConfig::shared().sendingMessageTimeoutInMinutes = savedTimeout_;
        EngineTest::TearDown();
    }

    std::shared_ptr<Outcome> publish(const std::shared_ptr<QVConversationEntity>& conversation,
                                     const std::shared_ptr<QVMessageEntity>& message) {
        // Both callbacks share ownership, so one that fires after publish() returns still writes
        // to a live Outcome.
        auto outcome = std::make_shared<Outcome>();
        handler().publishMessage(
            conversation, message, kUserID, [outcome] { ++outcome->completions; },
            [outcome](const platform::foundation::Error& error) { outcome->failures.push_back(error); });
        return outcome;
    }

    std::unique_ptr<NotificationRecorder> sdkErrors;

private:
    MessagingConfig::UInt savedTimeout_ = 60;
};

}  // namespace orvanta::testing

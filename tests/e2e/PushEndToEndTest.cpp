// The device's push token through the front door: registered with the back end for the
// consumer, and unregistered by the library's reset.
#include "e2e/EndToEndTest.h"

#include "engine/handler/ZEMConversationHandler.h"
#include "engine/manager/ZEMManager.h"
#include "facade/FacadeFixture.h"
#include "facade/Messaging.h"
#include "foundation/constants/BundleIdentifier.h"
#include "foundation/constants/QVUserDefaults.h"
#include "persistence/managers/BrandManager.h"
#include "persistence/managers/UserManager.h"
#include "persistence/stack/DataManager.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/UserDefaults.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace orvanta;
using namespace orvanta::testing;

namespace {

// Follows a device's push token from the Messaging facade to the back end's list of registrations,
// and checks that a reset removes it again. The resource bundle is registered in SetUp, before the
// test creates its Messaging object. TearDown releases that object and lets pending work finish
// while the back end is still up, and clears the library's shared state last.
class PushEndToEndTest : public EndToEndTest {
protected:
    void SetUp() override {
        EndToEndTest::SetUp();
        platform::foundation::Bundle::registerBundle(bundleIdentifier, sourceDir() / "resources");
    }

    void TearDown() override {
        messaging.reset();
        runUntilIdle();
        EndToEndTest::TearDown();
        resetLibraryState();
    }

    nlohmann::json registrations() const { return backend.control("GET", "/control/push"); }

    std::shared_ptr<Messaging> messaging;
};

TEST_F(PushEndToEndTest, TheTokenIsRegisteredForTheConsumerAndTheResetUnregistersIt) {
    messaging = Messaging::create(consumerProperties());
    ASSERT_NE(messaging, nullptr);
    // Read before the reset, because the unregister request is later checked against the consumer
    // who registered.
    const auto consumer = QVUserDefaults::standard()->string(UserManager::consumerIdKey);
    ASSERT_TRUE(consumer.has_value());

    messaging->registerForPushNotifications({0x0A, 0xBC, 0xFF, 0x01});
    ASSERT_TRUE(runUntil([&] { return registrations().size() == 1; }, 30.0));
    const auto registration = registrations()[0];
    EXPECT_EQ(registration["userId"], *consumer);
    // The bytes are sent as lowercase hex, two digits each with the leading zero kept: 0x0A gives
    // 0a and 0xBC gives bc.
    EXPECT_EQ(registration["pnToken"], "0abcff01");
    EXPECT_EQ(registration["platform"], "apns");
    EXPECT_EQ(registration["applicationId"], std::to_string(ApplicationID));

    int completions = 0;
    int failures = 0;
    messaging->reset([&] { ++completions; }, [&](const platform::foundation::Error&) { ++failures; });
    // Waits for the caller's answer and for the empty list, since either may come first.
    ASSERT_TRUE(runUntil([&] { return completions + failures > 0 && registrations().empty(); }, 30.0));
    runUntilIdle();
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(failures, 0);
    const auto unregister = backend.control("GET", "/control/requests?endpoint=unregister");
    // Exactly one request, so the reset neither skips the unregistering nor repeats it.
    ASSERT_EQ(unregister.size(), 1u);
    EXPECT_EQ(unregister[0]["params"]["applicationConsumerId"], *consumer);
}

}  // namespace

/*
 * Checks what KXCDNManager takes over from the stored defaults when it is built, and which raw
 * texts name a setting type. A test writes a value under the cache key, builds a new manager and
 * looks at the cache it starts with.
 */
#include "session/settings/KXCDNManager.h"

#include "foundation/constants/QVUserDefaults.h"
#include "foundation/constants/QVUserDefaultsKey.h"
#include "platform/foundation/ApplicationContainer.h"
#include "platform/foundation/UserDefaults.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace orvanta {

// Gives the tests a new manager on demand. The stored value is picked up at construction, so a
// change to it shows only in a manager made afterwards.
struct KXCDNManagerAccess {
    static KXCDNManager make() { return KXCDNManager(); }
};

}  // namespace orvanta

using namespace orvanta;
using platform::foundation::PropertyValue;

namespace {

class KXCDNManagerTest : public ::testing::Test {
protected:
    // Moves the container to a temporary directory before the test body asks for the defaults.
    void SetUp() override { platform::foundation::ApplicationContainer::shared().setRoot(directory.path()); }
    orvanta::testing::TemporaryDirectory directory;
};

TEST_F(KXCDNManagerTest, TheCacheIsSeededFromADictionaryOfDictionariesOnly) {
    auto suite = QVUserDefaults::standard();
    {
        auto manager = KXCDNManagerAccess::make();
        EXPECT_TRUE(manager.accountSettingsCache().empty());
        EXPECT_FALSE(manager.hasPendingClosures());
    }
    PropertyValue::Dictionary settings = {{"messaging.file.sharing.enabled", PropertyValue(true)}};
    suite->set(PropertyValue(PropertyValue::Dictionary{{"acct", PropertyValue(settings)}}), QVUserDefaultsKey::KXCDN_CACHE);
    {
        auto manager = KXCDNManagerAccess::make();
        ASSERT_EQ(manager.accountSettingsCache().size(), 1u);
        EXPECT_EQ(manager.accountSettingsCache().at("acct"), settings);
    }
    // A single entry that is not a dictionary, here the number 1 under "x", discards the whole
    // cache, the valid "acct" included.
    suite->set(PropertyValue(PropertyValue::Dictionary{{"acct", PropertyValue(settings)}, {"x", PropertyValue(1)}}),
               QVUserDefaultsKey::KXCDN_CACHE);
    EXPECT_TRUE(KXCDNManagerAccess::make().accountSettingsCache().empty());
    suite->set(PropertyValue("text"), QVUserDefaultsKey::KXCDN_CACHE);
    EXPECT_TRUE(KXCDNManagerAccess::make().accountSettingsCache().empty());
}

TEST(KXCDNSettingTypeTest, OnlyTheExactRawTextsMakeAType) {
    EXPECT_EQ(kxcdnSettingTypeFromRaw("messaging.ios.logs.settings"), KXCDNSettingType::logs);
    EXPECT_EQ(kxcdnSettingTypeFromRaw("messaging.file.sharing.enabled"), KXCDNSettingType::fileSharingEnabled);
    EXPECT_EQ(kxcdnSettingTypeFromRaw("messaging.ios.sdk.min.version"), KXCDNSettingType::iOSMinimumVersion);
    // The comparison is case-sensitive: one capital letter is enough to give no type.
    EXPECT_EQ(kxcdnSettingTypeFromRaw("Messaging.ios.logs.settings"), std::nullopt);
    EXPECT_EQ(kxcdnSettingTypeFromRaw(""), std::nullopt);
}

}  // namespace

/*
 * Checks that Device reports the running kernel's major.minor as the system version until a host
 * sets its own. Device::current() is shared, so a version set in one test would reach the next
 * without a reset.
 */
#include "platform/ui/Device.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/utsname.h>

namespace platform::ui {
namespace {

class DeviceTest : public ::testing::Test {
protected:
    void TearDown() override { Device::current().reset(); }
};

TEST_F(DeviceTest, SystemVersionIsTheKernelReleaseUnlessTheHostSetsOne) {
    utsname names{};
    ASSERT_EQ(uname(&names), 0);
    const std::string kernel = Device::majorMinor(names.release);

    auto& device = Device::current();
    // Starts from the kernel's version whatever ran earlier in this process.
    device.reset();
    EXPECT_EQ(device.systemVersion(), kernel);
    EXPECT_EQ(Device::kernelSystemVersion(), kernel);
    EXPECT_EQ(device.systemMajorVersion(), std::stoi(kernel));

    device.setSystemVersion("11.4");
    EXPECT_EQ(device.systemVersion(), "11.4");
    EXPECT_EQ(device.systemMajorVersion(), 11);

    device.reset();
    EXPECT_EQ(device.systemVersion(), kernel);
}

TEST_F(DeviceTest, MajorMinorOfAKernelRelease) {
    struct Case {
        const char* release;
        const char* expected;
    };
    // Reading stops at the first character that does not fit: 6-rc1.2 gives 6, and the missing
    // minor becomes 0. Without a leading major the result is 0.0, so .3 does not become 0.3.
    // Digits are kept as text, hence 06.01.
    const Case cases[] = {
        {"6.1.0-18-amd64", "6.1"},
        {"6.18.44-fc-v1607", "6.18"},
        {"5.15.153.1-microsoft-standard-WSL2", "5.15"},
        {"10.0", "10.0"},
        {"4.19", "4.19"},
        {"5", "5.0"},
        {"5.", "5.0"},
        {"6-rc1.2", "6.0"},
        {"06.01", "06.01"},
        {"", "0.0"},
        {"linux", "0.0"},
        {".3", "0.0"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Device::majorMinor(c.release), c.expected) << '"' << c.release << '"';
    }
}

}  // namespace
}  // namespace platform::ui

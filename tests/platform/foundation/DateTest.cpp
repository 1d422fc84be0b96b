/*
 * Checks dates against a clock the test controls, and the folders an application keeps its data
 * in. The date test moves the clock by hand, so its intervals are exact and need no waiting. The
 * container tests change one shared instance, and one of them also changes environment variables,
 * so both reset the container at the end.
 */
#include "platform/foundation/ApplicationContainer.h"
#include "platform/foundation/Date.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <cstdlib>
#include <limits>

using platform::foundation::ApplicationContainer;
using platform::foundation::Date;

// The base fixture supplies the clock and the advance() call that the test uses.
class DateTest : public orvanta::testing::ManualClockTest {};

TEST_F(DateTest, NowReadsTheInstalledClockAndConvertsMilliseconds) {
    const Date start = Date::now();
    EXPECT_EQ(start.timeIntervalSince1970(), clock->now());
    advance(90.5);
    const Date later = Date::now();
    EXPECT_DOUBLE_EQ(later.timeIntervalSince(start), 90.5);
    // The date lies in the past, so the interval is negative: the clock is subtracted from the
    // date, not the reverse.
    EXPECT_DOUBLE_EQ(start.timeIntervalSinceNow(), -90.5);
    EXPECT_LT(start, later);
    EXPECT_EQ(start.addingTimeInterval(90.5), later);

    EXPECT_EQ(Date::fromMilliseconds(1700000000123).millisecondsSince1970(), 1700000000123);
    // 1.0005 seconds is 1000.5 milliseconds, which must round to 1001 instead of being cut to
    // 1000.
    EXPECT_EQ(Date(1.0005).millisecondsSince1970(), 1001);
    EXPECT_EQ(Date(-1.5).millisecondsSince1970(), -1500);
    // Converting a double outside the int64 range is undefined in C++, so such values have to be
    // clamped to the limits before the cast, and NaN needs its own case, giving 0.
    EXPECT_EQ(Date(1e300).millisecondsSince1970(), std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(Date(-1e300).millisecondsSince1970(), std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(Date(std::nan("")).millisecondsSince1970(), 0);
}

TEST(ApplicationContainer, CreatesPrivateFoldersUnderTheHostsRoot) {
    orvanta::testing::TemporaryDirectory directory;
    auto& container = ApplicationContainer::shared();
    container.setRoot(directory.path() / "app");
    EXPECT_EQ(container.root(), directory.path() / "app");
    // Setting the root only stores the path. Folders appear when a directory is asked for.
    EXPECT_FALSE(std::filesystem::exists(container.root()));
    const auto expectPrivateFolder = [](const std::filesystem::path& path) {
        struct stat info {};
        ASSERT_EQ(::stat(path.c_str(), &info), 0) << path;
        EXPECT_TRUE(S_ISDIR(info.st_mode));
        // The mask keeps only the permission bits, and 0700 means access for the owner alone.
        EXPECT_EQ(info.st_mode & 0777, 0700u) << path;
    };
    expectPrivateFolder(container.documentsDirectory());
    EXPECT_EQ(container.documentsDirectory(), directory.path() / "app" / "Documents");
    expectPrivateFolder(container.cachesDirectory());
    EXPECT_EQ(container.cachesDirectory(), directory.path() / "app" / "Library" / "Caches");
    expectPrivateFolder(container.libraryDirectory());
    expectPrivateFolder(container.temporaryDirectory());
    EXPECT_EQ(container.temporaryDirectory(), directory.path() / "app" / "tmp");
    // The root was created along the way as a parent, and it needs the same private mode as the
    // folders below it.
    expectPrivateFolder(directory.path() / "app");
    container.reset();
}

TEST(ApplicationContainer, DefaultRootFollowsXdgDataHomeThenHome) {
    orvanta::testing::TemporaryDirectory directory;
    auto& container = ApplicationContainer::shared();
    container.setApplicationIdentifier("com.example/host");
    ::setenv("XDG_DATA_HOME", (directory.path() / "data").c_str(), 1);
    // The slash in the identifier becomes %2F, so the identifier stays one folder name instead of
    // two levels.
    EXPECT_EQ(container.root(), directory.path() / "data" / "com.example%2Fhost");
    ::setenv("XDG_DATA_HOME", "relative/ignored", 1);
    ::setenv("HOME", directory.path().c_str(), 1);
    // A relative XDG_DATA_HOME is ignored and HOME is used. The change takes effect without a
    // reset, so the default root must be worked out again on each call.
    EXPECT_EQ(container.root(), directory.path() / ".local" / "share" / "com.example%2Fhost");
    ::unsetenv("XDG_DATA_HOME");
    EXPECT_EQ(container.root(), directory.path() / ".local" / "share" / "com.example%2Fhost");
    container.setApplicationIdentifier("");
    EXPECT_FALSE(container.applicationIdentifier().empty());
    container.reset();
}

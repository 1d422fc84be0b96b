/*
 * Checks the general helpers: errors, JSON, text, numbers, folders, optional values, dates, delays
 * and the background queue. Most are plain calls compared with tables of inputs and results, with
 * emphasis on the input that must be refused or clamped. Date formatting and delays depend on the
 * time, so they run under a manual clock with a fixed locale and zone. The background queue is
 * real, and its test synchronizes with it through a mutex and a promise.
 */
#include "foundation/utilities/Utils.h"

#include "platform/dispatch/Group.h"
#include "platform/foundation/DateFormatter.h"
#include "platform/foundation/Locale.h"
#include "platform/foundation/TimeZone.h"
#include "platform/media/SystemSound.h"
#include "support/TestSupport.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <future>
#include <limits>
#include <mutex>
#include <vector>

namespace orvanta {
namespace {

using platform::foundation::Date;
namespace fs = std::filesystem;

TEST(UtilsErrorTest, MessageIsTheOnlyUserInformation) {
    const auto withMessage = Utils::createError("DataManager", 5000, std::string("Store missing"));
    EXPECT_EQ(withMessage.domain(), "DataManager");
    EXPECT_EQ(withMessage.code(), 5000);
    // The message is the single entry, under "Message"; without one the dictionary stays empty
    // instead of holding a null.
    ASSERT_EQ(withMessage.userInfo().size(), 1u);
    EXPECT_EQ(withMessage.stringValue("Message"), "Store missing");

    const auto withoutMessage = Utils::createError("Messaging", 9990);
    EXPECT_EQ(withoutMessage.domain(), "Messaging");
    EXPECT_TRUE(withoutMessage.userInfo().empty());
}

TEST(UtilsJsonTest, StringifyWritesObjectsWithoutEscapedSlashes) {
    const Utils::Dictionary dictionary = {
        {"url", std::string("https://example.com/a/b")},
        {"count", 3},
        {"ratio", 0.5},
        {"ok", true},
        {"none", nullptr},
        {"nested", Utils::Dictionary{{"list", std::vector<std::any>{1, std::string("x")}}}},
    };
    // The expected text has its keys in sorted order, not in the order written above, and its
    // slashes appear as "/" and not "\/".
    EXPECT_EQ(Utils::JSONStringify(dictionary),
              R"({"count":3,"nested":{"list":[1,"x"]},"none":null,"ok":true,"ratio":0.5,"url":"https://example.com/a/b"})");
    const auto pretty = Utils::JSONStringify(Utils::Dictionary{{"path", std::string("a/b")}}, true);
    ASSERT_TRUE(pretty.has_value());
    EXPECT_NE(pretty->find('\n'), std::string::npos);
    EXPECT_NE(pretty->find("\"a/b\""), std::string::npos);
}

// Failure is nullopt for the whole dictionary: one value that JSON cannot express, at any key,
// leaves no partial output. The two bytes are refused because they are not valid UTF-8.
TEST(UtilsJsonTest, StringifyRefusesWhatJsonCannotHold) {
    EXPECT_FALSE(Utils::JSONStringify(Utils::Dictionary{{"when", Date(1.0)}}).has_value());
    EXPECT_FALSE(Utils::JSONStringify(Utils::Dictionary{{"nan", std::nan("")}}).has_value());
    EXPECT_FALSE(Utils::JSONStringify(Utils::Dictionary{{"inf", std::numeric_limits<double>::infinity()}}).has_value());
    EXPECT_FALSE(Utils::JSONStringify(Utils::Dictionary{{"bytes", std::string("\xff\xfe")}}).has_value());
    EXPECT_FALSE(Utils::JSONStringify(Utils::Dictionary{{"empty", std::any()}}).has_value());
    // An array is valid JSON, but the top level has to be an object.
    EXPECT_FALSE(Utils::JSONStringify(nlohmann::json::array({1, 2})).has_value());
    EXPECT_EQ(Utils::JSONStringify(Utils::Dictionary{}), "{}");
}

TEST(UtilsJsonTest, DictionaryFromStringAcceptsOnlyObjects) {
    EXPECT_EQ(Utils::JSONDictionaryFromString(R"({"a":{"b":[1,2]}})"), nlohmann::json::parse(R"({"a":{"b":[1,2]}})"));
    EXPECT_EQ(Utils::JSONDictionaryFromString("{}"), nlohmann::json::object());
    EXPECT_FALSE(Utils::JSONDictionaryFromString("[1,2]").has_value());
    EXPECT_FALSE(Utils::JSONDictionaryFromString("\"text\"").has_value());
    EXPECT_FALSE(Utils::JSONDictionaryFromString("not json").has_value());
    EXPECT_FALSE(Utils::JSONDictionaryFromString("{\"a\":1} trailing").has_value());
    EXPECT_FALSE(Utils::JSONDictionaryFromString("").has_value());
    // Nesting this deep must end in a plain refusal, not in an exhausted call stack.
    EXPECT_FALSE(Utils::JSONDictionaryFromString(std::string(100000, '[')).has_value());
}

TEST(UtilsTextTest, TrimKeepsLineBreaks) {
    EXPECT_EQ(Utils::trim("  \t hello world \t "), "hello world");
    // Spaces and tabs are removed at both ends, but a newline counts as text and stays.
    EXPECT_EQ(Utils::trim(" text\n"), "text\n");
    EXPECT_EQ(Utils::trim("   "), "");
}

TEST(UtilsTextTest, EmailAddressesMatchAsAWhole) {
    // The last part of the domain needs at least two letters, so ".co" passes and ".c" fails, and
    // six letters are already too many. Surrounding blanks or a final newline fail as well, so
    // callers have to trim first.
    const std::vector<std::pair<std::string, bool>> table = {
        {"a@b.co", true},
        {"a@b.c", false},
        {"a@b.comxyz", false},
        {" a@b.co", false},
        {"a@b.co ", false},
        {"a@b.co\n", false},
        {"First.Last+tag%x@mail-server.example.org", true},
        {"UPPER@EXAMPLE.COM", true},
        {"no-at-sign.com", false},
        {"a@b@c.com", false},
        {"", false},
    };
    for (const auto& [text, valid] : table) {
        EXPECT_EQ(Utils::isValidEmail(text), valid) << text;
    }
}

TEST(UtilsNumbersTest, MinutesRandomAndResizing) {
    const Date ten(1'700'000'000.0);
    EXPECT_EQ(Utils::minutesBetweenDates(ten, ten.addingTimeInterval(119)), 1);
    // Minutes are cut toward zero: 119 seconds are 1 minute, and -119 seconds are -1, where
    // rounding down would give -2.
    EXPECT_EQ(Utils::minutesBetweenDates(ten.addingTimeInterval(119), ten), -1);
    // A NaN interval has no whole-number value, so it counts as 0 minutes.
    EXPECT_EQ(Utils::minutesBetweenDates(ten, Date(std::nan(""))), 0);

    EXPECT_EQ(Utils::rand(5, 5), 5);
    // The upper bound is excluded, so an empty or reversed range has no value to draw and gives
    // the lower bound.
    EXPECT_EQ(Utils::rand(7, 3), 7);
    for (int i = 0; i < 1000; ++i) {
        const auto value = Utils::rand(-10, 10);
        EXPECT_GE(value, -10);
        EXPECT_LT(value, 10);
    }
    // The width of this range is 2^64 - 1, more than a signed 64-bit integer holds, so a plain
    // subtraction of the bounds would overflow.
    const auto wide = Utils::rand(std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max());
    EXPECT_LT(wide, std::numeric_limits<std::int64_t>::max());

    struct Case {
        platform::ui::Size image;
        platform::ui::Size expected;
    };
    // Both sides shrink by one factor, set by the side that exceeds its limit more: 2000 x 1000
    // needs 500/2000 = 0.25 and becomes 500 x 250. An image that fits already, such as 400 x 300,
    // is not enlarged.
    const std::vector<Case> sizes = {
        {{2000, 1000}, {500, 250}},
        {{1000, 2000}, {250, 500}},
        {{1000, 1000}, {500, 500}},
        {{400, 300}, {400, 300}},
        {{600, 100}, {500, 100.0 * 500 / 600}},
    };
    for (const auto& c : sizes) {
        EXPECT_EQ(Utils::getResizedImageSize(c.image, 500, 500), c.expected) << c.image.debugDescription();
    }
}

TEST(UtilsFolderTest, SucceedsOnlyForFolders) {
    testing::TemporaryDirectory root;
    EXPECT_TRUE(Utils::createContainerFolderAtPath(root.path().string()));

    const fs::path nested = root.path() / "a" / "b" / "c";
    EXPECT_TRUE(Utils::createContainerFolderAtPath(nested.string()));
    // The folders made on the way are checked as well, since they need the same owner-only mode as
    // the last one.
    for (const fs::path& created : {root.path() / "a", root.path() / "a" / "b", nested}) {
        struct stat info {};
        ASSERT_EQ(::stat(created.c_str(), &info), 0);
        // The mask removes the file type bits that st_mode also holds.
        EXPECT_EQ(info.st_mode & 0777, 0700u) << created;
    }

    const fs::path file = root.path() / "file";
    std::ofstream(file) << "x";
    EXPECT_FALSE(Utils::createContainerFolderAtPath(file.string()));
    // The refusal must leave the file in place, not replace it with a folder.
    EXPECT_TRUE(fs::is_regular_file(file));
    EXPECT_FALSE(Utils::createContainerFolderAtPath((file / "below").string()));
    EXPECT_FALSE(fs::exists(file / "below"));
    EXPECT_FALSE(Utils::createContainerFolderAtPath(""));
}

TEST(UtilsValueTest, UnwrapOneLevelOfOptional) {
    const auto empty = Utils::unwrap(std::any(std::optional<std::string>()));
    // An empty optional turns into an any that holds nullptr, not into an any without a value.
    EXPECT_EQ(empty.type(), typeid(std::nullptr_t));
    const auto three = Utils::unwrap(std::any(std::optional<int>(3)));
    ASSERT_EQ(three.type(), typeid(int));
    EXPECT_EQ(std::any_cast<int>(three), 3);
    const auto plain = Utils::unwrap(std::any(3));
    EXPECT_EQ(std::any_cast<int>(plain), 3);
    // Passes the optional itself, without wrapping it in std::any first, and expects the same
    // result.
    const auto viaTemplate = Utils::unwrap(std::optional<double>());
    EXPECT_EQ(viaTemplate.type(), typeid(std::nullptr_t));

    // The counter is shared by the process, so the test compares with its value before the call.
    const int before = platform::media::SystemSound::vibrationCount();
    Utils::playVibrationSound();
    EXPECT_EQ(platform::media::SystemSound::vibrationCount(), before + 1);
}

// Fixes locale, zone and time for tests whose results depend on them. The base class is set up
// first because it provides the clock that is set here.
class UtilsClockTest : public testing::ManualClockTest {
protected:
    void SetUp() override {
        ManualClockTest::SetUp();
        platform::foundation::Locale::setCurrentIdentifier("en_US");
        platform::foundation::TimeZone::setCurrent("UTC");
        clock->set(kNow);
    }
    void TearDown() override {
        platform::foundation::Locale::setCurrentIdentifier(std::nullopt);
        platform::foundation::TimeZone::setCurrent(std::nullopt);
        ManualClockTest::TearDown();
    }

    // Wednesday 2024-01-10 12:00 UTC.
    static constexpr double kNow = 1'704'888'000.0;
};

TEST_F(UtilsClockTest, FormatDateByAge) {
    using platform::foundation::DateFormatter;
    // Builds the expected text with the platform's own short time style, so the test does not
    // depend on how that style writes an hour.
    auto timeOnly = [](Date date) {
        DateFormatter formatter;
        formatter.setTimeStyle(DateFormatter::Style::shortStyle);
        return formatter.stringFromDate(date);
    };
    const Date now(kNow);
    // Now is Wednesday noon. Minus 17 hours is Tuesday 19:00 and still shows a time, while minus
    // 20 hours is Tuesday 16:00 and shows "Tue". Minus 7 days plus one hour is Wednesday January 3
    // at 13:00; less than a week has passed, but "Wed" would read as today, so the date is shown.
    const std::vector<std::pair<double, std::string>> table = {
        {-17 * 3600.0, timeOnly(now.addingTimeInterval(-17 * 3600.0))},  // the previous day, within 18 hours
        {-11.5 * 3600, timeOnly(now.addingTimeInterval(-11.5 * 3600))},
        {3 * 86400.0, timeOnly(now.addingTimeInterval(3 * 86400.0))},    // the future
        {-20 * 3600.0, "Tue"},
        {-2 * 86400.0, "Mon"},
        {-6 * 86400.0, "Thu"},
        {-7 * 86400.0 + 3600, "1/3/24"},                                 // the same weekday a week ago
        {-30 * 86400.0, "12/11/23"},
    };
    for (const auto& [offset, expected] : table) {
        EXPECT_EQ(Utils::formatDate(now.addingTimeInterval(offset)), expected) << offset;
    }
    // The time rows compare one formatter with another, so this makes sure that the short time
    // style contains no date.
    EXPECT_EQ(timeOnly(now).find('/'), std::string::npos);
}

TEST_F(UtilsClockTest, DelayRunsLaterOnTheMainQueue) {
    std::vector<std::string> ran;
    Utils::delay(0, [&] { ran.push_back("zero"); });
    Utils::delay(-5, [&] { ran.push_back("negative"); });
    Utils::delay(std::nan(""), [&] { ran.push_back("nan"); });
    Utils::delay(2.5, [&] { ran.push_back("later"); });
    Utils::delay(std::numeric_limits<double>::infinity(), [&] { ran.push_back("never"); });
    Utils::delay(1e300, [&] { ran.push_back("never"); });
    // Even a delay of zero must not run its block inside the call.
    EXPECT_TRUE(ran.empty());
    runUntilIdle();
    // Zero, negative and NaN delays are due at once and keep the order in which they were
    // requested.
    EXPECT_EQ(ran, (std::vector<std::string>{"zero", "negative", "nan"}));
    advance(2.4);
    // At 2.4 seconds the block due at 2.5 has to be still waiting.
    EXPECT_EQ(ran.size(), 3u);
    advance(0.1);
    EXPECT_EQ(ran.back(), "later");
    advance(1e6);
    // Infinity and 1e300 lie beyond what can be scheduled and are dropped: after a million more
    // seconds the count is still the three immediate blocks and the one at 2.5.
    EXPECT_EQ(ran.size(), 4u);
}

TEST(UtilsQueueTest, BackgroundBlocksRunOneAtATimeInOrder) {
    auto queue = Utils::backgroundQueue();
    EXPECT_EQ(queue.label(), "com.tidewell.Orvanta.BackgroundQueue");
    EXPECT_TRUE(queue == Utils::backgroundQueue());

    std::mutex mutex;
    std::vector<int> order;
    int running = 0;
    bool overlapped = false;
    bool onQueue = true;
    std::promise<void> done;
    for (int i = 0; i < 200; ++i) {
        // Captures i by copy because the loop moves on before the block runs; the shared variables
        // are captured by reference, which is why the test waits for the last block.
        Utils::backgroundThread([&, i] {
            {
                // The lock is released between the two halves of the block on purpose. Held
                // throughout, it would keep a second block out until running was back to 0, and an
                // overlap could not be seen.
                std::lock_guard lock(mutex);
                overlapped = overlapped || running > 0;
                ++running;
                onQueue = onQueue && Utils::backgroundQueue().isCurrent();
            }
            std::lock_guard lock(mutex);
            order.push_back(i);
            --running;
            // With blocks run in order, number 199 is the last, so the promise marks the end of
            // them all.
            if (i == 199) done.set_value();
        });
    }
    // The time limit turns a stuck queue into a failed test instead of one that hangs.
    ASSERT_EQ(done.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
    std::lock_guard lock(mutex);
    ASSERT_EQ(order.size(), 200u);
    for (int i = 0; i < 200; ++i) EXPECT_EQ(order[static_cast<std::size_t>(i)], i);
    EXPECT_FALSE(overlapped);
    EXPECT_TRUE(onQueue);
}

}  // namespace
}  // namespace orvanta

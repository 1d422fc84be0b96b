/*
 * Exercises the settings store through its files: values are set on a suite, the shared instances
 * are discarded, and the same name is opened again to see what reached the disk. The fixture
 * points the global application container at a temporary folder and collects log lines, and it
 * undoes both after each test. Failure cases use a file-size limit, a stray temporary, unusable
 * contents and a blocked folder to check that existing bytes survive and that unsaved values can
 * be written later. One case runs the test binary again as a child, to show that values cross a
 * process boundary.
 */
#include "platform/foundation/ApplicationContainer.h"
#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/PlatformLog.h"
#include "platform/foundation/UserDefaults.h"
#include "support/DiskFaults.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

using platform::foundation::ApplicationContainer;
using platform::foundation::AtomicFile;
using platform::foundation::Date;
using platform::foundation::PlatformLogLevel;
using platform::foundation::PropertyValue;
using platform::foundation::UserDefaults;
using orvanta::testing::modeOf;
using orvanta::testing::writeFile;

namespace {

// Doubles as a switch: when it is unset, as in an ordinary run, the child test returns at once and
// passes.
constexpr const char* childRootVariable = "ORVANTA_DEFAULTS_CHILD_ROOT";

// Binary mode keeps the bytes exact for comparison. A file that cannot be opened gives an empty
// string, not a failure.
std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

// Gives each test its own container folder and an empty log. The container, the shared suites and
// the log sink are global, so whatever SetUp changes TearDown has to put back, or the next test
// would inherit it.
class UserDefaultsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The root and identifier come before any suite is opened, because a suite's file path is
        // built from the container.
        ApplicationContainer::shared().setRoot(directory.path() / "container");
        ApplicationContainer::shared().setApplicationIdentifier("com.example.host");
        UserDefaults::resetSharedSuites();
        platform::foundation::setPlatformLogSink([this](PlatformLogLevel level, std::string_view text) {
            logged.emplace_back(level, std::string(text));
        });
    }
    void TearDown() override {
        // Goes first because the sink captures this, and the log vector dies with the fixture.
        platform::foundation::setPlatformLogSink(nullptr);
        UserDefaults::resetSharedSuites();
        ApplicationContainer::shared().reset();
    }

    // What a new process would see: the suite read again from its file.
    std::shared_ptr<UserDefaults> reopen(const std::string& name) {
        // Forgetting the shared instances forces the next lookup to build a new object from disk.
        // An object the caller still holds stays usable, with its own values in memory.
        UserDefaults::resetSharedSuites();
        return UserDefaults::suite(name);
    }

    // Matches part of the message text, so rewording that log line in the store breaks the
    // positive checks, while the checks that expect false would go on passing unnoticed.
    bool loggedMalformed() const {
        for (const auto& [level, text] : logged) {
            if (level == PlatformLogLevel::Error && text.find("cannot be read, the file is kept") != std::string::npos) {
                return true;
            }
        }
        return false;
    }

    orvanta::testing::TemporaryDirectory directory;
    std::vector<std::pair<PlatformLogLevel, std::string>> logged;
};

TEST_F(UserDefaultsTest, EveryKindOfValueSurvivesAReopenWithItsKind) {
    const PropertyValue::Dictionary nested{
        {"brand", PropertyValue::Dictionary{{"service", "https://a.example/x"}}},
        // Looks like the file's own tags: must come back as a plain dictionary.
        {"tagLike", PropertyValue::Dictionary{{"$data", "not base64 !"}}},
        {"dictTag", PropertyValue::Dictionary{{"$dict", 1}}},
    };
    // A null inside an array is a value and has to come back, unlike a null set directly for a
    // key, which removes the key.
    const PropertyValue::Array array{1, 2.5, "three", true, nullptr, Date(10.5)};
    {
        auto suite = UserDefaults::suite("com.example.suite");
        suite->setBool(true, "bool");
        // The int64 limits show that integers do not travel through a double: the largest,
        // 9223372036854775807, would be rounded to 9223372036854775808.
        suite->setInteger(std::numeric_limits<std::int64_t>::min(), "min");
        suite->setInteger(std::numeric_limits<std::int64_t>::max(), "max");
        // A real without a fraction is the risky one, since plain number text could come back as
        // an integer; its kind is checked below.
        suite->set(200.0, "real");
        // JSON has no number for NaN or infinity, so these need a form of their own in the file.
        suite->set(std::nan(""), "nan");
        suite->set(-HUGE_VAL, "minusInfinity");
        suite->set("text \xC3\xA9 \"quoted\"", "string");
        suite->set(PropertyValue::Data{0, 1, 254, 255}, "data");
        // Empty data must come back as an empty value, distinct from a missing key.
        suite->set(PropertyValue::Data{}, "emptyData");
        suite->set(Date(1700000000.123), "date");
        suite->set(array, "array");
        suite->set(nested, "dictionary");
        suite->set("gone", "removed");
        suite->removeObject("removed");
        suite->set("also gone", "nulled");
        // Setting null over an existing value acts as a removal, so the key is absent after the
        // reopen.
        suite->set(nullptr, "nulled");
    }
    auto suite = reopen("com.example.suite");
    EXPECT_TRUE(suite->boolean("bool"));
    EXPECT_EQ(suite->object("min"), PropertyValue(std::numeric_limits<std::int64_t>::min()));
    EXPECT_EQ(suite->object("max"), PropertyValue(std::numeric_limits<std::int64_t>::max()));
    ASSERT_TRUE(suite->object("real"));
    EXPECT_EQ(suite->object("real")->kind(), PropertyValue::Kind::Real);
    EXPECT_EQ(suite->object("real")->realValue(), 200.0);
    // NaN compares unequal to itself, so an equality check could not work here.
    EXPECT_TRUE(std::isnan(suite->doubleValue("nan")));
    EXPECT_EQ(suite->doubleValue("minusInfinity"), -HUGE_VAL);
    EXPECT_EQ(suite->string("string"), "text \xC3\xA9 \"quoted\"");
    EXPECT_EQ(suite->data("data"), (PropertyValue::Data{0, 1, 254, 255}));
    EXPECT_EQ(suite->data("emptyData"), PropertyValue::Data{});
    EXPECT_EQ(suite->date("date"), Date(1700000000.123));
    EXPECT_EQ(suite->array("array"), array);
    EXPECT_EQ(suite->dictionary("dictionary"), nested);
    EXPECT_FALSE(suite->object("removed"));
    EXPECT_FALSE(suite->object("nulled"));
    // Fourteen keys were set and two of them, "removed" and "nulled", are gone again, which leaves
    // 12.
    EXPECT_EQ(suite->dictionaryRepresentation().size(), 12u);
    EXPECT_FALSE(loggedMalformed());
}

TEST_F(UserDefaultsTest, TypedGettersConvertLikeThePlatformAndDefaultWhenMissing) {
    auto suite = UserDefaults::suite("conversions");
    struct Case {
        PropertyValue value;
        bool boolean;
        std::int64_t integer;
        double real;
    };
    // Reals are cut toward zero (2.75 gives 2, -2.75 gives -2), and one too large for int64
    // (1e300) gives integer 0 yet counts as true. Text counts as a number only as a whole: "42"
    // gives 42, but "12abc" gives 0 and false. "YES" and "true" are true with a numeric value of
    // 0. Arrays and dates give false and 0.
    const std::vector<Case> cases = {
        {true, true, 1, 1},
        {false, false, 0, 0},
        {7, true, 7, 7},
        {0, false, 0, 0},
        {2.75, true, 2, 2.75},
        {-2.75, true, -2, -2.75},
        {1e300, true, 0, 1e300},
        {"YES", true, 0, 0},
        {"true", true, 0, 0},
        {"42", true, 42, 42},
        {"2.5", true, 2, 2.5},
        {"0", false, 0, 0},
        {"no", false, 0, 0},
        {"12abc", false, 0, 0},
        {PropertyValue::Array{1}, false, 0, 0},
        {Date(5), false, 0, 0},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        // Reusing one key means that each row after the first also replaces a value already
        // stored, often of another kind.
        suite->set(cases[i].value, "k");
        EXPECT_EQ(suite->boolean("k"), cases[i].boolean) << i;
        EXPECT_EQ(suite->integer("k"), cases[i].integer) << i;
        EXPECT_EQ(suite->doubleValue("k"), cases[i].real) << i;
    }
    suite->set(5, "number");
    // The conversion runs one way: text can be read as a number, but a number is not formatted as
    // text.
    EXPECT_EQ(suite->string("number"), std::nullopt);
    EXPECT_EQ(suite->dictionary("number"), std::nullopt);
    EXPECT_EQ(suite->data("number"), std::nullopt);
    // The scalar getters cannot tell a missing key from a stored false or 0; the optional ones
    // can.
    EXPECT_FALSE(suite->boolean("missing"));
    EXPECT_EQ(suite->integer("missing"), 0);
    EXPECT_EQ(suite->doubleValue("missing"), 0);
    EXPECT_EQ(suite->string("missing"), std::nullopt);
}

TEST_F(UserDefaultsTest, SuitesAreSharedPerNameIsolatedAndRemovable) {
    auto a = UserDefaults::suite("com.example.a");
    // Compares pointers: a second lookup has to return the same object, so that two users of a
    // name see each other's changes.
    EXPECT_EQ(a, UserDefaults::suite("com.example.a"));
    auto b = UserDefaults::suite("com.example.b");
    auto standard = UserDefaults::standard();
    // The standard suite is the one named after the application identifier that the fixture sets.
    EXPECT_EQ(standard, UserDefaults::suite("com.example.host"));
    EXPECT_EQ(standard, UserDefaults::suite(""));
    EXPECT_NE(a, b);
    EXPECT_NE(a, standard);

    a->set("in a", "key");
    b->set("in b", "key");
    EXPECT_EQ(a->string("key"), "in a");
    EXPECT_EQ(b->string("key"), "in b");
    EXPECT_FALSE(standard->object("key"));
    EXPECT_NE(a->filePath(), b->filePath());

    // The call is made on one suite but names the domain of another, and the already open object a
    // must lose its values along with the file.
    standard->removePersistentDomain("com.example.a");
    EXPECT_FALSE(a->object("key"));
    EXPECT_FALSE(std::filesystem::exists(a->filePath()));
    EXPECT_EQ(b->string("key"), "in b");
    // The reopen discards all shared suites, so the following check on the other suite also reads
    // from disk and not from memory.
    EXPECT_FALSE(reopen("com.example.a")->object("key"));
    EXPECT_EQ(UserDefaults::suite("com.example.b")->string("key"), "in b");
}

TEST_F(UserDefaultsTest, FileIsPrivateAndNamedSafelyInLibraryPreferences) {
    auto suite = UserDefaults::suite("../../escape/me");
    suite->set(1, "k");
    const auto preferences = directory.path() / "container" / "Library" / "Preferences";
    EXPECT_EQ(suite->filePath().parent_path(), preferences);
    // The first dot becomes %2E and each slash %2F, while the other dots stay. Without a slash the
    // name is a single path component, so it cannot climb out of the preferences folder.
    EXPECT_EQ(suite->filePath().filename(), "%2E.%2F..%2Fescape%2Fme.json");
    EXPECT_TRUE(std::filesystem::exists(suite->filePath()));
    EXPECT_EQ(modeOf(suite->filePath()), 0600u);
    // The folders created on the way need owner-only access as well, up to and including the
    // container root.
    EXPECT_EQ(modeOf(preferences), 0700u);
    EXPECT_EQ(modeOf(preferences.parent_path()), 0700u);
    EXPECT_EQ(modeOf(directory.path() / "container"), 0700u);
    EXPECT_EQ(reopen("../../escape/me")->integer("k"), 1);
}

// Runs only as the child of SurvivesARestartInANewProcess, which sets the variable.
TEST(UserDefaultsChild, ChildProcess) {
    const char* root = std::getenv(childRootVariable);
    if (root == nullptr) return;
    // Repeats the fixture's setup by hand with the parent's root. Using the fixture here would
    // point the container at a new temporary folder, where the parent's values do not exist.
    ApplicationContainer::shared().setRoot(root);
    ApplicationContainer::shared().setApplicationIdentifier("com.example.host");
    auto suite = UserDefaults::suite("com.example.restart");
    // A fresh process sees what the parent stored, and stores its own answer.
    if (suite->string("fromParent") != "hello" || suite->integer("count") != 41) std::_Exit(3);
    // Turns the parent's 41 into the 42 it expects. There is no call to synchronize, so both
    // values have to be on disk by the time this process ends without one.
    suite->setInteger(suite->integer("count") + 1, "count");
    suite->set(PropertyValue::Dictionary{{"child", true}}, "fromChild");
}

TEST_F(UserDefaultsTest, SurvivesARestartInANewProcess) {
    auto suite = UserDefaults::suite("com.example.restart");
    suite->set("hello", "fromParent");
    suite->setInteger(41, "count");
    // Holds the same key in another suite, to show at the end that the child's writes did not
    // spill over into it.
    UserDefaults::suite("com.example.other")->set("other", "fromParent");

    // Built before the fork, so the child only has to pass on a finished string.
    const std::string root = (directory.path() / "container").string();
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::setenv(childRootVariable, root.c_str(), 1);
        ::execl("/proc/self/exe", "test_platform_foundation", "--gtest_filter=UserDefaultsChild.ChildProcess",
                static_cast<char*>(nullptr));
        // Reached only when exec fails. Leaving through _Exit skips destructors and exit handlers,
        // so the forked copy does not run the fixture's teardown on the parent's folder.
        std::_Exit(127);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // The exit status has a meaning only after a normal exit, so death by a signal is ruled out
    // first.
    ASSERT_TRUE(WIFEXITED(status));
    // A 127 here means that exec failed, and a 3 that the child did not find the parent's values.
    ASSERT_EQ(WEXITSTATUS(status), 0);

    // The parent's own object was loaded before the child wrote, so the file has to be read again
    // to see the answer.
    auto reread = reopen("com.example.restart");
    EXPECT_EQ(reread->integer("count"), 42);
    EXPECT_EQ(reread->dictionary("fromChild"), (PropertyValue::Dictionary{{"child", true}}));
    EXPECT_EQ(reread->string("fromParent"), "hello");
    EXPECT_FALSE(UserDefaults::suite("com.example.other")->object("count"));
}

TEST_F(UserDefaultsTest, WriteCutShortLeavesThePreviousCompleteFile) {
    auto suite = UserDefaults::suite("com.example.atomic");
    suite->set("small", "k");
    const auto file = suite->filePath();
    const std::string before = readFile(file);

    // The file-size limit stops the next write part-way, as a full disk or a crash would.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    // With SIGXFSZ ignored, a write beyond the limit returns an error; by default the signal would
    // end the test process.
    rlimit previousLimit{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &previousLimit), 0);
    rlimit limit = previousLimit;
    // Only the soft limit is lowered, so an unprivileged process may raise it again. At 4096 bytes
    // the write of a 100000-character value can start but not finish.
    limit.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    suite->set(std::string(100000, 'x'), "big");
    // The limit applies to the whole process, so it is lifted before anything else writes a file,
    // and the signal stays ignored until that is done.
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &previousLimit), 0);
    std::signal(SIGXFSZ, previousHandler);

    EXPECT_EQ(readFile(file), before);
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(file.parent_path())) ++files;
    EXPECT_EQ(files, 1u);  // no temporary left behind
    // The reopened object shows what is on disk, while suite still holds the unsaved "big" value
    // in memory.
    EXPECT_EQ(reopen("com.example.atomic")->string("k"), "small");

    // The value stays in memory and reaches the file on the next synchronize.
    EXPECT_EQ(suite->string("big"), std::string(100000, 'x'));
    EXPECT_TRUE(suite->synchronize());
    EXPECT_EQ(reopen("com.example.atomic")->string("big"), std::string(100000, 'x'));
}

TEST_F(UserDefaultsTest, InterruptedWriteLeavesTheLastCompleteFile) {
    auto suite = UserDefaults::suite("com.example.atomic");
    suite->set("kept", "value");
    const auto file = suite->filePath();
    const std::string complete = readFile(file);

    // A write that died before its rename: a half-written temporary beside the intact file.
    const auto stray = file.parent_path() / (file.filename().string() + AtomicFile::TemporarySuffix + "Ab12Cd");
    // Half of the JSON cannot be parsed, so if the stray file were ever taken for the suite file,
    // the value would be missing and the error logged.
    writeFile(stray, complete.substr(0, complete.size() / 2));

    auto reread = reopen("com.example.atomic");
    EXPECT_EQ(reread->string("value"), "kept");
    // Opening and reading were enough to clear the stray file; no write has happened yet.
    EXPECT_FALSE(std::filesystem::exists(stray));
    EXPECT_FALSE(loggedMalformed());

    // Nothing but the suite file is left after further writes.
    reread->set("next", "value");
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(file.parent_path())) ++files;
    EXPECT_EQ(files, 1u);
}

// A file that is there but cannot be read or parsed is not "no values": the suite says why, and
// neither a write nor a removal touches the file, so that what it holds can be recovered. Once
// the file is put right, the suite reads it again.
TEST_F(UserDefaultsTest, AFileThatCannotBeReadOrParsedIsKeptAndSaysWhy) {
    struct Case {
        const char* name;
        std::string bytes;
        // Something the reason must say.
        const char* reason;
        // The defaults describe an ordinary private file, so only the last two rows have to spell
        // out a mode or a folder.
        mode_t mode = 0600;
        bool folder = false;
    };
    // Each row fails for its own reason. 18446744073709551615 is 2^64 - 1, which does not fit an
    // int64. The deep row nests 300 arrays. The large one is 16777217 bytes, one more than 16 MiB,
    // and its reason must name the size, not the parser.
    const std::vector<Case> cases = {
        {"empty", "", "cannot parse"},
        {"truncated", "{\n  \"value\": \"ke", "cannot parse"},
        {"not json", "bplist00\x01\x02\xff", "cannot parse"},
        {"not an object", "[1,2,3]", "cannot parse"},
        {"bad data tag", R"({"k":{"$data":"***"}})", "cannot parse"},
        {"bad real tag", R"({"k":{"$real":"big"}})", "cannot parse"},
        {"integer out of range", R"({"k":18446744073709551615})", "cannot parse"},
        {"too deep", "{\"k\":" + std::string(300, '[') + std::string(300, ']') + "}", "cannot parse"},
        {"invalid utf-8", "{\"k\":\"\xff\"}", "cannot parse"},
        {"too large", std::string((16u << 20) + 1, ' '), "File too large"},
        {"unreadable", R"({"k":"kept"})", "Permission denied", 0000},
        {"a folder", "", "Is a directory", 0700, true},
    };
    // As any user: a root test would read a file of mode 0000.
    const orvanta::testing::FileModesObeyed modes;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this, a message left by the previous row could satisfy the check for this one.
        logged.clear();
        const auto file = UserDefaults::fileForSuite("com.example.bad");
        std::filesystem::remove_all(file);
        if (c.folder) {
            // The inner folder gives the later check something to find, proving that the contents
            // were left alone.
            std::filesystem::create_directories(file / "inside");
        } else {
            writeFile(file, c.bytes);
            // Set after the contents are written, because mode 0000 would refuse the write itself.
            std::filesystem::permissions(file, static_cast<std::filesystem::perms>(c.mode));
        }
        // The previous row ended with a good shared instance under the same name, so it has to be
        // dropped before this row is loaded.
        auto suite = reopen("com.example.bad");
        EXPECT_TRUE(suite->dictionaryRepresentation().empty());
        EXPECT_TRUE(loggedMalformed());
        const auto error = suite->readError();
        ASSERT_TRUE(error.has_value());
        EXPECT_NE(error->localizedDescription().find(file.string()), std::string::npos) << error->localizedDescription();
        EXPECT_NE(error->localizedDescription().find(c.reason), std::string::npos) << error->localizedDescription();

        // Nothing written over it, nothing removed.
        suite->set(1, "k");
        // The set above left a value waiting, and both ways of writing must refuse to put it over
        // a file that was never understood.
        EXPECT_FALSE(suite->synchronize());
        EXPECT_FALSE(suite->writeNow());
        ASSERT_TRUE(suite->writeError().has_value());
        EXPECT_NE(suite->writeError()->localizedDescription().find(file.string()), std::string::npos);
        // Removal is refused too: it would destroy the contents just as surely as a write.
        suite->removePersistentDomain("com.example.bad");
        if (c.folder) {
            EXPECT_TRUE(std::filesystem::exists(file / "inside"));
            continue;
        }
        // Gives back read access for the row with mode 0000, so that its bytes can be compared.
        std::filesystem::permissions(file, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
        EXPECT_EQ(readFile(file), c.bytes);

        // Put right, it is read again: by the shared object too, without a new process.
        writeFile(file, R"({"k":2})");
        // The answer is the file's 2, not the 1 that was set while the file could not be used:
        // once readable, the file wins over the waiting value.
        EXPECT_EQ(UserDefaults::suite("com.example.bad")->integer("k"), 2);
        EXPECT_FALSE(UserDefaults::suite("com.example.bad")->readError().has_value());
        UserDefaults::suite("com.example.bad")->set(3, "k");
        EXPECT_EQ(reopen("com.example.bad")->integer("k"), 3);
    }

    // No file at all is an empty suite, not an error.
    std::filesystem::remove_all(UserDefaults::fileForSuite("com.example.bad"));
    logged.clear();
    auto fresh = reopen("com.example.bad");
    EXPECT_FALSE(fresh->readError().has_value());
    EXPECT_FALSE(loggedMalformed());
    fresh->set(4, "k");
    EXPECT_EQ(reopen("com.example.bad")->integer("k"), 4);
}

TEST_F(UserDefaultsTest, FailedWriteKeepsTheValueAndSynchronizeRetries) {
    const auto blocked = directory.path() / "blocked";
    writeFile(blocked, "a file where the folder should be");
    // Constructed directly on a path instead of through the shared lookup. The parent is a regular
    // file, so the folder cannot be created, whatever rights the test runs with.
    UserDefaults suite("private", blocked / "private.json");
    suite.set("v", "k");
    EXPECT_EQ(suite.string("k"), "v");
    EXPECT_FALSE(suite.synchronize());
    bool loggedError = false;
    // Accepts any error line, since the wording of the reason is checked through writeError below.
    for (const auto& [level, text] : logged) loggedError |= level == PlatformLogLevel::Error;
    EXPECT_TRUE(loggedError);
    // Why, with the folder: the host's error is made of it.
    ASSERT_TRUE(suite.writeError().has_value());
    EXPECT_NE(suite.writeError()->localizedDescription().find(blocked.string()), std::string::npos);
    EXPECT_NE(suite.writeError()->localizedDescription().find("Not a directory"), std::string::npos)
        << suite.writeError()->localizedDescription();

    std::filesystem::remove(blocked);
    // With the obstacle gone, the value kept in memory is written without being set again, and the
    // earlier error is cleared.
    EXPECT_TRUE(suite.synchronize());
    EXPECT_FALSE(suite.writeError().has_value());
    // A second object on the same path shares nothing in memory with the first, so the value must
    // come from the file.
    EXPECT_EQ(UserDefaults("private", blocked / "private.json").string("k"), "v");
}

TEST_F(UserDefaultsTest, WriteNowProvesTheFileCanBeWrittenWhenNothingIsPending) {
    const auto folder = directory.path() / "prefs";
    UserDefaults suite("proof", folder / "proof.json");
    // This set already reaches the file, which is why nothing is waiting when the folder is
    // replaced.
    suite.set(true, "flag");
    // The folder gone and a file in its place: nothing is pending, so only a write tells.
    std::filesystem::remove_all(folder);
    writeFile(folder, "a file where the folder should be");
    // Succeeds although the file is gone, because it only flushes waiting changes; a true result
    // is therefore no proof that the file can be written.
    EXPECT_TRUE(suite.synchronize());
    EXPECT_FALSE(suite.writeNow());

    std::filesystem::remove(folder);
    // Writes the full set of values from memory, so the deleted file returns complete with its
    // flag.
    EXPECT_TRUE(suite.writeNow());
    EXPECT_TRUE(UserDefaults("proof", folder / "proof.json").boolean("flag"));
}

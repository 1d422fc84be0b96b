/*
 * Drives a SQLite-backed store through real files, and once in memory, covering how it opens,
 * migrates, repairs indexes, classifies failures, destroys files and keeps its write-ahead log
 * short. The usual path is to open a finalized model, write through a Context made from the
 * returned store, let both go out of scope so the file closes, and open the same path again.
 * Several tests go beneath the store with the sqlite3 API or raw SQL, to build files it would not
 * write itself or to read the result independently. The last tests measure the log file after
 * commits while copying it back is shared between a thread and the writer.
 */
#include "StoreFixture.h"
#include "support/LogHoldingReader.h"

#include "platform/dispatch/RunLoop.h"
#include "platform/store/EntityDescription.h"
#include "platform/store/Key.h"
#include "platform/store/ManagedObject.h"
#include "platform/store/StoreError.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fstream>
#include <functional>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace platform::store;
using orvanta::testing::makeMessagingModel;
using orvanta::testing::TemporaryDirectory;
using orvanta::testing::modeOf;
using orvanta::testing::writeFile;

// finalize() yields an optional error. A failure is recorded against the running test, but the
// model is still returned, so the test carries on into its open. Attributes and migrations are
// added before a model is passed through here.
std::shared_ptr<Model> finalized(std::shared_ptr<Model> model) {
    EXPECT_FALSE(model->finalize().has_value());
    return model;
}

// Googletest builds a new fixture object for each test, so the directory member is constructed and
// destroyed once per test.
class StoreFileTest : public ::testing::Test {
public:
    // Computes the name without creating anything. SQLite derives its companion files from it by
    // appending "-wal", "-shm" or "-journal", which is why tests append suffixes to the string
    // form.
    std::filesystem::path path() const { return directory.path() / "Orvanta_Messaging.db"; }

    // A store at version 1 holding one conversation.
    void createVersionOne() {
        // Store and context are locals here, so they are released on return and callers can damage
        // or reopen the file. An ASSERT leaves just this helper: the calling test is marked as
        // failed but keeps running.
        auto opened = StoreFile::open(path(), finalized(makeMessagingModel(1)));
        ASSERT_TRUE(opened.ok());
        auto context = Context::create(opened.store);
        context->insertNewObject("Conversation")->setString("uid", "kept");
        ASSERT_FALSE(context->save().has_value());
    }

    // As a fixture member it outlives the stores held as locals in a test body, so those are
    // closed before the directory goes away.
    TemporaryDirectory directory;
};

TEST_F(StoreFileTest, DatabaseAndCompanionsAreOwnerOnlyWhateverTheUmask) {
    // With a umask of 0 the kernel strips no permission bits, so a mode of 0600 has to come from
    // the store itself. The umask belongs to the whole process, hence it is put back right after
    // the open and before an assertion can return.
    const mode_t previous = ::umask(0);
    auto opened = StoreFile::open(path(), finalized(makeMessagingModel()));
    ::umask(previous);
    // The text after << is evaluated only when the assertion fails, so the error is not
    // dereferenced after a successful open.
    ASSERT_TRUE(opened.ok()) << opened.error->localizedDescription();
    auto context = Context::create(opened.store);
    context->insertNewObject("Conversation")->setString("uid", "c");
    ASSERT_FALSE(context->save().has_value());

    // Checked while the store is still open, because SQLite normally removes "-wal" and "-shm"
    // when the last connection closes. The empty suffix stands for the database file.
    for (const char* suffix : {"", "-wal", "-shm"}) {
        const auto file = std::filesystem::path(path().string() + suffix);
        ASSERT_TRUE(std::filesystem::exists(file)) << file;
        EXPECT_EQ(modeOf(file), 0600u) << file;
    }
}

TEST_F(StoreFileTest, ExistingFilesAreNarrowedToOwnerOnly) {
    createVersionOne();
    ::chmod(path().c_str(), 0644);
    // The file already exists with read access for group and others, so a mode applied at creation
    // would not help: the open itself has to bring 0644 down to 0600.
    auto opened = StoreFile::open(path(), finalized(makeMessagingModel()));
    ASSERT_TRUE(opened.ok());
    EXPECT_EQ(modeOf(path()), 0600u);
}

TEST_F(StoreFileTest, UnusableFilesAskForRecoveryAndRecreateAfterDestroy) {
    // The damage functions capture nothing and receive the fixture by reference, which gives them
    // path() and createVersionOne().
    struct Case {
        const char* what;
        std::function<void(StoreFileTest&)> damage;
    };
    const Case cases[] = {
        {"text that is not a database",
         [](StoreFileTest& t) { writeFile(t.path(), std::string(8192, 'x')); }},
        {"damaged schema page",
         [](StoreFileTest& t) {
             t.createVersionOne();
             // Combining in with out opens the existing file without truncating it; out alone
             // would empty it first.
             std::fstream file(t.path(), std::ios::binary | std::ios::in | std::ios::out);
             // SQLite's file header fills bytes 0 to 99 and stays intact, so the file still looks
             // like a database. The 3900 bytes written from offset 100 end at byte 3999 and cover
             // the start of the schema table, which lives on the first page.
             file.seekp(100);
             const std::string garbage(3900, '\x7f');
             file.write(garbage.data(), static_cast<std::streamsize>(garbage.size()));
         }},
        {"schema version from the future",
         [](StoreFileTest& t) {
             // The store writes this file itself, at version 7. It closes when the lambda returns,
             // and the version 1 model used below then meets a file newer than it knows.
             auto opened = StoreFile::open(t.path(), finalized(makeMessagingModel(7)));
             ASSERT_TRUE(opened.ok());
         }},
        {"tables of another program",
         [](StoreFileTest& t) {
             sqlite3* db = nullptr;
             ASSERT_EQ(sqlite3_open(t.path().c_str(), &db), SQLITE_OK);
             // No user_version is set, so it keeps SQLite's default of 0: the file has a table but
             // no schema version.
             sqlite3_exec(db, "CREATE TABLE other (x)", nullptr, nullptr, nullptr);
             sqlite3_close(db);
         }},
        {"version matches but a column is missing",
         [](StoreFileTest& t) {
             sqlite3* db = nullptr;
             ASSERT_EQ(sqlite3_open(t.path().c_str(), &db), SQLITE_OK);
             // The version agrees with the model, so comparing numbers is not enough. The mismatch
             // shows only in the tables themselves, where Brand has nothing but its primary key.
             sqlite3_exec(db, "CREATE TABLE \"Brand\" (\"_pk\" INTEGER PRIMARY KEY); PRAGMA user_version = 1", nullptr,
                          nullptr, nullptr);
             sqlite3_close(db);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Removes the store recreated by the preceding round, so each case starts without a file.
        // In the first round there is nothing to remove, which destroy accepts.
        StoreFile::destroy(path());
        c.damage(*this);
        auto opened = StoreFile::open(path(), finalized(makeMessagingModel(1)));
        EXPECT_FALSE(opened.ok());
        EXPECT_TRUE(opened.needsRecovery());
        // Unusable is the kind of failure that asks for recovery, in contrast to Transient in the
        // tests below, where the file must be left alone.
        EXPECT_EQ(opened.failure, StoreFile::Failure::Unusable);
        ASSERT_TRUE(opened.error.has_value());
        EXPECT_TRUE(std::filesystem::exists(path())) << "the caller decides; open keeps the file";

        EXPECT_FALSE(StoreFile::destroy(path()).has_value());
        // Companions have to go along with the database: SQLite could otherwise apply a leftover
        // journal or log to a new file of the same name.
        for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
            EXPECT_FALSE(std::filesystem::exists(path().string() + suffix));
        }
        auto recreated = StoreFile::open(path(), finalized(makeMessagingModel(1)));
        ASSERT_TRUE(recreated.ok());
        auto context = Context::create(recreated.store);
        auto all = context->fetch(FetchRequest("Conversation"));
        ASSERT_TRUE(all.ok());
        // The damaged schema case had saved a conversation, so an empty result shows that nothing
        // of the old file came back.
        EXPECT_TRUE(all.value().empty());
    }
}

TEST_F(StoreFileTest, TransientFailuresKeepTheFile) {
    // SQLite creates a missing database file but not a missing folder, so this open cannot
    // succeed. The last check of this group makes sure the folder was not created on the way.
    auto missingFolder = StoreFile::open(directory.path() / "no-such-folder" / "store.db", finalized(makeMessagingModel()));
    EXPECT_FALSE(missingFolder.ok());
    EXPECT_EQ(missingFolder.failure, StoreFile::Failure::Transient);
    EXPECT_FALSE(missingFolder.needsRecovery());
    EXPECT_FALSE(std::filesystem::exists(directory.path() / "no-such-folder"));

    // The path exists but names a directory. Classing this as Transient matters because an
    // Unusable result invites the caller to destroy what is there.
    std::filesystem::create_directory(directory.path() / "folder.db");
    auto folder = StoreFile::open(directory.path() / "folder.db", finalized(makeMessagingModel()));
    EXPECT_EQ(folder.failure, StoreFile::Failure::Transient);
    EXPECT_TRUE(std::filesystem::is_directory(directory.path() / "folder.db"));
}

TEST_F(StoreFileTest, AFileWithoutPermissionIsATransientFailure) {
    if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind root";
    createVersionOne();
    ::chmod(path().c_str(), 0000);
    // The result is kept aside until the mode is 0600 again, so an ASSERT that returns early does
    // not leave an unreadable file behind.
    auto denied = StoreFile::open(path(), finalized(makeMessagingModel()));
    ::chmod(path().c_str(), 0600);
    EXPECT_FALSE(denied.ok());
    EXPECT_EQ(denied.failure, StoreFile::Failure::Transient);
    ASSERT_TRUE(denied.error.has_value());
    auto code = StoreError::sqliteResultCode(*denied.error);
    ASSERT_TRUE(code.has_value());
    // An extended SQLite code carries its primary code in the low byte. SQLITE_CANTOPEN_ISDIR, for
    // example, is 526, or 2 * 256 + 14, and the mask leaves 14, which is SQLITE_CANTOPEN.
    EXPECT_EQ(*code & 0xff, SQLITE_CANTOPEN);
    EXPECT_TRUE(std::filesystem::exists(path()));
}

TEST_F(StoreFileTest, MigrationsRunStepByStepAndKeepTheData) {
    createVersionOne();
    auto model = makeMessagingModel(3);
    // Both attributes are new to a file at version 1. Each needs a column of the same name, and
    // the two migrations below add one apiece.
    model->mutableEntity("Conversation")->addAttribute({.name = "priority", .type = AttributeType::Integer});
    model->mutableEntity("Conversation")->addAttribute({.name = "topic", .type = AttributeType::String});
    std::vector<std::int64_t> ran;
    // A migration is registered under the version it starts from: 1 leads to 2, and 2 leads to 3.
    // Its return value is the optional error of execute, where empty means that the step
    // succeeded.
    model->addMigration(1, [&](Database& db) {
        ran.push_back(1);
        return db.execute(std::string_view("ALTER TABLE \"Conversation\" ADD COLUMN \"priority\" INTEGER"));
    });
    model->addMigration(2, [&](Database& db) {
        ran.push_back(2);
        return db.execute(std::string_view("ALTER TABLE \"Conversation\" ADD COLUMN \"topic\" TEXT"));
    });
    auto opened = StoreFile::open(path(), finalized(model));
    ASSERT_TRUE(opened.ok()) << opened.error->localizedDescription();
    // Comparing the whole vector checks the order of the steps and that neither ran twice.
    EXPECT_EQ(ran, (std::vector<std::int64_t>{1, 2}));
    EXPECT_EQ(opened.store->database().userVersion(), 3);
    auto context = Context::create(opened.store);
    auto all = context->fetch(FetchRequest("Conversation"));
    ASSERT_TRUE(all.ok());
    ASSERT_EQ(all.value().size(), 1u);
    EXPECT_EQ(all.value()[0]->string("uid"), "kept");
    // ADD COLUMN without a default leaves NULL in existing rows, which reads back as an empty
    // optional. The save that follows shows that the new column can also be written.
    EXPECT_FALSE(all.value()[0]->integer("priority").has_value());
    all.value()[0]->setInteger("priority", 5);
    EXPECT_FALSE(context->save().has_value());
}

TEST_F(StoreFileTest, DeclaredIndexesArriveInAnExistingFileOfTheSameVersion) {
    // A file written before the model declared its indexes.
    {
        auto plain = makeMessagingModel(1);
        auto opened = StoreFile::open(path(), finalized(plain));
        ASSERT_TRUE(opened.ok());
        // The version stays at 1, so no migration step can restore these indexes; the next open
        // has to notice their absence by itself. The names contain a dot and therefore need
        // quoting. ASSERT_FALSE passes when execute returns no error.
        ASSERT_FALSE(opened.store->database().execute(std::string_view(
            "DROP INDEX \"Account.accountIdFolded\"; DROP INDEX \"Message.unread\"")));
        auto context = Context::create(opened.store);
        context->insertNewObject("Account")->setString("accountId", "BrandÄ");
        ASSERT_FALSE(context->save().has_value());
    }
    auto opened = StoreFile::open(path(), finalized(makeMessagingModel(1)));
    ASSERT_TRUE(opened.ok()) << opened.error->localizedDescription();
    auto indexes = opened.store->database().query(
        "SELECT name FROM sqlite_master WHERE type = 'index' AND name IN ('Account.accountIdFolded', 'Message.unread')");
    ASSERT_TRUE(indexes.ok());
    EXPECT_EQ(indexes.value().size(), 2U);
    // The row written before the index is found through it.
    auto context = Context::create(opened.store);
    FetchRequest request("Account");
    // The two spellings differ in ASCII letters and also in Ä against ä. SQLite's built-in case
    // folding covers ASCII alone, so a match depends on the store's own folding.
    request.predicate = key("accountId").equalsIgnoringCase("BRANDä");
    auto found = context->fetch(request);
    ASSERT_TRUE(found.ok());
    ASSERT_EQ(found.value().size(), 1U);
    EXPECT_EQ(found.value()[0]->string("accountId"), "BrandÄ");
}

// PRAGMA integrity_check through a connection that knows none of the store's functions, as
// the sqlite3 tool opens the file.
std::string plainIntegrityCheck(const std::filesystem::path& file) {
    sqlite3* connection = nullptr;
    if (sqlite3_open_v2(file.c_str(), &connection, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        // A failed open can still hand back a connection that has to be closed, and closing a null
        // one does nothing.
        sqlite3_close(connection);
        return "cannot open";
    }
    std::string result;
    char* message = nullptr;
    // The callback runs once per result row and appends without a separator. A sound file gives
    // exactly "ok", while problems give other text. Returning nonzero from the callback would
    // abort the statement.
    const int rc = sqlite3_exec(
        connection, "PRAGMA integrity_check",
        [](void* out, int, char** values, char**) {
            *static_cast<std::string*>(out) += values[0] ? values[0] : "";
            return 0;
        },
        &result, &message);
    // An error replaces any rows gathered so far, so the outcome cannot be mistaken for "ok". The
    // message was allocated by SQLite and goes back through sqlite3_free, which accepts null.
    if (rc != SQLITE_OK) result = std::string("error: ") + (message ? message : "");
    sqlite3_free(message);
    sqlite3_close(connection);
    return result;
}

TEST_F(StoreFileTest, StandardSqliteToolsCanCheckTheFileAndOldFilesGetTheFoldedColumn) {
    // A file as written before: the case-folded index on a function of ours, no folded copy.
    {
        auto opened = StoreFile::open(path(), finalized(makeMessagingModel(1)));
        ASSERT_TRUE(opened.ok());
        auto context = Context::create(opened.store);
        context->insertNewObject("Account")->setString("accountId", "BrandÄ");
        ASSERT_FALSE(context->save().has_value());
        // Establishes that the current layout passes, so the failing check further down can be put
        // down to the rewritten index.
        EXPECT_EQ(plainIntegrityCheck(path()), "ok");
        // The index goes first because SQLite refuses to drop a column that an index uses.
        // Creating the replacement works on this connection because the store has made
        // orvanta_fold known to it.
        ASSERT_FALSE(opened.store->database().execute(std::string_view(
            "DROP INDEX \"Account.accountIdFolded\"; ALTER TABLE \"Account\" DROP COLUMN \"_folded_accountId\"; "
            "CREATE INDEX \"Account.accountIdFolded\" ON \"Account\" (orvanta_fold(\"accountId\"))")));
    }
    // A plain connection has no orvanta_fold and cannot evaluate the index expression, so the
    // check does not come back as "ok".
    EXPECT_NE(plainIntegrityCheck(path()), "ok");

    auto opened = StoreFile::open(path(), finalized(makeMessagingModel(1)));
    ASSERT_TRUE(opened.ok()) << opened.error->localizedDescription();
    auto context = Context::create(opened.store);
    // This row is inserted after the conversion, whereas the first one predates it. Together they
    // cover a folded copy filled for old data and one written with a new row.
    context->insertNewObject("Account")->setString("accountId", "other");
    ASSERT_FALSE(context->save().has_value());
    EXPECT_EQ(plainIntegrityCheck(path()), "ok");
    auto sql = opened.store->database().query(
        "SELECT sql FROM sqlite_master WHERE name = 'Account.accountIdFolded'");
    ASSERT_TRUE(sql.ok());
    ASSERT_EQ(sql.value().size(), 1U);
    EXPECT_EQ(sql.value()[0][0].string()->find("orvanta_fold"), std::string::npos);

    // The row written before is found through the folded copy; a renamed one follows its name.
    FetchRequest request("Account");
    request.predicate = key("accountId").equalsIgnoringCase("BRANDä");
    auto found = context->fetch(request);
    ASSERT_TRUE(found.ok());
    ASSERT_EQ(found.value().size(), 1U);
    // An update has to rewrite the folded copy as well. If it kept the old value, the account
    // would still be found under its former name.
    found.value()[0]->setString("accountId", "Renamed");
    ASSERT_FALSE(context->save().has_value());
    // Ordering by primary key puts the older, renamed account in row 0 and the one inserted later
    // in row 1.
    auto plain = opened.store->database().query("SELECT \"_folded_accountId\" FROM \"Account\" ORDER BY \"_pk\"");
    ASSERT_TRUE(plain.ok());
    ASSERT_EQ(plain.value().size(), 2U);
    EXPECT_EQ(*plain.value()[0][0].string(), "renamed");
    EXPECT_EQ(*plain.value()[1][0].string(), "other");
}

TEST_F(StoreFileTest, AMissingOrFailingMigrationLeavesTheFileAsItWas) {
    createVersionOne();
    auto gap = makeMessagingModel(3);
    // The file is at version 1 but the only step starts at 2, so the way from 1 to 3 lacks its
    // first link. The step itself reports success, which rules it out as the cause of the failure.
    gap->addMigration(2, [](Database&) { return std::optional<platform::foundation::Error>(); });
    auto withGap = StoreFile::open(path(), finalized(gap));
    EXPECT_EQ(withGap.failure, StoreFile::Failure::Unusable);
    EXPECT_TRUE(StoreError::is(*withGap.error, StoreErrorCode::UnknownSchemaVersion));

    auto failing = makeMessagingModel(2);
    failing->mutableEntity("Conversation")->addAttribute({.name = "priority", .type = AttributeType::Integer});
    // The column is added before the step reports its error, so there is a real change to undo. A
    // step that failed at once would not show whether anything is rolled back.
    failing->addMigration(1, [](Database& db) -> std::optional<platform::foundation::Error> {
        if (auto error = db.execute(std::string_view("ALTER TABLE \"Conversation\" ADD COLUMN \"priority\" INTEGER"))) {
            return error;
        }
        return StoreError::make(StoreErrorCode::InvalidArgument, "step refused");
    });
    auto failed = StoreFile::open(path(), finalized(failing));
    EXPECT_EQ(failed.failure, StoreFile::Failure::Unusable);
    EXPECT_TRUE(StoreError::is(*failed.error, StoreErrorCode::MigrationFailed));

    // Rolled back: version 1 opens as before, without the half-made column.
    auto again = StoreFile::open(path(), finalized(makeMessagingModel(1)));
    ASSERT_TRUE(again.ok());
    // The version and the columns are checked separately, since either could survive alone.
    // SQLite's ALTER TABLE takes part in transactions, so a rollback can undo both.
    EXPECT_EQ(again.store->database().userVersion(), 1);
    auto columns = again.store->database().query("SELECT name FROM pragma_table_info('Conversation') WHERE name = 'priority'");
    ASSERT_TRUE(columns.ok());
    EXPECT_TRUE(columns.value().empty());
}

TEST_F(StoreFileTest, DestroyIsQuietWhenNothingIsThere) {
    EXPECT_FALSE(StoreFile::destroy(path()).has_value());
    // Companions without a database file: destroy must remove them even though path() itself does
    // not exist.
    writeFile(path().string() + "-journal", "j");
    writeFile(path().string() + "-wal", "w");
    EXPECT_FALSE(StoreFile::destroy(path()).has_value());
    EXPECT_FALSE(std::filesystem::exists(path().string() + "-journal"));
    EXPECT_FALSE(std::filesystem::exists(path().string() + "-wal"));
}

TEST_F(StoreFileTest, InMemoryStoreWorks) {
    // An in-memory SQLite database lasts no longer than its connection, so the insert and the
    // count both go through the one store held in opened.
    auto opened = StoreFile::openInMemory(finalized(makeMessagingModel()));
    ASSERT_TRUE(opened.ok());
    auto context = Context::create(opened.store);
    context->insertNewObject("Brand")->setString("uid", "b");
    EXPECT_FALSE(context->save().has_value());
    auto count = context->count(FetchRequest("Brand"));
    ASSERT_TRUE(count.ok());
    EXPECT_EQ(count.value(), 1u);
}

}  // namespace

namespace {

// Lists index names with their SQL, sorted by name so that two lists can be compared directly. The
// filter on sql skips the indexes SQLite makes for UNIQUE or PRIMARY KEY constraints, which have
// no statement and would yield a null pointer below.
std::vector<std::pair<std::string, std::string>> indexesOf(sqlite3* db) {
    std::vector<std::pair<std::string, std::string>> found;
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db, "SELECT name, sql FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL ORDER BY name",
                       -1, &statement, nullptr);
    while (sqlite3_step(statement) == SQLITE_ROW) {
        // The text returned by SQLite is valid only until the next step or finalize, so it is
        // copied into strings here.
        found.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)),
                           reinterpret_cast<const char*>(sqlite3_column_text(statement, 1)));
    }
    sqlite3_finalize(statement);
    return found;
}

}  // namespace

TEST_F(StoreFileTest, AnOpenLeavesExactlyTheModelsIndexes) {
    std::vector<std::pair<std::string, std::string>> expected;
    {
        auto opened = StoreFile::open(path(), finalized(makeMessagingModel()));
        ASSERT_TRUE(opened.ok());
        for (const auto& definition : opened.store->schema().indexDefinitions()) {
            expected.emplace_back(definition.name, definition.sql);
        }
        // The schema may list its indexes in another order, while indexesOf returns them by name.
        // Pairs compare by their first member, so this sort gives the same order.
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(indexesOf(opened.store->database().handle()), expected);
        // One the model no longer has, and one of its names over other columns.
        Database& db = opened.store->database();
        ASSERT_FALSE(db.execute(std::string_view("CREATE INDEX \"Message_old_index\" ON \"Message\" (\"content\")")));
        ASSERT_FALSE(db.execute(std::string_view("DROP INDEX \"Message_file_index\"")));
        // The name matches the model's index, so a check by name would let it pass; only its
        // definition tells it apart.
        ASSERT_FALSE(db.execute(std::string_view("CREATE INDEX \"Message_file_index\" ON \"Message\" (\"file\")")));
    }
    auto reopened = StoreFile::open(path(), finalized(makeMessagingModel()));
    ASSERT_TRUE(reopened.ok());
    EXPECT_EQ(indexesOf(reopened.store->database().handle()), expected);
}

TEST_F(StoreFileTest, AKilledWriterMidBurstLosesNoCommittedRowAndLeavesASoundStore) {
    // The child commits one message at a time and reports each commit once it returned, with
    // the checkpoints run so far; it is killed while it goes on writing.
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    // Forked before this process opens the store, because a SQLite connection must not be carried
    // across a fork.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(pipeEnds[0]);
        // The child leaves through _exit on each path, so it does not run the fixture's
        // destructors or googletest's reporting a second time.
        auto opened = StoreFile::open(path(), finalized(makeMessagingModel()));
        if (!opened.ok()) ::_exit(2);
        auto context = Context::create(opened.store);
        auto conversation = context->insertNewObject("Conversation");
        for (std::int64_t n = 1; n <= 1000000; ++n) {
            auto message = context->insertNewObject("Message");
            message->setString("uid", "m" + std::to_string(n));
            message->setDate("timestamp", static_cast<double>(n));
            message->setString("content", std::string(200, 'x'));
            message->setToOne("ownerConversation", conversation);
            if (context->save()) ::_exit(3);
            // Sent only after save has returned, so a number the parent reads belongs to a
            // finished commit. The 16 bytes are below PIPE_BUF, which makes the write atomic:
            // reports do not arrive in halves.
            const std::int64_t report[2] = {n, opened.store->checkpointsCompleted()};
            if (::write(pipeEnds[1], report, sizeof report) != static_cast<ssize_t>(sizeof report)) ::_exit(4);
        }
        ::_exit(0);
    }
    ::close(pipeEnds[1]);
    std::int64_t report[2] = {0, 0};
    std::int64_t committed = 0;
    // The parent has closed its own copy of the write end, so read returns 0 once the child is
    // gone and the loop ends instead of blocking.
    while (::read(pipeEnds[0], report, sizeof report) == static_cast<ssize_t>(sizeof report)) {
        // The loop stops at a multiple of 97 once three checkpoints are reported. If the third
        // first shows up with commit 250, the kill follows the report of commit 291.
        committed = report[0];
        // Kill it after a few checkpoints, while the next may be under way.
        if (report[1] >= 3 && committed % 97 == 0) break;
    }
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(pipeEnds[0]);
    // Tells a child ended by the signal from one that left through _exit with a code of its own.
    ASSERT_TRUE(WIFSIGNALED(status)) << "the writer stopped by itself after " << committed << " commits";
    ASSERT_GE(report[1], 3);

    auto reopened = StoreFile::open(path(), finalized(makeMessagingModel()));
    ASSERT_TRUE(reopened.ok()) << reopened.error->localizedDescription();
    Database& db = reopened.store->database();
    auto check = db.query("PRAGMA integrity_check");
    ASSERT_TRUE(check.ok());
    // integrity_check gives a single row reading "ok" for a sound file and otherwise describes the
    // problems it found.
    ASSERT_EQ(check.value().size(), 1u);
    EXPECT_EQ(*check.value()[0][0].string(), "ok");
    auto rows = db.query("SELECT count(*), max(\"timestamp\") FROM \"Message\"");
    ASSERT_TRUE(rows.ok());
    // At least, not exactly: the child may have committed more rows between its last report read
    // here and the kill.
    EXPECT_GE(rows.value()[0][0].integer().value_or(0), committed);
    // Looks for the last reported message by its uid, since the total alone would not reveal that
    // this row was missing.
    auto last = db.query("SELECT count(*) FROM \"Message\" WHERE \"uid\" = ?", {Value("m" + std::to_string(committed))});
    ASSERT_TRUE(last.ok());
    EXPECT_EQ(last.value()[0][0].integer().value_or(0), 1);
}

namespace {

// One message of some size per commit, as messages arrive.
void commitMessages(Context& context, const std::shared_ptr<ManagedObject>& conversation, int from, int count,
                    const std::function<void()>& afterEach) {
    // Callers advance from so that uids do not repeat: from 32 with a count of 32 gives m32 to
    // m63. A failed save returns from this helper at once and skips the remaining messages.
    for (int n = from; n < from + count; ++n) {
        auto message = context.insertNewObject("Message");
        message->setString("uid", "m" + std::to_string(n));
        message->setDate("timestamp", static_cast<double>(n));
        message->setString("content", std::string(3000, static_cast<char>('a' + n % 26)));
        message->setToOne("ownerConversation", conversation);
        ASSERT_FALSE(context.save().has_value());
        // Runs after the commit has returned, so a callback that measures the log sees it with
        // that commit included.
        afterEach();
    }
}

}  // namespace

TEST_F(StoreFileTest, CheckpointsOffTheMainQueueCopyTheLogBack) {
    auto opened = StoreFile::open(path(), finalized(makeMessagingModel()));
    ASSERT_TRUE(opened.ok());
    auto context = Context::create(opened.store);
    auto conversation = context->insertNewObject("Conversation");
    // Starts below any real count, and max keeps the largest value seen, since a later checkpoint
    // may copy fewer pages.
    int copied = -1;
    // Until the thread has run a few checkpoints; each commit gives it time to.
    for (int n = 0; n < 100000 && opened.store->checkpointsCompleted() < 3; n += 10) {
        commitMessages(*context, conversation, n, 10,
                       [&] { copied = std::max(copied, opened.store->lastCheckpointCopied()); });
    }
    // The loop also ends when its message bound is used up; this tells that apart from three
    // finished checkpoints.
    ASSERT_GE(opened.store->checkpointsCompleted(), 3);
    EXPECT_GT(copied, 0);
}

// Messages come with pauses between them: each pause as long as one copy lets the thread copy
// the whole log back, so the log starts over with the next commit and the main queue never
// copies it back itself.
TEST_F(StoreFileTest, WhenTheWriterPausesTheThreadAloneCopiesTheLogBack) {
    auto opened = StoreFile::open(path(), finalized(makeMessagingModel()));
    ASSERT_TRUE(opened.ok());
    auto context = Context::create(opened.store);
    auto conversation = context->insertNewObject("Conversation");
    const std::filesystem::path log(path().string() + "-wal");
    std::uintmax_t largest = 0;
    // Passing an error code keeps file_size from throwing. On an error it returns the largest
    // uintmax_t, which would stay in largest and fail the size check at the end.
    std::error_code ignored;
    Database& db = opened.store->database();
    const auto copiedAll = [&] { return opened.store->checkpointCaughtUp(); };
    // Bursts of a few hundred pages each (above the pages that wake the thread, below the
    // limit), far more than the limit in all.
    for (int burst = 0; burst < 30; ++burst) {
        commitMessages(*context, conversation, burst * 32, 32,
                       [&] { largest = std::max(largest, std::filesystem::file_size(log, ignored)); });
        // The pause: until the thread has copied every frame of the log (real time, bounded).
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::duration<double>(orvanta::testing::HangGuard);
        while (!copiedAll() && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
        // Asked again because the wait also ends at its deadline.
        ASSERT_TRUE(copiedAll()) << "burst " << burst;
    }
    EXPECT_EQ(opened.store->writerCheckpoints(), 0);
    auto pageSize = db.query("PRAGMA page_size");
    ASSERT_TRUE(pageSize.ok());
    // A log frame is one page plus a 24-byte header, so 4096-byte pages give frames of 4120 bytes.
    const std::uintmax_t frame = static_cast<std::uintmax_t>(pageSize.value()[0][0].integer().value_or(0)) + 24;
    EXPECT_LE(largest, static_cast<std::uintmax_t>(StoreFile::PagesAtMost) * frame);
}

TEST_F(StoreFileTest, TheLogStaysSmallUnderAStreamOfSingleMessageCommits) {
    auto opened = StoreFile::open(path(), finalized(makeMessagingModel()));
    ASSERT_TRUE(opened.ok());
    Database& db = opened.store->database();
    auto pageSize = db.query("PRAGMA page_size");
    ASSERT_TRUE(pageSize.ok());
    const std::uintmax_t frame = static_cast<std::uintmax_t>(pageSize.value()[0][0].integer().value_or(0)) + 24;
    auto context = Context::create(opened.store);
    auto conversation = context->insertNewObject("Conversation");
    const std::filesystem::path log(path().string() + "-wal");
    std::uintmax_t largest = 0;
    std::error_code ignored;
    // The commits follow one another without a pause, unlike the bursts above, so the thread gets
    // no quiet moment to catch up.
    commitMessages(*context, conversation, 0, 4000,
                   [&] { largest = std::max(largest, std::filesystem::file_size(log, ignored)); });
    // Written in all: many times the limit.
    auto pages = db.query("PRAGMA page_count");
    ASSERT_TRUE(pages.ok());
    // Gives the size check its meaning: with a small database the log would stay under the bound
    // even if it had never started over.
    ASSERT_GT(pages.value()[0][0].integer().value_or(0), 4 * StoreFile::PagesAtMost);
    // A checkpoint that found a reader's lock in its way leaves the restart to the next one.
    EXPECT_LE(largest, (2 * StoreFile::PagesAtMost + 64) * frame);
}

// Only a writer that waits lets the log start over under a stream of commits: from its limit the
// log awaits its copy, and a writer that goes on copies it back itself at the cap. A reader holds
// the log here, so that the thread cannot catch up by chance.
TEST_F(StoreFileTest, TheLogAwaitsItsCopyFromItsLimitAndAWriterThatGoesOnCopiesItAtTheCap) {
    auto opened = StoreFile::open(path(), finalized(makeMessagingModel()));
    ASSERT_TRUE(opened.ok());
    StoreFile& store = *opened.store;
    auto context = Context::create(opened.store);
    auto conversation = context->insertNewObject("Conversation");
    ASSERT_FALSE(context->save().has_value());
    // A reader in WAL mode pins its snapshot: newer frames cannot be copied past it and the log
    // cannot start over. Holding it by pointer lets the test end that hold midway.
    auto reader = std::make_unique<orvanta::testing::LogHoldingReader>(path());
    ASSERT_TRUE(reader->holding());
    auto pageSize = store.database().query("PRAGMA page_size");
    ASSERT_TRUE(pageSize.ok());
    const std::uintmax_t frame = static_cast<std::uintmax_t>(pageSize.value()[0][0].integer().value_or(0)) + 24;
    const std::filesystem::path log(path().string() + "-wal");
    std::error_code ignored;
    // Integer division drops the log's 32-byte header. With 4120-byte frames, 4120032 bytes count
    // as 1000 pages.
    const auto logPages = [&] { return std::filesystem::file_size(log, ignored) / frame; };

    // Shared by both loops and the commits after them, so uids stay distinct; the loop bounds are
    // totals, not counts per loop.
    int n = 0;
    while (!store.logAwaitsCopy() && n < 2000) commitMessages(*context, conversation, n++, 1, [] {});
    ASSERT_TRUE(store.logAwaitsCopy());
    EXPECT_GE(logPages(), static_cast<std::uintmax_t>(StoreFile::PagesAtMost));
    EXPECT_EQ(store.writerCheckpoints(), 0);
    bool copied = false;
    store.afterLogCopied([&] { copied = true; });

    while (store.writerCheckpoints() == 0 && n < 4000) commitMessages(*context, conversation, n++, 1, [] {});
    // Exactly one, because the loop commits a single message at a time and looks at the counter
    // after each.
    ASSERT_EQ(store.writerCheckpoints(), 1);
    EXPECT_LE(logPages(), static_cast<std::uintmax_t>(StoreFile::PagesCap) + 8);
    // Runs what is already queued on the main loop, so a false copied means that the callback was
    // not due, not that it was still waiting for delivery.
    platform::dispatch::RunLoop::main().runUntilIdle();
    EXPECT_FALSE(copied) << "the reader still holds the log";
    EXPECT_TRUE(store.logAwaitsCopy());

    // The reader has to go before the commit below, since the whole log cannot be copied while its
    // snapshot is held.
    reader.reset();
    commitMessages(*context, conversation, n++, 1, [] {});
    EXPECT_TRUE(platform::dispatch::RunLoop::main().runUntil([&] { return copied; }, orvanta::testing::HangGuard));
    EXPECT_FALSE(store.logAwaitsCopy());
    // The log starts over with the next commit.
    commitMessages(*context, conversation, n++, 1, [] {});
    auto frames = store.database().query("PRAGMA wal_checkpoint(PASSIVE)");
    ASSERT_TRUE(frames.ok());
    EXPECT_LT(frames.value()[0][1].integer().value_or(-1), 16);
}

// A reset killed before any one of its changes on disk: the next start, in a process of its own
// that reads everything from disk, finds either the old consumer whole (his id, his password and
// every text readable) or the reset finished (a new consumer and no row of the old one); either
// way its texts are kept and read. Never rows that no password reads, never a new consumer beside
// the old consumer's conversations. And the same of starts on a container an earlier start wrote
// and something then spoilt (a keychain lost or that cannot be read), of a start that drops a history
// killed on its way, and of a reset one of whose changes on disk fails: what the host is told is
// true, and the consumer a process keeps is the one the next start has.
#include "facade/FacadeFixture.h"

#include "facade/MessagingConversation.h"
#include "files/disk/FilesFolder.h"
#include "foundation/constants/QVUserDefaults.h"
#include "persistence/entities/QVConversationEntity.h"
#include "facade/MessagingErrorCode.h"
#include "foundation/constants/QVKeychainKey.h"
#include "foundation/constants/QVUserDefaultsKey.h"
#include "persistence/security/KeychainHandler.h"
#include "persistence/services/LinkPreviewImagesDirectory.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/security/Crypto.h"
#include "platform/security/Keychain.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include <dlfcn.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>

namespace orvanta::testing {
namespace {

using nlohmann::json;

constexpr const char* PhaseVariable = "ORVANTA_RESET_KILL_PHASE";
constexpr const char* RootVariable = "ORVANTA_RESET_KILL_ROOT";
constexpr const char* ReportVariable = "ORVANTA_RESET_KILL_REPORT";
// Where the child writes each error its delegate hears, at once: a start killed later still shows it.
constexpr const char* ToldVariable = "ORVANTA_RESET_KILL_TOLD";
constexpr const char* ChildTest = "ResetKilledTest.OneStartChild";
// A start that hangs is ended, and the run says so, rather than holding the test until ctest ends it.
constexpr double ChildPatience = 120;

const std::vector<std::string> Before = {"Written before 1", "Written before 2"};

class ResetKilledTest : public FacadeTest {
protected:
    struct RecordingDelegate : MessagingDelegate {
        void MessagingError(const platform::foundation::Error& error) override {
            const json told = {{"code", error.code()}, {"said", error.localizedDescription()}};
            errors.push_back(told);
            if (const char* file = std::getenv(ToldVariable)) std::ofstream(file, std::ios::app) << told.dump() << "\n" << std::flush;
        }
        json errors = json::array();
    };

    using ChangeCounter = long (*)();
    static void (*arming())() { return reinterpret_cast<void (*)()>(dlsym(RTLD_DEFAULT, "orvanta_file_changes_arm")); }
    static json changeList() {
        const auto list = reinterpret_cast<const char* (*)()>(dlsym(RTLD_DEFAULT, "orvanta_file_changes_list"));
        json lines = json::array();
        if (!list) return lines;
        std::istringstream in(list());
        for (std::string line; std::getline(in, line);) lines.push_back(line.substr(line.find(' ') + 1));
        return lines;
    }

    // What is on disk, read without the library's start: the settings as written, whether the
    // keychain keeps a store password, and how many stored values that password cannot open.
    static json onDisk() {
        json report;
        const auto settings = platform::foundation::UserDefaults::fileForSuite(QV_USER_DEFAULTS_SUITNAME);
        const auto values = json::parse(readAll(settings), nullptr, false);
        report["settings"] = values.is_discarded() ? json() : values;
        const auto password = KeychainHandler::readString(QVKeychainKey::ENCRYPTION);
        report["password"] = password.value.value_or("");
        const auto file = DataManager::applicationDocumentsDirectory() / DataManager::sdkDatabaseFilename;
        report["messages"] = -1;
        report["unreadable"] = 0;
        sqlite3* db = nullptr;
        if (!std::filesystem::exists(file) || sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
            sqlite3_close_v2(db);
            return report;
        }
        const auto model = json::parse(readAll(sourceDir() / "resources" / "ConsumerDataModel.json"));
        int unreadable = 0;
        for (const auto& entity : model["entities"]) {
            for (const auto& attribute : entity["attributes"]) {
                if (attribute.value("type", "") != "transformable") continue;
                const std::string sql = "SELECT \"" + attribute["name"].get<std::string>() + "\" FROM \"" +
                                        entity["name"].get<std::string>() + "\" WHERE \"" +
                                        attribute["name"].get<std::string>() + "\" IS NOT NULL";
                sqlite3_stmt* statement = nullptr;
                if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) continue;
                while (sqlite3_step(statement) == SQLITE_ROW) {
                    const auto* bytes = static_cast<const std::uint8_t*>(sqlite3_column_blob(statement, 0));
                    const std::vector<std::uint8_t> blob(bytes, bytes + sqlite3_column_bytes(statement, 0));
                    // An empty value is stored as no bytes: nothing to read.
                    if (!blob.empty() && !platform::security::Crypto::decrypt(blob, report["password"].get<std::string>()).ok()) {
                        ++unreadable;
                        report["unreadableIn"].push_back(entity["name"].get<std::string>() + "." +
                                                         attribute["name"].get<std::string>() + " (" +
                                                         std::to_string(blob.size()) + " bytes)");
                    }
                }
                sqlite3_finalize(statement);
            }
        }
        sqlite3_stmt* count = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT COUNT(*) FROM \"QVMessageEntity\"", -1, &count, nullptr) == SQLITE_OK &&
            sqlite3_step(count) == SQLITE_ROW)
            report["messages"] = sqlite3_column_int(count, 0);
        sqlite3_finalize(count);
        sqlite3_close_v2(db);
        report["unreadable"] = unreadable;
        return report;
    }

    static std::vector<std::string> textsOf(const MessagingConversation& conversation) {
        std::vector<std::string> texts;
        for (const auto& row : conversation.messages()) texts.push_back(row.text);
        return texts;
    }

    static std::optional<std::string> consumerID() {
        return QVUserDefaults::standard()->string(UserManager::consumerIdKey);
    }

    // One start of the host in this (child) process, on the container's files.
    json oneStart(const std::string& phase) {
        if (phase == "disk") return onDisk();
        // A start whose own changes are counted (and one of them cut).
        if (phase == "start") {
            if (!arming()) return {{"start", "the file change counter is not preloaded"}};
            arming()();
        }
        auto delegate = std::make_shared<RecordingDelegate>();
        // A host that passes no delegate to create, and sets one in the same turn ("late") or never.
        const bool noDelegate = phase == "late" || phase == "nodelegate";
        messaging = Messaging::create(MessagingConsumerProperties(7, 8, "127.0.0.1:1"),
                                      noDelegate ? std::weak_ptr<MessagingDelegate>() : delegate);
        if (messaging && phase == "late") messaging->setDelegate(delegate);
        runUntilIdle();
        json report;
        if (!messaging) {
            report["start"] = "failed";
            report["errors"] = delegate->errors;
            return report;
        }
        report["start"] = "ok";
        report["conversations"] = DataManager::instance().queryEntities(QVConversationEntity::ENTITY_NAME).size();
        auto conversation = messaging->followConversation("brand-1", {});
        runUntilIdle();
        report["consumer"] = consumerID().value_or("");
        report["texts"] = textsOf(*conversation);
        if (phase == "fill") {
            for (const auto& text : Before) conversation->send(text);
            runUntilIdle();
            report["texts"] = textsOf(*conversation);
            // Something for each of the reset's deletions.
            writeFile(FilesFolder::filesDirectoryPath() / "brand-1" / "Photos" / "photo.jpg", "photo");
            writeFile(LinkPreviewImagesDirectory::previewImagesDirectoryPath() / "preview", "preview");
        } else if (phase == "reset") {
            const auto arm = reinterpret_cast<void (*)()>(dlsym(RTLD_DEFAULT, "orvanta_file_changes_arm"));
            const auto counted = reinterpret_cast<long (*)()>(dlsym(RTLD_DEFAULT, "orvanta_file_changes_counted"));
            if (!arm || !counted) {
                report["reset"] = "the file change counter is not preloaded";
                return report;
            }
            arm();
            std::optional<std::string> outcome;
            messaging->reset([&] { outcome = "ok"; },
                             [&](const platform::foundation::Error& error) { outcome = "failed: " + error.localizedDescription(); });
            runUntil([&] { return outcome.has_value(); });
            report["changes"] = counted();
            report["changeList"] = changeList();
            report["reset"] = outcome.value_or("no answer");
            // What this process goes on as: its consumer, and a text sent after the reset.
            report["consumer"] = consumerID().value_or("");
            conversation->send("Written after the reset");
            runUntilIdle();
            report["afterReset"] = textsOf(*conversation);
        } else {
            conversation->send("Written after");
            runUntilIdle();
            report["after"] = textsOf(*conversation);
            // A host killed here leaves its store open, the newest rows in its log only.
            if (phase == "killed") return report;
        }
        if (phase == "start") {
            report["changes"] = reinterpret_cast<ChangeCounter>(dlsym(RTLD_DEFAULT, "orvanta_file_changes_counted"))();
            report["changeList"] = changeList();
        }
        report["errors"] = delegate->errors;
        conversation.reset();
        messaging.reset();
        runUntilIdle();
        return report;
    }

    // This program again, running only the child test for one start on root; its report, and how
    // it ended.
    struct Run {
        json report;
        bool killed = false;
        bool overTime = false;
        int exitStatus = -1;
    };

    // Every error told to the delegates of the starts on root so far, in order; emptied.
    static std::filesystem::path toldFile(const std::filesystem::path& root) {
        return root.parent_path() / (root.filename().string() + "-told.jsonl");
    }
    static json toldSoFar(const std::filesystem::path& root) {
        json told = json::array();
        std::istringstream in(readAll(toldFile(root)));
        for (std::string line; std::getline(in, line);) told.push_back(json::parse(line, nullptr, false));
        std::filesystem::remove(toldFile(root));
        return told;
    }
    static std::vector<json> withCode(const json& told, MessagingErrorCode code) {
        std::vector<json> found;
        for (const auto& error : told)
            if (error.value("code", 0L) == rawValue(code)) found.push_back(error);
        return found;
    }

    // A consumer with two texts, a photo and a preview, written by a start of its own.
    struct Filled {
        std::filesystem::path base;
        std::string consumer;
        std::string password;
    };
    Filled fill() {
        Filled filled;
        filled.base = std::filesystem::canonical(folder.path()) / "base";
        const auto run = runChild("fill", filled.base);
        EXPECT_EQ(run.exitStatus, 0) << run.report.dump();
        EXPECT_EQ(run.report.value("texts", json()), json(Before)) << run.report.dump();
        filled.consumer = run.report.value("consumer", "");
        filled.password = runChild("disk", filled.base).report.value("password", "");
        EXPECT_FALSE(filled.consumer.empty());
        EXPECT_FALSE(filled.password.empty());
        toldSoFar(filled.base);
        return filled;
    }
    static std::filesystem::path settingsOf(const std::filesystem::path& root) {
        return root / "Library" / "Preferences" / (std::string(QV_USER_DEFAULTS_SUITNAME) + ".json");
    }
    std::filesystem::path copyOf(const Filled& filled, const std::string& name) {
        const auto root = filled.base.parent_path() / name;
        std::filesystem::copy(filled.base, root, std::filesystem::copy_options::recursive);
        return root;
    }
    Run runChild(const std::string& phase, const std::filesystem::path& root, long killAt = -1, long failAt = -1,
                 double patience = ChildPatience, const std::string& failEnding = {}) {
        const auto reportFile = root.parent_path() / (root.filename().string() + "-" + phase + ".json");
        auto variables = environmentWithoutChildFaults();
        variables.push_back(std::string(PhaseVariable) + "=" + phase);
        variables.push_back(std::string(RootVariable) + "=" + root.string());
        variables.push_back(std::string(ReportVariable) + "=" + reportFile.string());
        variables.push_back(std::string(ToldVariable) + "=" + toldFile(root).string());
        if (killAt >= 0 || failAt >= 0) {
            variables.push_back("LD_PRELOAD=" + fileChangeKillerLibrary().string());
            variables.push_back("ORVANTA_KILL_UNDER=" + root.string());
            variables.push_back("ORVANTA_KILL_AT=" + std::to_string(std::max(killAt, 0L)));
            variables.push_back("ORVANTA_FAIL_AT=" + std::to_string(std::max(failAt, 0L)));
            if (!failEnding.empty()) variables.push_back("ORVANTA_FAIL_ENDING=" + failEnding);
            // The sanitizer's runtime is not the first library of a process with a preload.
            const char* asan = std::getenv("ASAN_OPTIONS");
            variables.push_back(std::string("ASAN_OPTIONS=") + (asan ? std::string(asan) + ":" : "") +
                                "verify_asan_link_order=0");
        } else if (const char* asan = std::getenv("ASAN_OPTIONS")) {
            variables.push_back(std::string("ASAN_OPTIONS=") + asan);
        }
        Run run;
        // The child's lines go to a file beside its report, read when a report is missing.
        const auto output = root.parent_path() / (root.filename().string() + "-" + phase + ".log");
        const auto end = runTestInChild(ChildTest, variables, output, patience);
        run.killed = end.signal == SIGKILL && !end.overTime;
        run.overTime = end.overTime;
        run.exitStatus = end.exitCode;
        std::ifstream in(reportFile);
        if (in) run.report = json::parse(in, nullptr, false);
        if (!run.report.is_object()) run.report = {{"output", run.killed ? std::string() : readAll(output)}};
        return run;
    }

    static std::string readAll(const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    // phase killed before each of the changes a whole run makes, each on a root of its own; what
    // check finds wrong after each kill (nothing when all is well), each naming its point. cut
    // counts the runs a kill cut.
    std::vector<std::string> killedBeforeEachChange(
        const std::string& phase, long changes, const std::function<std::filesystem::path(const std::string&)>& rootNamed,
        const std::function<std::optional<std::string>(const std::filesystem::path&)>& check, long& cut) {
        std::vector<std::string> broken;
        for (long point = 1; point <= changes; ++point) {
            const auto root = rootNamed("kill-" + std::to_string(point));
            if (!runChild(phase, root, point).killed) continue;  // this run made fewer changes: nothing was cut
            ++cut;
            if (const auto wrong = check(root)) {
                broken.push_back("killed before change " + std::to_string(point) + " of " + std::to_string(changes) +
                                 ": " + *wrong);
            }
        }
        return broken;
    }
    static std::string lines(const std::vector<std::string>& texts) {
        std::ostringstream out;
        for (const auto& line : texts) out << line << "\n";
        return out.str();
    }

    // The preloaded counter beside this program in the build.
};

TEST_F(ResetKilledTest, OneStartChild) {
    const char* phase = std::getenv(PhaseVariable);
    if (phase == nullptr) GTEST_SKIP() << "run by AResetKilledBeforeAnyOfItsChangesIsUndoneOrFinishedAtTheNextStart";
    platform::foundation::ApplicationContainer::shared().setRoot(std::getenv(RootVariable));
    platform::foundation::UserDefaults::resetSharedSuites();
    const auto report = oneStart(phase);
    std::ofstream(std::getenv(ReportVariable)) << report.dump();
    if (std::string_view(phase) == "killed") std::_Exit(0);
}

TEST_F(ResetKilledTest, AResetKilledBeforeAnyOfItsChangesIsUndoneOrFinishedAtTheNextStart) {
    ASSERT_FALSE(fileChangeKillerLibrary().empty()) << "libfile_change_killer.so was not built";
    const TemporaryDirectoryForChildren childrensFolder;
    const auto base = std::filesystem::canonical(folder.path()) / "base";
    const auto filled = runChild("fill", base);
    ASSERT_EQ(filled.exitStatus, 0) << filled.report.dump();
    ASSERT_EQ(filled.report.value("texts", json()), json(Before)) << filled.report.dump();
    const std::string old = filled.report.value("consumer", "");
    ASSERT_FALSE(old.empty());

    // How many changes a whole reset makes, and that it succeeds.
    const auto copyOfBase = [&](const std::string& name) {
        const auto root = base.parent_path() / name;
        std::filesystem::copy(base, root, std::filesystem::copy_options::recursive);
        return root;
    };
    const auto whole = runChild("reset", copyOfBase("whole"), 0);
    ASSERT_EQ(whole.exitStatus, 0) << whole.report.dump();
    ASSERT_EQ(whole.report.value("reset", ""), "ok") << whole.report.dump();
    const long changes = whole.report.value("changes", 0L);
    ASSERT_GT(changes, 5) << whole.report.dump();

    long cut = 0;
    const auto broken = killedBeforeEachChange(
        "reset", changes, copyOfBase, [&](const std::filesystem::path& root) -> std::optional<std::string> {
        const auto next = runChild("check", root);
        const auto& seen = next.report;
        if (next.exitStatus != 0 || seen.value("start", "") != "ok") return "the next start failed: " + seen.dump();
        const auto texts = seen.value("texts", json::array());
        const bool oldConsumerWhole = seen.value("consumer", "") == old && texts == json(Before);
        const bool resetFinished = seen.value("consumer", "") != old && texts.empty() &&
                                   seen.value("conversations", -1) == 0;
        // Kept and readable. (With no back end here the text is given up, 9990, whoever sends it;
        // what keeps a new consumer from sending is the old consumer's conversation, checked above.)
        auto after = texts;
        after.push_back("Written after");
        if (!(oldConsumerWhole || resetFinished) || seen.value("after", json()) != after) return seen.dump();
        return std::nullopt;
    }, cut);
    // Runs of one reset differ little: nearly every point cuts one.
    EXPECT_GE(cut, changes - 2);
    EXPECT_TRUE(broken.empty()) << broken.size() << " of " << cut << " kill points:\n" << lines(broken);
}

// A keychain gone (its file, or its whole folder, as after a restore of the application's data
// that did not carry it) beside good settings and a store with history: no password reads that
// history, so it is dropped whole and the host hears 5003 once, naming the keychain; a new
// consumer starts, and the next start is his with his texts. Never rows that no password reads.
TEST_F(ResetKilledTest, AStoreWhosePasswordIsGoneFromTheKeychainIsDroppedWholeAndSaid) {
    const TemporaryDirectoryForChildren childrensFolder;
    const auto filled = fill();
    struct Case {
        const char* name;
        std::function<void(const std::filesystem::path&)> spoil;
        const char* said;
    };
    const Case cases[] = {
        {"file", [](const std::filesystem::path& root) { std::filesystem::remove(root / "Keychain" / platform::security::Keychain::FileName); },
         "is missing"},
        {"folder", [](const std::filesystem::path& root) { std::filesystem::remove_all(root / "Keychain"); }, "is missing"},
        {"item",
         [](const std::filesystem::path& root) {
             platform::security::Keychain keychain(root / "Keychain");
             ASSERT_EQ(keychain.remove(KeychainHandler::Constants::SERVICE, QVKeychainKey::ENCRYPTION),
                       platform::security::KeychainStatus::Success);
         },
         "holds no store password"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto root = copyOf(filled, std::string("keychain-") + c.name);
        c.spoil(root);
        const auto first = runChild("check", root);
        ASSERT_EQ(first.report.value("start", ""), "ok") << first.report.dump();
        const auto told = withCode(toldSoFar(root), MessagingErrorCode::historyDropped);
        ASSERT_EQ(told.size(), 1U) << first.report.dump();
        const std::string said = told[0].value("said", "");
        EXPECT_NE(said.find((root / "Keychain").string()), std::string::npos) << said;
        EXPECT_NE(said.find(c.said), std::string::npos) << said;
        EXPECT_EQ(first.report.value("texts", json()), json::array()) << first.report.dump();
        const std::string consumer = first.report.value("consumer", "");
        EXPECT_NE(consumer, filled.consumer);

        const auto next = runChild("check", root);
        ASSERT_EQ(next.report.value("start", ""), "ok") << next.report.dump();
        EXPECT_EQ(next.report.value("consumer", ""), consumer);
        EXPECT_EQ(next.report.value("texts", json()), json({"Written after"})) << next.report.dump();
        EXPECT_TRUE(withCode(toldSoFar(root), MessagingErrorCode::historyDropped).empty());
        const auto disk = runChild("disk", root).report;
        EXPECT_EQ(disk.value("unreadable", -1), 0) << disk.dump();
        EXPECT_EQ(disk.value("messages", -1), 2) << disk.dump();
        EXPECT_NE(disk.value("password", ""), filled.password);
        EXPECT_FALSE(disk["settings"].contains(QVUserDefaultsKey::HISTORY_DROPPED)) << disk.dump();

        // The old keychain comes back: its password reads none of the texts written since, which
        // go the same way, said.
        std::filesystem::remove_all(root / "Keychain");
        std::filesystem::copy(filled.base / "Keychain", root / "Keychain", std::filesystem::copy_options::recursive);
        const auto back = runChild("check", root);
        ASSERT_EQ(back.report.value("start", ""), "ok") << back.report.dump();
        const auto toldBack = withCode(toldSoFar(root), MessagingErrorCode::historyDropped);
        ASSERT_EQ(toldBack.size(), 1U) << back.report.dump();
        EXPECT_NE(toldBack[0].value("said", "").find("holds another store password"), std::string::npos) << toldBack[0].dump();
        EXPECT_EQ(back.report.value("texts", json()), json::array()) << back.report.dump();
        EXPECT_EQ(runChild("disk", root).report.value("unreadable", -1), 0);
    }
}

// A keychain that cannot be read (not a regular file, no permission, a byte changed) beside a
// store a killed host left with its newest rows in its log: the start fails at once with 9999
// naming it and why, and touches no file: every file's bytes, the log's among them, and every
// folder are as they were. Once the keychain is back, the consumer is whole, the log's rows too.
TEST_F(ResetKilledTest, AKeychainThatCannotBeReadFailsTheStartAtOnceAndTouchesNoFile) {
    const TemporaryDirectoryForChildren childrensFolder;
    const auto filled = fill();
    const auto left = copyOf(filled, "left");
    const auto killed = runChild("killed", left);
    ASSERT_EQ(killed.report.value("start", ""), "ok") << killed.report.dump();
    const auto store = std::string("Documents/") + DataManager::sdkDatabaseFilename;
    ASSERT_TRUE(std::filesystem::exists(left / (store + "-wal"))) << "the killed host left no log";
    ASSERT_TRUE(std::filesystem::exists(left / (store + "-shm")));
    auto newest = Before;
    newest.push_back("Written after");

    // Every entry under root: its kind, its permissions and, for a file, its bytes.
    const auto everything = [](const std::filesystem::path& root) {
        std::map<std::string, std::string> entries;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
            const auto status = entry.symlink_status();
            std::string seen = std::to_string(static_cast<int>(status.type())) + " " +
                               std::to_string(static_cast<int>(status.permissions())) + " ";
            if (status.type() == std::filesystem::file_type::regular) seen += readAll(entry.path());
            entries[entry.path().lexically_relative(root).string()] = seen;
        }
        return entries;
    };
    using Path = std::filesystem::path;
    struct Case {
        const char* name;
        // Puts what cannot be read in the keychain file's place; the keychain is at aside.
        std::function<void(const Path& file, const Path& aside)> spoil;
        const char* said;
        bool bindsRoot;
    };
    const Case cases[] = {
        {"a FIFO", [](const Path& file, const Path&) { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }, "not a regular file", true},
        {"a folder", [](const Path& file, const Path&) { std::filesystem::create_directories(file / "inside"); },
         "not a regular file", true},
        {"no permission to read it",
         [](const Path& file, const Path& aside) {
             std::filesystem::copy_file(aside, file);
             std::filesystem::permissions(file, std::filesystem::perms::none);
         },
         "Permission denied", false},
        {"a byte changed",
         [](const Path& file, const Path& aside) {
             std::string bytes = readAll(aside);
             ASSERT_GT(bytes.size(), 40U);
             bytes[bytes.size() / 2] ^= 0x20;
             std::ofstream(file, std::ios::binary) << bytes;
         },
         "damaged", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.bindsRoot && ::geteuid() == 0) continue;  // permissions do not stop root
        const auto root = filled.base.parent_path() / ("keychain-" + std::to_string(&c - cases));
        std::filesystem::copy(left, root, std::filesystem::copy_options::recursive);
        const auto file = root / "Keychain" / platform::security::Keychain::FileName;
        const auto aside = root.parent_path() / (root.filename().string() + ".keychain");
        std::filesystem::rename(file, aside);
        c.spoil(file, aside);
        const auto before = everything(root);
        // A start that waits on the FIFO is ended at the deadline.
        const auto start = runChild("check", root, -1, -1, 30);
        EXPECT_FALSE(start.overTime) << "the start hung";
        EXPECT_EQ(start.report.value("start", ""), "failed") << start.report.dump();
        const auto told = toldSoFar(root);
        ASSERT_EQ(told.size(), 1U) << told.dump();
        EXPECT_EQ(told[0].value("code", 0L), rawValue(MessagingErrorCode::storeUnavailable));
        const std::string said = told[0].value("said", "");
        EXPECT_NE(said.find(file.string()), std::string::npos) << said;
        EXPECT_NE(said.find(c.said), std::string::npos) << said;
        const auto after = everything(root);
        for (const auto& [path, seen] : before) {
            const auto now = after.find(path);
            EXPECT_TRUE(now != after.end() && now->second == seen) << path << (now == after.end() ? " went" : " changed");
        }
        for (const auto& [path, seen] : after) EXPECT_TRUE(before.contains(path)) << path << " was made";

        std::filesystem::remove_all(file);
        std::filesystem::rename(aside, file);
        const auto repaired = runChild("check", root);
        EXPECT_EQ(repaired.report.value("consumer", ""), filled.consumer) << repaired.report.dump();
        EXPECT_EQ(repaired.report.value("texts", json()), json(newest)) << repaired.report.dump();
        EXPECT_TRUE(withCode(toldSoFar(root), MessagingErrorCode::historyDropped).empty());
    }
}

// Settings deleted beside a store: the start that drops the history is killed before each of its
// changes on disk. The host hears 5003 all the same, once: from the start that finishes the job or
// a later one (twice only when the kill fell after the telling, on the write that forgets it).
TEST_F(ResetKilledTest, AStartThatDropsAHistoryKilledOnItsWayStillTellsItOnce) {
    ASSERT_FALSE(fileChangeKillerLibrary().empty()) << "libfile_change_killer.so was not built";
    const TemporaryDirectoryForChildren childrensFolder;
    const auto filled = fill();
    const auto spoilt = [&](const std::string& name) {
        const auto root = copyOf(filled, name);
        std::filesystem::remove(settingsOf(root));
        return root;
    };
    const auto wholeRoot = spoilt("whole");
    const auto whole = runChild("start", wholeRoot, 0);
    ASSERT_EQ(whole.report.value("start", ""), "ok") << whole.report.dump();
    ASSERT_EQ(withCode(toldSoFar(wholeRoot), MessagingErrorCode::historyDropped).size(), 1U);
    const long changes = whole.report.value("changes", 0L);
    ASSERT_GT(changes, 3) << whole.report.dump();

    int twice = 0;
    long cut = 0;
    const auto broken = killedBeforeEachChange(
        "start", changes, spoilt, [&](const std::filesystem::path& root) -> std::optional<std::string> {
        const auto heardByKilled = withCode(toldSoFar(root), MessagingErrorCode::historyDropped).size();
        const auto next = runChild("check", root);
        const auto heardNext = withCode(toldSoFar(root), MessagingErrorCode::historyDropped).size();
        const auto last = runChild("check", root);
        const auto heardLast = withCode(toldSoFar(root), MessagingErrorCode::historyDropped).size();
        if (heardByKilled == 1 && heardNext == 1 && heardLast == 0) {
            ++twice;
        } else if (heardByKilled + heardNext + heardLast != 1 || heardLast != 0) {
            return "5003 heard " + std::to_string(heardByKilled) + ", " + std::to_string(heardNext) + ", " +
                   std::to_string(heardLast) + " times";
        }
        if (next.report.value("start", "") != "ok" || next.report.value("consumer", "") == filled.consumer ||
            next.report.value("texts", json()) != json::array() ||
            last.report.value("consumer", "") != next.report.value("consumer", "") ||
            last.report.value("texts", json()) != json({"Written after"}))
            return next.report.dump() + " then " + last.report.dump();
        return std::nullopt;
    }, cut);
    EXPECT_GE(cut, changes - 2);
    // At most before the two changes (its temporary file, its rename) of the write that forgets it.
    EXPECT_LE(twice, 2);
    EXPECT_TRUE(broken.empty()) << broken.size() << " of " << cut << " kill points:\n" << lines(broken);
}

// A reset one of whose changes on disk fails with an I/O error. Its answer says truly whether the
// consumer was forgotten and what is left (never the words of a failure that touched nothing once
// the keychain was emptied, never advice to reset again once the new consumer is kept); the
// consumer the process goes on as is the one the next start has; a text sent after the reset is
// kept for him, or given up and told (9990); no row is left that no password reads.
TEST_F(ResetKilledTest, AResetOneOfWhoseChangesFailsSaysWhatItLeftAndTheNextStartIsItsConsumer) {
    ASSERT_FALSE(fileChangeKillerLibrary().empty()) << "libfile_change_killer.so was not built";
    const TemporaryDirectoryForChildren childrensFolder;
    const auto filled = fill();
    // The changes of a whole reset, in order.
    const auto whole = runChild("reset", copyOf(filled, "whole"), -1, 0);
    ASSERT_EQ(whole.report.value("reset", ""), "ok") << whole.report.dump();
    const auto changes = whole.report.value("changeList", json::array());
    const auto endsWith = [](const std::string& text, const std::string& end) {
        return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
    };
    // A change is named by how its path ends and which of those it is: SQLite's own removals of
    // the store's log when it closes vary from run to run, and so would a plain count after them.
    const std::string settingsWrite = std::string(QV_USER_DEFAULTS_SUITNAME) + ".json.tmp-XXXXXX";
    long settingsWritesBefore = 0;
    bool keychainEmptied = false;
    for (const auto& change : changes) {
        const auto path = change.get<std::string>();
        if (endsWith(path, settingsWrite)) ++settingsWritesBefore;
        if (endsWith(path, settingsWrite) && keychainEmptied) break;
        if (endsWith(path, std::string("/") + platform::security::Keychain::FileName)) keychainEmptied = true;
    }
    const std::string store = std::string("/") + DataManager::sdkDatabaseFilename;
    enum class Then { done, noStore, filesLeft };
    struct Case {
        const char* name;
        std::string ending;
        long which;
        Then then;
    };
    const Case cases[] = {
        {"the settings write after the keychain was emptied", settingsWrite, settingsWritesBefore, Then::done},
        // (In WAL mode the store has no journal: the first change of one is its removal with the store.)
        {"the removal of a leftover log of the store", store + "-journal", 1, Then::done},
        // The first is the removal of the old store.
        {"the making of the new store", store, 2, Then::noStore},
        {"the removal of the saved photos", "/photo.jpg", 1, Then::filesLeft},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(keychainEmptied) << whole.report.dump();
        const auto root = copyOf(filled, "fail-" + std::to_string(&c - cases));
        const auto failed = runChild("reset", root, -1, c.which, ChildPatience, c.ending);
        ASSERT_EQ(failed.exitStatus, 0) << failed.report.dump();
        const std::string answer = failed.report.value("reset", "");
        const auto told = toldSoFar(root);
        const std::string consumer = failed.report.value("consumer", "");
        EXPECT_NE(consumer, filled.consumer) << answer;
        // The words of a reset that touched nothing, and the advice that would wipe the new history.
        EXPECT_EQ(answer.find("failed: clearQvUserDefaults failed"), std::string::npos) << answer;
        EXPECT_EQ(answer.find("the next reset finishes the job"), std::string::npos) << answer;
        std::vector<std::string> kept = {"Written after the reset"};
        switch (c.then) {
        case Then::done: EXPECT_EQ(answer, "ok"); break;
        case Then::noStore: {
            EXPECT_NE(answer.find("the new consumer kept, but no store is open"), std::string::npos) << answer;
            // The texts left unsent before the reset are told as it starts; the one sent after it, for
            // want of a store.
            const auto givenUp = withCode(told, MessagingErrorCode::messageNotSent);
            EXPECT_EQ(givenUp.size(), Before.size() + 1) << told.dump();
            const auto forWantOfAStore = std::count_if(givenUp.begin(), givenUp.end(), [](const json& error) {
                return error.value("said", "").find("no store is open") != std::string::npos;
            });
            EXPECT_EQ(forWantOfAStore, 1) << told.dump();
            kept.clear();
            break;
        }
        case Then::filesLeft:
            EXPECT_NE(answer.find("the new consumer kept; what could not be removed stays on disk"), std::string::npos)
                << answer;
            // Which folder, and why.
            EXPECT_NE(answer.find("The saved photos folder " + root.string()), std::string::npos) << answer;
            EXPECT_NE(answer.find("Input/output error"), std::string::npos) << answer;
            break;
        }
        EXPECT_EQ(failed.report.value("afterReset", json()), json(kept)) << failed.report.dump();
        const auto next = runChild("check", root);
        ASSERT_EQ(next.report.value("start", ""), "ok") << next.report.dump();
        EXPECT_EQ(next.report.value("consumer", ""), consumer) << failed.report.dump() << next.report.dump();
        EXPECT_EQ(next.report.value("texts", json()), json(kept)) << next.report.dump();
        const auto disk = runChild("disk", root).report;
        EXPECT_EQ(disk.value("unreadable", -1), 0) << disk.dump();
        EXPECT_FALSE(disk["settings"].contains(QVUserDefaultsKey::RESET_UNDER_WAY)) << disk.dump();
    }
}

// The store, the keychain and the settings restored from different times (a backup restored in
// part): the store after a reset beside the keychain and settings from before it, the reverse,
// and settings alone from another time. The store says whose it is, so it is never shown as
// blank rows nor written into by another consumer: it is dropped whole, the host hears 5003 once
// naming the cause, and the new consumer's texts are kept and read. A store written before it
// kept that (its texts and its consumer's rows the only signs) still opens beside its own keychain
// and settings, and is told apart beside another keychain or settings naming another consumer.
TEST_F(ResetKilledTest, AStoreFromAnotherTimeThanTheKeychainAndSettingsIsDroppedWholeAndSaid) {
    ASSERT_FALSE(fileChangeKillerLibrary().empty()) << "libfile_change_killer.so was not built";
    const TemporaryDirectoryForChildren childrensFolder;
    const auto filled = fill();
    // The same container after a reset and a text written by the new consumer.
    const auto after = copyOf(filled, "after");
    const auto reset = runChild("reset", after, 0);
    ASSERT_EQ(reset.report.value("reset", ""), "ok") << reset.report.dump();
    const std::string newer = reset.report.value("consumer", "");
    ASSERT_EQ(reset.report.value("afterReset", json()), json({"Written after the reset"})) << reset.report.dump();
    toldSoFar(after);

    const auto keychainFrom = [](const std::filesystem::path& from, const std::filesystem::path& root) {
        std::filesystem::remove_all(root / "Keychain");
        std::filesystem::copy(from / "Keychain", root / "Keychain", std::filesystem::copy_options::recursive);
    };
    const auto settingsFrom = [](const std::filesystem::path& from, const std::filesystem::path& root) {
        std::filesystem::copy_file(settingsOf(from), settingsOf(root), std::filesystem::copy_options::overwrite_existing);
    };
    // As the store was written before it said whose it is.
    const auto unsaid = [](const std::filesystem::path& root) {
        sqlite3* db = nullptr;
        const auto file = root / "Documents" / DataManager::sdkDatabaseFilename;
        ASSERT_EQ(sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db, "DROP TABLE \"Z_METADATA\"", nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
        sqlite3_close_v2(db);
    };
    struct Case {
        const char* name;
        std::filesystem::path store;
        std::function<void(const std::filesystem::path&)> spoil;
        // What the 5003 names; nothing when the store is its own and nothing is dropped.
        std::optional<std::string> said;
        json texts;
    };
    const Case cases[] = {
        {"the store after a reset, the keychain and settings before it", after,
         [&](const std::filesystem::path& root) { keychainFrom(filled.base, root); settingsFrom(filled.base, root); },
         "holds another store password than the one the store", json::array()},
        {"the store before a reset, the keychain and settings after it", filled.base,
         [&](const std::filesystem::path& root) { keychainFrom(after, root); settingsFrom(after, root); },
         "holds another store password than the one the store", json::array()},
        {"the settings alone from before a reset", after,
         [&](const std::filesystem::path& root) { settingsFrom(filled.base, root); },
         "belongs to another consumer than the one the library's settings", json::array()},
        {"a store that does not say whose it is, after a reset, the keychain and settings before it", after,
         [&](const std::filesystem::path& root) { unsaid(root); keychainFrom(filled.base, root); settingsFrom(filled.base, root); },
         "holds another store password than the one the store", json::array()},
        // Its own keychain: the texts open, and only its consumer's rows say whose it is.
        {"a store that does not say whose it is, after a reset, its keychain, the settings before it", after,
         [&](const std::filesystem::path& root) { unsaid(root); settingsFrom(filled.base, root); },
         "belongs to another consumer than the one the library's settings", json::array()},
        {"a store that does not say whose it is, beside its own keychain and settings", filled.base,
         [&](const std::filesystem::path& root) { unsaid(root); }, std::nullopt, json(Before)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto root = filled.base.parent_path() / ("restored-" + std::to_string(&c - cases));
        std::filesystem::copy(c.store, root, std::filesystem::copy_options::recursive);
        c.spoil(root);
        const auto first = runChild("check", root);
        ASSERT_EQ(first.report.value("start", ""), "ok") << first.report.dump();
        const auto told = withCode(toldSoFar(root), MessagingErrorCode::historyDropped);
        // Never rows that no password reads, and never another consumer's conversation.
        EXPECT_EQ(first.report.value("texts", json()), c.texts) << first.report.dump();
        auto written = c.texts;
        written.push_back("Written after");
        EXPECT_EQ(first.report.value("after", json()), written) << first.report.dump();
        const std::string consumer = first.report.value("consumer", "");
        if (c.said) {
            ASSERT_EQ(told.size(), 1U) << first.report.dump();
            const std::string said = told[0].value("said", "");
            EXPECT_NE(said.find(*c.said), std::string::npos) << said;
            EXPECT_NE(consumer, filled.consumer);
            EXPECT_NE(consumer, newer);
        } else {
            EXPECT_TRUE(told.empty()) << json(told).dump();
            EXPECT_EQ(consumer, filled.consumer);
        }
        // The next start is the same consumer with his texts, and hears nothing more.
        const auto next = runChild("check", root);
        EXPECT_EQ(next.report.value("consumer", ""), consumer) << next.report.dump();
        EXPECT_EQ(next.report.value("texts", json()), written) << next.report.dump();
        EXPECT_TRUE(withCode(toldSoFar(root), MessagingErrorCode::historyDropped).empty());
        const auto disk = runChild("disk", root).report;
        EXPECT_EQ(disk.value("unreadable", -1), 0) << disk.dump();
    }
}

// A reset cut short (its mark left) is finished by the next start, which is killed before each of
// its changes on disk, those between its new store and its new password among them. The store that
// start made held nothing: no start tells 5003, and the consumer that follows keeps his texts.
TEST_F(ResetKilledTest, AStartThatFinishesACutResetKilledOnItsWayNeverTellsAFalse5003) {
    ASSERT_FALSE(fileChangeKillerLibrary().empty()) << "libfile_change_killer.so was not built";
    const TemporaryDirectoryForChildren childrensFolder;
    const auto filled = fill();
    // The reset's first write made, nothing else.
    const auto marked = [&](const std::string& name) {
        const auto root = copyOf(filled, name);
        auto settings = json::parse(readAll(settingsOf(root)));
        settings[QVUserDefaultsKey::RESET_UNDER_WAY] = true;
        std::ofstream(settingsOf(root), std::ios::trunc) << settings.dump();
        return root;
    };
    const auto wholeRoot = marked("whole");
    const auto whole = runChild("start", wholeRoot, 0);
    ASSERT_EQ(whole.report.value("start", ""), "ok") << whole.report.dump();
    ASSERT_NE(whole.report.value("consumer", ""), filled.consumer) << whole.report.dump();
    ASSERT_TRUE(withCode(toldSoFar(wholeRoot), MessagingErrorCode::historyDropped).empty());
    const long changes = whole.report.value("changes", 0L);
    ASSERT_GT(changes, 3) << whole.report.dump();

    long cut = 0;
    const auto broken = killedBeforeEachChange(
        "start", changes, marked, [&](const std::filesystem::path& root) -> std::optional<std::string> {
        const auto next = runChild("check", root);
        const auto last = runChild("check", root);
        const auto told = withCode(toldSoFar(root), MessagingErrorCode::historyDropped);
        if (!told.empty()) return "5003 told: " + json(told).dump();
        if (next.report.value("start", "") != "ok" || next.report.value("consumer", "") == filled.consumer ||
            next.report.value("texts", json()) != json::array() ||
            last.report.value("consumer", "") != next.report.value("consumer", "") ||
            last.report.value("texts", json()) != json({"Written after"}))
            return next.report.dump() + " then " + last.report.dump();
        return std::nullopt;
    }, cut);
    EXPECT_GE(cut, changes - 2);
    EXPECT_TRUE(broken.empty()) << broken.size() << " of " << cut << " kill points:\n" << lines(broken);
}

// A history dropped at a start whose host passes no delegate to create: the delegate it sets in
// the same turn hears 5003; with none set, the word stays owed and the next start tells it.
TEST_F(ResetKilledTest, AnOwed5003ReachesTheDelegateSetAfterCreateAndStaysOwedWithoutOne) {
    const TemporaryDirectoryForChildren childrensFolder;
    const auto filled = fill();
    const auto spoilt = [&](const std::string& name) {
        const auto root = copyOf(filled, name);
        std::filesystem::remove(root / "Keychain" / platform::security::Keychain::FileName);
        return root;
    };
    const auto late = spoilt("late");
    const auto lateStart = runChild("late", late);
    ASSERT_EQ(lateStart.report.value("start", ""), "ok") << lateStart.report.dump();
    const auto heard = withCode(toldSoFar(late), MessagingErrorCode::historyDropped);
    ASSERT_EQ(heard.size(), 1U) << lateStart.report.dump();
    EXPECT_NE(heard[0].value("said", "").find("is missing"), std::string::npos) << heard[0].dump();
    runChild("check", late);
    EXPECT_TRUE(withCode(toldSoFar(late), MessagingErrorCode::historyDropped).empty());
    EXPECT_FALSE(runChild("disk", late).report["settings"].contains(QVUserDefaultsKey::HISTORY_DROPPED));

    const auto none = spoilt("none");
    ASSERT_EQ(runChild("nodelegate", none).report.value("start", ""), "ok");
    EXPECT_TRUE(runChild("disk", none).report["settings"].contains(QVUserDefaultsKey::HISTORY_DROPPED));
    const auto next = runChild("check", none);
    EXPECT_EQ(withCode(toldSoFar(none), MessagingErrorCode::historyDropped).size(), 1U) << next.report.dump();
    runChild("check", none);
    EXPECT_TRUE(withCode(toldSoFar(none), MessagingErrorCode::historyDropped).empty());
}

// A keychain that cannot be emptied at a first start beside a store (an I/O error on its write):
// the start fails with 9999 naming the keychain and the system's reason.
TEST_F(ResetKilledTest, AKeychainThatCannotBeEmptiedAtAFirstStartIsNamedWithTheSystemsReason) {
    ASSERT_FALSE(fileChangeKillerLibrary().empty()) << "libfile_change_killer.so was not built";
    const TemporaryDirectoryForChildren childrensFolder;
    const auto filled = fill();
    const auto root = copyOf(filled, "first");
    std::filesystem::remove(settingsOf(root));
    // Its first change there removes a stale temporary file; the second makes the new one.
    const auto start = runChild("start", root, -1, 2, ChildPatience, platform::security::Keychain::TemporaryFileName);
    EXPECT_EQ(start.report.value("start", ""), "failed") << start.report.dump();
    const auto told = withCode(toldSoFar(root), MessagingErrorCode::storeUnavailable);
    ASSERT_EQ(told.size(), 1U) << start.report.dump();
    const std::string said = told[0].value("said", "");
    EXPECT_NE(said.find((root / "Keychain").string()), std::string::npos) << said;
    EXPECT_NE(said.find("cannot be emptied"), std::string::npos) << said;
    EXPECT_NE(said.find("Input/output error"), std::string::npos) << said;
}

}  // namespace
}  // namespace orvanta::testing

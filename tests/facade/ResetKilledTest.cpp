// A reset killed before any one of its changes on disk: the next start, in a process of its own
// that reads everything from disk, finds either the old consumer whole (his id, his password and
// every text readable) or the reset finished (a new consumer and no row of the old one); either
// way its texts are kept and read. Never rows that no password reads, never a new consumer beside
// the old consumer's conversations.
#include "facade/FacadeFixture.h"

#include "facade/MessagingConversation.h"
#include "files/disk/FilesFolder.h"
#include "foundation/constants/QVUserDefaults.h"
#include "persistence/entities/QVConversationEntity.h"
#include "persistence/services/LinkPreviewImagesDirectory.h"
#include "platform/foundation/UserDefaults.h"

#include <nlohmann/json.hpp>

#include <dlfcn.h>
#include <signal.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

extern char** environ;

namespace orvanta::testing {
namespace {

using nlohmann::json;

constexpr const char* PhaseVariable = "ORVANTA_RESET_KILL_PHASE";
constexpr const char* RootVariable = "ORVANTA_RESET_KILL_ROOT";
constexpr const char* ReportVariable = "ORVANTA_RESET_KILL_REPORT";
constexpr const char* ChildTest = "ResetKilledTest.OneStartChild";
// A start that hangs is ended, and the run says so, rather than holding the test until ctest ends it.
constexpr double ChildPatience = 120;

const std::vector<std::string> Before = {"Written before 1", "Written before 2"};

class ResetKilledTest : public FacadeTest {
protected:
    struct RecordingDelegate : MessagingDelegate {
        void MessagingError(const platform::foundation::Error& error) override {
            errors.push_back({{"code", error.code()}, {"said", error.localizedDescription()}});
        }
        json errors = json::array();
    };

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
        auto delegate = std::make_shared<RecordingDelegate>();
        messaging = Messaging::create(MessagingConsumerProperties(7, 8, "127.0.0.1:1"), delegate);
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
            report["reset"] = outcome.value_or("no answer");
        } else {
            conversation->send("Written after");
            runUntilIdle();
            report["after"] = textsOf(*conversation);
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
        int exitStatus = -1;
    };
    Run runChild(const std::string& phase, const std::filesystem::path& root, long killAt = -1) {
        const auto reportFile = root.parent_path() / (root.filename().string() + "-" + phase + ".json");
        std::vector<std::string> variables;
        for (char** entry = environ; *entry; ++entry) {
            const std::string variable = *entry;
            if (variable.rfind("LD_PRELOAD=", 0) == 0 || variable.rfind("ASAN_OPTIONS=", 0) == 0 ||
                variable.rfind("ORVANTA_KILL_", 0) == 0)
                continue;
            variables.push_back(variable);
        }
        variables.push_back(std::string(PhaseVariable) + "=" + phase);
        variables.push_back(std::string(RootVariable) + "=" + root.string());
        variables.push_back(std::string(ReportVariable) + "=" + reportFile.string());
        if (killAt >= 0) {
            variables.push_back("LD_PRELOAD=" + killerLibrary().string());
            variables.push_back("ORVANTA_KILL_UNDER=" + root.string());
            variables.push_back("ORVANTA_KILL_AT=" + std::to_string(killAt));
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
        const auto end = runTestInChild(ChildTest, variables, output, ChildPatience);
        run.killed = end.signal == SIGKILL && !end.overTime;
        run.exitStatus = end.exitCode;
        std::ifstream in(reportFile);
        if (in) run.report = json::parse(in, nullptr, false);
        if (run.report.is_null() && !run.killed) run.report = readAll(output);
        return run;
    }

    static std::string readAll(const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    // The preloaded counter beside this program in the build.
    static std::filesystem::path killerLibrary() {
        std::error_code error;
        auto dir = std::filesystem::read_symlink("/proc/self/exe", error).parent_path();
        for (; !dir.empty() && dir != dir.root_path(); dir = dir.parent_path()) {
            const auto candidate = dir / "tests" / "programs" / "libfile_change_killer.so";
            if (std::filesystem::exists(candidate, error)) return candidate;
        }
        return {};
    }
};

TEST_F(ResetKilledTest, OneStartChild) {
    const char* phase = std::getenv(PhaseVariable);
    if (phase == nullptr) GTEST_SKIP() << "run by AResetKilledBeforeAnyOfItsChangesIsUndoneOrFinishedAtTheNextStart";
    platform::foundation::ApplicationContainer::shared().setRoot(std::getenv(RootVariable));
    platform::foundation::UserDefaults::resetSharedSuites();
    const auto report = oneStart(phase);
    std::ofstream(std::getenv(ReportVariable)) << report.dump();
}

TEST_F(ResetKilledTest, AResetKilledBeforeAnyOfItsChangesIsUndoneOrFinishedAtTheNextStart) {
    ASSERT_FALSE(killerLibrary().empty()) << "libfile_change_killer.so was not built";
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

    std::vector<std::string> broken;
    long cut = 0;
    for (long point = 1; point <= changes; ++point) {
        const auto root = copyOfBase("kill-" + std::to_string(point));
        const auto killed = runChild("reset", root, point);
        if (!killed.killed) continue;  // this run made fewer changes: nothing was cut
        ++cut;
        const auto next = runChild("check", root);
        const auto& seen = next.report;
        const std::string where = "killed before change " + std::to_string(point) + " of " + std::to_string(changes);
        if (next.exitStatus != 0 || seen.value("start", "") != "ok") {
            broken.push_back(where + ": the next start failed: " + seen.dump());
            continue;
        }
        const auto texts = seen.value("texts", json::array());
        const bool oldConsumerWhole = seen.value("consumer", "") == old && texts == json(Before);
        const bool resetFinished = seen.value("consumer", "") != old && texts.empty() &&
                                   seen.value("conversations", -1) == 0;
        // Kept and readable. (With no back end here the text is given up, 9990, whoever sends it;
        // what keeps a new consumer from sending is the old consumer's conversation, checked above.)
        auto after = texts;
        after.push_back("Written after");
        if (!(oldConsumerWhole || resetFinished) || seen.value("after", json()) != after) {
            broken.push_back(where + ": " + seen.dump());
        }
    }
    // Runs of one reset differ little: nearly every point cuts one.
    EXPECT_GE(cut, changes - 2);
    EXPECT_TRUE(broken.empty()) << broken.size() << " of " << cut << " kill points:\n" << [&] {
        std::ostringstream out;
        for (const auto& line : broken) out << line << "\n";
        return out.str();
    }();
}

}  // namespace
}  // namespace orvanta::testing

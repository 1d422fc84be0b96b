// The reset: it reports exactly once whatever fails, touches nothing when the keychain cannot be
// emptied, and leaves a library on which a new Messaging object starts afresh. And what a full
// disk or a settings file that cannot be read may cost: nothing that is not told.
#include "facade/FacadeFixture.h"

#include "facade/MessagingConversation.h"
#include "facade/MessagingDelegateForwarder.h"
#include "facade/MessagingErrorCode.h"
#include "facade/MessagingReset.h"
#include "files/disk/FilesFolder.h"
#include "foundation/constants/QVKeychainKey.h"
#include "foundation/constants/QVUserDefaults.h"
#include "foundation/constants/QVUserDefaultsKey.h"
#include "persistence/entities/QVConversationEntity.h"
#include "persistence/queries/BrandQuery.h"
#include "persistence/security/EncryptionManager.h"
#include "persistence/security/KeychainHandler.h"
#include "persistence/services/LinkPreviewImagesDirectory.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/security/Keychain.h"
#include "support/DiskFaults.h"

#include <nlohmann/json.hpp>
#include <sqlite3.h>
#include <sys/stat.h>

#include <atomic>
#include <fstream>
#include <thread>

namespace orvanta::testing {
namespace {

using platform::foundation::Error;

// How one deletion member answers.
enum class Answer { succeed, fail, failThenComplete };

const char* name(Answer answer) {
    switch (answer) {
    case Answer::succeed: return "succeeds";
    case Answer::fail: return "fails";
    case Answer::failThenComplete: return "fails then completes";
    }
    return "";
}

class MessagingResetStepsTest : public ManualClockTest {};

TEST_F(MessagingResetStepsTest, ReportsOnceInEveryFailureCombinationAndClearsTheManagersAfterTheDeletions) {
    const std::vector<Answer> answers = {Answer::succeed, Answer::fail, Answer::failThenComplete};
    // The steps that report at once, before the keychain is emptied: the proof that the suite
    // keeps the installation flag, then the keychain.
    struct AtOnce {
        const char* name;
        bool flagWritten;
        bool keychainEmptied;
        std::vector<std::string> calls;
        const char* message;
    };
    const AtOnce atOnce[] = {
        {"all succeed", true, true, {}, nullptr},
        {"suite cannot be written", false, true, {"flag"}, "clearQvUserDefaults failed: no room for the flag"},
        {"keychain fails", true, false, {"flag", "keychain", "done"}, "clearKeychain failed: the keychain is read-only"},
    };
    // How often emptying the suite fails once the keychain was emptied (it is tried again at the end).
    enum class Suite { emptied, emptiedAtTheEnd, notEmptied };
    const auto problem = [](bool done, const char* why) -> MessagingReset::Problem {
        if (done) return std::nullopt;
        return std::string(why);
    };
    for (const auto& first : atOnce) {
      for (const auto suite : {Suite::emptied, Suite::emptiedAtTheEnd, Suite::notEmptied}) {
        if (first.message && suite != Suite::emptied) continue;
        const bool keychainEmptied = first.keychainEmptied;
        for (const auto photos : answers) {
            for (const auto previews : answers) {
                for (const bool storeEmptied : {true, false}) {
                  for (const bool consumerKept : {true, false}) {
                   for (const bool storeOpen : {true, false}) {
                    SCOPED_TRACE(std::string(first.name) + ", suite " + std::to_string(static_cast<int>(suite)) +
                                 ", photos " + name(photos) + ", previews " + name(previews) + ", store " +
                                 (storeEmptied ? "emptied" : "fails") + ", new consumer " +
                                 (consumerKept ? "kept" : "not kept") + (storeOpen ? "" : ", no store open"));
                    std::vector<std::string> calls;
                    std::vector<std::function<void()>> deletions;  // answered later, on another thread
                    const auto deletion = [&deletions](Answer answer, std::string what) {
                        return [&deletions, answer, what](MessagingReset::Completion done, MessagingReset::Failure failed) {
                            deletions.push_back([answer, what, done, failed] {
                                if (answer != Answer::succeed) failed(Error("disk", 5, {{Error::LocalizedDescriptionKey, what}}));
                                if (answer != Answer::fail) done();
                            });
                        };
                    };
                    MessagingReset::Steps steps;
                    steps.markResetUnderWay = [&] {
                        calls.push_back("flag");
                        return problem(first.flagWritten, "no room for the flag");
                    };
                    steps.clearKeychain = [&] {
                        calls.push_back("keychain");
                        return problem(keychainEmptied, "the keychain is read-only");
                    };
                    int suiteTries = 0;
                    steps.clearUserDefaults = [&] {
                        calls.push_back("defaults");
                        ++suiteTries;
                        return problem(suite == Suite::emptied || (suite == Suite::emptiedAtTheEnd && suiteTries > 1),
                                       "no room for the flag");
                    };
                    steps.clearSavedPhotos = deletion(photos, "photos");
                    steps.clearSavedPreviewImages = deletion(previews, "previews");
                    steps.resetDatabase = [&](std::function<void(const std::optional<Error>&)> done) {
                        calls.push_back("store");
                        // Its reason under "Message" only, as the store writes it.
                        if (storeEmptied) {
                            done(std::nullopt);
                        } else {
                            done(Error("DataManager", 9999, {{"Message", std::string("Deleted database failed: disk full")}}));
                        }
                    };
                    steps.unregisterPushNotifications = [&] { calls.push_back("unregister"); };
                    steps.clearManagers = [&] { calls.push_back("managers"); };
                    steps.removeAllConversationControllers = [&] { calls.push_back("screens"); };
                    steps.keepNewConsumer = [&] {
                        calls.push_back("new consumer");
                        return problem(consumerKept, "the new consumer id cannot be kept");
                    };
                    steps.markResetDone = [&] {
                        calls.push_back("done");
                        return MessagingReset::Problem();
                    };
                    steps.closeStore = [&](const std::string&) { calls.push_back("close"); };
                    steps.storeProblem = [&] { return problem(storeOpen, "the new store cannot be opened"); };
                    int completions = 0;
                    std::vector<Error> failures;

                    MessagingReset::reset(steps, [&] { ++completions; }, [&](const Error& error) { failures.push_back(error); });

                    if (first.message) {
                        // At once, and nothing else touched: the consumer id stays with its store,
                        // the store and the managers with the password they have.
                        EXPECT_EQ(calls, first.calls);
                        ASSERT_EQ(failures.size(), 1U);
                        EXPECT_EQ(failures[0].code(), -1);
                        EXPECT_EQ(failures[0].domain(), "Messaging");
                        EXPECT_EQ(std::any_cast<std::string>(failures[0].userInfo().at("Message")), first.message);
                        EXPECT_EQ(failures[0].localizedDescription(), first.message);
                        runUntilIdle();
                        EXPECT_EQ(completions + failures.size(), 1U);
                        continue;
                    }
                    EXPECT_EQ(calls, (std::vector<std::string>{"flag", "keychain", "defaults", "unregister", "store", "screens"}));
                    // Nothing is reported, and no queue is cancelled, while a deletion is pending.
                    runUntilIdle();
                    EXPECT_EQ(completions + failures.size(), 0U);
                    EXPECT_EQ(calls.back(), "screens");
                    std::thread([&deletions] {
                        for (auto& answer : deletions) answer();
                    }).join();
                    runUntilIdle();

                    // The new consumer is made once the managers forgot the old one, and only when
                    // nothing of the old one is left; the mark goes only when no old row and no
                    // lack of a new consumer is left. Otherwise no store stays open.
                    const bool forgotten = storeEmptied && suite != Suite::notEmptied;
                    std::vector<std::string> tail;
                    if (suite != Suite::emptied) tail.push_back("defaults");
                    if (!forgotten) tail.push_back("close");
                    tail.push_back("managers");
                    if (forgotten) tail.push_back("new consumer");
                    if (forgotten && consumerKept) tail.push_back("done");
                    if (forgotten && !consumerKept) tail.push_back("close");
                    ASSERT_GE(calls.size(), tail.size());
                    EXPECT_EQ(std::vector<std::string>(calls.end() - static_cast<long>(tail.size()), calls.end()), tail);
                    EXPECT_EQ(std::count(calls.begin(), calls.end(), "done"), forgotten && consumerKept ? 1 : 0);
                    const bool allSucceeded = photos == Answer::succeed && previews == Answer::succeed && forgotten &&
                                              consumerKept && storeOpen;
                    EXPECT_EQ(completions, allSucceeded ? 1 : 0);
                    ASSERT_EQ(failures.size(), allSucceeded ? 0U : 1U);
                    if (!allSucceeded) {
                        const auto message = std::any_cast<std::string>(failures[0].userInfo().at("Message"));
                        // The error recorded last: the store's is recorded before the deletions answer.
                        const std::string reason = previews != Answer::succeed ? "previews"
                                                   : photos != Answer::succeed ? "photos"
                                                   : !storeEmptied             ? "Deleted database failed: disk full"
                                                                               : "";
                        EXPECT_EQ(message.rfind("Logout failed with reason: ", 0), 0U) << message;
                        if (!reason.empty()) {
                            EXPECT_NE(message.find(reason), std::string::npos) << message;
                        }
                        if (forgotten && !consumerKept) {
                            EXPECT_NE(message.find("the new consumer id cannot be kept"), std::string::npos) << message;
                        }
                        if (suite == Suite::notEmptied) {
                            EXPECT_NE(message.find("clearQvUserDefaults failed: no room for the flag"), std::string::npos) << message;
                        }
                        // The host reads it whichever way it asks, and learns whether the consumer
                        // was forgotten and what is left to do.
                        EXPECT_EQ(failures[0].localizedDescription(), message);
                        const std::string left =
                            !forgotten || !consumerKept
                                ? "The consumer was forgotten, but the reset is not whole: the next start finishes it"
                            : !storeOpen ? "The consumer was forgotten and the new consumer kept, but no store is open"
                                         : "The consumer was forgotten and the new consumer kept; what could not be removed "
                                           "stays on disk";
                        EXPECT_NE(message.find(left), std::string::npos) << message;
                    }
                   }
                  }
                }
            }
        }
      }
    }
}

class MessagingResetTest : public FacadeTest {
protected:
    void TearDown() override {
        platform::security::Keychain::shared().setDirectory({});
        FacadeTest::TearDown();
    }

    static std::optional<std::string> consumerID() {
        return QVUserDefaults::standard()->string(UserManager::consumerIdKey);
    }

    static std::size_t storedConversations() {
        return DataManager::instance().queryEntities(QVConversationEntity::ENTITY_NAME).size();
    }

    struct Report {
        int completions = 0;
        std::vector<Error> failures;
        std::size_t count() const { return completions + failures.size(); }
    };

    // What the host's next process finds: the container's files, and nothing the library held in
    // memory.
    void startAnew() {
        messaging.reset();
        runUntilIdle();
        resetLibraryState();
        platform::foundation::UserDefaults::resetSharedSuites();
        platform::foundation::Bundle::registerBundle(bundleIdentifier, sourceDir() / "resources");
        messaging = create();
        ASSERT_NE(messaging, nullptr);
    }

    struct RecordingDelegate : MessagingDelegate {
        void MessagingError(const Error& error) override { errors.push_back(error); }
        std::vector<Error> errors;
    };

    static std::string readBytes(const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    static std::vector<std::string> textsOf(const MessagingConversation& conversation) {
        std::vector<std::string> texts;
        for (const auto& row : conversation.messages()) texts.push_back(row.text);
        return texts;
    }

    // The settings folder replaced by a file, as when it cannot be written: the suites' files
    // are kept aside as they were and come back with the folder.
    static std::filesystem::path settingsFolder() {
        return platform::foundation::UserDefaults::fileForSuite(QV_USER_DEFAULTS_SUITNAME).parent_path();
    }
    static void blockSettings() {
        const auto settings = settingsFolder();
        if (std::filesystem::exists(settings)) std::filesystem::rename(settings, settings.string() + ".aside");
        std::filesystem::create_directories(settings.parent_path());
        std::ofstream(settings) << "not a folder";
    }
    static void unblockSettings() {
        const auto settings = settingsFolder();
        std::filesystem::remove(settings);
        const std::filesystem::path aside = settings.string() + ".aside";
        if (std::filesystem::exists(aside)) std::filesystem::rename(aside, settings);
    }

    // What a host keeps of one conversation: follows it and sends texts.
    std::unique_ptr<MessagingConversation> sendTexts(const std::vector<std::string>& texts) {
        auto conversation = messaging->followConversation("brand-1", {});
        for (const auto& text : texts) conversation->send(text);
        runUntilIdle();
        return conversation;
    }

    // A consumer with one text, in a container of its own under `name`, and then the host's next
    // process up to the moment it reads the settings: nothing in memory, the file on disk.
    struct Written {
        std::optional<std::string> consumer;
        std::optional<std::string> password;
        std::filesystem::path settings;
    };
    void writeAndEndTheProcess(const std::filesystem::path& root, Written& written) {
        platform::foundation::ApplicationContainer::shared().setRoot(root);
        messaging = create();
        ASSERT_NE(messaging, nullptr);
        sendTexts({"Written before"});
        written.consumer = consumerID();
        written.password = KeychainHandler::stringForKey(QVKeychainKey::ENCRYPTION);
        ASSERT_TRUE(written.consumer && written.password);
        messaging.reset();
        runUntilIdle();
        resetLibraryState();
        platform::foundation::UserDefaults::resetSharedSuites();
        platform::foundation::Bundle::registerBundle(bundleIdentifier, sourceDir() / "resources");
        written.settings = platform::foundation::UserDefaults::fileForSuite(QV_USER_DEFAULTS_SUITNAME);
    }

    static void copyTheStoresLogBack() {
        const auto file = DataManager::applicationDocumentsDirectory() / DataManager::sdkDatabaseFilename;
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
        sqlite3_busy_timeout(db, 10000);
        const int copied = sqlite3_exec(db, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr);
        sqlite3_close_v2(db);
        ASSERT_EQ(copied, SQLITE_OK);
    }

    std::vector<std::string> textsAtTheNextStart() {
        startAnew();
        if (!messaging) return {};
        const auto conversation = messaging->followConversation("brand-1", {});
        runUntilIdle();
        return textsOf(*conversation);
    }

    // A failure told at once names its cause: the file or folder, and what the system said.
    static void expectFailedAtOnce(const Error& error, const std::string& step, const std::string& where) {
        const auto message = error.stringValue("Message").value_or("");
        EXPECT_EQ(message.rfind(step, 0), 0U) << message;
        EXPECT_NE(message.find(where), std::string::npos) << message;
        EXPECT_EQ(error.localizedDescription(), message);
    }

    Report reset() {
        Report report;
        messaging->reset([&report] { ++report.completions; },
                         [&report](const Error& error) { report.failures.push_back(error); });
        return report;
    }

    // A new front door on the same process, as a host makes after the reset: it starts, keeps
    // a conversation and reads its encrypted values back.
    void expectAFreshLibrary(const std::optional<std::string>& previousConsumer) {
        messaging.reset();
        runUntilIdle();
        messaging = create();
        ASSERT_NE(messaging, nullptr);
        const auto consumer = consumerID();
        ASSERT_TRUE(consumer.has_value());
        if (previousConsumer) {
            EXPECT_NE(*consumer, *previousConsumer);
        }
        auto conversation = BrandQuery("brand-2").createNewConversation();
        ASSERT_NE(conversation, nullptr);
        DataManager::instance().saveContext();
        const auto sealed = EncryptionManager::instance().encryptString("kept");
        ASSERT_TRUE(sealed.has_value());
        const auto opened = EncryptionManager::instance().decryptData(*sealed);
        ASSERT_TRUE(opened.has_value());
        EXPECT_EQ(std::string(opened->begin(), opened->end()), "kept");
    }
};

TEST_F(MessagingResetTest, WipesEverythingTakesTheScreenAwayAndReportsOnceOnTheMainQueue) {
    messaging = create();
    ASSERT_NE(messaging, nullptr);
    const auto consumer = consumerID();
    ASSERT_TRUE(consumer.has_value());
    BrandQuery("brand-1").createNewConversation();
    DataManager::instance().saveContext();
    ASSERT_TRUE(EncryptionManager::instance().encryptString("secret").has_value());
    const auto password = KeychainHandler::dataForKey("XY_LXPJLQIHKM_HZU");
    ASSERT_TRUE(password.has_value());
    std::filesystem::create_directories(FilesFolder::filesDirectoryPath() / "brand-1");
    std::filesystem::create_directories(LinkPreviewImagesDirectory::previewImagesDirectoryPath());
    std::ofstream(LinkPreviewImagesDirectory::previewImagesDirectoryPath() / "image") << "x";
    messaging->showConversation("brand-1", "Brand One", std::nullopt, hostRoot);
    ASSERT_EQ(hostRoot->children().size(), 1U);

    const auto report = reset();
    // Screens go inside the call; the report comes later.
    EXPECT_TRUE(hostRoot->children().empty());
    EXPECT_EQ(report.count(), 0U);
    ASSERT_TRUE(runUntil([&] { return report.count() > 0; }));
    runUntilIdle();
    EXPECT_EQ(report.completions, 1);
    EXPECT_TRUE(report.failures.empty());

    EXPECT_EQ(storedConversations(), 0U);
    // The old consumer's id and password are gone; the new consumer's are kept already.
    ASSERT_TRUE(consumerID().has_value());
    EXPECT_NE(consumerID(), consumer);
    const auto newPassword = KeychainHandler::dataForKey("XY_LXPJLQIHKM_HZU");
    ASSERT_TRUE(newPassword.has_value());
    EXPECT_NE(newPassword, password);
    EXPECT_FALSE(std::filesystem::exists(FilesFolder::filesDirectoryPath()));
    EXPECT_FALSE(std::filesystem::exists(LinkPreviewImagesDirectory::previewImagesDirectoryPath()));
    EXPECT_FALSE(messaging->isShowingConversation());
    // The brand shown before can be shown again.
    messaging->showConversation("brand-1", "Brand One", std::nullopt, hostRoot);
    EXPECT_EQ(hostRoot->children().size(), 1U);
    expectAFreshLibrary(consumer);
}

TEST_F(MessagingResetTest, WhatIsWrittenAfterTheResetReadsBackAtTheNextStart) {
    messaging = create();
    ASSERT_NE(messaging, nullptr);
    const auto report = reset();
    ASSERT_TRUE(runUntil([&] { return report.count() > 0; }));
    ASSERT_EQ(report.completions, 1);
    // The first text of the new consumer is the first value sealed with the store's new password.
    auto conversation = messaging->followConversation("brand-1", {});
    conversation->send("Written after the reset");
    runUntilIdle();
    ASSERT_EQ(textsOf(*conversation), std::vector<std::string>{"Written after the reset"});
    const auto consumer = consumerID();
    conversation.reset();

    startAnew();
    EXPECT_EQ(consumerID(), consumer);
    conversation = messaging->followConversation("brand-1", {});
    runUntilIdle();
    EXPECT_EQ(textsOf(*conversation), std::vector<std::string>{"Written after the reset"});
}

TEST_F(MessagingResetTest, ASuiteThatCannotKeepTheInstallationFlagFailsTheResetAndKeepsThePassword) {
    messaging = create();
    ASSERT_NE(messaging, nullptr);
    BrandQuery("brand-1").createNewConversation();
    DataManager::instance().saveContext();
    const auto password = EncryptionManager::instance().getEncryptionKey();
    ASSERT_TRUE(password.has_value());
    // A folder where the suite's file goes: nothing can be written in its place.
    const auto suiteFile = platform::foundation::UserDefaults::fileForSuite(QV_USER_DEFAULTS_SUITNAME);
    std::filesystem::remove(suiteFile);
    std::filesystem::create_directories(suiteFile / "blocker");

    const auto report = reset();
    ASSERT_EQ(report.failures.size(), 1U);
    expectFailedAtOnce(report.failures[0], "clearQvUserDefaults failed: ", suiteFile.string());
    runUntilIdle();
    EXPECT_EQ(report.count(), 1U);
    // No new password is made that the next start, finding no flag, would throw away.
    EXPECT_EQ(storedConversations(), 1U);
    EXPECT_EQ(EncryptionManager::instance().getEncryptionKey(), password);
}

TEST_F(MessagingResetTest, ATextSentWhileTheResetIsUnderWayReadsBackAtTheNextStart) {
    messaging = create();
    ASSERT_NE(messaging, nullptr);
    auto conversation = sendTexts({"Wiped by the reset"});

    const auto report = reset();
    // A host that does not wait for the answer; the store writes the text before the deletions
    // have reported.
    conversation->send("Sent during the reset");
    DataManager::instance().saveContext();
    EXPECT_EQ(report.count(), 0U);
    ASSERT_TRUE(runUntil([&] { return report.count() > 0; }));
    ASSERT_EQ(report.completions, 1);
    runUntilIdle();
    conversation.reset();

    EXPECT_EQ(textsAtTheNextStart(), std::vector<std::string>{"Sent during the reset"});
}

TEST_F(MessagingResetTest, AResetThatCannotKeepTheSettingsLeavesTheHistoryForTheNextStart) {
    messaging = create();
    ASSERT_NE(messaging, nullptr);
    auto conversation = sendTexts({"Written before the reset"});
    const auto consumer = consumerID();
    ASSERT_TRUE(consumer.has_value());
    blockSettings();

    const auto report = reset();
    ASSERT_EQ(report.failures.size(), 1U);
    expectFailedAtOnce(report.failures[0], "clearQvUserDefaults failed: ", settingsFolder().string());
    runUntilIdle();
    EXPECT_EQ(report.count(), 1U);
    EXPECT_EQ(textsOf(*conversation), std::vector<std::string>{"Written before the reset"});
    conversation.reset();

    // The folder can be written again by the next start: it finds the history it left.
    unblockSettings();
    EXPECT_EQ(textsAtTheNextStart(), std::vector<std::string>{"Written before the reset"});
    EXPECT_EQ(consumerID(), consumer);
}

TEST_F(MessagingResetTest, AFirstStartThatCannotKeepTheSettingsFailsAndNothingItCouldWriteIsLost) {
    struct Delegate : MessagingDelegate {
        void MessagingError(const Error& error) override { codes.push_back(error.code()); }
        std::vector<long> codes;
    };
    const auto delegate = std::make_shared<Delegate>();
    blockSettings();

    messaging = Messaging::create(MessagingConsumerProperties(7, 8, "127.0.0.1:1"), delegate);
    EXPECT_EQ(messaging, nullptr);
    runUntilIdle();
    EXPECT_EQ(delegate->codes, std::vector<long>{rawValue(MessagingErrorCode::storeUnavailable)});
    // No password that the first start able to keep the flag would throw away, no store.
    EXPECT_FALSE(KeychainHandler::dataForKey(QVKeychainKey::ENCRYPTION).has_value());
    EXPECT_FALSE(std::filesystem::exists(DataManager::applicationDocumentsDirectory() / DataManager::sdkDatabaseFilename));
    // Whatever a host given an object anyway writes must read at the next start.
    std::vector<std::string> written;
    if (messaging) {
        sendTexts({"Written while the settings could not be kept"});
        written.push_back("Written while the settings could not be kept");
    }

    unblockSettings();
    startAnew();
    ASSERT_NE(messaging, nullptr);
    sendTexts({"Written once the settings could be kept"});
    written.push_back("Written once the settings could be kept");
    EXPECT_EQ(textsAtTheNextStart(), written);
}

TEST_F(MessagingResetTest, AKeychainThatCannotBeEmptiedLeavesTheConsumerWithHisHistory) {
    messaging = create();
    ASSERT_NE(messaging, nullptr);
    // The keychain moved where it cannot be written, with the store's password.
    const auto keychain = folder.path() / "keychain";
    std::filesystem::copy(platform::security::Keychain::shared().directory(), keychain, std::filesystem::copy_options::recursive);
    platform::security::Keychain::shared().setDirectory(keychain);
    ASSERT_TRUE(KeychainHandler::setString("value", "item"));
    // A temporary file the keychain cannot replace: no new keychain file can be written.
    std::filesystem::create_directories(keychain / platform::security::Keychain::TemporaryFileName / "busy");
    const auto consumer = consumerID();
    BrandQuery("brand-1").createNewConversation();
    DataManager::instance().saveContext();

    const auto report = reset();
    ASSERT_EQ(report.failures.size(), 1U);
    expectFailedAtOnce(report.failures[0], "clearKeychain failed: ", keychain.string());
    runUntilIdle();
    EXPECT_EQ(report.count(), 1U);
    EXPECT_EQ(consumerID(), consumer);
    EXPECT_EQ(storedConversations(), 1U);

    std::filesystem::remove_all(keychain / platform::security::Keychain::TemporaryFileName);
    expectAFreshLibrary(std::nullopt);
    EXPECT_EQ(consumerID(), consumer);
}

// A settings file that is there but cannot be read or parsed is no first installation: the start
// fails with the file and the cause, nothing is wiped or written over, and once the file is put
// right the next start is the same consumer with his history.
TEST_F(MessagingResetTest, ASettingsFileThatCannotBeReadFailsTheStartAndLosesNothing) {
    struct Case {
        const char* name;
        std::function<void(const std::filesystem::path&)> breakIt;
        const char* reason;
    };
    const Case cases[] = {
        {"unreadable", [](const std::filesystem::path& file) { std::filesystem::permissions(file, std::filesystem::perms::none); },
         "Permission denied"},
        {"cut short",
         [](const std::filesystem::path& file) {
             const auto bytes = readBytes(file);
             writeFile(file, bytes.substr(0, bytes.size() / 2));
         },
         "cannot parse"},
        // Nobody writes to it: an open that waited for a writer would hold the host's main thread.
        {"a FIFO",
         [](const std::filesystem::path& file) {
             std::filesystem::remove(file);
             ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
         },
         "not a regular file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The next start, with the file broken.
        Written written;
        ASSERT_NO_FATAL_FAILURE(writeAndEndTheProcess(folder.path() / c.name, written));
        const auto& [consumer, password, file] = written;
        const auto good = readBytes(file);
        c.breakIt(file);
        const auto delegate = std::make_shared<RecordingDelegate>();
        {
            // As any user: a root test would read a file of mode 0000.
            const FileModesObeyed modes;
            messaging = Messaging::create(MessagingConsumerProperties(7, 8, "127.0.0.1:1"), delegate);
        }
        EXPECT_EQ(messaging, nullptr);
        runUntilIdle();
        ASSERT_EQ(delegate->errors.size(), 1U);
        EXPECT_EQ(delegate->errors[0].code(), rawValue(MessagingErrorCode::storeUnavailable));
        const auto said = delegate->errors[0].localizedDescription();
        EXPECT_EQ(delegate->errors[0].stringValue("Message"), said);
        EXPECT_NE(said.find(file.string()), std::string::npos) << said;
        EXPECT_NE(said.find(c.reason), std::string::npos) << said;
        // Nothing wiped, nothing written over.
        EXPECT_EQ(KeychainHandler::stringForKey(QVKeychainKey::ENCRYPTION), password);
        std::filesystem::permissions(file, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
        if (std::string(c.name) == "unreadable") EXPECT_EQ(readBytes(file), good);
        else if (std::string(c.name) == "a FIFO") EXPECT_TRUE(std::filesystem::is_fifo(file));
        else EXPECT_EQ(readBytes(file), good.substr(0, good.size() / 2));

        // Put right, the file is the consumer's again.
        std::filesystem::remove(file);
        writeFile(file, good);
        EXPECT_EQ(textsAtTheNextStart(), std::vector<std::string>{"Written before"});
        EXPECT_EQ(consumerID(), consumer);
        messaging.reset();
        runUntilIdle();
        resetLibraryState();
        platform::foundation::UserDefaults::resetSharedSuites();
        platform::foundation::Bundle::registerBundle(bundleIdentifier, sourceDir() / "resources");
    }
}

// A settings file gone (deleted, a link to no file) or without the installation flag, beside a
// store with history, is a first installation made whole: the history goes with the keychain, the
// host is told once why, and the new consumer's texts are kept and read back. Never rows that no
// password reads beside a consumer whose texts cannot be sent.
TEST_F(MessagingResetTest, ASettingsFileGoneBesideAStoreWithHistoryDropsItWholeAndSaysSo) {
    struct Case {
        const char* name;
        std::function<void(const std::filesystem::path&)> spoil;
        const char* said;
    };
    const Case cases[] = {
        {"deleted", [](const std::filesystem::path& file) { std::filesystem::remove(file); }, "are missing"},
        {"a link to no file",
         [](const std::filesystem::path& file) {
             std::filesystem::remove(file);
             std::filesystem::create_symlink(file.string() + ".gone", file);
         },
         "are a link to no file"},
        {"without the installation flag",
         [](const std::filesystem::path& file) {
             const auto values = nlohmann::json::parse(readBytes(file));
             ASSERT_TRUE(values.contains(QVUserDefaultsKey::HAS_INSTALLED_APP));
             auto without = values;
             without.erase(QVUserDefaultsKey::HAS_INSTALLED_APP);
             writeFile(file, without.dump());
         },
         "hold no installation flag"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Written written;
        ASSERT_NO_FATAL_FAILURE(writeAndEndTheProcess(folder.path() / c.name, written));
        const auto& [consumer, password, file] = written;
        c.spoil(file);
        auto delegate = std::make_shared<RecordingDelegate>();
        messaging = Messaging::create(MessagingConsumerProperties(7, 8, "127.0.0.1:1"), delegate);
        ASSERT_NE(messaging, nullptr);
        auto conversation = messaging->followConversation("brand-1", {});
        runUntilIdle();
        // Told once (a brand's configuration that cannot be fetched from here may be told too).
        std::vector<Error> told;
        for (const auto& error : delegate->errors)
            if (error.code() == rawValue(MessagingErrorCode::historyDropped)) told.push_back(error);
        EXPECT_EQ(told.size(), 1U);
        for (const auto& error : told) {
            const auto said = error.localizedDescription();
            EXPECT_NE(said.find(file.string()), std::string::npos) << said;
            EXPECT_NE(said.find(c.said), std::string::npos) << said;
        }
        EXPECT_EQ(textsOf(*conversation), std::vector<std::string>{});
        EXPECT_NE(consumerID(), consumer);
        EXPECT_NE(KeychainHandler::stringForKey(QVKeychainKey::ENCRYPTION), password);

        // The new consumer's text is kept, and the next start is his without another word.
        conversation->send("Written after");
        runUntilIdle();
        EXPECT_EQ(textsOf(*conversation), std::vector<std::string>{"Written after"});
        const auto newConsumer = consumerID();
        conversation.reset();
        messaging.reset();
        runUntilIdle();
        resetLibraryState();
        platform::foundation::UserDefaults::resetSharedSuites();
        platform::foundation::Bundle::registerBundle(bundleIdentifier, sourceDir() / "resources");
        delegate = std::make_shared<RecordingDelegate>();
        messaging = Messaging::create(MessagingConsumerProperties(7, 8, "127.0.0.1:1"), delegate);
        ASSERT_NE(messaging, nullptr);
        conversation = messaging->followConversation("brand-1", {});
        runUntilIdle();
        EXPECT_EQ(textsOf(*conversation), std::vector<std::string>{"Written after"});
        EXPECT_EQ(consumerID(), newConsumer);
        for (const auto& error : delegate->errors) EXPECT_EQ(error.code(), rawValue(MessagingErrorCode::unableToRetrieveConfiguration));
        conversation.reset();
        messaging.reset();
        runUntilIdle();
        resetLibraryState();
        platform::foundation::UserDefaults::resetSharedSuites();
        platform::foundation::Bundle::registerBundle(bundleIdentifier, sourceDir() / "resources");
    }
}

// On a disk with little room left the reset is whole: the store's files go, which frees room,
// and the new consumer's password and id are kept before success is told, so the next start is
// that consumer with what he wrote after the reset.
TEST_F(MessagingResetTest, AResetOnANearlyFullDiskIsWholeAndTheNextStartIsTheNewConsumer) {
    for (const std::size_t left : {std::size_t{8} << 10, std::size_t{64} << 10, std::size_t{128} << 10}) {
        SCOPED_TRACE(std::to_string(left >> 10) + " KiB left");
        // Room for the store's log at the size it keeps, as a crowded phone would have it.
        SmallDisk disk(folder.path() / ("disk-" + std::to_string(left)), std::size_t{8} << 20);
        if (!disk.mounted()) GTEST_SKIP() << disk.skipReason();
        platform::foundation::ApplicationContainer::shared().setRoot(disk.path() / "app");
        messaging = create();
        ASSERT_NE(messaging, nullptr);
        std::vector<std::string> before;
        for (int i = 0; i < 300; ++i) before.push_back("Written before the reset, number " + std::to_string(i) + std::string(600, '.'));
        sendTexts(before);
        const auto previous = consumerID();
        // A later start: the store's log went with the last connection, so emptying the store
        // row by row would need room for every page it changes.
        startAnew();
        auto conversation = messaging->followConversation("brand-1", {});
        runUntilIdle();
        ASSERT_EQ(textsOf(*conversation).size(), before.size());
        // The store copies its log back beside the main queue, and the copy grows its file: it
        // is copied whole here, so that the room the fill leaves is all the reset's.
        ASSERT_NO_FATAL_FAILURE(copyTheStoresLogBack());
        disk.fill(left);

        const auto report = reset();
        ASSERT_TRUE(runUntil([&] { return report.count() > 0; }));
        runUntilIdle();
        ASSERT_EQ(report.completions, 1)
            << (report.failures.empty() ? std::string() : report.failures[0].localizedDescription());
        const auto consumer = consumerID();
        ASSERT_TRUE(consumer.has_value());
        EXPECT_NE(consumer, previous);
        conversation->send("B1");
        runUntilIdle();
        conversation.reset();

        EXPECT_EQ(textsAtTheNextStart(), std::vector<std::string>{"B1"});
        EXPECT_EQ(consumerID(), consumer);
        // Everything of the library on that disk closed before it goes.
        messaging.reset();
        runUntilIdle();
        resetLibraryState();
        platform::foundation::UserDefaults::resetSharedSuites();
        platform::foundation::Bundle::registerBundle(bundleIdentifier, sourceDir() / "resources");
        platform::foundation::ApplicationContainer::shared().setRoot(folder.path() / "app");
    }
}

// A store whose files cannot be removed fails the reset after the consumer was forgotten: the
// failure says why and that the reset is not whole (the next start, or the next reset, finishes
// it), which the next reset does.
TEST_F(MessagingResetTest, AResetWhoseStoreCannotBeRemovedSaysSoAndTheNextResetFinishes) {
    messaging = create();
    ASSERT_NE(messaging, nullptr);
    auto conversation = sendTexts({"Written before the reset"});
    const auto previous = consumerID();
    const auto documents = DataManager::applicationDocumentsDirectory();

    // As any user, with a folder whose files cannot be removed.
    std::optional<FileModesObeyed> modes(std::in_place);
    std::filesystem::permissions(documents, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    const auto failed = reset();
    modes.reset();
    std::filesystem::permissions(documents, std::filesystem::perms::owner_all);
    ASSERT_TRUE(runUntil([&] { return failed.count() > 0; }));
    runUntilIdle();
    ASSERT_EQ(failed.failures.size(), 1U);
    const auto message = failed.failures[0].stringValue("Message").value_or("");
    EXPECT_EQ(failed.failures[0].localizedDescription(), message);
    for (const std::string& said :
         {std::string("Logout failed with reason: Deleted database failed: "),
          (documents / DataManager::sdkDatabaseFilename).string(), std::string("Permission denied"),
          std::string("The consumer was forgotten, but the reset is not whole: the next start finishes it")}) {
        EXPECT_NE(message.find(said), std::string::npos) << message << " lacks " << said;
    }

    const auto finished = reset();
    ASSERT_TRUE(runUntil([&] { return finished.count() > 0; }));
    runUntilIdle();
    ASSERT_EQ(finished.completions, 1)
        << (finished.failures.empty() ? std::string() : finished.failures[0].localizedDescription());
    const auto consumer = consumerID();
    ASSERT_TRUE(consumer.has_value());
    EXPECT_NE(consumer, previous);
    conversation->send("Written after the reset");
    runUntilIdle();
    conversation.reset();
    EXPECT_EQ(textsAtTheNextStart(), std::vector<std::string>{"Written after the reset"});
    EXPECT_EQ(consumerID(), consumer);
}

// A text sent right after a reset is asked whose store cannot be removed, so that it ends with no
// store open: listed at once, reading sending, until the reset answers; then given up as any text
// with no store to keep it, told once (9990, naming its brand), and listed no more, as nothing
// keeps it.
TEST_F(MessagingResetTest, ATextSentWhileAResetThatEndsWithNoStoreRunsIsListedUntilItIsToldNotSent) {
    const auto delegate = std::make_shared<RecordingDelegate>();
    messaging = Messaging::create(MessagingConsumerProperties(7, 8, "127.0.0.1:1"), delegate);
    ASSERT_NE(messaging, nullptr);
    auto conversation = sendTexts({});
    const auto documents = DataManager::applicationDocumentsDirectory();

    std::optional<FileModesObeyed> modes(std::in_place);
    std::filesystem::permissions(documents, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    const auto failed = reset();
    conversation->send("Sent during the reset");
    modes.reset();
    std::filesystem::permissions(documents, std::filesystem::perms::owner_all);
    // No assertion ends the test before the reset answered: its answer writes into failed.
    const auto rows = conversation->messages();
    EXPECT_EQ(rows.size(), 1U);
    if (!rows.empty()) {
        EXPECT_EQ(rows[0].text, "Sent during the reset");
        EXPECT_EQ(rows[0].sender, MessagingMessage::Sender::consumer);
        EXPECT_EQ(rows[0].status, MessagingMessage::Status::sending);
        EXPECT_FALSE(rows[0].eventID.empty());
    }
    bool listedUntilAnswered = true;
    ASSERT_TRUE(runUntil([&] {
        if (failed.count() == 0 && textsOf(*conversation) != std::vector<std::string>{"Sent during the reset"})
            listedUntilAnswered = false;
        return failed.count() > 0;
    }));
    runUntilIdle();
    EXPECT_TRUE(listedUntilAnswered);
    ASSERT_EQ(failed.failures.size(), 1U);
    EXPECT_NE(failed.failures[0].localizedDescription().find("the reset is not whole"), std::string::npos)
        << failed.failures[0].localizedDescription();
    std::vector<Error> told;
    for (const auto& error : delegate->errors)
        if (error.code() == rawValue(MessagingErrorCode::messageNotSent)) told.push_back(error);
    ASSERT_EQ(told.size(), 1U);
    EXPECT_NE(told[0].localizedDescription().find("no store is open"), std::string::npos) << told[0].localizedDescription();
    EXPECT_EQ(told[0].stringValue(MessagingDelegateForwarder::BrandIDKey), "brand-1");
    EXPECT_TRUE(conversation->messages().empty());
}

// A save the disk has no room for is told to the host, once, as 9999 with the store and the
// reason; what it held stays pending and is kept by the first save that has room.
TEST_F(MessagingResetTest, ASaveWithNoRoomIsToldToTheHostAndKeptOnceThereIsRoom) {
    SmallDisk disk(folder.path() / "disk", std::size_t{4} << 20);
    if (!disk.mounted()) GTEST_SKIP() << disk.skipReason();
    platform::foundation::ApplicationContainer::shared().setRoot(disk.path() / "app");
    const auto delegate = std::make_shared<RecordingDelegate>();
    messaging = Messaging::create(MessagingConsumerProperties(7, 8, "127.0.0.1:1"), delegate);
    ASSERT_NE(messaging, nullptr);
    auto conversation = sendTexts({"Written with room"});
    disk.fill(0);

    std::vector<std::string> texts = {"Written with room"};
    for (int i = 0; i < 8; ++i) texts.push_back("Written on a full disk " + std::to_string(i) + std::string(8000, '.'));
    for (std::size_t i = 1; i < texts.size(); ++i) conversation->send(texts[i]);
    runUntilIdle();
    std::vector<Error> told;
    for (const auto& error : delegate->errors) {
        if (error.code() == rawValue(MessagingErrorCode::storeUnavailable)) told.push_back(error);
    }
    ASSERT_EQ(told.size(), 1U);
    const auto said = told[0].localizedDescription();
    EXPECT_EQ(told[0].stringValue("Message"), said);
    EXPECT_NE(said.find((DataManager::applicationDocumentsDirectory() / DataManager::sdkDatabaseFilename).string()),
              std::string::npos) << said;
    EXPECT_NE(said.find("full"), std::string::npos) << said;

    disk.unfill();
    conversation->send("Written once there was room");
    texts.push_back("Written once there was room");
    runUntilIdle();
    conversation.reset();
    EXPECT_EQ(textsAtTheNextStart(), texts);
    messaging.reset();
    runUntilIdle();
    resetLibraryState();
    platform::foundation::UserDefaults::resetSharedSuites();
}

}  // namespace
}  // namespace orvanta::testing

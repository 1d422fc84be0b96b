// The reset: it reports exactly once whatever fails, touches nothing when the keychain cannot be
// emptied, and leaves a library on which a new Messaging object starts afresh.
#include "facade/FacadeFixture.h"

#include "facade/MessagingConversation.h"
#include "facade/MessagingErrorCode.h"
#include "facade/MessagingReset.h"
#include "files/disk/FilesFolder.h"
#include "foundation/constants/QVKeychainKey.h"
#include "foundation/constants/QVUserDefaults.h"
#include "persistence/entities/QVConversationEntity.h"
#include "persistence/queries/BrandQuery.h"
#include "persistence/security/EncryptionManager.h"
#include "persistence/security/KeychainHandler.h"
#include "persistence/services/LinkPreviewImagesDirectory.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/security/Keychain.h"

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
    // The steps that report at once: the proof that the suite keeps the installation flag, the
    // keychain, then the suite emptied but for the flag.
    struct AtOnce {
        const char* name;
        bool flagWritten;
        bool keychainEmptied;
        bool flagKept;
        std::vector<std::string> calls;
        const char* message;
    };
    const AtOnce atOnce[] = {
        {"all succeed", true, true, true, {}, nullptr},
        {"suite cannot be written", false, true, true, {"flag"}, "clearQvUserDefaults failed"},
        {"keychain fails", true, false, true, {"flag", "keychain"}, "clearKeychain failed"},
        {"flag not kept", true, true, false, {"flag", "keychain", "defaults"}, "clearQvUserDefaults failed"},
    };
    for (const auto& first : atOnce) {
        const bool keychainEmptied = first.keychainEmptied;
        for (const auto photos : answers) {
            for (const auto previews : answers) {
                for (const bool storeEmptied : {true, false}) {
                    SCOPED_TRACE(std::string(first.name) + ", photos " +
                                 name(photos) + ", previews " + name(previews) + ", store " +
                                 (storeEmptied ? "emptied" : "fails"));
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
                    steps.keepInstallationFlag = [&] {
                        calls.push_back("flag");
                        return first.flagWritten;
                    };
                    steps.clearKeychain = [&] { calls.push_back("keychain"); return keychainEmptied; };
                    steps.clearUserDefaults = [&] {
                        calls.push_back("defaults");
                        return first.flagKept;
                    };
                    steps.clearSavedPhotos = deletion(photos, "photos");
                    steps.clearSavedPreviewImages = deletion(previews, "previews");
                    steps.resetDatabase = [&](std::function<void(bool)> done) {
                        calls.push_back("store");
                        done(storeEmptied);
                    };
                    steps.unregisterPushNotifications = [&] { calls.push_back("unregister"); };
                    steps.clearManagers = [&] { calls.push_back("managers"); };
                    steps.removeAllConversationControllers = [&] { calls.push_back("screens"); };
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

                    EXPECT_EQ(calls.back(), "managers");
                    const bool allSucceeded = photos == Answer::succeed && previews == Answer::succeed && storeEmptied;
                    EXPECT_EQ(completions, allSucceeded ? 1 : 0);
                    ASSERT_EQ(failures.size(), allSucceeded ? 0U : 1U);
                    if (!allSucceeded) {
                        const auto message = std::any_cast<std::string>(failures[0].userInfo().at("Message"));
                        // The error recorded last: the store's is recorded before the deletions answer.
                        const std::string reason = previews != Answer::succeed ? "previews"
                                                   : photos != Answer::succeed ? "photos"
                                                                                : "";
                        EXPECT_EQ(message.rfind("Logout failed with reason: ", 0), 0U) << message;
                        if (!reason.empty()) {
                            EXPECT_NE(message.find(reason), std::string::npos) << message;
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

    std::vector<std::string> textsAtTheNextStart() {
        startAnew();
        if (!messaging) return {};
        const auto conversation = messaging->followConversation("brand-1", {});
        runUntilIdle();
        return textsOf(*conversation);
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
    ASSERT_TRUE(KeychainHandler::dataForKey("XY_LXPJLQIHKM_HZU").has_value());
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
    EXPECT_FALSE(consumerID().has_value());
    EXPECT_FALSE(KeychainHandler::dataForKey("XY_LXPJLQIHKM_HZU").has_value());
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
    EXPECT_EQ(std::any_cast<std::string>(report.failures[0].userInfo().at("Message")), "clearQvUserDefaults failed");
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
    EXPECT_EQ(std::any_cast<std::string>(report.failures[0].userInfo().at("Message")), "clearQvUserDefaults failed");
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
    const auto keychain = folder.path() / "keychain";
    platform::security::Keychain::shared().setDirectory(keychain);
    ASSERT_TRUE(KeychainHandler::setString("value", "item"));
    // A temporary file the keychain cannot replace: no new keychain file can be written.
    std::filesystem::create_directories(keychain / platform::security::Keychain::TemporaryFileName / "busy");
    const auto consumer = consumerID();
    BrandQuery("brand-1").createNewConversation();
    DataManager::instance().saveContext();

    const auto report = reset();
    ASSERT_EQ(report.failures.size(), 1U);
    EXPECT_EQ(std::any_cast<std::string>(report.failures[0].userInfo().at("Message")), "clearKeychain failed");
    runUntilIdle();
    EXPECT_EQ(report.count(), 1U);
    EXPECT_EQ(consumerID(), consumer);
    EXPECT_EQ(storedConversations(), 1U);

    std::filesystem::remove_all(keychain / platform::security::Keychain::TemporaryFileName);
    expectAFreshLibrary(std::nullopt);
    EXPECT_EQ(consumerID(), consumer);
}

}  // namespace
}  // namespace orvanta::testing

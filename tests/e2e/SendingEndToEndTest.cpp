// What the consumer types reaches the service once, whatever the connections under it do: the
// back end closes every kept-alive connection as soon as it sits idle, so each send after a pause
// meets a connection that the server has already closed.
#include "e2e/EndToEndTest.h"

#include "engine/ZEMSessionEngine.h"
#include "engine/handler/ZEMConversationHandler.h"
#include "engine/manager/ZEMManager.h"
#include "persistence/entities/QVConversationEntity.h"
#include "persistence/entities/QVMessageEntity.h"
#include "persistence/queries/BrandQuery.h"
#include "persistence/stack/DataManager.h"
#include "platform/store/Database.h"
#include "session/model/QVModel.h"
#include "support/LoopbackConnections.h"
#include "support/StoreTest.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

using namespace orvanta;
using namespace orvanta::testing;
using nlohmann::json;

namespace {

constexpr const char* SendingBrand = "brand-sending";

class SendingEndToEndTest : public EndToEndTest {
protected:
    void SetUp() override {
        EndToEndTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(store.start(directory.path() / "container"));
        startHost();
        ASSERT_TRUE(model->localUser());
        consumerId = model->localUser()->uid();
    }

    void TearDown() override {
        stopHost();
        store.stop();
        EndToEndTest::TearDown();
    }

    void startHost() {
        model = startEngineModel();
    }

    void stopHost() {
        stopEngineModel(model, screen);
    }

    void showConversation() {
        BrandQuery query(SendingBrand);
        const auto existing = storedConversation();
        screen = std::make_shared<BrandScreen>(SendingBrand, existing ? existing : query.createNewConversation());
        model->addDelegate(screen);
        ASSERT_TRUE(runUntil([&] { return storedConversation() != nullptr; }, Patience));
        screen->shown = storedConversation();
        ASSERT_TRUE(runUntil([&] { return model->connectionState() == ConnectionState::connected; }, Patience))
            << "state " << name(model->connectionState());
    }

    std::shared_ptr<QVConversationEntity> storedConversation() const { return storedConversationWithId(dialogId); }

    std::shared_ptr<QVMessageEntity> storedText(const std::string& text) const {
        return firstStoredMessage(storedConversation(), [&](const QVMessageEntity& message) {
            return message.isUserMessage() && message.content() == text;
        });
    }

    bool distributed(const std::string& text) const {
        const auto message = storedText(text);
        return message && message->status() == QVMessageEntity::MessageStatus::distributed;
    }

    // Waits until the back end has closed every connection the library kept for reuse (after its
    // idle second). Nothing is posted when it does: the connections are looked at in short real
    // steps, the clock standing still.
    void waitForTheServerToCloseIdleConnections() {
        ASSERT_TRUE(advanceUntil([&] { return establishedConnectionsTo(backend.httpsPort()) == 0; }, 0.0, Patience));
    }

    void type(const std::string& text) { ZEMManager::instance().sendMessage(storedConversation(), text, nullptr, nullptr); }

    TestStore store;
    std::shared_ptr<QVModel> model;
    std::shared_ptr<BrandScreen> screen;
    std::string consumerId;
    std::string dialogId;
};

TEST_F(SendingEndToEndTest, TextsTypedAfterPausesAndAfterARestartAreEachDeliveredOnce) {
    dialogId = backend.control("POST", "/control/conversations/open",
                               json{{"consumerId", consumerId}, {"brandId", SendingBrand}}.dump())["dialogId"]
                   .get<std::string>();
    showConversation();
    std::vector<std::string> typed;

    // A burst, then nine seconds of quiet in which the server drops the idle connections.
    for (int i = 1; i <= 30; ++i) {
        typed.push_back("burst " + std::to_string(i));
        type(typed.back());
    }
    ASSERT_TRUE(runUntil([&] { return std::all_of(typed.begin(), typed.end(), [&](auto& t) { return distributed(t); }); },
                         Patience));
    advance(9.0);
    runUntilIdle();

    // Ten more, a second apart; each meets a connection closed in the meantime.
    for (int i = 1; i <= 10; ++i) {
        waitForTheServerToCloseIdleConnections();
        typed.push_back("after the pause " + std::to_string(i));
        type(typed.back());
        EXPECT_TRUE(runUntil([&] { return distributed(typed.back()); }, Patience)) << typed.back();
        advance(1.0);
    }

    // The host restarts; the first text it sends goes out on the connections of before.
    stopHost();
    startHost();
    showConversation();
    waitForTheServerToCloseIdleConnections();
    typed.push_back("first after the restart");
    type(typed.back());
    EXPECT_TRUE(runUntil([&] { return distributed(typed.back()); }, Patience));

    const auto texts = backend.consumerTexts(SendingBrand, consumerId);
    for (const auto& text : typed) EXPECT_EQ(std::count(texts.begin(), texts.end(), text), 1) << text;
    EXPECT_EQ(texts.size(), typed.size());
}

// What another process finds in the store file: the consumer's messages saved so far.
std::int64_t savedConsumerMessages(const std::filesystem::path& container) {
    const auto file = container / "Documents" / DataManager::sdkDatabaseFilename;
    auto opened = platform::store::Database::open(file.string(), SQLITE_OPEN_READONLY);
    if (!opened.ok()) return -1;
    auto rows = opened.value()->query("SELECT count(*) FROM \"QVMessageEntity\" WHERE \"messageType\" = 'userMsg'");
    if (!rows.ok() || rows.value().empty()) return -1;
    return rows.value()[0][0].integer().value_or(-1);
}

// A host killed at any moment after the screen showed a text as sending still has it stored:
// the row is in the file before the send returns to the run loop that draws the screen.
TEST_F(SendingEndToEndTest, ATypedTextIsInTheStoreFileBeforeTheScreenCanShowIt) {
    dialogId = backend.control("POST", "/control/conversations/open",
                               json{{"consumerId", consumerId}, {"brandId", SendingBrand}}.dump())["dialogId"]
                   .get<std::string>();
    showConversation();
    runUntilIdle();
    const auto container = directory.path() / "container";
    for (int i = 1; i <= 3; ++i) {
        type("saved before shown " + std::to_string(i));
        EXPECT_EQ(savedConsumerMessages(container), i);
    }
    ASSERT_TRUE(runUntil([&] { return distributed("saved before shown 3"); }, Patience));
}

}  // namespace

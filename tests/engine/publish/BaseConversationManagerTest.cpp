/*
 * Checks how the factory turns a text and a kind into a stored message: content type, status,
 * owner, time stamp and uid, the local notices, and the link-preview boards that are attached
 * afterwards. Creating a message changes the entity and its conversation at once, but the save
 * waits for a later turn of the main queue, which is why several tests run the queue before they
 * look for unsaved changes. Boards come from the shared link-preview manager, whose responder a
 * test can replace to answer at once, later or with an error. That responder outlives a single
 * test unless it is cleared, so the fixture clears it at the end.
 */
#include "engine/factory/BaseConversationManager.h"
#include "linkpreview/LinkPreviewManager.h"
#include "engine/support/EngineFixture.h"
#include "linkpreview/LinkPreviewFetchRules.h"
#include "persistence/entities/QVCustomBoardEntity.h"
#include "persistence/entities/QVLinkPreviewEntity.h"

#include <httplib.h>

#include <thread>

#include <cmath>

namespace orvanta::testing {
namespace {

using LocalType = QVMessageEntity::LocalMessageType;
using platform::foundation::Date;

// Adds nothing of its own, so whatever a test sees through it is the behaviour of the base class.
class Factory : public BaseConversationManager {};

class BaseConversationManagerTest : public EngineTest {
protected:
    // The responder sits in a shared instance, and some tests install one that captures their
    // local variables by reference. Left in place, it would be called in a later test with
    // references to variables that are gone. An empty responder brings back the real page fetch.
    void TearDown() override {
        LinkPreviewManager::instance().setResponderForTesting({});
        EngineTest::TearDown();
    }

    Factory factory;
};

// Status and owner depend on the kind. The consumer's own kinds and those of the other side start
// as pending, the system kinds as created, and only the consumer's own kinds get an owner user.
TEST_F(BaseConversationManagerTest, FillsEveryKindAsItsTable) {
    struct Case {
        Type type;
        const char* contentType;
        Status status;
        bool ownedByConsumer;
    };
    const Case cases[] = {
        {Type::user, "text/plain", Status::pending, true},
        {Type::userMasked, "text/plain", Status::pending, true},
        {Type::userPhoto, "hosted/file", Status::pending, true},
        {Type::userLinkPreview, "text/plain", Status::pending, true},
        {Type::remoteUser, "text/plain", Status::pending, false},
        {Type::remoteUserPhoto, "text/plain", Status::pending, false},
        {Type::controller, "text/plain", Status::pending, false},
        {Type::seperatorSystem, "text/plain", Status::created, false},
        {Type::localSystem, "text/plain", Status::created, false},
        {Type::remoteSystem, "text/plain", Status::created, false},
    };
    auto conversation = makeConversation();
    // A clock between two milliseconds: the stamp is cut down to the earlier one.
    clock->set(kNow + 0.1234567);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(rawValue(c.type)));
        // The masked text is passed for every kind, including those that are not masked: it is
        // kept beside the content and never replaces it.
        auto message = factory.createTextMessage(conversation, "text", std::string("masked"), c.type);
        ASSERT_NE(message, nullptr);
        EXPECT_EQ(message->contentType(), c.contentType);
        EXPECT_EQ(message->messageType(), std::string(rawValue(c.type)));
        EXPECT_EQ(message->status(), c.status);
        EXPECT_EQ(message->content(), "text");
        EXPECT_EQ(message->maskedContent, "masked");
        EXPECT_EQ(message->ownerConversation(), conversation);
        EXPECT_EQ(message->ownerUser(), c.ownedByConsumer ? model->user : nullptr);
        // No sequence was passed, so there is nothing to build a uid from yet.
        EXPECT_FALSE(message->uid().has_value());
        EXPECT_EQ(message->timestamp(), Date(kNow + 0.123));
        // A time in seconds held as a double seldom gives an exact whole number when multiplied by
        // 1000, hence the small tolerance.
        const double millis = message->timestamp()->timeIntervalSince1970() * 1000.0;
        EXPECT_NEAR(millis, std::round(millis), 1e-3);
    }
}

TEST_F(BaseConversationManagerTest, OverridesGiveTimeAndUidAndConversationFollows) {
    auto conversation = makeConversation();
    // Lies ten minutes before the clock, so a stamp taken from the clock by mistake would show.
    // The quarter second is a whole 250 milliseconds and survives the cut to milliseconds.
    const Date at(kNow - 600.25);
    auto message = factory.createTextMessage(conversation, "hello", std::nullopt, Type::remoteUser, at, 42);
    EXPECT_EQ(message->timestamp(), at);
    EXPECT_EQ(message->uid(), std::string(kHandlerID) + "\\42");
    EXPECT_EQ(message->sequence(), 42);
    // The conversation takes both its last text and its date from the new message, so the date is
    // the one passed in and not the current time.
    EXPECT_EQ(conversation->lastMessage(), "hello");
    EXPECT_EQ(conversation->lastMessageDate(), at);

    // The message reaches the store on a later turn of the main queue.
    EXPECT_TRUE(context->hasChanges());
    // The save is queued, not made inside createTextMessage. Code that needs the message in the
    // store has to let the main queue run first.
    runUntilIdle();
    EXPECT_FALSE(context->hasChanges());
}

TEST_F(BaseConversationManagerTest, OwnerUserFollowsTheConsumerId) {
    auto conversation = makeConversation();
    // Without a consumer id the field is not touched.
    UserManager::instance().clearManager();
    auto anonymous = factory.createTextMessage(conversation, "a", std::nullopt, Type::user);
    EXPECT_EQ(anonymous->ownerUser(), nullptr);

    // A consumer id whose user is not stored gives no owner.
    UserManager::instance().setMyUserID(std::string("U2"));
    // Setting the id also stores a user for it, as the check below shows. That user has to be
    // deleted to reach the state of an id without an entity.
    auto user = DataManager::instance().getEntityById<QVUserEntity>("U2");
    ASSERT_NE(user, nullptr);
    ASSERT_TRUE(DataManager::instance().deleteManagedObject(user));
    auto missing = factory.createTextMessage(conversation, "b", std::nullopt, Type::user);
    EXPECT_EQ(missing->ownerUser(), nullptr);
}

TEST_F(BaseConversationManagerTest, LocalNoticesHaveTheirKindStatusAndUid) {
    struct Case {
        LocalType kind;
        const char* messageType;
        Status status;
        const char* suffix;
    };
    const Case cases[] = {
        {LocalType::welcomeMessage, "remoteSystemMsg", Status::read, "\\-1"},
        {LocalType::resolveMessage, "seperatorSystemMsg", Status::created, "\\-2"},
        {LocalType::maskedMessage, "localSystemMsg", Status::created, "\\-4"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.messageType);
        // Each kind gets its own conversation with its own ids, so a notice from one row cannot be
        // the last message in the next.
        auto conversation = makeConversation(std::string("C-") + c.messageType, kBrandID,
                                             std::string("H-") + c.messageType);
        // overrideSequence has no effect on the uid.
        auto notice = factory.createLocalSystemMessage(conversation, "notice text", std::nullopt, 99, c.kind);
        ASSERT_NE(notice, nullptr);
        EXPECT_EQ(notice->messageType(), c.messageType);
        EXPECT_EQ(notice->status(), c.status);
        EXPECT_EQ(notice->uid(), conversation->handlerId() + c.suffix);
        // The kind can be read back from the finished notice, although two of the three rows use
        // message types that ordinary system messages have as well.
        EXPECT_EQ(notice->getLocalMessageType(), c.kind);
        EXPECT_EQ(conversation->lastMessage(), "notice text");
        EXPECT_EQ(notice->ownerUser(), nullptr);
    }
    runUntilIdle();
    EXPECT_FALSE(context->hasChanges());
}

// Goes through three steps: a first notice, the same notice again while it is still last, and once
// more after a newer message. Only the middle one is refused, so the rule looks at the last
// message and not at the whole conversation.
TEST_F(BaseConversationManagerTest, NoticeRefusedOnlyWhenTheLastMessageIsTheSameNotice) {
    auto conversation = makeConversation();
    auto first = factory.createLocalSystemMessage(conversation, "masked", std::nullopt, std::nullopt,
                                                  LocalType::maskedMessage);
    ASSERT_NE(first, nullptr);
    // Every step gets its own second, so which message is last never rests on equal time stamps.
    clock->set(kNow + 1);
    logs->clear();
    // A refusal is a null result, not an error, so callers have to check the notice before using
    // it.
    EXPECT_EQ(factory.createLocalSystemMessage(conversation, "masked", std::nullopt, std::nullopt,
                                               LocalType::maskedMessage),
              nullptr);
    EXPECT_TRUE(logs->has(LogLevel::DEBUG, "Message ID " + std::string(kHandlerID) +
                                               "\\-4 already exist for the last message in conversation."));
    EXPECT_EQ(conversation->conversationMessagesCount(), 1u);

    clock->set(kNow + 2);
    factory.createTextMessage(conversation, "newer", std::nullopt, Type::user);
    clock->set(kNow + 3);
    auto again = factory.createLocalSystemMessage(conversation, "masked", std::nullopt, std::nullopt,
                                                  LocalType::maskedMessage);
    ASSERT_NE(again, nullptr);
    EXPECT_NE(again, first);
    // Two separate entities now share one uid, because the number of a notice depends on its kind
    // alone. Looking up a notice by uid therefore does not tell them apart.
    EXPECT_EQ(again->uid(), first->uid());
}

TEST_F(BaseConversationManagerTest, NoMessageTextInLogs) {
    auto conversation = makeConversation();
    factory.createTextMessage(conversation, "my card 4111", std::nullopt, Type::user);
    factory.createLocalSystemMessage(conversation, "my card 4111", std::nullopt, std::nullopt,
                                     LocalType::maskedMessage);
    // Asks for the same kind of notice again, the situation in which the factory logs its refusal.
    // That line names the uid and must not bring in the text of either notice.
    factory.createLocalSystemMessage(conversation, "other", std::nullopt, std::nullopt, LocalType::maskedMessage);
    EXPECT_FALSE(logs->mentions("4111"));
}

// MARK: - Link-preview boards

TEST_F(BaseConversationManagerTest, FailedBoardsTurnTheMessageIntoPlainText) {
    struct Case {
        Type type;
        const char* after;
    };
    const Case cases[] = {{Type::userLinkPreview, "userMsg"}, {Type::remoteUserLinkPreview, "remoteUserMsg"}};
    // The page cannot be read: the manager answers later with its own error.
    LinkPreviewManager::instance().setResponderForTesting(
        [](const std::string&, LinkPreviewManager::BoardsReady, LinkPreviewManager::BoardsFailed failed) {
            // Answering on a later turn keeps the LOADING state visible. An answer given inside
            // the call would already have changed the message by the time createTextMessage
            // returned.
            platform::dispatch::Queue::main().async([failed] {
                failed(Error("ParseHtmlOperation", 6768, {}));
            });
        });
    auto conversation = makeConversation();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.after);
        auto message = factory.createTextMessage(conversation, "see https://example.invalid/a", std::nullopt, c.type,
                                                 std::nullopt, std::nullopt, std::string("https://example.invalid/a"));
        EXPECT_EQ(message->linkPreviewState(), "LOADING");
        std::optional<Error> failed;
        // Asked while the boards are still loading, so the callbacks wait on the message until the
        // build ends. The captured variable has to stay alive until the queue has run.
        message->getBoards([](const QVMessageEntity::Boards&) { ADD_FAILURE() << "boards"; },
                           [&](const Error& error) { failed = error; });
        runUntilIdle();
        EXPECT_EQ(message->linkPreviewState(), "FAILED");
        EXPECT_EQ(message->messageType(), c.after);
        ASSERT_TRUE(failed.has_value());
        // The responder's own error, ParseHtmlOperation 6768, is not passed on. Those waiting get
        // the message's general error with empty user info, so the cause cannot be read from it.
        EXPECT_EQ(failed->domain(), "QVMessageEntity");
        EXPECT_EQ(failed->code(), 5600);
        EXPECT_TRUE(failed->userInfo().empty());
        // The new state and the changed kind have been saved too, so the message is still plain
        // text when it is read from the store again.
        EXPECT_FALSE(context->hasChanges());
    }
}

TEST_F(BaseConversationManagerTest, BoardsAttachEarlyOrLate) {
    auto conversation = makeConversation();
    std::vector<QVMessageEntity::Boards> answers;
    auto board = DataManager::instance().createObject<QVCustomBoardEntity>(true);
    ASSERT_NE(board, nullptr);
    // The current real-time preview answers at once; any other page later (here: never).
    LinkPreviewManager::BoardsReady late;
    // Plays two kinds of page: one answers before the call returns, while for any other address
    // the callback is only put aside in late, so the test decides when it runs.
    LinkPreviewManager::instance().setResponderForTesting(
        [&](const std::string& url, LinkPreviewManager::BoardsReady ready, LinkPreviewManager::BoardsFailed) {
            if (url == "https://now.invalid") {
                ready({board});
            } else {
                late = std::move(ready);
            }
        });

    auto early = factory.createTextMessage(conversation, "now", std::nullopt, Type::userLinkPreview, std::nullopt,
                                           std::nullopt, std::string("https://now.invalid"));
    // No queue turn is needed here: the answer came during createTextMessage, so the message is
    // returned with its board already attached.
    EXPECT_EQ(early->linkPreviewState(), "LOADED");
    EXPECT_EQ(board->ownerMessage(), early);
    ASSERT_EQ(early->customBoards().size(), 1u);

    // No board URL, or not a link-preview message: no build.
    auto plain = factory.createTextMessage(conversation, "x", std::nullopt, Type::user, std::nullopt, std::nullopt,
                                           std::string("https://later.invalid"));
    EXPECT_FALSE(plain->linkPreviewState().has_value());
    // Every address but the first one would have filled late, so its being empty proves that the
    // manager was not asked, even though a board address was given.
    EXPECT_FALSE(late);

    auto pending = factory.createTextMessage(conversation, "later", std::nullopt, Type::remoteUserLinkPreview,
                                             std::nullopt, std::nullopt, std::string("https://later.invalid"));
    EXPECT_EQ(pending->linkPreviewState(), "LOADING");
    // Checked with a fatal assertion because late is called below, and it must hold a callback by
    // then.
    ASSERT_TRUE(late);
    pending->getBoards([&](const QVMessageEntity::Boards& boards) { answers.push_back(boards); },
                       [](const Error&) { ADD_FAILURE() << "failure"; });
    // An empty list is a success, not a failure: the state becomes LOADED, the kind stays a link
    // preview, and the waiting caller gets an empty list.
    late({});
    EXPECT_EQ(pending->linkPreviewState(), "LOADED");
    EXPECT_EQ(pending->messageType(), std::string(rawValue(Type::remoteUserLinkPreview)));
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_TRUE(answers[0].empty());
    EXPECT_TRUE(pending->customBoards().empty());
}

// Runs the real path from the page to the stored boards, with a small web server in the test in
// place of a responder.
TEST_F(BaseConversationManagerTest, BoardsOfAFetchedPage) {
    httplib::Server pages;
    pages.Get("/article", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(R"(<html><head><meta property="og:title" content="Article">)"
                        R"(<meta property="og:description" content="About it"></head></html>)",
                        "text/html");
    });
    // Binding before the thread starts makes the port known while the link is still to be built;
    // the system picks a free one.
    const int port = pages.bind_to_any_port("127.0.0.1");
    // Listening blocks, so it needs its own thread. That thread uses the server by reference and
    // must be joined before the server goes out of scope.
    std::thread serving([&pages] { pages.listen_after_bind(); });
    while (!pages.is_running()) std::this_thread::yield();
    // Loopback is not a public address, so the fetch needs this allowance. The rules are shared,
    // and they are put back to their defaults as soon as the wait is over.
    LinkPreviewFetchRules::shared().allowNonPublicAddressesForTesting = true;
    // This test fetches its own page on loopback.
    LinkPreviewManager::instance().setResponderForTesting({});
    const std::string link = "http://127.0.0.1:" + std::to_string(port) + "/article";

    auto conversation = makeConversation();
    auto message = factory.createTextMessage(conversation, "read " + link, std::nullopt, Type::userLinkPreview,
                                             std::nullopt, std::nullopt, link);
    EXPECT_EQ(message->linkPreviewState(), "LOADING");
    // The page comes over a real connection, so an idle main queue does not mean that the boards
    // are ready. The wait is for the state itself, and its result is kept for later.
    const bool loaded = runUntil([&] { return message->linkPreviewState() == std::string("LOADED"); });
    LinkPreviewFetchRules::shared() = LinkPreviewFetchRules{};
    pages.stop();
    // Clean-up comes before the assertion on loaded. A failed ASSERT returns from the test at
    // once, and destroying a thread that was not joined ends the whole process.
    serving.join();
    ASSERT_TRUE(loaded);
    EXPECT_EQ(message->messageType(), std::string(rawValue(Type::userLinkPreview)));
    const auto boards = message->customBoards();
    ASSERT_EQ(boards.size(), 1u);
    const auto items = boards.front()->linkPreviewItems();
    ASSERT_EQ(items.size(), 1u);
    // The title comes from the page's og:title entry, while the url is the link that was passed
    // in.
    EXPECT_EQ(items.front()->captionTitle(), "Article");
    EXPECT_EQ(items.front()->url(), link);
    runUntilIdle();
    EXPECT_FALSE(context->hasChanges());
}

}  // namespace
}  // namespace orvanta::testing

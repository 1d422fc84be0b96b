// The manager's send entry: masking, message kinds, the masked notice, the resend.

#include "engine/manager/ManagerFixture.h"

#include "facade/MessagingConfig.h"
#include "foundation/constants/QVLanguagesKeys.h"
#include "foundation/localization/LanguagesManager.h"

namespace orvanta::testing {
namespace {

using MaskingType = ZEMManager::MaskingType;

// Gives each test one saved conversation and a network that answers sends by itself. Outcomes are
// read from four places: the two vectors filled by send(), the forwarded didSend calls, the
// messages the fake network took, and the log.
class SendMaskingTest : public ManagerTest {
protected:
    // The base runs first because the conversation and the network come from it. A fatal assertion
    // there returns only from the base method, so the check stops this one from going on with
    // objects that were not set up.
    void SetUp() override {
        ManagerTest::SetUp();
        if (HasFatalFailure()) return;
        conversation = makeConversation();
        save();
        // Stands for every send until a test resets it. The 7 becomes the end of the message uid
        // once the send is answered, as in handler id, backslash, 7.
        network->standingSendAnswer = FakeNetworkConnection::sequenceAnswer(7);
    }

    // The defaults mean no masking and link previews on, so a case names only what it changes. The
    // cases use designated initializers, which must follow the order of these fields.
    struct Masking {
        bool realTime = false;
        std::string realTimePattern;
        bool clientOnly = false;
        std::string clientOnlyPattern;
        bool linkPreview = true;
    };

    // Writes all five settings each time, including those a case left at their defaults, so a case
    // in a loop inherits nothing from the one before it. The settings object is shared, so this
    // must run before the send it is meant for.
    static void configure(const Masking& masking) {
        auto& config = MessagingConfig::shared();
        config.enableRealTimeMasking = masking.realTime;
        config.realTimeMaskingRegex = masking.realTimePattern;
        config.enableClientOnlyMasking = masking.clientOnly;
        config.clientOnlyMaskingRegex = masking.clientOnlyPattern;
        config.enableLinkPreview = masking.linkPreview;
    }

    // Sends text through the manager and settles everything; the outcome is recorded.
    void send(const std::string& text) {
        // Both vectors are appended to and not emptied here. A test that sends in a loop and
        // counts outcomes has to clear them itself.
        manager().sendMessage(
            conversation, text, [this](const ZEMManager::Message& message) { completed.push_back(message); },
            [this](const platform::foundation::Error& error) { failures.push_back(error); });
        runUntilIdle();
    }

    // Texts in the order the network took them. A resend adds another entry, so one message can
    // appear twice.
    std::vector<std::string> sentTexts() const {
        std::vector<std::string> out;
        for (const auto& sent : network->sent) out.push_back(sent.message.body.event.message);
        return out;
    }

    std::shared_ptr<QVConversationEntity> conversation;
    std::vector<ZEMManager::Message> completed;
    std::vector<platform::foundation::Error> failures;
};

// Follows one masked text from the typed string through the didSend report and the wire to the
// final uid, and checks that the digits are gone at each stop.
TEST_F(SendMaskingTest, RealTimeMaskingHidesTheMatchesOnTheDeviceAndOnTheWire) {
    // The pattern matches both runs of four digits, and each digit becomes one asterisk, so the
    // text keeps its length.
    configure({.realTime = true, .realTimePattern = "\\d{4}"});
    send("card 1234 and 1234");

    ASSERT_EQ(forwarded->count("didSend"), 1u);
    // One didSend call carries both entries, the user's message first and the notice second. The
    // other tests rely on that order when they read index 0.
    const auto reported = forwarded->callsOf("didSend")[0].messages;
    ASSERT_EQ(reported.size(), 2u);
    const auto& message = reported[0];
    EXPECT_EQ(message->content(), "card **** and ****");
    EXPECT_EQ(message->messageType(), "userMsgMasked");
    EXPECT_EQ(message->maskingType(), "realTimeMasking");
    const auto& notice = reported[1];
    // The notice has a fixed negative number in its uid, while the message gets its number from
    // the network's answer, so the two cannot collide.
    EXPECT_EQ(notice->uid(), std::string(kHandlerID) + "\\-4");
    EXPECT_EQ(notice->messageType(), "localSystemMsg");
    EXPECT_EQ(notice->content(), LanguagesManager::localizedStringForKey(QVLanguagesKeys::systemMessageRealTimeMasked));

    EXPECT_EQ(sentTexts(), std::vector<std::string>{"card **** and ****"});
    ASSERT_EQ(completed.size(), 1u);
    // The completion hands back the same message that didSend reported, so status and uid set
    // after the report can be read through either one.
    EXPECT_EQ(completed[0], message);
    EXPECT_TRUE(failures.empty());
    EXPECT_EQ(message->status(), Status::distributed);
    EXPECT_EQ(message->uid(), std::string(kHandlerID) + "\\7");
    // What was masked appears in no log line at any level.
    EXPECT_FALSE(logs->mentions("1234"));
}

// Each row is checked twice: once on the bare decision of validateMessageMasking, then on what
// sendMessage really stores, reports and puts on the wire. Real-time masking is tried first, and
// client-only masking counts only when real-time masking is on and found nothing.
TEST_F(SendMaskingTest, MaskingDecisionTable) {
    struct Case {
        const char* name;
        Masking masking;
        std::string text;
        MaskingType type;
        std::string shown;  // stored content
        std::string sent;   // text on the wire
        const char* messageType;
        std::optional<QVLanguagesKeys> notice;
    } cases[] = {
        {"client-only alone, real-time off: nothing masked", {.clientOnly = true, .clientOnlyPattern = "secret"},
         "my secret", MaskingType::notMasked, "my secret", "my secret", "userMsg", std::nullopt},
        {"both match: only real-time applies",
         {.realTime = true, .realTimePattern = "\\d+", .clientOnly = true, .clientOnlyPattern = "pin"},
         "pin 42", MaskingType::realTimeMasking, "pin **", "pin **", "userMsgMasked",
         QVLanguagesKeys::systemMessageRealTimeMasked},
        {"real-time finds nothing, client-only matches",
         {.realTime = true, .realTimePattern = "\\d{9}", .clientOnly = true, .clientOnlyPattern = "pin"},
         "my pin is here", MaskingType::clientSideMasking, "my *** is here", "my pin is here", "userMsgMasked",
         QVLanguagesKeys::systemMessageClientOnlyMasked},
        {"match found case-insensitively", {.realTime = true, .realTimePattern = "abc"}, "Card ABC",
         MaskingType::realTimeMasking, "Card ***", "Card ***", "userMsgMasked",
         QVLanguagesKeys::systemMessageRealTimeMasked},
        {"masked text with a link gets no preview",
         {.realTime = true, .realTimePattern = "\\d{4}"}, "see https://example.com/1234",
         MaskingType::realTimeMasking, "see https://example.com/****", "see https://example.com/****",
         "userMsgMasked", QVLanguagesKeys::systemMessageRealTimeMasked},
        {"only link is a mail address: plain message", {}, "write to me@example.com", MaskingType::notMasked,
         "write to me@example.com", "write to me@example.com", "userMsg", std::nullopt},
        // "userStructuredContent" is the stored kind text of a link-preview message.
        {"a link makes a link-preview message", {}, "look at https://example.com/page", MaskingType::notMasked,
         "look at https://example.com/page", "look at https://example.com/page", "userStructuredContent", std::nullopt},
        {"link previews switched off", {.linkPreview = false}, "look at https://example.com/page",
         MaskingType::notMasked, "look at https://example.com/page", "look at https://example.com/page", "userMsg",
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        configure(c.masking);
        const auto decision = manager().validateMessageMasking(c.text);
        ASSERT_TRUE(decision.has_value());
        EXPECT_EQ(decision->maskingType, c.type);
        // The shown text and the text to send differ in the client-only row alone: "my *** is
        // here" stays on the device while "my pin is here" goes out. In real-time rows both are
        // masked.
        EXPECT_EQ(decision->messageText, c.shown);
        EXPECT_EQ(decision->sendText, c.sent);

        // Without this the counts and index 0 below would still refer to the previous row.
        forwarded->calls.clear();
        network->sent.clear();
        // Both callbacks may be null; the outcome is read from the forwarded calls and the network
        // instead.
        manager().sendMessage(conversation, c.text, nullptr, nullptr);
        ASSERT_EQ(forwarded->count("didSend"), 1u);
        const auto reported = forwarded->callsOf("didSend")[0].messages;
        ASSERT_FALSE(reported.empty());
        // The kind as made; a link-preview message may later fall back to plain text when its
        // boards cannot be built.
        EXPECT_EQ(reported[0]->messageType(), c.messageType);
        runUntilIdle();
        EXPECT_EQ(reported[0]->content(), c.shown);
        EXPECT_EQ(sentTexts(), std::vector<std::string>{c.sent});
        // A masked row reports the message and its notice, a plain row the message alone.
        ASSERT_EQ(reported.size(), c.notice ? 2u : 1u);
        if (c.notice) {
            EXPECT_EQ(reported[1]->content(), LanguagesManager::localizedStringForKey(*c.notice));
        }
        // Each case leaves a newer message last, so the next notice is not refused.
        makeMessage(conversation, "agent", Type::remoteUser, clock->now() + 1);
        // Moves past the agent message stamped one second ahead, so that the next row's own
        // message is again later than everything already in the conversation.
        advance(2.0);
    }
}

// The matches are taken as literal strings, not as patterns, and are applied one after the other.
// For "ab" and "cd", "abcd cdab" turns into "**cd cd**" and then "**** ****". A repeated match
// does no harm, and an empty one must change nothing. Asterisks count characters rather than
// bytes: the two characters of the third row take five bytes in UTF-8 but give two asterisks.
TEST_F(SendMaskingTest, MaskTextForMatchReplacesEveryLiteralOccurrenceCharacterForCharacter) {
    struct Case {
        std::vector<std::string> matches;
        std::string text;
        std::string expected;
    } cases[] = {
        {{"1234", "1234"}, "card 1234 and 1234", "card **** and ****"},
        {{"12"}, "1212 x12", "**** x**"},
        {{"é€"}, "pay é€ now", "pay ** now"},
        {{""}, "nothing", "nothing"},
        {{"ab", "cd"}, "abcd cdab", "**** ****"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ZEMManager::maskTextForMatch(c.matches, c.text), c.expected) << c.text;
    }
}

// Masking that is switched on but cannot run refuses the send: the text would leave unmasked.
TEST_F(SendMaskingTest, MaskingSwitchedOnWithAnUnusablePatternKeepsTheTextOnTheDevice) {
    // The client-only rows use a nine-digit real-time pattern that finds nothing in "pin 1234",
    // because only then is the client-only pattern reached. An empty real-time pattern refuses at
    // once, even when a usable client-only pattern would have matched "pin".
    struct Case {
        const char* name;
        Masking masking;
    } cases[] = {
        {"real-time does not compile", {.realTime = true, .realTimePattern = "(\\d{4}"}},
        {"client-only does not compile",
         {.realTime = true, .realTimePattern = "\\d{9}", .clientOnly = true, .clientOnlyPattern = "[pin"}},
        {"real-time empty", {.realTime = true, .realTimePattern = ""}},
        {"real-time empty, client-only usable",
         {.realTime = true, .realTimePattern = "", .clientOnly = true, .clientOnlyPattern = "pin"}},
        {"client-only empty", {.realTime = true, .realTimePattern = "\\d{9}", .clientOnly = true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        configure(c.masking);
        // The error lines are counted per row, so earlier ones have to go.
        logs->clear();
        failures.clear();
        // An empty result means refused, which is different from a result of notMasked. A caller
        // must not treat the two alike.
        EXPECT_FALSE(manager().validateMessageMasking("pin 1234").has_value());
        send("pin 1234");
        EXPECT_TRUE(network->sent.empty());
        EXPECT_EQ(forwarded->count("didSend"), 0u);
        // The refusal comes before any message is made, so there is nothing in the conversation to
        // show or to resend.
        EXPECT_TRUE(conversation->conversationMessages().empty());
        ASSERT_EQ(failures.size(), 1u);
        EXPECT_EQ(failures[0].domain(), "Messaging");
        EXPECT_EQ(failures[0].code(), 9990);
        // Falls back to an empty string, so an error without this entry fails the check instead of
        // reading a missing value.
        EXPECT_NE(failures[0].stringValue("Message").value_or("").find("masking"), std::string::npos);
        EXPECT_EQ(logs->count(LogLevel::ERROR, ""), 2u);  // once for the check, once for the send
        EXPECT_FALSE(logs->mentions("1234"));
    }
}

// Resending treats the two states differently. A message in error goes back to pending and its
// sending time starts again; one that is already pending keeps the time it had.
TEST_F(SendMaskingTest, ResendPutsAnErrorMessageBackToPendingWithAFreshSendingTime) {
    network->standingSendAnswer.reset();  // held: the test looks before the answer
    auto failed = makeMessage(conversation, "hello", Type::user, kNow - 7200);
    failed->setStatus(Status::error);
    auto pending = makeMessage(conversation, "again", Type::user, kNow - 60);
    save();

    // Status and sending time are checked before the queue runs, so both must change inside the
    // call itself.
    manager().sendMessage(conversation, failed, nullptr, nullptr);
    EXPECT_EQ(failed->status(), Status::pending);
    EXPECT_EQ(failed->lastSendingTimestamp(), Date(kNow));
    manager().sendMessage(conversation, pending, nullptr, nullptr);
    EXPECT_EQ(pending->lastSendingTimestamp(), Date(kNow - 60));
    runUntilIdle();
    // The second waits for the first one's answer.
    EXPECT_EQ(sentTexts(), (std::vector<std::string>{"hello"}));
    // The failed message was two hours old: without the fresh sending time it had timed out.
    network->answerSend(0, FakeNetworkConnection::sequenceAnswer(11));
    // Handling the first answer frees the queue for "again". That second send stays unanswered,
    // since no standing answer is left.
    runUntilIdle();
    EXPECT_EQ(failed->status(), Status::distributed);
    EXPECT_EQ(sentTexts(), (std::vector<std::string>{"hello", "again"}));
}

TEST_F(SendMaskingTest, ATypedTextAndAResendEachAskTheSessionToConnectNow) {
    // A session waiting out its back-off comes back for the user who is sending.
    configure({});
    // Masking is off here, so nothing can refuse the text before it reaches the session.
    send("hello");
    EXPECT_TRUE(failures.empty());
    EXPECT_EQ(model->connectNowCalls, 1);
    auto failed = makeMessage(conversation, "again", Type::user, kNow - 60);
    failed->setStatus(Status::error);
    save();
    manager().sendMessage(conversation, failed, nullptr, nullptr);
    // Checked before the queue runs: the request to connect is made within the resend call and
    // does not wait for the message to go out.
    EXPECT_EQ(model->connectNowCalls, 2);
    runUntilIdle();
    EXPECT_EQ(sentTexts(), (std::vector<std::string>{"hello", "again"}));
}

// As after a restart: the text to send lived in memory only. A message masked in real time
// stored that text as its content and sends it; one masked on the device only stays in error with
// the reason the screen shows, and sends nothing.
TEST_F(SendMaskingTest, AFailedMaskedMessageFromAnEarlierRunIsResentOnlyWhenMaskedInRealTime) {
    configure({.realTime = true, .realTimePattern = "\\d{4}"});
    const struct {
        std::optional<std::string> maskingType;
        bool sent;
    } cases[] = {{"realTimeMasking", true}, {"clientSideMasking", false}, {std::nullopt, false}};
    // A message without a stored masking type is handled like a client-only one. Its content may
    // be only the shown form, so sending it could deliver asterisks in place of what was typed.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.maskingType.value_or("(stored before the masking type was kept)"));
        network->sent.clear();
        completed.clear();
        failures.clear();
        auto masked = makeMessage(conversation, "card ****", Type::userMasked);
        masked->setMaskingType(c.maskingType);
        masked->setStatus(Status::error);
        save();
        manager().sendMessage(
            conversation, masked, [this](const ZEMManager::Message& message) { completed.push_back(message); },
            [this](const platform::foundation::Error& error) { failures.push_back(error); });
        runUntilIdle();
        if (c.sent) {
            EXPECT_EQ(sentTexts(), std::vector<std::string>{"card ****"});
            EXPECT_EQ(completed.size(), 1u);
            EXPECT_EQ(masked->status(), Status::distributed);
            continue;
        }
        // The refused resend must not leave the message pending, because nothing would ever answer
        // it.
        EXPECT_EQ(masked->status(), Status::error);
        EXPECT_TRUE(network->sent.empty());
        EXPECT_TRUE(completed.empty());
        ASSERT_EQ(failures.size(), 1u);
        EXPECT_EQ(failures[0].code(), 9990);
        // The same code 9990 also marks a text refused by masking; here the message is the
        // localized text meant for the user.
        EXPECT_EQ(failures[0].stringValue("Message"),
                  LanguagesManager::localizedStringForKey(QVLanguagesKeys::maskedMessageResendError));
    }
}

// Unlike a message from an earlier run, this one is still the same object in memory, so the typed
// text is available for the resend although its content is already masked.
TEST_F(SendMaskingTest, MaskedMessageKeepsItsTextToSendAcrossAnErrorAndAResend) {
    configure({.realTime = true, .realTimePattern = "\\d{4}", .clientOnly = true, .clientOnlyPattern = "pin"});
    network->standingSendAnswer.reset();
    // With the standing answer gone, this single queued failure is the reply to the first send.
    network->sendAnswers.push_back(FakeNetworkConnection::fail(103));
    send("my pin");
    ASSERT_EQ(failures.size(), 1u);
    // Taken from the didSend report, because a failed send does not call the completion. The
    // single completion counted at the end belongs to the resend.
    const auto message = forwarded->callsOf("didSend")[0].messages[0];
    EXPECT_EQ(message->status(), Status::error);

    // Has to be in place before the resend, which would otherwise stay without an answer.
    network->standingSendAnswer = FakeNetworkConnection::sequenceAnswer(9);
    manager().sendMessage(
        conversation, message, [this](const ZEMManager::Message& sent) { completed.push_back(sent); }, nullptr);
    runUntilIdle();
    // Client-only masking: the device shows the masked text, the back end gets what was typed.
    EXPECT_EQ(sentTexts(), (std::vector<std::string>{"my pin", "my pin"}));
    EXPECT_EQ(message->content(), "my ***");
    EXPECT_EQ(message->maskingType(), "clientSideMasking");
    ASSERT_EQ(completed.size(), 1u);
    EXPECT_EQ(message->status(), Status::distributed);
}

TEST_F(SendMaskingTest, UrgencyNeedsABackEndIdAndChatStateGoesToTheHandler) {
    auto local = makeConversation(std::nullopt, kBrandID, "H-LOCAL");
    // A conversation without a back-end id is refused by the return value alone. The count of one
    // request further down covers both calls, so it also shows that the refused one sent nothing.
    EXPECT_FALSE(manager().requestUrgentResponse(local, true));
    EXPECT_TRUE(manager().requestUrgentResponse(conversation, true));
    EXPECT_TRUE(logs->hasPrefix(LogLevel::INFO, std::string("requestUrgentResponse conversation: ") + kHandlerID +
                                                    ", is urgent: true"));
    runUntilIdle();
    EXPECT_EQ(network->requestsOf(RequestType::UPDATE_CONVERSATION_FIELD).size(), 1u);

    manager().sendChatState(conversation, QVConversationEntity::ChatState::Composing);
    EXPECT_TRUE(logs->hasPrefix(LogLevel::TRACE, std::string("sendChatState in conversation: ") + kHandlerID +
                                                     ", chatState: "));
}

// The error callback must not run inside the call: the list is still empty on return and is filled
// only when the main queue turns. Callers can therefore finish their own set-up first.
TEST_F(SendMaskingTest, PhotoResendFailsLaterWithoutAFileService) {
    auto photo = makeMessage(conversation, "caption", Type::userPhoto);
    std::vector<platform::foundation::Error> errors;
    manager().uploadFileFromDisk(photo, conversation, nullptr,
                                 [&](const platform::foundation::Error& error) { errors.push_back(error); });
    EXPECT_TRUE(errors.empty()) << "reported later, on the main queue";
    runUntilIdle();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].domain(), "ZEMManager");
    EXPECT_EQ(errors[0].code(), 4004);
    EXPECT_TRUE(logs->has(LogLevel::TRACE, "uploadFileFromDisk failed because lack of file"));
}

// A search that is cut off counts as masking that could not run, so the outcome is the same
// refusal with code 9990 as for a pattern that does not compile.
TEST_F(SendMaskingTest, AMaskingPatternThatRunsAwayStopsInTimeAndSendsNothing) {
    // Backtracks without end over this text: the search is stopped, and the text stays on the device.
    const std::string text = std::string(40, 'a') + "!";
    // Forty letters can be split into ones and twos in 165,580,141 ways, and the closing "!" makes
    // each of them fail at the end anchor. The second case needs a real-time pattern without a
    // match, so that the client-only search is the one that runs away.
    const Masking cases[] = {
        {.realTime = true, .realTimePattern = "(a|aa)+$"},
        {.realTime = true, .realTimePattern = "\\d{9}", .clientOnly = true, .clientOnlyPattern = "(a|aa)+$"},
    };
    for (const auto& masking : cases) {
        configure(masking);
        failures.clear();
        send(text);
        EXPECT_TRUE(network->sent.empty());
        EXPECT_TRUE(conversation->conversationMessages().empty());
        ASSERT_EQ(failures.size(), 1u);
        EXPECT_EQ(failures[0].code(), 9990);
        EXPECT_FALSE(logs->mentions(text));
    }
}

}  // namespace
}  // namespace orvanta::testing

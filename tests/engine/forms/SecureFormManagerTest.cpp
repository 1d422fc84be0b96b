/*
 * Plays the page inside the secure form manager's web view and checks what its messages, responses
 * and navigations do to the form. A posted text is parsed, matched to the open form through the
 * web view's rootURL, and then changes the form's state, which leads to an event for the back end,
 * a delegate call or both. The manager is one shared instance, so it is reset around the tests.
 * State changes and delegate calls happen within the post, while sending and saving need
 * runUntilIdle.
 */
#include "engine/forms/SecureFormManager.h"
#include "engine/support/EngineFixture.h"
#include "foundation/constants/QVLanguagesKeys.h"
#include "foundation/localization/LanguagesManager.h"
#include "persistence/entities/QVFormEntity.h"
#include "platform/ui/controls/ScrollView.h"
#include "platform/ui/controls/WebScriptMessage.h"

namespace orvanta::testing {
namespace {

using json = nlohmann::json;
using platform::ui::FrameInfo;
using platform::ui::NavigationActionPolicy;
using platform::ui::NavigationResponse;
using platform::ui::NavigationResponsePolicy;
using platform::ui::SecurityOrigin;

// The query part holds a secret that must not reach the log. The rest fixes the origin, https on
// pay.example with the default port, against which frames and navigations are compared.
constexpr const char* kFormPage = "https://pay.example/form?otk=SECRET-OTK";
constexpr const char* kToken = "TOKEN-1234";
// Comes back as the sequenceList of the accept events, which are reported on the invitation
// message.
constexpr std::int64_t kInvitationSequence = 4;

// What the manager told its delegate.
struct FormOutcomes : SecureFormManagerDelegate {
    std::vector<std::shared_ptr<QVFormEntity>> submitted;
    struct Failure {
        std::shared_ptr<QVFormEntity> form;
        platform::foundation::Error error;
        // False comes with failed HTTP answers (400); errors told by the page (408) and
        // submissions outside an open conversation (515) give true.
        bool isNotExpired;
    };
    std::vector<Failure> failed;
    void secureFormDidSubmit(const std::shared_ptr<QVFormEntity>& form) override { submitted.push_back(form); }
    void secureFormDidFail(const std::shared_ptr<QVFormEntity>& form, const platform::foundation::Error& error,
                           bool isNotExpired) override {
        failed.push_back({form, error, isNotExpired});
    }
};

// An agent's invitation (sequence 4) in an open conversation, its form opened in the manager's
// web view; the test plays the page.
class SecureFormManagerTest : public EngineTest {
protected:
    // Leaves a form already opened in the web view, so a test can start with the page's first
    // message.
    void SetUp() override {
        EngineTest::SetUp();
        // The manager outlives a single test, so forms opened by an earlier one have to go first.
        manager().resetForTesting();
        outcomes = std::make_shared<FormOutcomes>();
        manager().delegate = outcomes;
        // Answers the sends with sequence 9, which a sent submission then carries as its own.
        network->standingSendAnswer = FakeNetworkConnection::sequenceAnswer(9);
        conversation = makeConversation();
        invitation = makeMessage(conversation, "", Type::remoteUserSecureForm, std::nullopt, kInvitationSequence);
        form = QVFormEntity::createNewForm("F1", "I1", std::string("Card payment"), invitation);
        // The form was created with its invitation; this sets the link in the other direction, so
        // that either can be reached from the other.
        invitation->setForm(form);
        save();
        ASSERT_TRUE(manager().openForm(form, kFormPage));
        runUntilIdle();
        // Opening the form writes records of its own, which would spoil the counts of log lines in
        // the tests.
        logs->clear();
    }

    // Resets the manager before the base class takes down what the manager still refers to.
    void TearDown() override {
        manager().resetForTesting();
        EngineTest::TearDown();
    }

    static SecureFormManager& manager() { return SecureFormManager::instance(); }
    std::shared_ptr<QVWKWebView> web() { return manager().webView(); }

    // Derives the security origin from the address, as a browser does, and falls back to an empty
    // origin if the address has none. Tests change one part at a time to get a frame that is not
    // the form's.
    static FrameInfo pageFrame(bool main = true, const std::string& url = kFormPage) {
        return FrameInfo{main, {url, 60}, SecurityOrigin::of(url).value_or(SecurityOrigin{})};
    }
    // The page posting body (a JSON value: a text for a well-formed message) to the handler.
    void post(const json& body, const FrameInfo& frame = pageFrame()) {
        // Fails at once if no handler is registered under this name, so a later check for "nothing
        // happened" cannot pass for that reason.
        ASSERT_TRUE(web()->postScriptMessage("onPCIMessage", body, frame));
    }
    // Wraps the dumped object in a JSON string, because the manager expects text. Posting the
    // object itself is one of the rejected cases.
    static json message(const json& object) { return json(object.dump()); }

    // The events that left for the back end, in order.
    std::vector<json> sentEvents() const {
        // Drops the envelope and keeps the event, so lists can be compared whole, including their
        // order and length.
        std::vector<json> out;
        for (const auto& sent : network->sent) out.push_back(sent.envelope["body"]["event"]);
        return out;
    }
    static json acceptEvent(const char* status) {
        return json{{"type", "AcceptStatusEvent"}, {"sequenceList", {kInvitationSequence}}, {"status", status}};
    }
    // Taken before and after a step to show whether a message was added to the conversation.
    std::size_t messageCount() const { return conversation->conversationMessages().size(); }

    std::shared_ptr<FormOutcomes> outcomes;
    std::shared_ptr<QVConversationEntity> conversation;
    std::shared_ptr<QVMessageEntity> invitation;
    std::shared_ptr<QVFormEntity> form;
};

// Opening ties the form to its address in three places: the form's url, the web view's rootURL,
// and the manager's lookup of open forms. Later messages depend on the last two agreeing.
TEST_F(SecureFormManagerTest, OpeningRegistersTheFormUnderItsPageAndLoadsIt) {
    EXPECT_EQ(form->url, kFormPage);
    EXPECT_EQ(web()->rootURL, kFormPage);
    EXPECT_EQ(manager().openFormFor(kFormPage), form);
    EXPECT_EQ(web()->requests().size(), 1u);
    EXPECT_TRUE(web()->hasScriptMessageHandler("onPCIMessage"));
    EXPECT_EQ(web()->scrollView()->delegate.lock().get(), &manager());
    // The scheme is checked before the form is opened, and a refusal is told by the return value.
    EXPECT_FALSE(manager().openForm(form, "http://pay.example/form")) << "a form page is https only";
}

// One value that is not text spoils the whole message, even beside a valid "viewed". The state is
// not applied and the delegate hears nothing.
TEST_F(SecureFormManagerTest, UnreadableBodiesAreRejectedAsAWhole) {
    struct Case {
        const char* name;
        json body;
    };
    // The first four bodies are not a JSON object given as text; the others are, but hold a value
    // of another kind or lack the state.
    const Case cases[] = {
        {"the object posted as such", json{{"state", "viewed"}}},
        {"a number", json(7)},
        {"text that is not JSON", json("state=viewed")},
        {"a JSON list as text", json(R"(["viewed"])")},
        {"a number beside the state", message({{"state", "viewed"}, {"attempt", 1}})},
        {"a Boolean beside the state", message({{"state", "viewed"}, {"ok", true}})},
        {"null beside the state", message({{"state", "viewed"}, {"x", nullptr}})},
        {"a list beside the state", message({{"state", "viewed"}, {"x", json::array({"a"})}})},
        {"an object beside the state", message({{"state", "viewed"}, {"x", {{"y", "z"}}}})},
        {"a numeric state", message({{"state", 1}})},
        {"no state", message({{"errorReason", "boom"}})},
        {"a numeric token", message({{"state", "submit"}, {"token", 5}})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        logs->clear();
        post(c.body);
        runUntilIdle();
        // One record per body, counted from the clear at the start of the turn.
        EXPECT_EQ(logs->count(LogLevel::INFO, "Failed to get message body from message: "), 1u);
        EXPECT_EQ(form->state(), "CREATED");
        EXPECT_TRUE(network->sent.empty());
        EXPECT_TRUE(outcomes->failed.empty());
    }
    // The log is cleared in each turn, so this sees the records of the last case, the one with
    // token 5. That case has to stay last for the check to mean anything.
    EXPECT_FALSE(logs->mentions("5")) << "a token is never shown, whatever its kind";
}

// These bodies are well formed, so they pass the parser and are dropped later, with no INFO
// record. States are matched by exact letter case, hence "Viewed" is unknown.
TEST_F(SecureFormManagerTest, UnknownStatesAndASubmitWithoutTokenDoNothingQuietly) {
    for (const auto& body : {message({{"state", "submit"}}), message({{"state", "Viewed"}}),
                             message({{"state", "closed"}, {"token", kToken}})}) {
        post(body);
    }
    runUntilIdle();
    EXPECT_EQ(form->state(), "CREATED");
    EXPECT_TRUE(network->sent.empty());
    for (const auto& record : logs->records()) {
        EXPECT_EQ(record.level, LogLevel::DEBUG) << record.text;
        // rfind with position 0 matches at the start of the text only, so this is a prefix check;
        // what follows the prefix is left open.
        EXPECT_EQ(record.text.rfind("PCI JS Event. Message Name: onPCIMessage, Message Body: ", 0), 0u) << record.text;
    }
}

// Views are not merged: two posts give two VIEWED events, although the state changes with the
// first alone.
TEST_F(SecureFormManagerTest, AViewSetsTheStateAndReportsViewedOnTheInvitationEachTime) {
    // A further text value is ignored, unlike a further number or list, which would reject the
    // message.
    post(message({{"state", "viewed"}, {"extra", "ignored"}}));
    EXPECT_EQ(form->state(), "VIEWED");
    // The state is already set in memory here; the store is written once the queue runs.
    EXPECT_TRUE(context->hasChanges()) << "the save is scheduled, not made";
    post(message({{"state", "viewed"}}));
    runUntilIdle();
    EXPECT_FALSE(context->hasChanges());
    EXPECT_EQ(sentEvents(), (std::vector<json>{acceptEvent("VIEWED"), acceptEvent("VIEWED")}));
    EXPECT_EQ(network->sent[0].envelope["body"]["consumerId"], kUserID);
    EXPECT_EQ(network->sent[0].envelope["body"]["dialogId"], kConversationID);
    EXPECT_EQ(logs->count(LogLevel::DEBUG, "Form F1 publish event 'viewd' sent"), 2u);
    EXPECT_TRUE(outcomes->failed.empty());
    EXPECT_TRUE(outcomes->submitted.empty());
    EXPECT_EQ(manager().openFormFor(kFormPage), form) << "a viewed form stays open";
}

// A page error can be repeated, and each one is reported to the delegate and to the back end. The
// form stays open, so the page may still recover.
TEST_F(SecureFormManagerTest, APageErrorFailsTheFormWith408AndItsReason) {
    struct Case {
        json body;
        std::string text;
    };
    // The default text stands in for a missing reason only. An empty reason counts as given and is
    // passed on as it is.
    const Case cases[] = {
        {message({{"state", "error"}, {"errorReason", "card declined"}}), "card declined"},
        {message({{"state", "error"}}), "error in viewing secure form"},
        {message({{"state", "error"}, {"errorReason", ""}}), ""},
    };
    // Posted in a row before the queue runs, so failure i belongs to case i and the order is
    // checked as well.
    for (const auto& c : cases) post(c.body);
    runUntilIdle();
    EXPECT_EQ(form->state(), "ERROR");
    ASSERT_EQ(outcomes->failed.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        const auto& failure = outcomes->failed[i];
        EXPECT_EQ(failure.form, form);
        EXPECT_EQ(failure.error.domain(), "SecureFormManager");
        EXPECT_EQ(failure.error.code(), 408);
        EXPECT_EQ(failure.error.stringValue("Message"), cases[i].text);
        EXPECT_TRUE(failure.isNotExpired);
    }
    EXPECT_EQ(sentEvents(), std::vector<json>(3, acceptEvent("ERROR")));
    EXPECT_EQ(manager().openFormFor(kFormPage), form) << "a failed form stays open";
}

// Failing the form and deciding the navigation are separate: the response is allowed even when its
// status marks the form as failed.
TEST_F(SecureFormManagerTest, FailedHttpAnswersFailTheFormWith400AndAreStillAllowed) {
    struct Case {
        std::optional<int> status;
        bool mainFrame;
        bool fails;
    };
    // The limit lies between 399 and 400. A response without an HTTP status does not fail the
    // form, while a 403 in a subframe does.
    const Case cases[] = {
        {200, true, false}, {399, true, false}, {std::nullopt, true, false}, {400, true, true},
        {404, true, true},  {500, true, true},  {403, false, true},
    };
    std::size_t failures = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status ? std::to_string(*c.status) : "not HTTP");
        // The response comes from /form/step and not from the opened page, so the form cannot be
        // looked up by the response's address.
        const auto decided = web()->navigationResponse(NavigationResponse{"https://pay.example/form/step?otk=SECRET-OTK",
                                                                          c.status, c.mainFrame});
        EXPECT_EQ(decided, NavigationResponsePolicy::allow);
        if (c.fails) ++failures;
        // Read right after the call: a failed answer adds one entry at once, and the other answers
        // add none. The running total ends at 4.
        ASSERT_EQ(outcomes->failed.size(), failures);
        if (!c.fails) continue;
        const auto& failure = outcomes->failed.back();
        EXPECT_EQ(failure.error.code(), 400);
        EXPECT_EQ(failure.error.stringValue("Message"), "Error in form submission (OTK expired?)");
        EXPECT_FALSE(failure.isNotExpired);
        EXPECT_EQ(form->state(), "ERROR");
    }
    // Seven responses give seven decisions; a failure must not lead to a second one.
    EXPECT_EQ(web()->responseDecisions().size(), std::size(cases)) << "one answer per response";
    EXPECT_EQ(logs->count(LogLevel::DEBUG, "PCI Redirect Event: "), std::size(cases));
}

// A message counts when it comes from the main frame and its origin equals that of the form's page
// in scheme, host and port.
TEST_F(SecureFormManagerTest, OnlyTheFormPagesMainFrameSpeaksForTheForm) {
    // Each frame breaks one condition: a subframe, another host, http, port 8443, a host that
    // merely begins with the right name, and an empty origin beside the right address.
    const FrameInfo strangers[] = {
        pageFrame(false),
        pageFrame(true, "https://evil.example/form"),
        pageFrame(true, "http://pay.example/form"),
        pageFrame(true, "https://pay.example:8443/form"),
        pageFrame(true, "https://pay.example.evil.example/"),
        FrameInfo{true, {kFormPage, 60}, SecurityOrigin{}},
    };
    for (const auto& frame : strangers) {
        // Tries both a success and a failure, so a stranger can neither submit the form nor spoil
        // it.
        post(message({{"state", "submit"}, {"token", kToken}}), frame);
        post(message({{"state", "error"}}), frame);
    }
    runUntilIdle();
    EXPECT_EQ(form->state(), "CREATED");
    EXPECT_FALSE(form->submissionID());
    EXPECT_TRUE(network->sent.empty());
    EXPECT_TRUE(outcomes->submitted.empty());
    EXPECT_TRUE(outcomes->failed.empty());
    EXPECT_EQ(manager().openFormFor(kFormPage), form);

    // The same page at an address of another letter case is the same origin.
    post(message({{"state", "viewed"}}), pageFrame(true, "HTTPS://PAY.example:443/form"));
    // The scheme and host are compared without regard to letter case, and 443 is the default port
    // of https, so naming it changes nothing.
    EXPECT_EQ(form->state(), "VIEWED");
}

// The same origin rule applies to navigations, here for the main frame and for subframes alike.
TEST_F(SecureFormManagerTest, NavigationsLeaveTheFormsOriginNever) {
    struct Case {
        const char* url;
        bool mainFrame;
        NavigationActionPolicy policy;
    };
    const Case cases[] = {
        {"https://pay.example/form/step2", true, NavigationActionPolicy::allow},
        {"https://pay.example/frame", false, NavigationActionPolicy::allow},
        {"https://evil.example/", true, NavigationActionPolicy::cancel},
        {"https://evil.example/frame", false, NavigationActionPolicy::cancel},
        {"http://pay.example/form", true, NavigationActionPolicy::cancel},
        {"https://pay.example@evil.example/", true, NavigationActionPolicy::cancel},
        {"javascript:alert(1)", true, NavigationActionPolicy::cancel},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(web()->navigate({{c.url, 60}, pageFrame(c.mainFrame)}), c.policy) << c.url;
    }
    // Neither the allowed subframe nor the cancelled navigations moved the view, so it still shows
    // the first case's address.
    EXPECT_EQ(web()->url(), "https://pay.example/form/step2");
    EXPECT_FALSE(logs->mentions("SECRET-OTK"));
}

// The form's part is done within the post: token, state, delegate call and removal from the open
// forms. Message and save are checked after the queue has run.
TEST_F(SecureFormManagerTest, ASubmissionIsStoredSentAsTheConsumersMessageAndClosesTheForm) {
    const auto before = messageCount();
    post(message({{"state", "submit"}, {"token", kToken}}));
    EXPECT_EQ(form->submissionID(), kToken);
    EXPECT_EQ(form->state(), "SUBMITTED");
    ASSERT_EQ(outcomes->submitted.size(), 1u);
    EXPECT_EQ(outcomes->submitted[0], form);
    EXPECT_FALSE(manager().openFormFor(kFormPage)) << "a submitted form leaves the open forms";
    runUntilIdle();

    ASSERT_EQ(messageCount(), before + 1);
    // The submission is the newest message; it belongs to the consumer and points to the same form
    // as the agent's invitation.
    const auto sent = conversation->conversationMessages().back();
    EXPECT_TRUE(sent->isUserMessage());
    EXPECT_EQ(sent->form(), form);
    EXPECT_EQ(sent->content(),
              LanguagesManager::localizedFormat(QVLanguagesKeys::secureFormConsumerSubmissionMessage, {"Card payment"}));
    ASSERT_EQ(network->sent.size(), 1u);
    EXPECT_EQ(sentEvents()[0]["contentType"], "forms/secure-submission");
    // The token travels as submissionId, together with the invitation's ID rather than the form's
    // own ID F1.
    EXPECT_EQ(sentEvents()[0]["message"], (json{{"submissionId", kToken}, {"invitationId", "I1"}}));
    // The sequence from the standing answer set in SetUp, so the message was updated once the send
    // was answered.
    EXPECT_EQ(sent->sequence(), 9);
    EXPECT_FALSE(context->hasChanges());

    // The page's later messages find no form.
    logs->clear();
    // A second submit cannot overwrite the first token, because the lookup by page no longer finds
    // the form.
    post(message({{"state", "submit"}, {"token", "TOKEN-2"}}));
    EXPECT_TRUE(logs->has(LogLevel::INFO, "Failed to find form for url: https://pay.example/form"));
    EXPECT_EQ(form->submissionID(), kToken);
    EXPECT_EQ(outcomes->submitted.size(), 1u);
}

// The conversation's state is checked before the token is stored or a message is made, so a
// refused submission leaves nothing but the ERROR state and its event.
TEST_F(SecureFormManagerTest, ASubmissionOutsideAnOpenConversationFailsWith515AndChangesNothingElse) {
    for (const auto state : {State::Close, State::Locked, State::Pending, State::Created}) {
        SCOPED_TRACE(std::string(rawValue(state)));
        conversation->setStateRaw(std::string(rawValue(state)));
        // The previous turn left the form in ERROR; going back to viewed makes sure that this turn
        // sets the state itself.
        form->setState(QVFormEntity::FormState::viewed);
        outcomes->failed.clear();
        network->sent.clear();
        const auto before = messageCount();
        post(message({{"state", "submit"}, {"token", kToken}}));
        runUntilIdle();
        EXPECT_EQ(form->state(), "ERROR");
        EXPECT_FALSE(form->submissionID());
        EXPECT_EQ(messageCount(), before);
        ASSERT_EQ(outcomes->failed.size(), 1u);
        EXPECT_EQ(outcomes->failed[0].error.code(), 515);
        // A prefix check, since the text goes on after the colon.
        EXPECT_EQ(outcomes->failed[0].error.stringValue("Message")->rfind(
                      "Failed to submit form for closed conversation: ", 0),
                  0u);
        EXPECT_TRUE(outcomes->failed[0].isNotExpired);
        EXPECT_TRUE(outcomes->submitted.empty());
        // The failed form stays open, which also lets the next turn post to it again.
        EXPECT_EQ(manager().openFormFor(kFormPage), form);
        // The ERROR event is the sole traffic: no submission was sent.
        EXPECT_EQ(sentEvents(), std::vector<json>{acceptEvent("ERROR")});
    }
}

// An empty token is a token that is present, unlike the missing one that does nothing. A missing
// title becomes an empty text in the consumer's message.
TEST_F(SecureFormManagerTest, AnUntitledFormOrAnEmptyTokenIsSubmittedLikeAnyOther) {
    form->setTitle(std::nullopt);
    post(message({{"state", "submit"}, {"token", ""}}));
    runUntilIdle();
    EXPECT_EQ(form->submissionID(), "");
    EXPECT_EQ(form->state(), "SUBMITTED");
    EXPECT_EQ(conversation->conversationMessages().back()->content(),
              LanguagesManager::localizedFormat(QVLanguagesKeys::secureFormConsumerSubmissionMessage, {""}));
}

TEST_F(SecureFormManagerTest, EventsOfAnInvitationWithoutSequenceAreRecordedButNotPublished) {
    // Taking away the uid leaves the invitation without a sequence, and an accept event has
    // nothing to refer to without one.
    invitation->setUid(std::nullopt);
    bool called = false;
    // Called directly to watch the callbacks: when nothing can be published, neither success nor
    // failure is called, so a caller must not wait for an answer.
    manager().publishSecureFormAcceptEvent(
        form, QVFormEntity::FormEventStatus::viewed, [&] { called = true; },
        [&](const platform::foundation::Error&) { called = true; });
    post(message({{"state", "viewed"}}));
    runUntilIdle();
    EXPECT_FALSE(called);
    EXPECT_EQ(form->state(), "VIEWED");
    // One record from the direct call and one from the page's view. The view still sets the form's
    // state, so recording does not depend on publishing.
    EXPECT_EQ(logs->count(LogLevel::INFO, "Can't publish secure form event without message sequence"), 2u);
    EXPECT_TRUE(network->sent.empty());
}

// The form is found through the web view's rootURL. Without one, or with one under which no form
// is open, messages and failed responses change nothing.
TEST_F(SecureFormManagerTest, AMessageWithoutAnOpenedPageChangesNoForm) {
    web()->rootURL.reset();
    post(message({{"state", "viewed"}}));
    EXPECT_TRUE(logs->has(LogLevel::INFO, "Failed to get webview url"));
    web()->rootURL = "https://pay.example/other?otk=SECRET-OTK";
    // The frame matches the new rootURL, so the message gets past the origin check and fails at
    // the lookup of the form. The address is logged without its query.
    post(message({{"state", "viewed"}}), pageFrame(true, "https://pay.example/other"));
    EXPECT_TRUE(logs->has(LogLevel::INFO, "Failed to find form for url: https://pay.example/other"));
    // With no form to fail, a 500 is still answered with allow and the delegate is not called.
    EXPECT_EQ(web()->navigationResponse({"https://pay.example/other", 500, true}), NavigationResponsePolicy::allow);
    EXPECT_EQ(form->state(), "CREATED");
    EXPECT_TRUE(outcomes->failed.empty());
}

// Compares the form's url with the address the view shows now, so moving on within the same origin
// is enough to make the answer false.
TEST_F(SecureFormManagerTest, TheFormIsLoadedOnlyWhileTheViewShowsItsPage) {
    EXPECT_TRUE(manager().hasSecureFormAlreadyLoadedInWebView(*form));
    web()->navigate({{"https://pay.example/form/next", 60}, pageFrame()});
    EXPECT_FALSE(manager().hasSecureFormAlreadyLoadedInWebView(*form));
    // A form that was not opened has no url; the question has to work for it too.
    form->url.reset();
    EXPECT_FALSE(manager().hasSecureFormAlreadyLoadedInWebView(*form));

    // Forms are looked up by the invitation's ID I1, not by the form's own ID F1, and an unknown
    // ID gives null.
    EXPECT_EQ(manager().getForm("I1"), form);
    EXPECT_FALSE(manager().getForm("nobody's"));
}

// Goes through the places that write to the log: a readable message, an unreadable one, a failed
// response, a cancelled navigation and a submission.
TEST_F(SecureFormManagerTest, TheFormTokenAndThePageQueryNeverReachTheLog) {
    post(message({{"state", "viewed"}, {"token", kToken}}));
    // Unreadable text cannot be searched for a token field, so the body itself must stay out of
    // the record.
    post(json("not json " + std::string(kToken)));
    web()->navigationResponse({kFormPage, 410, true});
    web()->navigate({{"https://evil.example/?otk=SECRET-OTK", 60}, pageFrame()});
    // Posted last because a submission closes the form. The 410 before it set the form to ERROR,
    // which does not stop a later submission.
    post(message({{"state", "submit"}, {"token", kToken}}));
    runUntilIdle();
    EXPECT_EQ(form->state(), "SUBMITTED");
    EXPECT_FALSE(logs->mentions(kToken));
    EXPECT_FALSE(logs->mentions("SECRET-OTK"));
}

}  // namespace
}  // namespace orvanta::testing

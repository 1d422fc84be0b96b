/*
 * Runs REST requests against a local HTTPS server and a refusing port, and checks how answers,
 * failures and retries reach the handlers. A test builds a model, makeOperation() wires its
 * handlers to an Outcome, and the queue runs the operation while the test turns the main run loop
 * until the Outcome is done. Retry waits follow the manual clock, so a test first waits for the
 * retry to be scheduled and then advances the time. The later tests cover the shared runner, which
 * can be closed and opened, and the plain rules of the retry model and the method names.
 */
#include "session/http/HTTPRequestOperation.h"

#include "foundation/constants/QVNotificationName.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/net/UrlError.h"
#include "platform/operation/OperationQueue.h"
#include "session/http/HttpRequestRunner.h"
#include "session/http/UDExponentialBackoffTimer.h"
#include "session/support/RefusingPort.h"
#include "session/support/SessionTestSupport.h"
#include "session/support/ReadyServer.h"
#include "support/HttpsTestServer.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <any>
#include <atomic>
#include <string>
#include <vector>

using namespace orvanta;
using orvanta::testing::HttpsTestServer;
using platform::foundation::Error;
using platform::foundation::NotificationCenter;

namespace {

// What the handlers saw. An absent response together with succeeded means an answer that held
// nothing usable, while a failure sets error. finishedFirst tells whether the operation had
// already left its executing state when the handler ran, so that a handler can rely on it being
// over.
struct Outcome {
    bool done = false;
    bool succeeded = false;
    bool onMain = false;
    bool finishedFirst = false;
    std::optional<nlohmann::json> response;
    std::optional<Error> error;
};


class HTTPRequestOperationTest : public orvanta::testing::SessionTest {
protected:
    void SetUp() override {
        SessionTest::SetUp();
        // The status asked for in the path comes back as the answer's status: /status/404 answers
        // 404. No Location header is set, so a 302 gives a client nothing to follow.
        server.server().Get(R"(/status/(\d+))", [this](const httplib::Request& req, httplib::Response& res) {
            ++hits;
            res.status = std::stoi(req.matches[1]);
            res.set_content(R"({"status":true})", "application/json");
        });
        server.server().Get("/body", [this](const httplib::Request&, httplib::Response& res) {
            ++hits;
            res.status = bodyStatus;
            // An empty body sets no content at all, which is what the 204 case needs.
            if (!body.empty()) res.set_content(body, "application/json");
        });
        // Sends back what arrived, so a test can compare the method, body and headers as the
        // server received them. A header that was not sent comes back as an empty text.
        server.server().Post("/echo", [this](const httplib::Request& req, httplib::Response& res) {
            ++hits;
            nlohmann::json answer = {{"method", req.method},
                                     {"body", req.body},
                                     {"contentType", req.get_header_value("Content-Type")},
                                     {"custom", req.get_header_value("X-Custom")}};
            res.set_content(answer.dump(), "application/json");
        });
        server.server().Put("/echo", [this](const httplib::Request& req, httplib::Response& res) {
            ++hits;
            res.set_content(nlohmann::json({{"method", req.method}, {"body", req.body}}).dump(), "application/json");
        });
        server.server().Get("/echo", [this](const httplib::Request& req, httplib::Response& res) {
            ++hits;
            res.set_content(nlohmann::json({{"method", req.method}, {"body", req.body}}).dump(), "application/json");
        });
        // An answer that announces 100 MB, far over the bound of an answer.
        server.server().Get("/large", [this](const httplib::Request&, httplib::Response& res) {
            ++hits;
            // 100 << 20 is 104857600 bytes, announced as the length and then produced in pieces of
            // at most 64 KiB. Nothing of that size is ever held in memory.
            res.set_content_provider(std::size_t{100} << 20, "application/json",
                                     [this](std::size_t, std::size_t length, httplib::DataSink& sink) {
                                         static const std::string chunk(std::size_t{1} << 16, ' ');
                                         const std::size_t part = std::min(length, chunk.size());
                                         // Counted before the write, so the sum is at least what
                                         // left the server. That is the right side to err on for a
                                         // check that little was sent.
                                         largeBytesSent += part;
                                         return sink.write(chunk.data(), part);
                                     });
        });
        // The server starts after its routes are in place, so no request can meet a missing one.
        orvanta::testing::startReady(server);
    }

    // The handlers keep a reference to outcome, so it must live until they have run or been
    // silenced.
    std::shared_ptr<HTTPRequestOperation> makeOperation(QVHTTPRequestModel model, Outcome& outcome) {
        std::shared_ptr<HTTPRequestOperation> operation;
        auto finishedFirst = [&outcome, this] {
            // The state is read through the member current and not through a captured pointer: an
            // operation whose own handlers held it would keep itself alive. As a result
            // finishedFirst is meaningful for the latest operation made.
            outcome.finishedFirst = current && current->isFinished() && !current->isExecuting();
        };
        operation = std::make_shared<HTTPRequestOperation>(
            std::move(model),
            [&outcome, finishedFirst](const std::optional<nlohmann::json>& response) {
                finishedFirst();
                outcome.done = true;
                outcome.succeeded = true;
                outcome.onMain = platform::dispatch::isMainThread();
                outcome.response = response;
            },
            [&outcome, finishedFirst](const std::optional<Error>& error) {
                finishedFirst();
                outcome.done = true;
                outcome.onMain = platform::dispatch::isMainThread();
                outcome.error = error;
            });
        current = operation;
        return operation;
    }

    // Queues one operation and turns the main run loop until a handler has run. It suits requests
    // that end without a retry wait, because it does not move the manual clock.
    Outcome run(QVHTTPRequestModel model) {
        Outcome outcome;
        auto operation = makeOperation(std::move(model), outcome);
        queue->addOperation(operation);
        EXPECT_TRUE(runUntil([&] { return outcome.done; }));
        return outcome;
    }

    // A GET with an empty body and no headers. Without a retry model, the first failure is
    // reported straight away.
    static QVHTTPRequestModel get(std::string url, std::optional<QVHTTPRequestRetryModel> retry = std::nullopt) {
        return QVHTTPRequestModel(HTTPMethod::GET, "", std::move(url), std::nullopt, false, std::move(retry));
    }

    // Waits until the operation has scheduled its retry number `attempt` and returns that wait, in seconds.
    double scheduledRetryWait(int attempt) {
        // The timer counts the attempt when it schedules the wait, so both the number and a
        // pending fire date are needed: together they say that this very wait is running.
        // Advancing the clock earlier would spend the time before the wait had begun.
        EXPECT_TRUE(runUntil([&] {
            auto timer = current ? current->reSendTimer() : nullptr;
            return timer && timer->numberOfAttemps() == attempt && timer->pendingFireDate().has_value();
        }));
        auto timer = current->reSendTimer();
        // The manual clock stands still while the loop turns, so the difference is the full wait,
        // for example exactly 3 for the first one. -1 stands for no wait and matches no expected
        // value.
        return timer && timer->pendingFireDate() ? *timer->pendingFireDate() - clock->now() : -1;
    }

    // A request to a refusing port, sent again after every transport error, once its first retry waits.
    std::shared_ptr<HTTPRequestOperation> waitingForItsFirstRetry(Outcome& outcome) {
        auto operation = makeOperation(get(refusing.url("/nothing"), QVHTTPRequestRetryModel(true, std::nullopt)), outcome);
        queue->addOperation(operation);
        scheduledRetryWait(1);
        return operation;
    }

    HttpsTestServer server;
    orvanta::testing::RefusingPort refusing;
    // Atomic because the server answers on threads of its own while the test reads the count.
    std::atomic<int> hits{0};
    std::atomic<std::size_t> largeBytesSent{0};
    // Read by the /body route on the server's threads, so a test sets it and bodyStatus before it
    // sends a request and not while one is under way.
    std::string body;
    int bodyStatus = 200;
    std::shared_ptr<platform::operation::OperationQueue> queue = platform::operation::OperationQueue::create("test");
    // The operation made last. The finished-first check and the retry helper look at this one, so
    // a test that queues several can follow only the newest.
    std::shared_ptr<HTTPRequestOperation> current;
};

TEST_F(HTTPRequestOperationTest, AnswersAreParsedIntoAnObjectANonEmptyArrayOfObjectsOrNothing) {
    struct Case {
        std::string body;
        int status;
        std::optional<std::string> expected;  // the parsed answer, dumped
    };
    // An empty object counts as an answer but an empty array does not. One element that is not an
    // object, as in [{"a":1},2], discards the whole array. None of this is a failure: a 200 with
    // plain text still calls the success handler, only without a response.
    const Case cases[] = {
        {R"({"a":1})", 200, R"({"a":1})"},
        {"{}", 200, "{}"},
        {R"([{"a":1}])", 200, R"([{"a":1}])"},
        {"[]", 200, std::nullopt},
        {"[1,2]", 200, std::nullopt},
        {R"([{"a":1},2])", 200, std::nullopt},
        {"plain text", 200, std::nullopt},
        {"5", 200, std::nullopt},
        {"", 204, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        body = c.body;
        bodyStatus = c.status;
        auto outcome = run(get(server.url("/body")));
        EXPECT_TRUE(outcome.succeeded);
        EXPECT_TRUE(outcome.onMain);
        EXPECT_TRUE(outcome.finishedFirst);
        if (c.expected) {
            ASSERT_TRUE(outcome.response);
            EXPECT_EQ(outcome.response->dump(), *c.expected);
        } else {
            EXPECT_FALSE(outcome.response);
        }
    }
}

TEST_F(HTTPRequestOperationTest, AnAnswerOutsideTwoHundredsIsAFailureWithItsStatusAsCode) {
    // Without a retry model even a 500 is final, and a redirect status is reported like any other
    // status outside the 200s.
    for (int status : {404, 500, 302}) {
        auto outcome = run(get(server.url("/status/" + std::to_string(status))));
        EXPECT_FALSE(outcome.succeeded);
        ASSERT_TRUE(outcome.error);
        EXPECT_EQ(outcome.error->domain(), "HTTPRequestOperation");
        EXPECT_EQ(outcome.error->code(), status);
    }
}

// An answer over the bound is refused, and the refusal is said once at WARNING with the size the
// answer announced.
TEST_F(HTTPRequestOperationTest, AnAnswerOverTheBoundIsRefusedWithOneWarning) {
    auto logs = orvanta::testing::LogCapture::install();
    auto outcome = run(get(server.url("/large")));
    ASSERT_TRUE(outcome.error);
    EXPECT_EQ(outcome.error->domain(), platform::net::UrlError::Domain);
    EXPECT_EQ(outcome.error->code(), platform::net::UrlError::DataLengthExceedsMaximum);
    std::vector<std::string> warnings;
    for (const auto& line : logs->lines()) {
        if (line.level == LogLevel::WARNING) warnings.push_back(line.text);
    }
    // Comparing the whole list checks both the wording and that there is exactly one warning. The
    // bound of 67108864 bytes is 64 MiB, against the 100 MiB announced.
    EXPECT_EQ(warnings, std::vector<std::string>{"REST answer of more than 67108864 bytes refused: over the bound (The "
                                                 "answer of 104857600 bytes is over the bound of 67108864 bytes.)"});
    // Refused on the length it announced: no more than the connection's buffers ever left the server.
    EXPECT_LT(largeBytesSent.load(), std::size_t{32} << 20);
    // The log manager is one shared instance, so it is cleared here to keep this test's capture
    // out of the tests that follow.
    LogsManager::instance().clearManager();
}

TEST_F(HTTPRequestOperationTest, ADestinationThatIsNotAURLFailsWith1002AndSendsNothing) {
    // Retrying on errors is switched on to show that a bad destination is not treated as a
    // transport error: sending it again could not help, so no retry timer is made.
    QVHTTPRequestRetryModel retry(true, std::nullopt);
    // The space makes the text unusable as a URL although its first part points at a working
    // route. A hit on the server would mean that it had been cut or repaired.
    const std::string destination = server.url("/status/200") + " x";
    Outcome outcome;
    auto operation = makeOperation(get(destination, retry), outcome);
    queue->addOperation(operation);
    EXPECT_FALSE(outcome.done);  // never inline
    ASSERT_TRUE(runUntil([&] { return outcome.done; }));
    ASSERT_TRUE(outcome.error);
    EXPECT_EQ(outcome.error->domain(), "HTTPRequestOperation");
    EXPECT_EQ(outcome.error->code(), 1002);
    EXPECT_EQ(outcome.error->stringValue("Message"), "Inavlid URL for string: " + destination);
    EXPECT_TRUE(outcome.onMain);
    EXPECT_EQ(hits.load(), 0);
    EXPECT_FALSE(operation->reSendTimer());
}

TEST_F(HTTPRequestOperationTest, MethodBodyAndHeadersAreSentAsTheModelSays) {
    auto post = run(QVHTTPRequestModel(HTTPMethod::POST, R"({"k":"v"})", server.url("/echo"),
                                       std::map<std::string, std::string>{{"Content-Type", "application/json"},
                                                                          {"X-Custom", "yes"}},
                                       true, std::nullopt));
    ASSERT_TRUE(post.response);
    EXPECT_EQ((*post.response)["method"], "POST");
    EXPECT_EQ((*post.response)["body"], R"({"k":"v"})");
    EXPECT_EQ((*post.response)["contentType"], "application/json");
    EXPECT_EQ((*post.response)["custom"], "yes");

    auto put = run(QVHTTPRequestModel(HTTPMethod::PUT, "data", server.url("/echo"), std::nullopt, true, std::nullopt));
    ASSERT_TRUE(put.response);
    EXPECT_EQ((*put.response)["method"], "PUT");
    EXPECT_EQ((*put.response)["body"], "data");

    // The model's empty body arrives as an empty body, so a GET carries nothing extra.
    auto getAnswer = run(get(server.url("/echo")));
    ASSERT_TRUE(getAnswer.response);
    EXPECT_EQ((*getAnswer.response)["method"], "GET");
    EXPECT_EQ((*getAnswer.response)["body"], "");
}

TEST_F(HTTPRequestOperationTest, StatusesInsideTheRetryRangeAreSentAgainAfterTheFirstWait) {
    // The range includes both of its ends, so 500 and 599 are sent again, while 499 and 600 are
    // reported at once with their status as the code.
    QVHTTPRequestRetryModel retry(false, QVHTTPRequestRetryModel::Range{500, 599});
    struct Case {
        int status;
        bool retried;
    };
    for (const Case& c : {Case{500, true}, Case{599, true}, Case{499, false}, Case{600, false}}) {
        SCOPED_TRACE(c.status);
        hits = 0;
        Outcome outcome;
        queue->addOperation(makeOperation(get(server.url("/status/" + std::to_string(c.status)), retry), outcome));
        if (c.retried) {
            EXPECT_DOUBLE_EQ(scheduledRetryWait(1), 3);
            EXPECT_FALSE(outcome.done);
            // Two hits are the first request and its one repeat; the next repeat would need
            // another 6 s on the clock.
            advance(3);
            EXPECT_TRUE(runUntil([&] { return hits.load() == 2; }));
            // The handlers refer to this round's outcome, which ends with the round. Cancelling
            // silences them before that happens.
            current->cancel();  // the remaining retries are of no interest here
        } else {
            ASSERT_TRUE(runUntil([&] { return outcome.done; }));
            EXPECT_EQ(hits.load(), 1);
            ASSERT_TRUE(outcome.error);
            EXPECT_EQ(outcome.error->code(), c.status);
        }
    }
}

// A refused connection has no status to compare with the range, so only the switch for errors
// could allow a retry. The caller gets the transport's own error, not the 1022 that stands for
// retries used up.
TEST_F(HTTPRequestOperationTest, ATransportErrorWithARangeButNoRetryOnErrorIsReportedAtOnce) {
    QVHTTPRequestRetryModel retry(false, QVHTTPRequestRetryModel::Range{500, 599});
    auto outcome = run(get(refusing.url("/nothing"), retry));
    ASSERT_TRUE(outcome.error);
    EXPECT_EQ(outcome.error->domain(), platform::net::UrlError::Domain);
}

TEST_F(HTTPRequestOperationTest, RetriesOnErrorWaitThreeSixTwelveTwentyFourThenAnnounceAndFailWith1022) {
    // Notifications and the final failure go into one list, so a repeated or missing announcement
    // shows up as well as a wrong order. An object on the first notification would change its
    // text.
    std::vector<std::string> events;
    auto& center = NotificationCenter::defaultCenter();
    center.addObserver(QVNotificationName::CONNECTION_PROCESS_FAILED, [&](const auto& note) {
        events.push_back(std::string("FAILED") + (note.object.has_value() ? " with object" : ""));
    });
    center.addObserver(QVNotificationName::CONNECTION_PROCESS_RETRIES_FAILED, [&](const auto& note) {
        events.push_back("RETRIES_FAILED " + std::any_cast<std::string>(note.object));
    });

    Outcome outcome;
    queue->addOperation(makeOperation(get(refusing.url("/nothing"), QVHTTPRequestRetryModel(true, std::nullopt)), outcome));
    int attempt = 0;
    // The waits double from 3 s. After the fifth failed request the next would be 48 s, beyond the
    // timer's 40 s limit, so it gives up and the operation fails with 1022 in place of the last
    // transport error.
    for (double wait : {3.0, 6.0, 12.0, 24.0}) {
        EXPECT_DOUBLE_EQ(scheduledRetryWait(++attempt), wait);
        EXPECT_FALSE(outcome.done);
        advance(wait);
    }
    ASSERT_TRUE(runUntil([&] { return outcome.done; }));
    events.push_back("failure " + std::to_string(outcome.error ? outcome.error->code() : 0));
    const std::vector<std::string> expected = {
        "FAILED", "RETRIES_FAILED Max number of reconnect retries stopped with reason: MAX_INTERVAL_TIME_REACHED",
        "failure 1022"};
    EXPECT_EQ(events, expected);
    EXPECT_EQ(outcome.error->domain(), "HTTPRequestOperation");
    EXPECT_EQ(outcome.error->stringValue("Message"), "Failed to get http respond");
    EXPECT_TRUE(outcome.finishedFirst);
    // The observers refer to the local events list, and the center outlives this test.
    center.removeAllObservers();
}

TEST_F(HTTPRequestOperationTest, CancellingDuringAWaitSilencesTheHandlersButTheRetriesRunToTheirEnd) {
    int announced = 0;
    auto token = NotificationCenter::defaultCenter().addObserver(QVNotificationName::CONNECTION_PROCESS_FAILED,
                                                                 [&](const auto&) { ++announced; });
    Outcome outcome;
    auto operation = waitingForItsFirstRetry(outcome);
    operation->cancel();
    int attempt = 1;
    // After the cancelled 3 s wait the retries still come, scheduling waits of 6, 12 and 24 s as
    // attempts 2 to 4. Each turn waits for the next one to be scheduled before moving the clock
    // again.
    for (double wait : {3.0, 6.0, 12.0}) {
        advance(wait);
        scheduledRetryWait(++attempt);
    }
    advance(24);
    ASSERT_TRUE(runUntil([&] { return operation->isFinished(); }));
    runUntilIdle();
    // The give-up is still announced once, though neither handler hears of it. The operation
    // finishes only then, and that is when it leaves the queue.
    EXPECT_EQ(announced, 1);
    EXPECT_FALSE(outcome.done);
    EXPECT_EQ(queue->operationCount(), 0u);
    NotificationCenter::defaultCenter().removeObserver(token);
}

// The library's end: a request waiting to be sent again fails at once, once, as cancelled, and
// its retries never come (the give-up they would reach is never announced).
TEST_F(HTTPRequestOperationTest, EndingARequestInItsRetryWaitFailsItOnceAsCancelledAndSendsNothingMore) {
    int announced = 0;
    auto token = NotificationCenter::defaultCenter().addObserver(QVNotificationName::CONNECTION_PROCESS_FAILED,
                                                                 [&](const auto&) { ++announced; });
    Outcome outcome;
    auto operation = waitingForItsFirstRetry(outcome);
    operation->end();
    // The second call must change nothing: the request has already been ended.
    operation->end();
    ASSERT_TRUE(runUntil([&] { return outcome.done; }));
    ASSERT_TRUE(outcome.error);
    EXPECT_EQ(outcome.error->code(), platform::net::UrlError::Cancelled);
    EXPECT_TRUE(outcome.finishedFirst);
    // Emptying the outcome lets a second call of the handler be noticed. 120 s is far more than
    // the 3 + 6 + 12 + 24 = 45 s that the retries would have taken.
    outcome = Outcome{};
    advance(120);
    runUntilIdle();
    EXPECT_FALSE(outcome.done);
    EXPECT_EQ(announced, 0);
    EXPECT_EQ(queue->operationCount(), 0u);
    NotificationCenter::defaultCenter().removeObserver(token);
}

// While closed, the shared runner sends nothing and fails each request later, on the main queue;
// opened again, it sends.
TEST_F(HTTPRequestOperationTest, AClosedRunnerFailsRequestsWithoutSendingUntilOpenedAgain) {
    auto& runner = HttpRequestRunner::shared();
    // The runner is shared by the whole process, and a failed ASSERT returns from the test early.
    // The destructor opens it again on every way out, so later tests do not find it closed.
    struct Reopen {
        ~Reopen() { HttpRequestRunner::shared().open(); }
    } reopen;
    body = R"({"ok":true})";
    const auto ask = [&](Outcome& outcome) {
        runner.httpRequest(
            get(server.url("/body")),
            [&outcome](const std::optional<nlohmann::json>& response) {
                outcome.done = outcome.succeeded = true;
                outcome.response = response;
            },
            [&outcome](const std::optional<Error>& error) {
                outcome.done = true;
                outcome.onMain = platform::dispatch::isMainThread();
                outcome.error = error;
            });
    };
    runner.close();
    Outcome refused;
    ask(refused);
    // The refusal is not delivered inside the call. A caller sees the same order whether the
    // runner is open or closed: first the call returns, then a handler runs on the main thread.
    EXPECT_FALSE(refused.done);
    ASSERT_TRUE(runUntil([&] { return refused.done; }));
    ASSERT_TRUE(refused.error);
    EXPECT_EQ(refused.error->code(), platform::net::UrlError::Cancelled);
    EXPECT_TRUE(refused.onMain);
    EXPECT_EQ(hits.load(), 0);

    runner.open();
    Outcome sent;
    ask(sent);
    ASSERT_TRUE(runUntil([&] { return sent.done; }));
    EXPECT_TRUE(sent.succeeded);
    // One hit in total: the request refused earlier was dropped, not kept and sent on opening.
    EXPECT_EQ(hits.load(), 1);
}

TEST_F(HTTPRequestOperationTest, TheSharedRunnerReturnsBeforeTheRequestAndAnswersOnMainLater) {
    Outcome outcome;
    body = R"({"ok":true})";
    HttpRequestRunner::shared().httpRequest(
        get(server.url("/body")),
        [&](const std::optional<nlohmann::json>& response) {
            outcome.done = true;
            outcome.onMain = platform::dispatch::isMainThread();
            outcome.response = response;
        },
        [&](const std::optional<Error>&) { outcome.done = true; });
    EXPECT_FALSE(outcome.done);
    ASSERT_TRUE(runUntil([&] { return outcome.done; }));
    EXPECT_TRUE(outcome.onMain);
    ASSERT_TRUE(outcome.response);
    EXPECT_EQ((*outcome.response)["ok"], true);
}

// No status means that the transport failed, and then the switch alone decides. With a status the
// range alone decides, so 503 is not retried by a model that only allows errors. With neither set,
// nothing is retried.
TEST(QVHTTPRequestRetryModelTest, ShouldRetryFollowsTheRangeOrTheTransportSwitch) {
    QVHTTPRequestRetryModel rangeOnly(false, QVHTTPRequestRetryModel::Range{500, 599});
    EXPECT_FALSE(rangeOnly.shouldRetry(std::nullopt));
    EXPECT_TRUE(rangeOnly.shouldRetry(500));
    EXPECT_TRUE(rangeOnly.shouldRetry(599));
    EXPECT_FALSE(rangeOnly.shouldRetry(499));
    EXPECT_FALSE(rangeOnly.shouldRetry(600));
    QVHTTPRequestRetryModel errorsOnly(true, std::nullopt);
    EXPECT_TRUE(errorsOnly.shouldRetry(std::nullopt));
    EXPECT_FALSE(errorsOnly.shouldRetry(503));
    EXPECT_FALSE(QVHTTPRequestRetryModel(std::nullopt, std::nullopt).shouldRetry(std::nullopt));
}

// The match is exact and case-sensitive, and any other text gives no method instead of a default
// one.
TEST(HTTPMethodTest, OnlyTheThreeExactTextsMakeAMethod) {
    EXPECT_EQ(httpMethodFromRaw("POST"), HTTPMethod::POST);
    EXPECT_EQ(httpMethodFromRaw("PUT"), HTTPMethod::PUT);
    EXPECT_EQ(httpMethodFromRaw("GET"), HTTPMethod::GET);
    for (const char* text : {"post", "Get", "", "DELETE"}) EXPECT_EQ(httpMethodFromRaw(text), std::nullopt) << text;
    EXPECT_EQ(rawValue(HTTPMethod::PUT), "PUT");
}

}  // namespace

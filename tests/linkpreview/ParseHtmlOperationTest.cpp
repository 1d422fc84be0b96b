#include "linkpreview/LinkPreviewTest.h"
#include "linkpreview/PageFetcher.h"
#include "linkpreview/ParseHtmlOperation.h"
#include "linkpreview/PreviewImageDownloadOperation.h"
#include "platform/operation/OperationQueue.h"
#include "platform/net/HttpClient.h"
#include "support/LogCapture.h"
#include "support/SilentHandshakeServer.h"
#include "support/SilentNameServer.h"
#include "support/TestCertificates.h"
#include "support/TestSupport.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <thread>

extern char** environ;

namespace orvanta::testing {
namespace {

using platform::foundation::Error;

class ParseHtmlOperationTest : public LinkPreviewTest {
protected:
    struct Outcome {
        std::optional<ParsedPage> page;
        std::optional<Error> error;
        int calls = 0;
    };

    std::shared_ptr<ParseHtmlOperation> parse(const std::string& address, Outcome& outcome) {
        auto operation = std::make_shared<ParseHtmlOperation>(
            address, OGTag::linkPreviewTags(), LinkPreviewTagType::og,
            [&outcome](const std::optional<ParsedPage>& page) {
                ++outcome.calls;
                outcome.page = page;
            },
            [&outcome](const std::optional<Error>& error) {
                ++outcome.calls;
                outcome.error = error;
            });
        queue->addOperation(operation);
        return operation;
    }

    Outcome parseAndWait(const std::string& address) {
        Outcome outcome;
        auto operation = parse(address, outcome);
        EXPECT_TRUE(runUntil([&] { return operation->isFinished(); }));
        EXPECT_EQ(outcome.calls, 1);
        return outcome;
    }

    std::shared_ptr<platform::operation::OperationQueue> queue = platform::operation::OperationQueue::create();
};

TEST_F(ParseHtmlOperationTest, FixturePagesGiveTheirValuesOrErrors) {
    addPage("og", page("Title &amp; more", "Don't panic", "/image/a.png"));
    addPage("named", R"(<html><head><meta name="title" content="Named"><meta name="description" content="Plain">)"
                     R"(<meta property="og:description" content="Wins"></head></html>)");
    addPage("bare", "<html><head><title>nothing</title></head></html>");
    addPage("empty", "");
    addPage("latin1", "<html><head><meta property=\"og:title\" content=\"caf\xE9\"></head></html>");

    struct Case {
        std::string path;
        ParsedPage expected;
        long errorCode;
    };
    const Case cases[] = {
        {"/page/og",
         {{"url", url("/page/og")},
          {"title", "Title & more"},
          {"description", "Don't panic"},
          {"image", url("/image/a.png")}},
         0},
        {"/page/named", {{"url", url("/page/named")}, {"title", "Named"}, {"description", "Wins"}}, 0},
        {"/page/bare", {{"url", url("/page/bare")}}, 0},
        {"/page/empty", {}, ParseHtmlOperation::PARSE_FAILED_CODE},
        {"/page/latin1", {}, ParseHtmlOperation::NO_HTML_CODE},
        {"/page/missing", {}, ParseHtmlOperation::NO_HTML_CODE},
        {"/redirect/3", {{"url", url("/redirect/3")}, {"title", "Title & more"}, {"description", "Don't panic"},
                         {"image", url("/image/a.png")}}, 0},
        {"/redirect/9", {}, ParseHtmlOperation::NO_HTML_CODE},  // past the redirect limit
        {"/to-file", {}, ParseHtmlOperation::NO_HTML_CODE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const auto outcome = parseAndWait(url(c.path));
        if (c.errorCode) {
            ASSERT_TRUE(outcome.error.has_value());
            EXPECT_EQ(outcome.error->domain(), "ParseHtmlOperation");
            EXPECT_EQ(outcome.error->code(), c.errorCode);
        } else {
            ASSERT_TRUE(outcome.page.has_value());
            EXPECT_EQ(*outcome.page, c.expected);
        }
    }
}

TEST_F(ParseHtmlOperationTest, NamedTagsFollowTheSetting) {
    addPage("named", R"(<html><head><meta name="title" content="Named"><meta name="description" content="Plain">)"
                     R"(</head></html>)");
    CoreSettings::shared().useNonOGTagsForLinkPreview = false;
    const auto outcome = parseAndWait(url("/page/named"));
    ASSERT_TRUE(outcome.page.has_value());
    EXPECT_EQ(*outcome.page, (ParsedPage{{"url", url("/page/named")}}));
}

TEST_F(ParseHtmlOperationTest, AddressWithoutSchemeIsReadOverHttp) {
    addPage("og", page("T", "D"));
    const std::string given = "127.0.0.1:" + std::to_string(port) + "/page/og";
    const auto outcome = parseAndWait(given);
    ASSERT_TRUE(outcome.page.has_value());
    EXPECT_EQ(outcome.page->at("url"), given);
    EXPECT_EQ(outcome.page->at("title"), "T");
}

TEST_F(ParseHtmlOperationTest, LimitsEndSlowAndHugePages) {
    LinkPreviewFetchRules::shared().totalTimeout = 0.3;
    const auto slow = parseAndWait(url("/slow"));
    ASSERT_TRUE(slow.error.has_value());
    EXPECT_EQ(slow.error->code(), ParseHtmlOperation::NO_HTML_CODE);

    LinkPreviewFetchRules::shared().totalTimeout = 10.0;
    const auto huge = parseAndWait(url("/huge"));
    ASSERT_TRUE(huge.page.has_value());
    EXPECT_EQ(huge.page->at("title"), "Huge");
    EXPECT_EQ(huge.page->at("description"), "Big page");
}

TEST_F(ParseHtmlOperationTest, NonPublicAddressesAreRefusedWithoutAConnection) {
    auto logs = LogCapture::shared();
    logs->clear();
    LinkPreviewFetchRules::shared().allowNonPublicAddressesForTesting = false;
    addPage("og", page("T", "D"));
    const std::string addresses[] = {url("/page/og"), "http://localhost:" + std::to_string(port) + "/page/og",
                                     "http://[::1]:" + std::to_string(port) + "/page/og", "http://10.0.0.1/page/og",
                                     "https://192.168.0.1/secret?token=abc"};
    for (const auto& address : addresses) {
        SCOPED_TRACE(address);
        const auto outcome = parseAndWait(address);
        ASSERT_TRUE(outcome.error.has_value());
        EXPECT_EQ(outcome.error->code(), ParseHtmlOperation::NO_HTML_CODE);
    }
    EXPECT_EQ(hits("/page/og"), 0);
    // Addresses at INFO and above show their scheme and host only.
    EXPECT_TRUE(logs->hasPrefix(LogLevel::WARNING, "failed to get html of url: https://192.168.0.1 "));
    for (const auto& record : logs->records()) {
        if (record.level >= LogLevel::INFO) {
            EXPECT_EQ(record.text.find("token"), std::string::npos) << record.text;
        }
    }
}

// A message's link keeps its path and query out of the log at every level, found or not, with a
// head or without one, and its picture's address too.
TEST_F(ParseHtmlOperationTest, NoLogLineHoldsTheLinksPathOrQuery) {
    auto logs = LogCapture::shared();
    logs->clear();
    addPage("og", page("T", "D", "/img/private-picture.png?sig=pic-secret"));
    addPage("bare", "<meta property=\"og:title\" content=\"T\"><p>no head</p>");
    // An address in a content that holds what reads like an attribute.
    addPage("quoted",
            "<head><meta content=\"https://h.test/?property='tag-secret'&name='tag-secret'\" property=\"og:image\"></head>");
    for (const std::string& path : {std::string("/page/og"), std::string("/page/bare"), std::string("/page/quoted")}) {
        SCOPED_TRACE(path);
        const auto outcome = parseAndWait(url(path + "?token=link-secret"));
        ASSERT_TRUE(outcome.page.has_value());
    }
    EXPECT_TRUE(logs->hasPrefix(LogLevel::DEBUG, "failed to get html header of url: http://127.0.0.1"));
    EXPECT_TRUE(logs->hasPrefix(LogLevel::DEBUG, "HTML Parsed with OpenGraph: "));
    for (const auto& record : logs->records()) {
        for (const char* part : {"link-secret", "/page/", "pic-secret", "private-picture", "tag-secret"}) {
            EXPECT_EQ(record.text.find(part), std::string::npos) << record.text;
        }
    }
}

TEST_F(ParseHtmlOperationTest, CancelledOperationsReportNothing) {
    addPage("og", page("T", "D"));
    // One at a time: the second waits behind the held first and is cancelled before it starts.
    queue->setMaxConcurrentOperationCount(1);
    Outcome blocker;
    Outcome before;
    auto first = parse(url("/held/1"), blocker);
    auto second = parse(url("/page/og"), before);
    second->cancel();
    // Another one is cancelled while its page is being read.
    auto other = platform::operation::OperationQueue::create();
    std::swap(queue, other);
    Outcome during;
    auto third = parse(url("/held/2"), during);
    std::swap(queue, other);
    ASSERT_TRUE(runUntil([&] { return hits("/held/2") == 1; }));
    third->cancel();
    release();
    ASSERT_TRUE(runUntil([&] { return first->isFinished() && second->isFinished() && third->isFinished(); }));
    runUntilIdle();
    EXPECT_EQ(blocker.calls, 1);
    EXPECT_EQ(before.calls, 0);
    EXPECT_EQ(during.calls, 0);
    EXPECT_EQ(hits("/page/og"), 0);
}


// The image download reports its progress from the queue's worker; a callback that cancels its
// own operation there must neither deadlock nor be followed by a report.
TEST_F(ParseHtmlOperationTest, PreviewImageProgressMayCancelItsOwnDownload) {
    std::shared_ptr<PreviewImageDownloadOperation> operation;
    int reports = 0;
    std::atomic<int> progressCalls{0};
    operation = std::make_shared<PreviewImageDownloadOperation>(
        url("/image/a.png"), storeFolder.path() / "preview" / "a.png",
        [&reports](const std::optional<platform::ui::Image>&) { ++reports; },
        [&operation, &progressCalls](double) {
            ++progressCalls;
            operation->cancel();
        },
        [&reports](const Error&) { ++reports; });
    queue->addOperation(operation);
    ASSERT_TRUE(runUntil([&] { return operation->isFinished(); }));
    runUntilIdle();
    EXPECT_EQ(progressCalls.load(), 1);
    EXPECT_EQ(reports, 0);
}

// What the exit test hands its child: the parent's page and the authority that signed its server.
constexpr const char* kExitPageVariable = "ORVANTA_EXIT_PAGE";
constexpr const char* kExitAuthorityVariable = "ORVANTA_EXIT_CA";

// How the child's fetch asked for after the exit handlers ended (anything else: the process died).
enum AfterExit { Refused = 0, FirstFetchFailed = 20, PageFetched = 21, OtherFailure = 22 };

// Run in a child process: a host whose own exit handler, registered before the library's first
// link preview, has a page fetched once the library's exit handlers and the TLS library's
// clean-up ran.
TEST(PageFetcherExitTest, APageAskedForAfterTheExitHandlersChild) {
    if (!std::getenv("ORVANTA_EXIT_CHILD")) GTEST_SKIP() << "run by APageAskedForAfterTheExitHandlersIsNotFetched";
    static std::string page = std::getenv(kExitPageVariable);
    static LinkPreviewFetchRules rules;
    rules.allowNonPublicAddressesForTesting = true;
    std::atexit([] {
        const auto late = PageFetcher::fetch(page, PageFetcher::Purpose::page, rules);
        if (late.body) ::_exit(PageFetched);
        ::_exit(late.failure == "the process is exiting" ? Refused : OtherFailure);
    });
    platform::net::HttpClient::shared().setCaFile(std::getenv(kExitAuthorityVariable));
    if (!PageFetcher::fetch(page, PageFetcher::Purpose::page, rules).body) ::_exit(FirstFetchFailed);
    std::exit(0);
}

TEST(PageFetcherExitTest, APageAskedForAfterTheExitHandlersIsNotFetched) {
    HttpsTestServer server;
    server.server().Get("/page", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("<html><head><title>kept</title></head></html>", "text/html");
    });
    server.start();
    ::setenv(kExitPageVariable, server.url("/page").c_str(), 1);
    ::setenv(kExitAuthorityVariable, TestCertificates::shared().caFile.c_str(), 1);
    const int status = runTestInChild("PageFetcherExitTest.APageAskedForAfterTheExitHandlersChild", "ORVANTA_EXIT_CHILD");
    for (const char* name : {kExitPageVariable, kExitAuthorityVariable}) ::unsetenv(name);
    EXPECT_EQ(status, Refused) << "20: the first fetch failed, 21: a page was fetched after the exit handlers, 22: "
                                  "it failed otherwise, -1: the child died";
}

// How the child's fetch held in its TLS handshake at exit went (anything else: the process died).
enum HeldAtExit { EndedBeforeTheCleanUp = 0, NoHandshake = 30, StillUnderWay = 31, HeldPageFetched = 32 };

// Whether the other end of the connection closed it: what it sent is read and dropped.
bool peerClosed(int connection) {
    char buffer[4096];
    for (;;) {
        const ssize_t read = ::recv(connection, buffer, sizeof(buffer), MSG_DONTWAIT);
        if (read > 0) continue;
        return read == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
    }
}

// Run in a child process: a link preview's fetch is inside its TLS handshake (a loopback server
// took its greeting and never answers) when the process exits. The host's exit handler, made
// before the library's first fetch, runs after the library's: by then the fetch's connection must
// be closed, and its thread ends.
TEST(PageFetcherExitTest, AFetchHeldInItsHandshakeAtExitChild) {
    if (!std::getenv("ORVANTA_EXIT_CHILD")) GTEST_SKIP() << "run by AFetchHeldInItsHandshakeAtExitEndsBeforeTheCleanUp";
    static std::atomic<int> outcome{StillUnderWay};
    static auto* server = new SilentHandshakeServer();
    static std::thread* fetching = nullptr;
    std::atexit([] {
        const bool closed = peerClosed(server->connection());
        fetching->join();
        ::_exit(closed ? outcome.load() : StillUnderWay);
    });
    if (!server->start(HangGuard)) ::_exit(NoHandshake);
    fetching = new std::thread([] {
        LinkPreviewFetchRules rules;
        rules.allowNonPublicAddressesForTesting = true;
        const auto result = PageFetcher::fetch(server->url(), PageFetcher::Purpose::page, rules);
        outcome = result.body ? HeldPageFetched : EndedBeforeTheCleanUp;
    });
    if (!server->awaitGreeting()) ::_exit(NoHandshake);
    std::exit(0);
}

TEST(PageFetcherExitTest, AFetchHeldInItsHandshakeAtExitEndsBeforeTheCleanUp) {
    const int status = runTestInChild("PageFetcherExitTest.AFetchHeldInItsHandshakeAtExitChild", "ORVANTA_EXIT_CHILD");
    EXPECT_EQ(status, EndedBeforeTheCleanUp)
        << "30: the fetch never began its handshake, 31: its connection was still open after the TLS library's "
           "clean-up, 32: a page came, -1: the child died";
}

// The program held_fetch_at_exit beside this one in the build: a process of its own, in which the
// library is the first to set the TLS library up (this program's test servers set it up as it
// loads).
std::filesystem::path heldFetchProgram() {
    std::error_code error;
    auto dir = std::filesystem::read_symlink("/proc/self/exe", error).parent_path();
    for (; !dir.empty() && dir != dir.root_path(); dir = dir.parent_path()) {
        const auto candidate = dir / "tests" / "programs" / "held_fetch_at_exit";
        if (std::filesystem::exists(candidate, error)) return candidate;
    }
    return {};
}

// A link preview's fetch is held inside its TLS handshake (a stopped or starved thread) when the
// process exits, and let go only once every exit handler of the library ran: the TLS library
// never cleaned up under it, and it ends. So too where the host set the TLS library up itself
// (OpenSSL's own call or curl's) at the start of its main().
TEST(PageFetcherExitTest, AFetchHeldInItsHandshakePastTheExitHandlersEndsWithTheTlsLibraryWhole) {
    const auto program = heldFetchProgram();
    ASSERT_FALSE(program.empty()) << "held_fetch_at_exit was not built";
    const TemporaryDirectoryForChildren childrensFolder;
    const struct {
        const char* name;
        const char* argument;
    } cases[] = {{"the library sets the TLS library up", nullptr},
                 {"the host sets the TLS library up first", "--host-sets-tls-up-first"},
                 {"the host sets curl up first", "--host-sets-curl-up-first"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        char* arguments[] = {const_cast<char*>("held_fetch_at_exit"), const_cast<char*>(c.argument), nullptr};
        pid_t child = 0;
        ASSERT_EQ(posix_spawn(&child, program.c_str(), nullptr, nullptr, arguments, environ), 0);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status)) << "the child died of signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
        EXPECT_EQ(WEXITSTATUS(status), 0) << "50: the fetch was never held in its handshake, 51: the TLS library "
                                             "cleaned up under it, 52: let go, it did not end";
    }
}

// How an exit went with a fetch looking its host name up (anything else: the process died).
enum LookingUpAtExit { EndedAtOnce = 0, NoLookup = 40, ExitHeld = 41, FetchHeld = 42 };

// What the child's fetch and its exit handler share; never destroyed, as the exit uses it.
struct LookingUp {
    std::mutex mutex;
    std::condition_variable changed;
    bool ended = false;
    std::chrono::steady_clock::time_point exitStarted;
};

// Run in a child process whose name server never answers: a link preview's fetch is looking its
// host name up when the process exits. The host's exit handler, made before the library's, runs
// after them: the exit reaches it at once, and the fetch ends as soon.
TEST(PageFetcherExitTest, AFetchLookingUpItsHostAtExitChild) {
    if (!std::getenv("ORVANTA_SILENT_NAME_SERVER_CHILD"))
        GTEST_SKIP() << "run by AFetchLookingUpItsHostAtExitHoldsNeitherTheExitNorItsThread";
    static auto* shared = new LookingUp();
    std::atexit([] {
        const auto bound = timeBound(std::chrono::seconds(1));
        const bool exitInTime = std::chrono::steady_clock::now() - shared->exitStarted < bound;
        std::unique_lock lock(shared->mutex);
        const bool fetchInTime = shared->changed.wait_until(lock, shared->exitStarted + bound, [] { return shared->ended; });
        ::_exit(!exitInTime ? ExitHeld : !fetchInTime ? FetchHeld : EndedAtOnce);
    });
    std::thread([] {
        PageFetcher::fetch("https://pages.example/article", PageFetcher::Purpose::page, LinkPreviewFetchRules());
        std::lock_guard lock(shared->mutex);
        shared->ended = true;
        shared->changed.notify_all();
    }).detach();
    if (!SilentNameServer::queried("pages.example")) ::_exit(NoLookup);
    shared->exitStarted = std::chrono::steady_clock::now();
    std::exit(0);
}

TEST(PageFetcherExitTest, AFetchLookingUpItsHostAtExitHoldsNeitherTheExitNorItsThread) {
    const int status =
        SilentNameServer::runTest("PageFetcherExitTest.AFetchLookingUpItsHostAtExitChild", "ORVANTA_SILENT_NAME_SERVER_CHILD");
    if (status == SilentNameServer::Unavailable) GTEST_SKIP() << "no network and mount namespaces of its own for a child here";
    EXPECT_EQ(status, EndedAtOnce) << "40: the look-up never reached the name server, 41: the exit was held a second "
                                      "or more, 42: the fetch went on a second or more, -1: the child died";
}

}  // namespace
}  // namespace orvanta::testing

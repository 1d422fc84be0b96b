#include "FlockRefusal.h"

#include "platform/dispatch/RunLoop.h"
#include "platform/net/HttpClient.h"
#include "platform/net/PartialFiles.h"
#include "platform/net/PublicAddress.h"
#include "platform/net/UrlError.h"
#include "support/ConnectionForwarder.h"
#include "support/HttpsTestServer.h"
#include "support/LoopbackConnections.h"
#include "support/TestCertificates.h"
#include "support/TestSupport.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <vector>
#include <fstream>
#include <sstream>
#include <thread>
#include <utility>

using namespace platform::net;
using orvanta::testing::HttpsTestServer;
using orvanta::testing::TestCertificates;

namespace {

// The bytes in gzip form, as a server sends an encoded answer.
std::string gzip(const std::string& bytes) {
    z_stream stream{};
    deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&stream, bytes.size()), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    stream.avail_in = static_cast<uInt>(bytes.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

struct Outcome {
    bool done = false;
    std::optional<HttpResponse> response;
    std::optional<platform::foundation::Error> error;

    // A task's completion that keeps its end here.
    auto taker() {
        return [this](auto answer, auto failure) {
            done = true;
            response = std::move(answer);
            error = std::move(failure);
        };
    }
};

class HttpClientTest : public orvanta::testing::ManualClockTest {
protected:
    void SetUp() override {
        ManualClockTest::SetUp();
        HttpClient::shared().setCaFile(TestCertificates::shared().caFile);
        HttpClient::shared().clearCache();
        server.server().Get("/hello", [this](const httplib::Request&, httplib::Response& res) {
            ++hits;
            res.set_header("Cache-Control", "max-age=60");
            res.set_content("hello", "text/plain");
        });
        // Sends the client on to the same server over plain http.
        server.server().Get("/to-plain", [this](const httplib::Request&, httplib::Response& res) {
            res.set_redirect("http://" + server.hostAndPort() + "/hello");
        });
        server.server().Get("/missing", [](const httplib::Request&, httplib::Response& res) {
            res.status = 404;
            res.set_content("no such thing", "text/plain");
        });
        server.server().Get("/big", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(std::string(100000, 'x'), "application/octet-stream");
        });
        // 100000 bytes in gzip: a small answer on the wire that decodes to a large one ...
        server.server().Get("/gzip/small", [this](const httplib::Request&, httplib::Response& res) {
            res.set_header("Content-Encoding", "gzip");
            res.set_content(gzippedZeros, "application/octet-stream");
        });
        // ... the same without a length, in chunks ...
        server.server().Get("/gzip/chunked", [this](const httplib::Request&, httplib::Response& res) {
            res.set_header("Content-Encoding", "gzip");
            res.set_chunked_content_provider("application/octet-stream", [this](std::size_t, httplib::DataSink& sink) {
                sink.write(gzippedZeros.data(), gzippedZeros.size());
                sink.done();
                return true;
            });
        });
        // ... and bytes that do not compress: large already on the wire.
        server.server().Get("/gzip/large", [this](const httplib::Request&, httplib::Response& res) {
            res.set_header("Content-Encoding", "gzip");
            res.set_content(gzippedNoise, "application/octet-stream");
        });
        server.server().Put("/upload", [this](const httplib::Request& req, httplib::Response& res) {
            uploaded = req.body;
            res.status = 201;
        });
        server.server().Post("/echo", [](const httplib::Request& req, httplib::Response& res) {
            res.set_content(req.get_header_value("X-Id") + ":" + req.body, "text/plain");
        });
        // The client's end of the connection that carried the request.
        server.server().Get("/peer", [](const httplib::Request& req, httplib::Response& res) {
            res.set_content(std::to_string(req.remote_port), "text/plain");
        });
        // Answers only when the test lets it (or after a while).
        server.server().Get("/stall", [this](const httplib::Request&, httplib::Response& res) {
            std::unique_lock lock(stallMutex);
            stallReleased.wait_for(lock, std::chrono::seconds(10), [this] { return released; });
            res.set_content("late", "text/plain");
        });
        server.start();
    }

    Outcome fetch(HttpRequest request) {
        Outcome outcome;
        HttpClient::shared().dataTask(std::move(request), outcome.taker())->resume();
        EXPECT_TRUE(runUntil([&] { return outcome.done; }));
        return outcome;
    }

    HttpRequest get(const std::string& path) {
        HttpRequest request;
        request.url = server.url(path);
        return request;
    }

    void TearDown() override {
        {
            std::lock_guard lock(stallMutex);
            released = true;
        }
        stallReleased.notify_all();
        ManualClockTest::TearDown();
    }

    // Declared before the server, which stops (and waits for its handlers) first.
    std::mutex stallMutex;
    std::condition_variable stallReleased;
    bool released = false;
    const std::string gzippedZeros = gzip(std::string(100000, '\0'));
    const std::string gzippedNoise = [] {
        std::mt19937 random(7);
        std::string noise(5000, '\0');
        for (char& c : noise) c = static_cast<char>(random());
        return gzip(noise);
    }();
    HttpsTestServer server;
    std::atomic<int> hits{0};
    std::string uploaded;
};

TEST_F(HttpClientTest, GetDeliversStatusHeadersAndBodyOnTheMainQueueLater) {
    bool called = false;
    bool onMain = false;
    auto task = HttpClient::shared().dataTask(get("/hello"), [&](auto response, auto error) {
        called = true;
        onMain = platform::dispatch::isMainThread();
        ASSERT_FALSE(error);
        EXPECT_EQ(response->statusCode, 200);
        EXPECT_EQ(response->body, "hello");
        EXPECT_EQ(response->header("content-type").value_or(""), "text/plain");
    });
    task->resume();
    EXPECT_FALSE(called);
    ASSERT_TRUE(runUntil([&] { return called; }));
    EXPECT_TRUE(onMain);
    EXPECT_EQ(task->state(), HttpTask::State::Completed);
}

TEST_F(HttpClientTest, PostSendsBodyAndHeaders) {
    auto request = get("/echo");
    request.method = "POST";
    request.body = R"({"a":1})";
    request.setHeader("X-Id", "42");
    auto outcome = fetch(request);
    ASSERT_TRUE(outcome.response);
    EXPECT_EQ(outcome.response->body, R"(42:{"a":1})");
}

TEST_F(HttpClientTest, ErrorStatusIsAnAnswerNotATransportError) {
    auto outcome = fetch(get("/missing"));
    ASSERT_TRUE(outcome.response);
    EXPECT_FALSE(outcome.error);
    EXPECT_EQ(outcome.response->statusCode, 404);
    EXPECT_FALSE(outcome.response->isSuccess());
}

TEST_F(HttpClientTest, RefusalsAreErrors) {
    struct Case {
        const char* name;
        std::function<void(HttpRequest&)> change;
        long code;
    } cases[] = {
        {"plain http", [&](HttpRequest& r) { r.url = "http://" + server.hostAndPort() + "/hello"; },
         UrlError::UnsupportedURL},
        {"redirect to plain http", [&](HttpRequest& r) { r.url = server.url("/to-plain"); }, UrlError::UnsupportedURL},
        {"header with a line break", [](HttpRequest& r) { r.setHeader("X-A", "1\r\nX-Injected: 2"); },
         UrlError::BadURL},
        {"answer over the limit", [&](HttpRequest& r) { r.url = server.url("/big"); r.maxBodyBytes = 1000; },
         UrlError::DataLengthExceedsMaximum},
        {"nothing listening", [](HttpRequest& r) { r.url = "https://127.0.0.1:1/x"; },
         UrlError::CannotConnectToHost},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto request = get("/hello");
        c.change(request);
        auto outcome = fetch(request);
        EXPECT_FALSE(outcome.response);
        ASSERT_TRUE(outcome.error);
        EXPECT_EQ(outcome.error->domain(), UrlError::Domain);
        EXPECT_EQ(outcome.error->code(), c.code);
        // A refused answer's size is told, never its content.
        if (c.code == UrlError::DataLengthExceedsMaximum) {
            EXPECT_NE(outcome.error->localizedDescription().find("100000 bytes"), std::string::npos)
                << outcome.error->localizedDescription();
        }
    }
}

// An encoded answer is held to the bound once decoded; its refusal says so, and names its length as
// sent only as that. One whose length as sent is over the bound is refused with that length.
TEST_F(HttpClientTest, AnEncodedAnswerOverTheBoundIsRefusedNamingWhatPassedIt) {
    ASSERT_LT(gzippedZeros.size(), 1000u);
    ASSERT_GT(gzippedNoise.size(), 1000u);
    const struct {
        const char* path;
        std::string description;
    } cases[] = {
        {"/gzip/small", "The decoded answer is over the bound of 1000 bytes (" + std::to_string(gzippedZeros.size()) +
                            " bytes as sent)."},
        {"/gzip/chunked", "The decoded answer is over the bound of 1000 bytes."},
        {"/gzip/large",
         "The answer of " + std::to_string(gzippedNoise.size()) + " bytes is over the bound of 1000 bytes."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        auto request = get(c.path);
        request.maxBodyBytes = 1000;
        auto outcome = fetch(request);
        EXPECT_FALSE(outcome.response);
        ASSERT_TRUE(outcome.error);
        EXPECT_EQ(outcome.error->code(), UrlError::DataLengthExceedsMaximum);
        EXPECT_EQ(outcome.error->localizedDescription(), c.description);
        // Within the bound, the same answer arrives decoded.
        request.maxBodyBytes = 200000;
        const auto whole = fetch(request);
        ASSERT_TRUE(whole.response) << whole.error->localizedDescription();
        EXPECT_EQ(whole.response->body.size(), std::string(c.path) == "/gzip/large" ? 5000u : 100000u);
    }
}

TEST_F(HttpClientTest, UntrustedCertificateIsRefused) {
    orvanta::testing::TemporaryDirectory dir;
    const auto otherCa = TestCertificates::otherAuthority(dir.path());
    HttpClient::shared().setCaFile(otherCa);
    auto outcome = fetch(get("/hello"));
    HttpClient::shared().setCaFile(TestCertificates::shared().caFile);
    ASSERT_TRUE(outcome.error);
    EXPECT_EQ(outcome.error->code(), UrlError::ServerCertificateUntrusted);
}

// A connection the server's side closes or resets during the TLS handshake (a balancer while its
// server restarts) is a lost connection, one to try again, not a failed secure connection; a
// certificate the client refuses stays untrusted (above). Once the path is back, the same request
// is answered.
TEST_F(HttpClientTest, AConnectionDroppedDuringTheHandshakeIsLost) {
    using Mode = orvanta::testing::ConnectionForwarder::Mode;
    orvanta::testing::ConnectionForwarder forwarder;
    ASSERT_TRUE(forwarder.start(server.port()));
    HttpRequest request;
    request.url = "https://" + forwarder.hostAndPort() + "/hello";
    request.cachePolicy = CachePolicy::ReloadIgnoringLocalCacheData;
    for (const auto& [name, mode] : {std::pair{"closed", Mode::closeAsTheyOpen}, std::pair{"reset", Mode::resetAsTheyOpen}}) {
        SCOPED_TRACE(name);
        HttpClient::shared().closeIdleConnections();
        forwarder.setMode(mode);
        const auto dropped = forwarder.dropped();
        const auto outcome = fetch(request);
        EXPECT_GT(forwarder.dropped(), dropped);
        ASSERT_TRUE(outcome.error);
        EXPECT_EQ(outcome.error->code(), UrlError::NetworkConnectionLost) << outcome.error->localizedDescription();
        forwarder.setMode(Mode::forward);
        const auto again = fetch(request);
        ASSERT_TRUE(again.response) << again.error->localizedDescription();
        EXPECT_EQ(again.response->body, "hello");
    }
}

TEST_F(HttpClientTest, FreshAnswersComeFromTheCacheUnlessTheRequestIgnoresIt) {
    EXPECT_EQ(fetch(get("/hello")).response->body, "hello");
    EXPECT_EQ(fetch(get("/hello")).response->body, "hello");
    EXPECT_EQ(hits.load(), 1);

    auto reload = get("/hello");
    reload.cachePolicy = CachePolicy::ReloadIgnoringLocalCacheData;
    fetch(reload);
    EXPECT_EQ(hits.load(), 2);

    clock->advance(61);
    fetch(get("/hello"));
    EXPECT_EQ(hits.load(), 3);
}

TEST_F(HttpClientTest, ConnectionsToAHostAreReusedAndAnswersComeOnTheNamedQueue) {
    HttpClient::shared().closeIdleConnections();
    auto queue = platform::dispatch::Queue::serial("answers");
    std::mutex mutex;
    std::vector<std::string> peers;
    bool allOnQueue = true;
    auto peerOf = [&](bool reuse) {
        std::atomic<bool> done{false};
        auto request = get("/peer");
        request.reuseConnection = reuse;
        HttpClient::shared()
            .dataTask(
                request,
                [&, queue](auto response, auto) {
                    std::lock_guard lock(mutex);
                    allOnQueue = allOnQueue && queue.isCurrent() && !platform::dispatch::isMainThread();
                    peers.push_back(response ? response->body : "error");
                    done = true;
                },
                queue)
            ->resume();
        EXPECT_TRUE(runUntil([&] { return done.load(); }));
    };
    for (int i = 0; i < 3; ++i) peerOf(true);
    for (int i = 0; i < 2; ++i) peerOf(false);
    std::lock_guard lock(mutex);
    ASSERT_EQ(peers.size(), 5u);
    EXPECT_TRUE(allOnQueue);
    // One connection (one client port) for the three requests that may reuse it ...
    EXPECT_NE(peers[0], "error");
    EXPECT_EQ(peers[1], peers[0]);
    EXPECT_EQ(peers[2], peers[0]);
    // ... and a new one for each request that asks for it.
    EXPECT_NE(peers[3], peers[0]);
    EXPECT_NE(peers[4], peers[0]);
    EXPECT_NE(peers[4], peers[3]);
}

TEST_F(HttpClientTest, AnAnswerThatDoesNotComeTimesOut) {
    EXPECT_EQ(HttpRequest().timeout, 60.0);
    auto request = get("/stall");
    request.timeout = 1.0;
    auto outcome = fetch(request);
    EXPECT_FALSE(outcome.response);
    ASSERT_TRUE(outcome.error);
    EXPECT_EQ(outcome.error->domain(), UrlError::Domain);
    EXPECT_EQ(outcome.error->code(), UrlError::TimedOut);
}

TEST_F(HttpClientTest, UploadSendsTheFileAndReportsProgress) {
    orvanta::testing::TemporaryDirectory dir;
    const auto file = dir.path() / "photo.jpg";
    const std::string content(50000, 'p');
    std::ofstream(file, std::ios::binary) << content;

    Outcome outcome;
    std::int64_t lastDone = 0;
    auto request = get("/upload");
    request.method = "PUT";
    auto task = HttpClient::shared().uploadTask(request, file, [&](auto response, auto error) {
        outcome.done = true;
        outcome.response = std::move(response);
        outcome.error = std::move(error);
    });
    task->setProgressHandler([&](std::int64_t done, std::int64_t) { lastDone = done; });
    task->resume();
    ASSERT_TRUE(runUntil([&] { return outcome.done; }));
    ASSERT_TRUE(outcome.response);
    EXPECT_EQ(outcome.response->statusCode, 201);
    EXPECT_EQ(uploaded, content);
    EXPECT_EQ(lastDone, static_cast<std::int64_t>(content.size()));
}

TEST_F(HttpClientTest, DownloadWritesATemporaryFileThatIsGoneAfterTheCallback) {
    orvanta::testing::TemporaryDirectory dir;
    HttpClient::shared().setTemporaryDirectory(dir.path());
    bool done = false;
    std::filesystem::path seen;
    std::string content;
    HttpClient::shared()
        .downloadTask(get("/big"), [&](auto file, auto response, auto error) {
            done = true;
            ASSERT_FALSE(error);
            ASSERT_TRUE(file);
            EXPECT_EQ(response->statusCode, 200);
            seen = *file;
            std::ifstream in(*file, std::ios::binary);
            content.assign(std::istreambuf_iterator<char>(in), {});
        })
        ->resume();
    ASSERT_TRUE(runUntil([&] { return done; }));
    EXPECT_EQ(content.size(), 100000u);
    EXPECT_FALSE(std::filesystem::exists(seen));

    // A failed download leaves nothing behind.
    done = false;
    auto request = get("/big");
    request.maxBodyBytes = 10;
    HttpClient::shared()
        .downloadTask(request, [&](auto file, auto, auto error) {
            done = true;
            EXPECT_FALSE(file);
            EXPECT_TRUE(error);
        })
        ->resume();
    ASSERT_TRUE(runUntil([&] { return done; }));
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
    HttpClient::shared().setTemporaryDirectory({});
}

// Some network and FUSE file systems have no locks: there a download is written to a file that is
// not locked, as before partial files were locked, and it leaves nothing behind.
TEST_F(HttpClientTest, ADownloadWhereTheFileSystemHasNoLocksSucceedsAndLeavesNothingBehind) {
    orvanta::testing::TemporaryDirectory dir;
    HttpClient::shared().setTemporaryDirectory(dir.path());
    for (const int refusal : {ENOLCK, EINVAL, EOPNOTSUPP}) {
        SCOPED_TRACE(std::strerror(refusal));
        orvanta::testing::FlockRefusal noLocks(refusal);
        bool done = false;
        std::uintmax_t size = 0;
        HttpClient::shared()
            .downloadTask(get("/big"), [&](auto file, auto, auto error) {
                done = true;
                ASSERT_FALSE(error) << error->localizedDescription();
                ASSERT_TRUE(file);
                size = std::filesystem::file_size(*file);
            })
            ->resume();
        ASSERT_TRUE(runUntil([&] { return done; }));
        EXPECT_EQ(size, 100000u);
        EXPECT_GT(noLocks.refused(), 0);
        std::vector<std::string> left;
        for (const auto& entry : std::filesystem::directory_iterator(dir.path())) left.push_back(entry.path().filename().string());
        EXPECT_EQ(left, std::vector<std::string>{});
    }
    HttpClient::shared().setTemporaryDirectory({});
}

TEST_F(HttpClientTest, CancelEndsTheTaskOnceWithCancelled) {
    int calls = 0;
    std::optional<platform::foundation::Error> error;
    auto task = HttpClient::shared().dataTask(get("/hello"), [&](auto, auto e) {
        ++calls;
        error = e;
    });
    task->cancel();
    task->resume();
    ASSERT_TRUE(runUntil([&] { return calls > 0; }));
    runUntil([] { return false; }, 0.05);
    EXPECT_EQ(calls, 1);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), UrlError::Cancelled);
}

// A request for what a message names connects to public addresses only: the test server on
// loopback is never reached, by address or by name, and the same request without the rule is.
TEST_F(HttpClientTest, ARequestForPublicAddressesOnlyNeverConnectsToLoopback) {
    for (const std::string& host : {std::string("127.0.0.1"), std::string("localhost")}) {
        auto request = get("/hello");
        request.url = "https://" + host + ":" + std::to_string(server.port()) + "/hello";
        request.publicAddressesOnly = true;
        const auto refused = fetch(request);
        ASSERT_TRUE(refused.error) << host;
        EXPECT_EQ(refused.error->code(), UrlError::CannotConnectToHost) << host;
        EXPECT_EQ(hits.load(), 0) << host;
    }
    EXPECT_FALSE(fetch(get("/hello")).error);
    EXPECT_EQ(hits.load(), 1);
}

bool isPublic(const std::string& text) {
    sockaddr_in v4{};
    sockaddr_in6 v6{};
    if (inet_pton(AF_INET, text.c_str(), &v4.sin_addr) == 1) {
        v4.sin_family = AF_INET;
        return PublicAddress::isPublic(reinterpret_cast<const sockaddr*>(&v4));
    }
    if (inet_pton(AF_INET6, text.c_str(), &v6.sin6_addr) == 1) {
        v6.sin6_family = AF_INET6;
        return PublicAddress::isPublic(reinterpret_cast<const sockaddr*>(&v6));
    }
    ADD_FAILURE() << "not an address: " << text;
    return false;
}

TEST(PublicAddressTest, OnlyPublicUnicastPasses) {
    const char* refused[] = {"127.0.0.1",  "127.255.0.9", "10.0.0.1",      "172.16.0.1",      "172.31.255.255",
                             "192.168.1.1", "169.254.169.254", "100.64.0.1", "0.0.0.0",        "224.0.0.1",
                             "255.255.255.255", "192.0.2.1", "::1",         "::",              "fe80::1",
                             "fc00::1",    "fd12::1",     "ff02::1",       "::ffff:127.0.0.1", "::ffff:10.0.0.1",
                             "64:ff9b::a00:1", "2002:7f00:1::", "2001:db8::1",
                             // translated and local-use NAT64, whatever IPv4 address they carry
                             "::ffff:0:808:808", "::ffff:0:7f00:1", "64:ff9b:1::808:808", "64:ff9b:1:ffff::1"};
    for (const char* address : refused) EXPECT_FALSE(isPublic(address)) << address;
    const char* allowed[] = {"8.8.8.8", "93.184.216.34", "172.32.0.1", "2606:4700::1111", "::ffff:8.8.8.8",
                             "2002:808:808::"};
    for (const char* address : allowed) EXPECT_TRUE(isPublic(address)) << address;
    EXPECT_FALSE(PublicAddress::isPublic(nullptr));
}

// A server that closes each kept-alive connection as soon as it sits idle, the way proxies and
// busy servers do after their own idle time: the client's next request meets a dead connection.
class HttpClientIdleCloseTest : public orvanta::testing::ManualClockTest {
protected:
    void SetUp() override {
        ManualClockTest::SetUp();
        HttpClient::shared().setCaFile(TestCertificates::shared().caFile);
        HttpClient::shared().clearCache();
        HttpClient::shared().closeIdleConnections();
        // Kept connections are closed after an idle second, which is also the time a new one has
        // for its first request: only kept ones die under a request.
        server.server().set_keep_alive_timeout(1);
        const auto record = [this](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard lock(mutex);
            seen.push_back(req.method + " " + req.path + " " + req.body);
            res.set_content("answer to " + req.method, "text/plain");
        };
        server.server().Get("/thing", record);
        server.server().Post("/thing", record);
        server.server().Put("/thing", record);
        server.server().Delete("/thing", record);
        server.start();
    }

    std::vector<std::string> requestsSeen() {
        std::lock_guard lock(mutex);
        return seen;
    }

    std::mutex mutex;
    std::vector<std::string> seen;
    HttpsTestServer server;
};

TEST_F(HttpClientIdleCloseTest, ARequestOnAConnectionTheServerClosedIsSentOnceMoreOnAFreshOne) {
    orvanta::testing::TemporaryDirectory dir;
    const auto file = dir.path() / "body";
    std::ofstream(file, std::ios::binary) << "uploaded";
    HttpClient::shared().setTemporaryDirectory(dir.path());
    enum class Kind { Data, Upload, Download };
    struct Case {
        Kind kind;
        std::string method;
        std::string body;
        std::string seen;
    };
    const std::vector<Case> cases{
        {Kind::Data, "GET", "", "GET /thing "},
        {Kind::Data, "POST", "{\"event\":1}", "POST /thing {\"event\":1}"},
        {Kind::Data, "PUT", "put", "PUT /thing put"},
        {Kind::Data, "DELETE", "", "DELETE /thing "},
        {Kind::Upload, "PUT", "", "PUT /thing uploaded"},
        {Kind::Download, "GET", "", "GET /thing "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seen);
        HttpRequest request;
        request.url = server.url("/thing");
        request.cachePolicy = CachePolicy::ReloadIgnoringLocalCacheData;
        // A burst leaves several connections kept for reuse, which the server then closes: more
        // dead ones than a client would try one after the other before giving up.
        int warmed = 0;
        for (int i = 0; i < 8; ++i) HttpClient::shared().dataTask(request, [&](auto, auto) { ++warmed; })->resume();
        ASSERT_TRUE(runUntil([&] { return warmed == 8; }));
        // Nothing is posted when the server closes them: the kernel's table is looked at in short
        // real steps, the clock standing still.
        const auto openConnections = [&] { return orvanta::testing::establishedConnectionsTo(server.port()); };
        int open = -1;
        ASSERT_TRUE(advanceUntil([&] { return (open = openConnections()) == 0; }, 0.0)) << open << " connections still open";
        const auto before = requestsSeen().size();

        request.method = c.method;
        request.body = c.body;
        Outcome outcome;
        std::string downloaded;
        const auto take = outcome.taker();
        if (c.kind == Kind::Data) {
            HttpClient::shared().dataTask(request, take)->resume();
        } else if (c.kind == Kind::Upload) {
            HttpClient::shared().uploadTask(request, file, take)->resume();
        } else {
            HttpClient::shared()
                .downloadTask(request,
                              [&](auto path, auto response, auto error) {
                                  if (path) {
                                      std::ifstream in(*path, std::ios::binary);
                                      downloaded.assign(std::istreambuf_iterator<char>(in), {});
                                  }
                                  take(std::move(response), std::move(error));
                              })
                ->resume();
        }
        // A resend after a second connection that died waits out its back-off on the clock.
        ASSERT_TRUE(advanceUntil([&] { return outcome.done; }, 0.25))
            << requestsSeen().size() - before << " handled, " << openConnections() << " connections open";
        EXPECT_FALSE(outcome.error) << outcome.error->localizedDescription();
        ASSERT_TRUE(outcome.response);
        EXPECT_EQ(outcome.response->statusCode, 200);
        if (c.kind == Kind::Download) {
            EXPECT_EQ(downloaded, "answer to GET");
        }
        // The server handled it once.
        const auto after = requestsSeen();
        ASSERT_EQ(after.size(), before + 1);
        EXPECT_EQ(after.back(), c.seen);
    }
    HttpClient::shared().setTemporaryDirectory({});
    // A download tried twice leaves no file behind: only the upload's own is there.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator()), 1);
}

// A TLS server on loopback that drops each of its first connections as a loaded server can: the
// handshake completes, then it closes without an answer, with the request unread (the client sees
// the connection reset) or read (it sees the connection end). Later connections are answered.
class DroppingServer {
public:
    DroppingServer(int dropped, bool readsFirst) : dropped_(dropped), readsFirst_(readsFirst) {
        const auto& certs = TestCertificates::shared();
        context_ = SSL_CTX_new(TLS_server_method());
        SSL_CTX_use_certificate_chain_file(context_, certs.certFile.c_str());
        SSL_CTX_use_PrivateKey_file(context_, certs.keyFile.c_str(), SSL_FILETYPE_PEM);
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(listener_, 8);
        socklen_t length = sizeof address;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    ~DroppingServer() {
        stop_ = true;
        thread_.join();
        ::close(listener_);
        SSL_CTX_free(context_);
    }
    std::string url() const { return "https://localhost:" + std::to_string(port_) + "/thing"; }
    int connections() const { return connections_.load(); }
    // The bodies of the requests it answered.
    std::vector<std::string> answered() const {
        std::lock_guard lock(mutex_);
        return answered_;
    }

private:
    void serve() {
        while (!stop_) {
            pollfd entry{listener_, POLLIN, 0};
            if (::poll(&entry, 1, 50) != 1) continue;
            const int fd = ::accept(listener_, nullptr, nullptr);
            if (fd < 0) continue;
            const bool drop = connections_.fetch_add(1) < dropped_;
            SSL* ssl = SSL_new(context_);
            SSL_set_fd(ssl, fd);
            if (SSL_accept(ssl) == 1) {
                if (!drop || readsFirst_) {
                    const auto request = readRequest(ssl);
                    if (!drop && request) answer(ssl, *request);
                }
                SSL_shutdown(ssl);
            }
            SSL_free(ssl);
            ::close(fd);
        }
    }
    // The body of the request (its whole length in the first read after the headers).
    static std::optional<std::string> readRequest(SSL* ssl) {
        std::string request;
        char buffer[4096];
        std::size_t end;
        while ((end = request.find("\r\n\r\n")) == std::string::npos) {
            const int got = SSL_read(ssl, buffer, sizeof buffer);
            if (got <= 0) return std::nullopt;
            request.append(buffer, static_cast<std::size_t>(got));
        }
        const auto at = request.find("Content-Length: ");
        const std::size_t length = at == std::string::npos ? 0 : std::stoul(request.substr(at + 16));
        while (request.size() < end + 4 + length) {
            const int got = SSL_read(ssl, buffer, sizeof buffer);
            if (got <= 0) return std::nullopt;
            request.append(buffer, static_cast<std::size_t>(got));
        }
        return request.substr(end + 4);
    }
    void answer(SSL* ssl, const std::string& body) {
        {
            std::lock_guard lock(mutex_);
            answered_.push_back(body);
        }
        const std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok";
        SSL_write(ssl, reply.data(), static_cast<int>(reply.size()));
    }

    int dropped_;
    bool readsFirst_;
    SSL_CTX* context_ = nullptr;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> connections_{0};
    mutable std::mutex mutex_;
    std::vector<std::string> answered_;
    std::thread thread_;
};

// A publish whose connections end before any answer is sent again, each time on a new connection:
// at once the first time, then after a back-off on the clock that doubles; three times at most,
// after which it ends in error. The event it carries reaches the server's answer once.
TEST_F(HttpClientTest, ARequestWhoseConnectionsEndBeforeAnyAnswerIsSentAgainABoundedNumberOfTimes) {
    struct Case {
        int dropped;
        bool readsFirst;
        std::vector<double> backOffs;  // the clock's waits before the resends after the first
        bool answered;
    };
    const Case cases[] = {
        {1, false, {}, true},
        {2, false, {0.25}, true},
        {2, true, {0.25}, true},
        {3, true, {0.25, 0.5}, true},
        {1000, false, {0.25, 0.5}, false},
        {1000, true, {0.25, 0.5}, false},
    };
    const std::string publish = R"({"eventId":"e-1","event":{"message":"after the pause"}})";
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.dropped << (c.readsFirst ? " read" : " unread"));
        HttpClient::shared().closeIdleConnections();
        DroppingServer dropping(c.dropped, c.readsFirst);
        HttpRequest request;
        request.url = dropping.url();
        request.method = "POST";
        request.body = publish;
        request.cachePolicy = CachePolicy::ReloadIgnoringLocalCacheData;
        Outcome outcome;
        HttpClient::shared().dataTask(request, outcome.taker())->resume();
        // The clock stands still until each back-off is due; the transfer thread schedules it, so
        // the loop is looked at in short real steps.
        for (std::size_t i = 0; i < c.backOffs.size(); ++i) {
            double due = 0;
            const auto backingOff = [&] { return platform::dispatch::RunLoop::main().nextFireDate(due); };
            ASSERT_TRUE(advanceUntil([&] { return backingOff() || outcome.done; }, 0.0));
            ASSERT_FALSE(outcome.done) << (outcome.error ? outcome.error->localizedDescription() : "answered");
            EXPECT_EQ(dropping.connections(), static_cast<int>(i) + 2);
            EXPECT_DOUBLE_EQ(due - clock->now(), c.backOffs[i]);
            advance(c.backOffs[i]);
        }
        ASSERT_TRUE(runUntil([&] { return outcome.done; }));
        EXPECT_EQ(dropping.connections(), std::min(c.dropped + 1, 4));
        if (c.answered) {
            ASSERT_TRUE(outcome.response) << outcome.error->localizedDescription();
            EXPECT_EQ(outcome.response->body, "ok");
            EXPECT_EQ(dropping.answered(), std::vector<std::string>{publish});
        } else {
            ASSERT_TRUE(outcome.error);
            EXPECT_EQ(outcome.error->code(), UrlError::NetworkConnectionLost);
            EXPECT_TRUE(dropping.answered().empty());
        }
    }
}

// A failure says whether any of the request left before it: a refused connection, a refused
// certificate and a TLS handshake closed or reset by the peer sent none of it; a request whose
// connections ended after the server read it, or whose answer never came, did.
TEST_F(HttpClientTest, AFailureSaysWhetherAnyOfTheRequestLeft) {
    using Mode = orvanta::testing::ConnectionForwarder::Mode;
    orvanta::testing::ConnectionForwarder forwarder;
    ASSERT_TRUE(forwarder.start(server.port()));
    DroppingServer dropping(1000, true);
    orvanta::testing::TemporaryDirectory dir;
    const auto otherCa = TestCertificates::otherAuthority(dir.path());
    const auto through = [&](Mode mode) {
        return [&, mode](HttpRequest& r) {
            forwarder.setMode(mode);
            r.url = "https://" + forwarder.hostAndPort() + "/hello";
        };
    };
    struct Case {
        const char* name;
        std::function<void(HttpRequest&)> arrange;
        bool left;
    };
    const Case cases[] = {
        {"nothing listening", [](HttpRequest& r) { r.url = "https://127.0.0.1:1/x"; }, false},
        {"handshake closed", through(Mode::closeAsTheyOpen), false},
        {"handshake reset", through(Mode::resetAsTheyOpen), false},
        {"certificate refused", [&](HttpRequest&) { HttpClient::shared().setCaFile(otherCa); }, false},
        {"connections end once it was read", [&](HttpRequest& r) { r.url = dropping.url(); }, true},
        {"the answer never comes",
         [&](HttpRequest& r) {
             r = get("/stall");
             r.timeout = 1.0;
         },
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HttpClient::shared().closeIdleConnections();
        HttpRequest request;
        request.method = "POST";
        request.body = R"({"eventId":"e-2"})";
        request.cachePolicy = CachePolicy::ReloadIgnoringLocalCacheData;
        c.arrange(request);
        // The resends after the server dropped it wait on the clock.
        Outcome outcome;
        HttpClient::shared().dataTask(request, outcome.taker())->resume();
        ASSERT_TRUE(advanceUntil([&] { return outcome.done; }, 0.25));
        HttpClient::shared().setCaFile(TestCertificates::shared().caFile);
        ASSERT_TRUE(outcome.error);
        EXPECT_EQ(UrlError::requestLeft(*outcome.error), std::optional<bool>(c.left))
            << outcome.error->localizedDescription();
    }
}

// A request cancelled while it waits out a back-off ends at once, as cancelled, and is not sent.
TEST_F(HttpClientTest, ARequestCancelledDuringItsBackOffEndsAtOnceAndIsNotSentAgain) {
    HttpClient::shared().closeIdleConnections();
    DroppingServer dropping(1000, false);
    HttpRequest request;
    request.url = dropping.url();
    request.cachePolicy = CachePolicy::ReloadIgnoringLocalCacheData;
    Outcome outcome;
    auto task = HttpClient::shared().dataTask(request, outcome.taker());
    task->resume();
    double due = 0;
    ASSERT_TRUE(advanceUntil([&] { return platform::dispatch::RunLoop::main().nextFireDate(due) || outcome.done; }, 0.0));
    ASSERT_FALSE(outcome.done) << (outcome.error ? outcome.error->localizedDescription() : "answered");
    task->cancel();
    ASSERT_TRUE(runUntil([&] { return outcome.done; }));
    ASSERT_TRUE(outcome.error);
    EXPECT_EQ(outcome.error->code(), UrlError::Cancelled);
    EXPECT_FALSE(platform::dispatch::RunLoop::main().nextFireDate(due)) << "the back-off is still scheduled";
    EXPECT_EQ(dropping.connections(), 2);
}

}  // namespace

TEST_F(HttpClientTest, ShutdownJoinsTheTransferThreadEndsWhatRunsAndTheNextTaskStartsItAgain) {
    // Threads the transfer thread starts (name look-ups) carry its name too: counts are compared.
    EXPECT_EQ(fetch(get("/hello")).response->body, "hello");
    const int running = orvanta::testing::threadsNamed("orvanta-http");
    EXPECT_GE(running, 1);

    Outcome stalled;
    HttpClient::shared()
        .dataTask(get("/stall"),
                  [&](auto response, auto error) {
                      stalled.done = true;
                      stalled.response = std::move(response);
                      stalled.error = std::move(error);
                  })
        ->resume();
    HttpClient::shared().shutdown();
    // A joined thread stays listed for a moment after its join returned.
    advanceUntil([&] { return orvanta::testing::threadsNamed("orvanta-http") < running; }, 0.0, 10.0);
    const int stopped = orvanta::testing::threadsNamed("orvanta-http");
    EXPECT_LT(stopped, running);
    ASSERT_TRUE(runUntil([&] { return stalled.done; }));
    ASSERT_TRUE(stalled.error);
    EXPECT_EQ(stalled.error->code(), UrlError::Cancelled);

    HttpRequest again = get("/hello");
    again.cachePolicy = CachePolicy::ReloadIgnoringLocalCacheData;
    EXPECT_EQ(fetch(again).response->body, "hello");
    EXPECT_GT(orvanta::testing::threadsNamed("orvanta-http"), stopped);
}

// Run in a child process: a transfer under way when the host exits without tearing down.
TEST_F(HttpClientTest, ExitWithoutTearDownChild) {
    if (!std::getenv("ORVANTA_EXIT_CHILD")) GTEST_SKIP() << "run by ExitingWithoutTearDownDoesNotCrash";
    EXPECT_EQ(fetch(get("/hello")).response->body, "hello");
    HttpClient::shared().dataTask(get("/big"), [](auto, auto) {})->resume();
    HttpClient::shared().dataTask(get("/hello"), [](auto, auto) {})->resume();
    // The test's own server is not what is tested here: it stops first at exit (handlers run in
    // reverse order), before the TLS library's clean-up pulls its state from under its workers.
    static HttpsTestServer* serving = &server;
    std::atexit([] { serving->stop(); });
    std::exit(0);
}

TEST_F(HttpClientTest, ExitingWithoutTearDownDoesNotCrash) {
    for (int run = 0; run < 5; ++run) {
        EXPECT_EQ(orvanta::testing::runTestInChild("HttpClientTest.ExitWithoutTearDownChild", "ORVANTA_EXIT_CHILD"), 0)
            << "run " << run;
    }
}

namespace {

// What the exit test hands its child: the parent's server, the authority that signed its
// certificate, and one that did not.
constexpr const char* kExitServerVariable = "ORVANTA_EXIT_SERVER";
constexpr const char* kExitTrustedVariable = "ORVANTA_EXIT_TRUSTED_CA";
constexpr const char* kExitUntrustedVariable = "ORVANTA_EXIT_UNTRUSTED_CA";

// How the child's transfer asked for after the exit handlers ended (anything else: the process died).
enum AfterExit { EndedAsCancelled = 0, FirstTransferFailed = 20, TransferMade = 21, NoOutcome = 22 };

}  // namespace

// Run in a child process: a host whose own exit handler, registered before the library's first
// transfer (and so before the TLS library's clean-up), asks for a transfer once the library's
// handlers and that clean-up ran. The server is the parent's, so only the child's client is tested.
TEST(HttpClientExitTest, ATransferAskedForAfterTheExitHandlersChild) {
    if (!std::getenv("ORVANTA_EXIT_CHILD")) GTEST_SKIP() << "run by ATransferAskedForAfterTheExitHandlersEndsCancelled";
    static std::string url = std::getenv(kExitServerVariable);
    static std::string untrusted = std::getenv(kExitUntrustedVariable);
    std::atexit([] {
        HttpClient::shared().setCaFile(untrusted);
        std::optional<platform::foundation::Error> error;
        bool done = false;
        HttpRequest request;
        request.url = url;
        request.cachePolicy = CachePolicy::ReloadIgnoringLocalCacheData;
        HttpClient::shared()
            .dataTask(request,
                      [&](auto, auto failure) {
                          done = true;
                          error = std::move(failure);
                      })
            ->resume();
        if (!platform::dispatch::RunLoop::main().runUntil([&] { return done; }, orvanta::testing::HangGuard))
            ::_exit(NoOutcome);
        ::_exit(error && error->code() == UrlError::Cancelled ? EndedAsCancelled : TransferMade);
    });
    HttpClient::shared().setCaFile(std::getenv(kExitTrustedVariable));
    HttpRequest request;
    request.url = url;
    bool answered = false;
    HttpClient::shared().dataTask(request, [&](auto response, auto) { answered = response.has_value(); })->resume();
    if (!platform::dispatch::RunLoop::main().runUntil([&] { return answered; }, orvanta::testing::HangGuard))
        ::_exit(FirstTransferFailed);
    std::exit(0);
}

TEST_F(HttpClientTest, ATransferAskedForAfterTheExitHandlersEndsCancelledWithoutAThread) {
    orvanta::testing::TemporaryDirectory dir;
    const auto otherCa = TestCertificates::otherAuthority(dir.path());
    ::setenv(kExitServerVariable, server.url("/hello").c_str(), 1);
    ::setenv(kExitTrustedVariable, TestCertificates::shared().caFile.c_str(), 1);
    ::setenv(kExitUntrustedVariable, otherCa.c_str(), 1);
    const int status =
        orvanta::testing::runTestInChild("HttpClientExitTest.ATransferAskedForAfterTheExitHandlersChild", "ORVANTA_EXIT_CHILD");
    for (const char* name : {kExitServerVariable, kExitTrustedVariable, kExitUntrustedVariable}) ::unsetenv(name);
    EXPECT_EQ(status, EndedAsCancelled) << "20: the first transfer failed, 21: a transfer was made after the exit "
                                           "handlers, 22: no outcome, -1: the child died";
}

namespace {

// A file made as a download makes it, by a process that then ended without removing it.
std::filesystem::path leftByAnEndedProcess(const std::filesystem::path& folder) {
    std::string pattern = (folder / "orvanta-download-XXXXXX").string();
    int pipes[2];
    if (::pipe(pipes) != 0) return {};
    const pid_t child = ::fork();
    if (child == 0) {
        const int fd = PartialFiles::create(pattern);
        const bool written = fd >= 0 && ::write(fd, "part", 4) == 4 &&
                             ::write(pipes[1], pattern.data(), pattern.size()) == static_cast<ssize_t>(pattern.size());
        ::_exit(written ? 0 : 1);
    }
    ::close(pipes[1]);
    std::string path;
    char buffer[256];
    for (ssize_t got; (got = ::read(pipes[0], buffer, sizeof buffer)) > 0;) {
        path.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(pipes[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? std::filesystem::path(path) : std::filesystem::path();
}

// Of the files named as downloads name them, only those no live writer holds go: whatever this
// process (or another) still writes stays, and so does anything else in the folder.
TEST(PartialFilesTest, OnlyWhatNoLiveWriterHoldsIsRemoved) {
    orvanta::testing::TemporaryDirectory folder;
    const std::filesystem::path abandoned = leftByAnEndedProcess(folder.path());
    ASSERT_FALSE(abandoned.empty());
    ASSERT_TRUE(std::filesystem::exists(abandoned));

    std::string live = (folder.path() / "orvanta-download-XXXXXX").string();
    const int writing = PartialFiles::create(live);
    ASSERT_GE(writing, 0);
    EXPECT_NE(live, abandoned.string());
    const std::filesystem::path hostFile = folder.path() / "orvanta-download-notes.txt";
    orvanta::testing::writeFile(hostFile, "a host's file with a look-alike name");
    const std::filesystem::path folderNamedLikeOne = folder.path() / "orvanta-download-folder";
    std::filesystem::create_directory(folderNamedLikeOne);
    const std::filesystem::path linkNamedLikeOne = folder.path() / "orvanta-download-linked";
    orvanta::testing::writeFile(folder.path() / "target", "linked to");
    std::filesystem::create_symlink(folder.path() / "target", linkNamedLikeOne);

    EXPECT_EQ(HttpClient::removeAbandonedDownloads(folder.path()), 1u);
    EXPECT_FALSE(std::filesystem::exists(abandoned));
    for (const std::filesystem::path& kept : {std::filesystem::path(live), hostFile, folderNamedLikeOne, linkNamedLikeOne}) {
        EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(kept))) << kept.filename();
    }
    EXPECT_TRUE(std::filesystem::exists(folder.path() / "target"));

    // Once its writer lets it go unfinished, it is abandoned too.
    ::close(writing);
    EXPECT_EQ(HttpClient::removeAbandonedDownloads(folder.path()), 1u);
    EXPECT_FALSE(std::filesystem::exists(live));
}

std::vector<std::string> namesIn(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().string());
    return names;
}

// A file that could not be locked is removed at once. Only one that another holds (a sweeper
// testing it, which then removes it) is worth another; where the file system has no locks the
// file is written unlocked.
TEST(PartialFilesTest, AFileNotLockedGoesAtOnceAndOnlyOneHeldByAnotherIsMadeAgain) {
    orvanta::testing::TemporaryDirectory folder;
    const std::string pattern = (folder.path() / "orvanta-download-XXXXXX").string();
    {
        orvanta::testing::FlockRefusal heldOnce(EWOULDBLOCK, 1);
        std::string path = pattern;
        const int fd = PartialFiles::create(path);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(heldOnce.refused(), 1);
        EXPECT_EQ(namesIn(folder.path()), std::vector<std::string>{path});
        ::close(fd);
        std::filesystem::remove(path);
    }
    {
        orvanta::testing::FlockRefusal alwaysHeld(EWOULDBLOCK);
        std::string path = pattern;
        EXPECT_EQ(PartialFiles::create(path), -1);
        EXPECT_GT(alwaysHeld.refused(), 1);
        EXPECT_EQ(namesIn(folder.path()), std::vector<std::string>{});
    }
    for (const int refusal : {ENOLCK, EINVAL, EOPNOTSUPP}) {
        SCOPED_TRACE(std::strerror(refusal));
        orvanta::testing::FlockRefusal noLocks(refusal);
        std::string path = pattern;
        const int fd = PartialFiles::create(path);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(noLocks.refused(), 1);
        EXPECT_EQ(::write(fd, "part", 4), 4);
        EXPECT_EQ(namesIn(folder.path()), std::vector<std::string>{path});
        ::close(fd);
        std::filesystem::remove(path);
    }
}

// Where a file cannot be locked the sweep cannot tell a live writer's file from an ended one's: it
// leaves it alone, and still removes the abandoned files it can lock.
TEST(PartialFilesTest, TheSweepLeavesAloneWhatItCannotLockAndRemovesWhatItCan) {
    orvanta::testing::TemporaryDirectory folder;
    const std::filesystem::path unlockable = leftByAnEndedProcess(folder.path());
    ASSERT_FALSE(unlockable.empty());
    for (const int refusal : {ENOLCK, EINVAL, EOPNOTSUPP}) {
        SCOPED_TRACE(std::strerror(refusal));
        const std::filesystem::path lockable = leftByAnEndedProcess(folder.path());
        ASSERT_FALSE(lockable.empty());
        orvanta::testing::FlockRefusal noLocks(refusal, std::nullopt, unlockable.filename().string());
        EXPECT_EQ(HttpClient::removeAbandonedDownloads(folder.path()), 1u);
        EXPECT_GT(noLocks.refused(), 0);
        EXPECT_TRUE(std::filesystem::exists(unlockable));
        EXPECT_FALSE(std::filesystem::exists(lockable));
    }
    EXPECT_EQ(HttpClient::removeAbandonedDownloads(folder.path()), 1u);
    EXPECT_FALSE(std::filesystem::exists(unlockable));
}

}  // namespace

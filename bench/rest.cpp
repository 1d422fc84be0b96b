// Ten sequential message POSTs to a loopback HTTPS server through the REST client, whose
// connection is kept and reused, against the same ten POSTs on a new connection each (a TLS
// handshake per request), measured in the same run.
#include "platform/dispatch/RunLoop.h"
#include "platform/net/HttpClient.h"
#include "platform/net/HttpRequest.h"
#include "platform/net/HttpResponse.h"
#include "session/network/NetworkConnection.h"
#include "session/objects/ORVMessage.h"
#include "support/HttpsTestServer.h"
#include "support/TestCertificates.h"

#include "bench/BenchReport.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>

namespace {

// One benchmark iteration is ten POSTs, so the reported times are for ten requests, not one.
constexpr int kPosts = 10;

struct Loopback {
    orvanta::testing::HttpsTestServer server;
    std::shared_ptr<orvanta::NetworkConnection> connection;

    Loopback() {
        platform::net::HttpClient::shared().setCaFile(orvanta::testing::TestCertificates::shared().caFile);
        // The server closes a connection once it has served this many requests. A low limit would
        // force new handshakes into the benchmark that is meant to reuse its connection.
        server.server().set_keep_alive_max_count(100000);
        // Answers leave in one go: no wait for a delayed acknowledgement between header and body.
        server.server().set_tcp_nodelay(true);
        // The route is registered before the server starts, and its answer is fixed and tiny, so
        // the transport dominates what is measured.
        server.server().Post("/api/v1.0/messaging/mobileSDK/message",
                             [](const httplib::Request&, httplib::Response& res) {
                                 res.set_content(R"({"Success":true,"body":{"sequence":1}})", "application/json");
                             });
        server.start();
        // The 7 and 9 reappear as applicationId and providerId in the URL that the reference
        // benchmark writes by hand; keep the two in step.
        connection = std::make_shared<orvanta::NetworkConnection>(
            orvanta::MessagingConsumerProperties(7, 9, server.hostAndPort()), "consumer-1");
    }

    static Loopback& shared() {
        static Loopback loopback;
        return loopback;
    }
};

bool waitFor(const bool& done) {
    return platform::dispatch::RunLoop::main().runUntil([&] { return done; }, 10.0);
}

void BM_TenMessagePostsReusingTheConnection(benchmark::State& state) {
    auto& loopback = Loopback::shared();
    const orvanta::ORVMessage message("brand-1", "dialog-1", "consumer-1", "hello there");
    for (auto _ : state) {
        for (int i = 0; i < kPosts; ++i) {
            bool done = false, ok = false;
            // The callback writes to locals of this loop turn, and the wait below holds them in
            // place until it has run. Waiting for each answer before the next send also keeps the
            // POSTs strictly sequential.
            loopback.connection->send(message, std::nullopt, [&](orvanta::DictRequestResults results) {
                ok = results.isSuccess();
                done = true;
            });
            if (!waitFor(done) || !ok) {
                state.SkipWithError("a message POST failed");
                return;
            }
        }
    }
}
BENCHMARK(BM_TenMessagePostsReusingTheConnection)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime();

void BM_ReferenceTenPostsOnANewConnectionEach(benchmark::State& state) {
    auto& loopback = Loopback::shared();
    const orvanta::ORVMessage message("brand-1", "dialog-1", "consumer-1", "hello there");
    platform::net::HttpRequest request;
    request.url = loopback.server.url("/api/v1.0/messaging/mobileSDK/message?applicationId=7&providerId=9");
    request.method = "POST";
    request.setHeader("Content-Type", "application/json");
    request.body = message.encodedText();
    // This is the setting that makes each POST pay for its own connection and TLS handshake. The
    // request is otherwise built once, outside the timed loop, with the same message text.
    request.reuseConnection = false;
    for (auto _ : state) {
        for (int i = 0; i < kPosts; ++i) {
            bool done = false, ok = false;
            platform::net::HttpClient::shared()
                .dataTask(request,
                          [&](std::optional<platform::net::HttpResponse> response, auto) {
                              // The response is optional, so its presence is tested before its
                              // status is read.
                              ok = response && response->isSuccess();
                              done = true;
                          })
                ->resume();
            if (!waitFor(done) || !ok) {
                state.SkipWithError("a reference POST failed");
                return;
            }
        }
    }
}
// Real time is used because the thread mostly waits for answers, which its processor time would
// not show.
BENCHMARK(BM_ReferenceTenPostsOnANewConnectionEach)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    const auto report = orvanta::bench::runBenchmarks(argc, argv);
    orvanta::bench::Goals goals(report);
    std::printf("\n");
    // Google Benchmark appends the MinTime and UseRealTime settings to a benchmark's name, so the
    // names looked up here must change whenever those registrations do. The goal is a factor of
    // three: if ten POSTs take 10 ms on the kept connection, the reference must take at least 30
    // ms.
    goals.speedupAtLeast("ten message POSTs, connection reused",
                         report.realTime("BM_TenMessagePostsReusingTheConnection/min_time:1.000/real_time"),
                         "a new connection each",
                         report.realTime("BM_ReferenceTenPostsOnANewConnectionEach/min_time:1.000/real_time"), "ms",
                         3.0);
    return goals.exitCode();
}

// 10,000 protocol messages of 1 KB sent by the back end's component through a local Prosody to
// the consumer's stream: how fast they reach MessageStream's delegate (acknowledged by the
// stream), against a bare libstrophe client logged in beside it that receives and acknowledges
// the same IQs on its own thread, measured in the same run.
// An idle connected stream: the processor time the process spends per second of real time while
// nothing arrives (the main run loop waiting, the stream's thread, the back end's component),
// against the bare client's thread, which turns its libstrophe loop every millisecond, as a
// client without a wake-up does. Limit: under 2 ms per second. Shown with the main loop run by
// run() as a host does, and by runUntil() as tests do.
#include "platform/dispatch/Clock.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/xmpp/XmppStream.h"
#include "session/stream/MessageStream.h"
#include "support/ProsodyServer.h"
#include "support/TestCertificates.h"
#include "tools/backend/ComponentConnection.h"
#include "tools/backend/DeliveryLog.h"

#include "bench/BenchReport.h"

#include <benchmark/benchmark.h>
#include <strophe.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <memory>
#include <string>
#include <thread>

#include <pthread.h>
#include <sys/resource.h>

namespace {

constexpr int kMessages = 10000;
constexpr const char* kUser = "consumer";
constexpr const char* kPassword = "consumer-secret";

double processCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec * 1e-6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

std::string kilobyteMessage() {
    std::string json = R"({"kind":"notification","type":".zem.ms.OnlineEventDistribution","body":{"dialogId":"d-1",)"
                       R"("event":{"type":"ContentEvent","contentType":"text/plain","message":")";
    const std::string tail = R"("}}})";
    json.append(1024 - json.size() - tail.size(), 'x');
    return json + tail;
}

class Counter final : public orvanta::ConnectionDelegate {
public:
    void messageReceived(const nlohmann::json&) override { ++received; }
    void disconnected(const std::optional<platform::foundation::Error>&) override {}
    int received = 0;
};

// A client written straight on libstrophe: its own thread runs the loop; IQs are counted and
// answered with a "result", as the stream does.
class BareClient {
public:
    explicit BareClient(int port) {
        ctx_ = xmpp_ctx_new(nullptr, nullptr);
        conn_ = xmpp_conn_new(ctx_);
        xmpp_conn_set_flags(conn_, XMPP_CONN_FLAG_MANDATORY_TLS | XMPP_CONN_FLAG_DISABLE_SM);
        xmpp_conn_set_cafile(conn_, orvanta::testing::TestCertificates::shared().caFile.c_str());
        xmpp_conn_set_jid(conn_, "consumer@localhost/reference");
        xmpp_conn_set_pass(conn_, kPassword);
        xmpp_connect_client(conn_, "127.0.0.1", static_cast<unsigned short>(port), &BareClient::onConnection, this);
        thread_ = std::thread([this] {
            while (!stop_.load()) xmpp_run_once(ctx_, 1);
        });
    }
    ~BareClient() {
        stop_ = true;
        thread_.join();
        xmpp_conn_release(conn_);
        xmpp_ctx_free(ctx_);
    }

    std::atomic<bool> ready{false};
    std::atomic<int> received{0};

    // Processor time of the client's thread.
    double cpuSeconds() {
        clockid_t clock{};
        if (pthread_getcpuclockid(thread_.native_handle(), &clock) != 0) return 0;
        timespec now{};
        clock_gettime(clock, &now);
        return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
    }

private:
    static void onConnection(xmpp_conn_t* conn, xmpp_conn_event_t status, int, xmpp_stream_error_t*, void* data) {
        auto* self = static_cast<BareClient*>(data);
        if (status != XMPP_CONN_CONNECT) return;
        xmpp_handler_add(conn, &BareClient::onIq, nullptr, "iq", nullptr, self);
        xmpp_stanza_t* presence = xmpp_presence_new(self->ctx_);
        xmpp_send(conn, presence);
        xmpp_stanza_release(presence);
        self->ready = true;
    }
    static int onIq(xmpp_conn_t* conn, xmpp_stanza_t* iq, void* data) {
        auto* self = static_cast<BareClient*>(data);
        const char* type = xmpp_stanza_get_type(iq);
        if (!type || (std::string(type) != "set" && std::string(type) != "get")) return 1;
        // The JSON is the text of the IQ's one child element.
        xmpp_stanza_t* child = xmpp_stanza_get_children(iq);
        char* text = child ? xmpp_stanza_get_text(child) : nullptr;
        if (text) {
            // The main loop waits on the count: it is woken for the last IQ, which nothing else
            // on that loop would make it look at.
            if (++self->received == kMessages) platform::dispatch::RunLoop::main().wakeUp();
            xmpp_free(self->ctx_, text);
        }
        xmpp_stanza_t* reply = xmpp_iq_new(self->ctx_, "result", xmpp_stanza_get_id(iq));
        if (const char* from = xmpp_stanza_get_from(iq)) xmpp_stanza_set_to(reply, from);
        xmpp_send(conn, reply);
        xmpp_stanza_release(reply);
        return 1;
    }

    xmpp_ctx_t* ctx_ = nullptr;
    xmpp_conn_t* conn_ = nullptr;
    std::thread thread_;
    std::atomic<bool> stop_{false};
};

struct Loopback {
    orvanta::testing::ProsodyServer server{{{{kUser, kPassword}}}};
    orvanta::backend::DeliveryLog log;
    std::unique_ptr<orvanta::backend::ComponentConnection> component;
    std::shared_ptr<orvanta::MessageStream> stream = orvanta::MessageStream::create();
    std::shared_ptr<Counter> counter = std::make_shared<Counter>();
    std::unique_ptr<BareClient> bare;
    std::string payload = kilobyteMessage();
    bool ok = false;

    Loopback() {
        xmpp_initialize();
        if (!server.start()) return;
        platform::xmpp::XmppStream::setDefaultServer({"127.0.0.1", static_cast<unsigned short>(server.clientPort()),
                                                      orvanta::testing::TestCertificates::shared().caFile});
        orvanta::backend::ComponentConnection::Settings settings;
        settings.port = static_cast<unsigned short>(server.componentPort());
        settings.name = server.options().componentName;
        settings.secret = server.options().componentSecret;
        settings.xmppDomain = server.domain();
        settings.consumerUser = kUser;
        component = std::make_unique<orvanta::backend::ComponentConnection>(settings, log);
        if (!component->start(std::chrono::seconds(10))) return;

        bool connected = false;
        stream->connect(kUser, kPassword, server.domain(), "ours",
                        [&](orvanta::ORVMessageStreamConnectResults results) { connected = results.isSuccess(); });
        bare = std::make_unique<BareClient>(server.clientPort());
        ok = platform::dispatch::RunLoop::main().runUntil([&] { return connected && bare->ready.load(); }, 20.0);
        stream->setDelegate(counter);
    }

    static Loopback& shared() {
        static Loopback loopback;
        return loopback;
    }
};

void BM_MessageStreamReceives10000IqsOf1KB(benchmark::State& state) {
    auto& loopback = Loopback::shared();
    if (!loopback.ok) {
        state.SkipWithError("the loopback server did not come up");
        return;
    }
    for (auto _ : state) {
        loopback.counter->received = 0;
        for (int i = 0; i < kMessages; ++i) loopback.component->sendJson("ours", loopback.payload);
        if (!platform::dispatch::RunLoop::main().runUntil([&] { return loopback.counter->received >= kMessages; },
                                                          120.0)) {
            state.SkipWithError("not every IQ arrived");
            return;
        }
    }
    state.SetItemsProcessed(state.iterations() * kMessages);
}
BENCHMARK(BM_MessageStreamReceives10000IqsOf1KB)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_ReferenceBareLibstropheReceives10000IqsOf1KB(benchmark::State& state) {
    auto& loopback = Loopback::shared();
    if (!loopback.ok) {
        state.SkipWithError("the loopback server did not come up");
        return;
    }
    for (auto _ : state) {
        loopback.bare->received = 0;
        for (int i = 0; i < kMessages; ++i) loopback.component->sendJson("reference", loopback.payload);
        if (!platform::dispatch::RunLoop::main().runUntil(
                [&] { return loopback.bare->received.load() >= kMessages; }, 120.0)) {
            state.SkipWithError("not every IQ arrived");
            return;
        }
    }
    state.SetItemsProcessed(state.iterations() * kMessages);
}
BENCHMARK(BM_ReferenceBareLibstropheReceives10000IqsOf1KB)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();

// hostLoop: the loop as a host drives it, run() until stopped; otherwise runUntil() with a
// predicate, which is looked at again only when work ran, a timer fell due or a wake-up came.
void idleConnectedStream(benchmark::State& state, bool hostLoop) {
    auto& loopback = Loopback::shared();
    if (!loopback.ok) {
        state.SkipWithError("the loopback server did not come up");
        return;
    }
    auto& loop = platform::dispatch::RunLoop::main();
    loop.runUntil([] { return false; }, 0.5);  // what the other benchmarks left settles
    double ours = 0;
    double reference = 0;
    double wall = 0;
    for (auto _ : state) {
        const double total = processCpuSeconds();
        const double bare = loopback.bare->cpuSeconds();
        const auto start = std::chrono::steady_clock::now();
        if (hostLoop) {
            loop.scheduleAt(platform::dispatch::Clock::current().now() + 3.0, [&loop] { loop.stop(); });
            loop.run();
        } else {
            loop.runUntil([] { return false; }, 3.0);
        }
        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const double bareSpent = loopback.bare->cpuSeconds() - bare;
        ours += processCpuSeconds() - total - bareSpent;
        reference += bareSpent;
        wall += elapsed;
    }
    state.counters["ours_cpu_ms_per_s"] = ours / wall * 1e3;
    state.counters["bare_polling_cpu_ms_per_s"] = reference / wall * 1e3;
    state.counters["limit_ms_per_s"] = 2.0;
}

void BM_IdleConnectedStreamCpu_HostLoop(benchmark::State& state) { idleConnectedStream(state, true); }
void BM_IdleConnectedStreamCpu_RunUntil(benchmark::State& state) { idleConnectedStream(state, false); }
BENCHMARK(BM_IdleConnectedStreamCpu_HostLoop)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_IdleConnectedStreamCpu_RunUntil)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    const auto report = orvanta::bench::runBenchmarks(argc, argv);
    orvanta::bench::Goals goals(report);
    const double ours = report.realTime("BM_MessageStreamReceives10000IqsOf1KB");
    const double reference = report.realTime("BM_ReferenceBareLibstropheReceives10000IqsOf1KB");
    std::printf("\n");
    // Our time may be up to 1.5x the bare client's: at least two thirds of its rate.
    goals.ratioAtMost("10,000 IQs of 1 KB through MessageStream", ours, "bare libstrophe", reference, "ms", 1.5,
                      orvanta::bench::format("%.0f/s against %.0f/s", kMessages * 1000.0 / ours,
                                             kMessages * 1000.0 / reference));
    const char* idleRuns[] = {"BM_IdleConnectedStreamCpu_HostLoop", "BM_IdleConnectedStreamCpu_RunUntil"};
    const char* idleWhat[] = {"idle connected stream, host loop", "idle connected stream, runUntil"};
    for (int i = 0; i < 2; ++i) {
        goals.atMost(idleWhat[i], report.counter(idleRuns[i], "ours_cpu_ms_per_s"), 2.0, "ms of CPU per s",
                     orvanta::bench::format("reference bare client polling every millisecond %.3f ms/s",
                                            report.counter(idleRuns[i], "bare_polling_cpu_ms_per_s")));
    }
    return goals.exitCode();
}

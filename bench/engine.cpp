// Applying one incoming agent message to a conversation that already holds 10,000 messages,
// through the engine's live road (event, sender, store look-ups by event id and uid, the new
// message, its sequence), including the save that the engine queues on the main queue.
// Limits: under 1 ms per message, and at most 5x the reference measured in the same run:
// raw SQLite inserting the same row (every column, bound) in its own transaction on the same
// database file. Wall and thread CPU times are both shown; a conversation of 100 messages
// beside the one of 10,000 shows that the cost does not grow with the conversation; 1,000 and
// 100,000 complete the sizes.
// In steady state: after a warm-up of both sides, 10,000 incoming messages one by one into a
// conversation of 10,000 whose message list is alive (as on screen), each beside a raw insert;
// the same run reports the write-ahead log's size (limit: 4 MB), which stays bounded only if
// the log is copied back and starts over, the 99th percentile of one message's time on the main
// queue (goal: under 1 ms) with how often the main queue still copied the log back itself (a
// stream without any pause leaves the thread no moment to), how many frames those copies took
// over from the thread, how many messages they fell in and the 99th percentile of the others
// (what the figure would be without them), the growth of the resident memory
// over the messages after the first hundred (goal: under 5 MB: the store keeps only what is in
// use; the bytes held allocated are shown beside it), and what one message writes:
// transactions, statements and pages of the log.

#include "engine/handler/ZEMConversationHandler.h"
#include "engine/manager/ZEMManager.h"
#include "foundation/constants/BundleIdentifier.h"
#include "foundation/constants/QVUserDefaults.h"
#include "foundation/constants/QVUserDefaultsKey.h"
#include "persistence/entities/QVBrandEntity.h"
#include "persistence/entities/QVConversationEntity.h"
#include "persistence/entities/QVMessageEntity.h"
#include "persistence/entities/QVUserEntity.h"
#include "persistence/managers/UserManager.h"
#include "persistence/messagelist/QVFetchedResultController.h"
#include "persistence/messagelist/QVFetchedResultControllerDelegate.h"
#include "persistence/queries/BrandQuery.h"
#include "persistence/stack/DataManager.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/foundation/ApplicationContainer.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/security/Keychain.h"
#include "platform/store/Context.h"
#include "platform/store/StoreFile.h"
#include "protocol/notifications/OnlineEventDistribution.h"

#include "bench/BenchClock.h"
#include "bench/BenchReport.h"
#include "bench/BenchStore.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <malloc.h>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace orvanta;
using orvanta::bench::Clock;
using orvanta::bench::seconds;
using orvanta::bench::threadCpuSeconds;
using Json = nlohmann::json;

constexpr int kMessages = 10000;
// A conversation of 100 messages beside it: the cost must not grow with the conversation.
constexpr int kSmallMessages = 100;
constexpr const char* kAgentId = "agent-1";
// Every size the incoming road is measured at.
constexpr int kSizes[] = {kSmallMessages, 1000, kMessages, 100000};
// The steady-state conversation: a brand of its own, so that its list holds it alone.
constexpr int kSteady = -kMessages;
constexpr const char* kSteadyBrand = "brand-steady";
constexpr int kSteadyWarmUp = 500;
constexpr int kSteadyMessages = 10000;
constexpr double kWalLimitMegabytes = 4.0;
// The goals: one incoming message against a raw one-row insert, its own time and the steady
// stream's 99th percentile, and the resident growth over the stream.
constexpr double kRatioGoal = 5.0;
constexpr double kMessageGoalUs = 1000.0;
constexpr double kResidentGrowthGoalMb = 5.0;

class Store {
public:
    static Store& shared() {
        static Store store;
        return store;
    }

    std::int64_t nextSequence(int size) { return next_[size]++; }
    static std::string conversationId(int size) { return "conversation-" + std::to_string(size); }

    sqlite3* handle() { return DataManager::persistentStoreCoordinator()->database().handle(); }

private:
    bench::BenchStore store_{"engine"};
    Store() {
        UserManager::instance().setMyUserID(std::string("consumer-1"));
        ZEMManager::instance();
        for (const int size : kSizes) fill(size, size, "brand-1");
        fill(kSteady, kMessages, kSteadyBrand);
    }

    void fill(int size, int count, const char* brandId) {
        auto& data = DataManager::instance();
        auto context = DataManager::managedObjectContext();
        auto brand = data.getEntityById<QVBrandEntity>(brandId);
        if (!brand) {
            brand = data.createObject<QVBrandEntity>(true);
            brand->setUid(std::string(brandId));
        }
        auto agent = UserManager::instance().getDefaultUserFromDB(kAgentId, QVUserEntity::UserType::Agent);
        auto conversation = QVConversationEntity::createNewConversation(brand);
        conversation->setUid(conversationId(size));
        conversation->setHandlerId(conversationId(size));
        conversation->setStateRaw(std::string("OPEN"));
        for (int m = 0; m < count; ++m) {
            auto message = data.createObject<QVMessageEntity>(true);
            message->setTimestamp(platform::foundation::Date(1.7e9 + m * 60.0));
            message->setContent("Hello, this is message number " + std::to_string(m) + " of the conversation.");
            message->setMessageType(QVMessageEntity::MessageType::remoteUser);
            message->setContentType(std::string("text/plain"));
            message->setOwnerConversation(conversation);
            message->setOwnerUser(agent);
            message->setStatusRaw(std::string("read"));
            message->setEventId(conversationId(size) + "-event-" + std::to_string(m));
            message->setSequence(m);
            conversation->acceptSequence(m);
        }
        context->save();
        platform::dispatch::RunLoop::main().runUntilIdle();
        next_[size] = count;
    }

    std::map<int, std::int64_t> next_;
};

OnlineEventDistribution agentMessage(int size, std::int64_t sequence) {
    const double serverMilliseconds = (1.7e9 + static_cast<double>(sequence) * 60.0) * 1000.0;
    return OnlineEventDistribution(Json{
        {"type", ".zem.ms.OnlineEventDistribution"},
        {"body",
         {{"dialogId", Store::conversationId(size)},
          {"sequence", sequence},
          {"originatorId", kAgentId},
          {"eventId", Store::conversationId(size) + "-event-" + std::to_string(sequence)},
          {"serverTimestamp", static_cast<std::int64_t>(serverMilliseconds)},
          {"event",
           {{"type", "ContentEvent"},
            {"contentType", "text/plain"},
            {"message", "Thanks for waiting, here is the answer number " + std::to_string(sequence) + "."}}}}}});
}

// The same row, every column bound, inserted by hand in its own transaction, into a copy of the
// store made when it starts: the same table, indexes and rows, but a log of its own, so that
// neither side's writes shorten the other's log cycles or wait on its copies.
class RawInsert {
public:
    RawInsert(sqlite3* store, const std::filesystem::path& copy, const std::string& templateUid) {
        std::filesystem::remove(copy);
        std::filesystem::remove(copy.string() + "-wal");
        std::filesystem::remove(copy.string() + "-shm");
        sqlite3_stmt* vacuum = nullptr;
        sqlite3_prepare_v2(store, "VACUUM INTO ?", -1, &vacuum, nullptr);
        sqlite3_bind_text(vacuum, 1, copy.c_str(), -1, SQLITE_TRANSIENT);
        const bool copied = sqlite3_step(vacuum) == SQLITE_DONE;
        sqlite3_finalize(vacuum);
        if (!copied || sqlite3_open_v2(copy.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) !=
                           SQLITE_OK) {
            return;
        }
        // As the store's connection writes, its checkpoints left to checkpointIfGrown().
        sqlite3_exec(db_, "PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL; PRAGMA wal_autocheckpoint = 0",
                     nullptr, nullptr, nullptr);
        sqlite3* db = db_;
        sqlite3_stmt* columns = nullptr;
        sqlite3_prepare_v2(db, "PRAGMA table_info(\"QVMessageEntity\")", -1, &columns, nullptr);
        while (sqlite3_step(columns) == SQLITE_ROW) {
            std::string name(reinterpret_cast<const char*>(sqlite3_column_text(columns, 1)));
            names_.push_back(name);
        }
        sqlite3_finalize(columns);
        std::string list;
        std::string marks;
        for (const auto& name : names_) {
            list += (list.empty() ? "\"" : ", \"") + name + "\"";
            marks += marks.empty() ? "?" : ", ?";
        }
        // The values of the row the engine stored as templateUid.
        sqlite3_stmt* read = nullptr;
        sqlite3_prepare_v2(db, ("SELECT " + list + " FROM \"QVMessageEntity\" WHERE \"uid\" = ?").c_str(), -1, &read,
                           nullptr);
        sqlite3_bind_text(read, 1, templateUid.c_str(), -1, SQLITE_TRANSIENT);
        if (sqlite3_step(read) == SQLITE_ROW) {
            for (int i = 0; i < static_cast<int>(names_.size()); ++i) {
                values_.push_back(sqlite3_value_dup(sqlite3_column_value(read, i)));
                if (names_[static_cast<std::size_t>(i)] == "uid") uidColumn_ = i;
                if (names_[static_cast<std::size_t>(i)] == "_pk") keyColumn_ = i;
            }
        }
        sqlite3_finalize(read);
        sqlite3_prepare_v2(db, ("INSERT INTO \"QVMessageEntity\" (" + list + ") VALUES (" + marks + ")").c_str(), -1,
                           &insert_, nullptr);
        sqlite3_prepare_v2(db, "BEGIN", -1, &begin_, nullptr);
        sqlite3_prepare_v2(db, "COMMIT", -1, &commit_, nullptr);
    }
    ~RawInsert() {
        for (auto* value : values_) sqlite3_value_free(value);
        sqlite3_finalize(insert_);
        sqlite3_finalize(begin_);
        sqlite3_finalize(commit_);
        sqlite3_close_v2(db_);
    }
    RawInsert(const RawInsert&) = delete;
    RawInsert& operator=(const RawInsert&) = delete;

    bool ready() const { return !values_.empty() && insert_ != nullptr && keyColumn_ >= 0 && uidColumn_ >= 0; }

    // key: a row key far above the store's own, which the store hands out itself.
    void run(const std::string& uid, std::int64_t key) {
        sqlite3_step(begin_);
        sqlite3_reset(begin_);
        for (int i = 0; i < static_cast<int>(values_.size()); ++i) {
            if (i == keyColumn_) {
                sqlite3_bind_int64(insert_, i + 1, key);
            } else if (i == uidColumn_) {
                sqlite3_bind_text(insert_, i + 1, uid.c_str(), static_cast<int>(uid.size()), SQLITE_TRANSIENT);
            } else {
                sqlite3_bind_value(insert_, i + 1, values_[static_cast<std::size_t>(i)]);
            }
        }
        sqlite3_step(insert_);
        sqlite3_reset(insert_);
        sqlite3_step(commit_);
        sqlite3_reset(commit_);
    }
    // Copies the copy's log back once it has grown as far as the store's may, outside the
    // timed insert: the reference is the insert alone.
    void checkpointIfGrown() {
        if (++sinceCheckpoint_ * 4 < platform::store::StoreFile::PagesAtMost) return;
        sinceCheckpoint_ = 0;
        sqlite3_wal_checkpoint_v2(db_, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
    }

private:
    sqlite3* db_ = nullptr;
    int sinceCheckpoint_ = 0;
    std::vector<std::string> names_;
    std::vector<sqlite3_value*> values_;
    int uidColumn_ = -1;
    int keyColumn_ = -1;
    sqlite3_stmt* insert_ = nullptr;
    sqlite3_stmt* begin_ = nullptr;
    sqlite3_stmt* commit_ = nullptr;
};

// Both engine benchmarks report each side's wall and processor time per message, in seconds
// summed over n messages, and how far the engine may fall behind the raw insert.
void reportAgainstRawInsert(benchmark::State& state, double n, double ours, double reference, double oursCpu,
                            double referenceCpu) {
    state.counters["ours_us"] = ours / n * 1e6;
    state.counters["raw_insert_us"] = reference / n * 1e6;
    state.counters["ratio"] = ours / reference;
    state.counters["ours_cpu_us"] = oursCpu / n * 1e6;
    state.counters["raw_insert_cpu_us"] = referenceCpu / n * 1e6;
    state.counters["cpu_ratio"] = oursCpu / referenceCpu;
    state.counters["limit_ratio"] = kRatioGoal;
}

// The engine stores one message of the size first, so the reference has a row of the engine's
// to copy; null, the benchmark skipped with the reason, when there is none.
std::unique_ptr<RawInsert> firstStoredCopier(benchmark::State& state, int size) {
    auto& store = Store::shared();
    auto first = ZEMConversationHandler::instance().onlineEventDistributionReceived(
        agentMessage(size, store.nextSequence(size)));
    // A save waits while the log waits for its copy back.
    const auto context = DataManager::managedObjectContext();
    platform::dispatch::RunLoop::main().runUntil([&] { return !context->hasChanges(); }, 10.0);
    if (!first || context->hasChanges()) {
        state.SkipWithError("the engine did not store and save the message");
        return nullptr;
    }
    const auto copy = DataManager::persistentStoreCoordinator()->path().string() + ".reference";
    auto raw = std::make_unique<RawInsert>(store.handle(), copy, first->uid().value_or(""));
    if (!raw->ready()) {
        state.SkipWithError("no row to copy");
        return nullptr;
    }
    return raw;
}

void BM_ApplyIncomingAgentMessage(benchmark::State& state) {
    auto& store = Store::shared();
    auto& handler = ZEMConversationHandler::instance();
    auto& loop = platform::dispatch::RunLoop::main();

    const int size = static_cast<int>(state.range(0));
    const auto copier = firstStoredCopier(state, size);
    if (!copier) return;
    RawInsert& raw = *copier;

    double ours = 0;
    double reference = 0;
    double oursCpu = 0;
    double referenceCpu = 0;
    std::int64_t rawUid = 0;
    std::size_t missing = 0;
    for (auto _ : state) {
        const auto notification = agentMessage(size, store.nextSequence(size));
        auto start = Clock::now();
        double cpu = threadCpuSeconds();
        auto message = handler.onlineEventDistributionReceived(notification);
        loop.runUntilIdle();
        const double elapsed = seconds(start);
        oursCpu += threadCpuSeconds() - cpu;
        if (!message) ++missing;
        ours += elapsed;
        state.SetIterationTime(elapsed);

        const std::string uid = "raw-" + std::to_string(size) + "\\" + std::to_string(++rawUid);
        start = Clock::now();
        cpu = threadCpuSeconds();
        raw.run(uid, (std::int64_t{1} << 40) + size * 1000000 + rawUid);
        reference += seconds(start);
        referenceCpu += threadCpuSeconds() - cpu;
        raw.checkpointIfGrown();
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["messages_before"] = size;
    state.counters["missing"] = static_cast<double>(missing);
    reportAgainstRawInsert(state, n, ours, reference, oursCpu, referenceCpu);
    state.counters["limit_us"] = kMessageGoalUs;
}
// A list owner that shows the brand's conversations and takes each change as a screen would
// be told of it.
class ListOwner : public bench::BenchListOwner {
public:
    int changes = 0;
    void qvFetchedControllerDidChangeObject(QVFetchedResultController&, const std::shared_ptr<platform::store::ManagedObject>&,
                                            const std::optional<IndexPath>&, ChangeType,
                                            const std::optional<IndexPath>&) override {
        ++changes;
    }
};

// Resident memory of the process, in bytes.
double residentBytes() {
    std::ifstream statm("/proc/self/statm");
    double pages = 0;
    double resident = 0;
    statm >> pages >> resident;
    return resident * 4096.0;
}

// Bytes the process holds allocated: unlike the resident size, it also falls when memory is
// given back, so what the messages keep shows even where earlier frees leave room.
double heapInUseBytes() { return static_cast<double>(mallinfo2().uordblks); }

// What the engine's connection does while it lives: transactions committed, statements run
// (BEGIN and COMMIT included) and pages written to the log.
class WriteCounter {
public:
    explicit WriteCounter(sqlite3* db) : db_(db) {
        sqlite3_commit_hook(db_, &WriteCounter::committed, this);
        sqlite3_trace_v2(db_, SQLITE_TRACE_STMT, &WriteCounter::traced, this);
        int current = 0;
        int highest = 0;
        sqlite3_db_status(db_, SQLITE_DBSTATUS_CACHE_WRITE, &current, &highest, 1);
    }
    ~WriteCounter() {
        sqlite3_commit_hook(db_, nullptr, nullptr);
        sqlite3_trace_v2(db_, 0, nullptr, nullptr);
    }
    WriteCounter(const WriteCounter&) = delete;
    WriteCounter& operator=(const WriteCounter&) = delete;

    int transactions = 0;
    int statements = 0;
    int pages() const {
        int current = 0;
        int highest = 0;
        sqlite3_db_status(db_, SQLITE_DBSTATUS_CACHE_WRITE, &current, &highest, 0);
        return current;
    }

private:
    static int committed(void* self) {
        ++static_cast<WriteCounter*>(self)->transactions;
        return 0;
    }
    static int traced(unsigned, void* self, void*, void*) {
        ++static_cast<WriteCounter*>(self)->statements;
        return 0;
    }
    sqlite3* db_;
};

std::uintmax_t walBytes() {
    std::error_code ignored;
    const auto bytes = std::filesystem::file_size(
        DataManager::persistentStoreCoordinator()->path().string() + "-wal", ignored);
    return ignored ? 0 : bytes;
}

// Both sides warmed up first, then measured pair by pair; the conversation's list is alive.
void BM_IncomingSteadyState(benchmark::State& state) {
    auto& store = Store::shared();
    auto& handler = ZEMConversationHandler::instance();
    auto& loop = platform::dispatch::RunLoop::main();

    BrandQuery query(kSteadyBrand);
    auto owner = std::make_shared<ListOwner>();
    auto list = QVFetchedResultController::create();
    list->delegate = owner;
    list->refetchTableViewData(query, false);

    const auto copier = firstStoredCopier(state, kSteady);
    if (!copier) return;
    RawInsert& raw = *copier;
    std::int64_t rawUid = 0;
    const auto rawOne = [&] {
        const std::string uid = "raw-steady-" + std::to_string(++rawUid);
        raw.run(uid, (std::int64_t{1} << 41) + rawUid);
    };
    for (int i = 0; i < kSteadyWarmUp; ++i) {
        handler.onlineEventDistributionReceived(agentMessage(kSteady, store.nextSequence(kSteady)));
        loop.runUntilIdle();
        rawOne();
        raw.checkpointIfGrown();
    }

    double ours = 0;
    double reference = 0;
    double oursCpu = 0;
    double referenceCpu = 0;
    std::size_t missing = 0;
    std::uintmax_t largestWal = 0;
    int measured = 0;
    auto& storeFile = *DataManager::persistentStoreCoordinator();
    const int writerCheckpointsBefore = storeFile.writerCheckpoints();
    const int checkpointsBefore = storeFile.checkpointsCompleted();
    const double writerSecondsBefore = storeFile.writerCheckpointSeconds();
    const int writerFramesBefore = storeFile.writerCheckpointFrames();
    std::vector<double> each;
    each.reserve(kSteadyMessages);
    // The messages during which the main queue copied the log back, and the others.
    std::vector<double> withCopy;
    std::vector<double> withoutCopy;
    double residentAfterHundred = 0;
    double heapAfterHundred = 0;
    for (auto _ : state) {
        for (int i = 0; i < kSteadyMessages; ++i) {
            if (i == 100) {
                residentAfterHundred = residentBytes();
                heapAfterHundred = heapInUseBytes();
            }
            const auto notification = agentMessage(kSteady, store.nextSequence(kSteady));
            const int writerCopies = storeFile.writerCheckpoints();
            auto start = Clock::now();
            double cpu = threadCpuSeconds();
            auto message = handler.onlineEventDistributionReceived(notification);
            loop.runUntilIdle();
            const double elapsed = seconds(start);
            ours += elapsed;
            each.push_back(elapsed);
            (storeFile.writerCheckpoints() == writerCopies ? withoutCopy : withCopy).push_back(elapsed);
            oursCpu += threadCpuSeconds() - cpu;
            if (!message) ++missing;

            start = Clock::now();
            cpu = threadCpuSeconds();
            rawOne();
            reference += seconds(start);
            referenceCpu += threadCpuSeconds() - cpu;
            raw.checkpointIfGrown();
            largestWal = std::max(largestWal, walBytes());
            ++measured;
        }
    }
    state.counters["main_checkpoints"] = storeFile.writerCheckpoints() - writerCheckpointsBefore;
    state.counters["thread_checkpoints"] = storeFile.checkpointsCompleted() - checkpointsBefore;
    state.counters["main_checkpoint_ms"] = (storeFile.writerCheckpointSeconds() - writerSecondsBefore) * 1e3;
    state.counters["main_checkpoint_frames"] = storeFile.writerCheckpointFrames() - writerFramesBefore;
    const double residentGrowth = residentBytes() - residentAfterHundred;
    const double heapGrowth = heapInUseBytes() - heapAfterHundred;
    const auto percentile99 = [](std::vector<double>& times) {
        std::sort(times.begin(), times.end());
        return times.empty() ? -1.0 : times[times.size() * 99 / 100];
    };
    const double p99 = percentile99(each);
    // The tail past the goal's percentile, sorted by the call above.
    state.counters["p999_us"] = each.empty() ? -1.0 : each[each.size() * 999 / 1000] * 1e6;
    state.counters["max_us"] = each.empty() ? -1.0 : each.back() * 1e6;
    state.counters["p99_without_copy_us"] = percentile99(withoutCopy) * 1e6;
    state.counters["messages_with_copy"] = static_cast<double>(withCopy.size());
    double copyTimes = 0;
    for (const double time : withCopy) copyTimes += time;
    state.counters["with_copy_mean_us"] = withCopy.empty() ? 0.0 : copyTimes / static_cast<double>(withCopy.size()) * 1e6;

    // What one more message writes, counted apart from the timed ones.
    constexpr int kCounted = 100;
    double transactions = 0;
    double statements = 0;
    double pages = 0;
    {
        WriteCounter counter(store.handle());
        for (int i = 0; i < kCounted; ++i) {
            handler.onlineEventDistributionReceived(agentMessage(kSteady, store.nextSequence(kSteady)));
            loop.runUntilIdle();
        }
        transactions = counter.transactions / static_cast<double>(kCounted);
        statements = counter.statements / static_cast<double>(kCounted);
        pages = counter.pages() / static_cast<double>(kCounted);
    }

    const double n = measured;
    state.counters["messages"] = n;
    state.counters["p99_us"] = p99 * 1e6;
    state.counters["p99_goal_us"] = kMessageGoalUs;
    state.counters["rss_growth_mb"] = residentGrowth / 1048576.0;
    state.counters["heap_growth_mb"] = heapGrowth / 1048576.0;
    state.counters["rss_goal_mb"] = kResidentGrowthGoalMb;
    state.counters["tx_per_msg"] = transactions;
    state.counters["stmts_per_msg"] = statements;
    state.counters["pages_per_msg"] = pages;
    state.counters["objects_held"] =
        static_cast<double>(DataManager::managedObjectContext()->registeredCount());
    state.counters["missing"] = static_cast<double>(missing);
    state.counters["list_changes"] = owner->changes;
    reportAgainstRawInsert(state, n, ours, reference, oursCpu, referenceCpu);
    state.counters["wal_max_mb"] = static_cast<double>(largestWal) / 1048576.0;
    state.counters["wal_end_mb"] = static_cast<double>(walBytes()) / 1048576.0;
    state.counters["wal_limit_mb"] = kWalLimitMegabytes;
}
BENCHMARK(BM_IncomingSteadyState)->Unit(benchmark::kMillisecond)->Iterations(1);

BENCHMARK(BM_ApplyIncomingAgentMessage)
    ->Arg(kSmallMessages)
    ->Arg(1000)
    ->Arg(kMessages)
    ->Arg(100000)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(500);

}  // namespace

int main(int argc, char** argv) {
    using orvanta::bench::format;
    const auto report = orvanta::bench::runBenchmarks(argc, argv);
    const char* steady = "BM_IncomingSteadyState";
    orvanta::bench::Goals goals(report);
    const double messages = report.counter(steady, "messages");
    std::printf("\n");
    goals.atMost(format("WAL after %.0f incoming messages, largest", messages), report.counter(steady, "wal_max_mb"),
                 kWalLimitMegabytes, "MB", format("at the end %.2f MB", report.counter(steady, "wal_end_mb")));
    goals.ratioAtMost("incoming message in steady state", report.counter(steady, "ours_us"), "raw one-row insert",
                      report.counter(steady, "raw_insert_us"), "us", kRatioGoal);
    goals.ratioAtMost("incoming message in steady state, CPU", report.counter(steady, "ours_cpu_us"),
                      "raw one-row insert", report.counter(steady, "raw_insert_cpu_us"), "us", kRatioGoal);
    goals.atMost("incoming message in steady state, 99th percentile on the main queue", report.counter(steady, "p99_us"),
                 kMessageGoalUs, "us",
                 format("the main queue copied the log back %.0f times, %.1f ms and %.0f frames in all, during %.0f of "
                        "the messages (%.0f us each on average); the thread %.0f times; without those messages %.0f us",
                        report.counter(steady, "main_checkpoints"), report.counter(steady, "main_checkpoint_ms"),
                        report.counter(steady, "main_checkpoint_frames"), report.counter(steady, "messages_with_copy"),
                        report.counter(steady, "with_copy_mean_us"), report.counter(steady, "thread_checkpoints"),
                        report.counter(steady, "p99_without_copy_us")));
    // One message at each size, as the benchmark's own limits say.
    for (const int size : kSizes) {
        const std::string run = format("BM_ApplyIncomingAgentMessage/%d/iterations:500/manual_time", size);
        const std::string what = format("incoming message into a conversation of %d", size);
        goals.atMost(what, report.counter(run, "ours_us"), kMessageGoalUs, "us",
                     format("CPU %.1f us", report.counter(run, "ours_cpu_us")));
        goals.ratioAtMost(what, report.counter(run, "ours_us"), "raw one-row insert",
                          report.counter(run, "raw_insert_us"), "us", kRatioGoal,
                          format("CPU ratio %.2fx", report.counter(run, "cpu_ratio")));
    }
    // The resident size may also shrink; only growth counts against the goal.
    const double growth = report.counter(steady, "rss_growth_mb");
    goals.atMost(format("resident memory growth over %.0f incoming messages after the first hundred, list alive",
                        messages - 100),
                 report.find(steady) ? std::max(growth, 0.0) : -1.0, kResidentGrowthGoalMb, "MB",
                 format("measured %.2f MB, allocated %.2f MB", growth, report.counter(steady, "heap_growth_mb")));
    if (report.find(steady)) {
        // What one message costs the store, shown without a goal of its own.
        std::printf("one incoming message writes: %.2f transactions, %.1f statements, %.1f pages\n",
                    report.counter(steady, "tx_per_msg"), report.counter(steady, "stmts_per_msg"),
                    report.counter(steady, "pages_per_msg"));
    }
    return goals.exitCode();
}

// The message list of the conversation screen against raw SQLite on the same file in the same
// run. The store holds one conversation of 10,000 messages over 100 days, through the library's
// own store stack (data model resource, encrypted message texts).
//   - building the list: a new QVFetchedResultController, its refetch, and the questions the
//     table asks first (sections, rows of every day, the rows of the last day); from a fresh
//     context, so every message is read from the store. Limit: 50 ms. Reference: a raw SELECT
//     of the same rows in the same order, every column read out.
//   - one new message in the last day (which holds the unread divider): from its insertion to
//     the end of the batch the list reports, the day's new row count read. Limit: 1 ms.
//     Reference: a raw SELECT of that day's rows.
// Each benchmark reports our time as its time and the reference in counters.

#include "foundation/constants/BundleIdentifier.h"
#include "foundation/constants/QVUserDefaults.h"
#include "foundation/constants/QVUserDefaultsKey.h"
#include "persistence/entities/QVBrandEntity.h"
#include "persistence/entities/QVConversationEntity.h"
#include "persistence/entities/QVMessageEntity.h"
#include "persistence/messagelist/QVFetchedResultController.h"
#include "persistence/messagelist/QVFetchedResultControllerDelegate.h"
#include "persistence/queries/ConversationParamProtocol.h"
#include "persistence/stack/DataManager.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/foundation/ApplicationContainer.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/security/Keychain.h"
#include "platform/store/Context.h"
#include "platform/store/Key.h"
#include "platform/store/StoreFile.h"

#include "bench/BenchClock.h"
#include "bench/BenchStore.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace orvanta;
using orvanta::bench::Clock;
using orvanta::bench::seconds;
using orvanta::bench::threadCpuSeconds;

constexpr int kDays = 100;
constexpr int kMessagesPerDay = 100;
constexpr double kFirstDay = 1772416800.0;  // 2026-03-02 02:00 UTC

class OneConversationQuery : public ConversationParamProtocol {
public:
    Conversations conversations;
    std::optional<Conversations> getConversations() override { return conversations; }
    std::optional<Conversations> getConversations(const std::optional<platform::store::Predicate>&) override {
        return conversations;
    }
    std::optional<Conversations> getClosedConversations() override { return std::nullopt; }
    Conversation getActiveConversation() override { return conversations.front(); }
    Conversation getOpenConversation() override { return conversations.front(); }
    std::optional<Conversations> getLatestClosedConversation(std::int64_t) override { return std::nullopt; }
    Conversation createNewConversation() override { return nullptr; }
    std::string getQueryType() override { return "Brand"; }
    bool isConversationRelatedToQuery(const Conversation&) override { return true; }
    std::string getBrandID() override { return "brand-1"; }
    std::string getBrandName() override { return "Brand"; }
    std::string getQueryUID() override { return "brand-1"; }
    Properties getQueryProperties() override { return {}; }
};

// The screen's side: shows every conversation it is offered and reads the counts at the end of
// each batch, as a table view does.
class Screen : public QVFetchedResultControllerDelegate {
public:
    int lastCount = 0;
    int batches = 0;
    void qvFetchedControllerDidChangeSection(QVFetchedResultController&, const platform::store::FetchedResultsSectionInfo&,
                                             std::size_t, ChangeType) override {}
    void qvFetchedControllerDidChangeObject(QVFetchedResultController&,
                                            const std::shared_ptr<platform::store::ManagedObject>&,
                                            const std::optional<IndexPath>&, ChangeType,
                                            const std::optional<IndexPath>& to) override {
        if (to) row = *to;
    }
    void qvFetchedControllerWillChangeContent(QVFetchedResultController&) override {}
    void qvFetchedControllerDidChangeContent(QVFetchedResultController& list) override {
        ++batches;
        lastCount = list.numberOfRowsInSection(row.section);
    }
    void qvFetchedControllerDidInsert(QVFetchedResultController&, const std::shared_ptr<QVCustomObject>&,
                                      const IndexPath&) override {}
    void qvFetchedControllerDidReplace(QVFetchedResultController&, const std::shared_ptr<QVCustomObject>&,
                                       const IndexPath&) override {}
    void qvFetchedControllerDidRemove(QVFetchedResultController&, const std::shared_ptr<QVCustomObject>&,
                                      const IndexPath&) override {}
    std::vector<std::string> qvFetchedControllerGetConversationIDsToDisplay(
        const std::vector<std::shared_ptr<QVConversationEntity>>& from, bool) override {
        std::vector<std::string> ids;
        for (const auto& conversation : from) ids.push_back(conversation->handlerId());
        return ids;
    }

private:
    IndexPath row;
};

// The library's store in a temporary application container, filled once per process.
class Store {
public:
    static Store& shared() {
        static Store store;
        return store;
    }

    std::string handlerId = "handler-bench";
    std::int64_t nextSequence = kDays * kMessagesPerDay;

    sqlite3* handle() { return DataManager::persistentStoreCoordinator()->database().handle(); }

    OneConversationQuery query() {
        OneConversationQuery made;
        made.conversations.push_back(DataManager::instance().queryEntity<QVConversationEntity>(
            platform::store::key("handlerId") == handlerId));
        return made;
    }

private:
    bench::BenchStore store_{"messagelist"};
    Store() {
        fill();
    }

    void fill() {
        auto& data = DataManager::instance();
        auto context = DataManager::managedObjectContext();
        auto brand = data.createObject<QVBrandEntity>(true);
        brand->setUid(std::string("brand-1"));
        auto conversation = QVConversationEntity::createNewConversation(brand);
        conversation->setHandlerId(handlerId);
        for (int day = 0; day < kDays; ++day) {
            for (int m = 0; m < kMessagesPerDay; ++m) {
                auto message = data.createObject<QVMessageEntity>(true);
                message->setTimestamp(platform::foundation::Date(kFirstDay + day * 86400.0 + m * 360.0));
                message->setContent("Hello, this is message number " + std::to_string(m) + " of the day.");
                message->setMessageType(QVMessageEntity::MessageType::remoteUser);
                message->setContentType(std::string("text/plain"));
                message->setOwnerConversation(conversation);
                message->setStatusRaw(std::string("read"));
                message->setSequence(day * kMessagesPerDay + m);
            }
        }
        context->save();
        context->reset();
        platform::dispatch::RunLoop::main().runUntilIdle();
    }

};

// Reads every column of every row the statement gives.
std::size_t readAll(sqlite3_stmt* statement) {
    std::size_t rows = 0;
    std::vector<std::string> row;
    while (sqlite3_step(statement) == SQLITE_ROW) {
        const int columns = sqlite3_column_count(statement);
        row.clear();
        for (int column = 0; column < columns; ++column) {
            const auto* bytes = static_cast<const char*>(sqlite3_column_blob(statement, column));
            row.emplace_back(bytes ? std::string(bytes, static_cast<std::size_t>(sqlite3_column_bytes(statement, column)))
                                   : std::string());
        }
        benchmark::DoNotOptimize(row);
        ++rows;
    }
    sqlite3_reset(statement);
    return rows;
}

void BM_BuildMessageList10000Over100Days(benchmark::State& state) {
    auto& store = Store::shared();
    auto context = DataManager::managedObjectContext();
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(store.handle(),
                       "SELECT t0.* FROM \"QVMessageEntity\" t0 JOIN \"QVConversationEntity\" t1 "
                       "ON t1.\"_pk\" = t0.\"ownerConversation\" WHERE t1.\"handlerId\" IN (?) "
                       "ORDER BY t0.\"timestamp\"",
                       -1, &statement, nullptr);
    auto screen = std::make_shared<Screen>();
    double ours = 0;
    double raw = 0;
    double oursCpu = 0;
    double rawCpu = 0;
    int sections = 0;
    long rows = 0;
    std::size_t rawRows = 0;
    for (auto _ : state) {
        context->reset();
        auto query = store.query();
        auto start = Clock::now();
        double cpuStart = threadCpuSeconds();
        auto list = QVFetchedResultController::create();
        list->delegate = screen;
        list->refetchTableViewData(query, false);
        sections = list->numberOfSections();
        rows = 0;
        for (int s = 0; s < sections; ++s) rows += list->numberOfRowsInSection(s);
        for (int r = 0; r < list->numberOfRowsInSection(sections - 1); ++r) {
            benchmark::DoNotOptimize(list->object({sections - 1, r}));
        }
        const double elapsed = seconds(start);
        oursCpu += threadCpuSeconds() - cpuStart;
        ours += elapsed;
        state.SetIterationTime(elapsed);
        list.reset();

        start = Clock::now();
        cpuStart = threadCpuSeconds();
        sqlite3_bind_text(statement, 1, store.handlerId.data(), static_cast<int>(store.handlerId.size()), SQLITE_STATIC);
        rawRows = readAll(statement);
        raw += seconds(start);
        rawCpu += threadCpuSeconds() - cpuStart;
    }
    sqlite3_finalize(statement);
    const double n = static_cast<double>(state.iterations());
    state.counters["sections"] = sections;
    state.counters["rows"] = static_cast<double>(rows);
    state.counters["raw_rows"] = static_cast<double>(rawRows);
    state.counters["ours_ms"] = ours / n * 1e3;
    state.counters["raw_ms"] = raw / n * 1e3;
    state.counters["ours_cpu_ms"] = oursCpu / n * 1e3;
    state.counters["raw_cpu_ms"] = rawCpu / n * 1e3;
    state.counters["ratio"] = ours / raw;
    state.counters["limit_ms"] = 50;
}
BENCHMARK(BM_BuildMessageList10000Over100Days)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

class Divider : public QVCustomObject {};

void BM_OneNewMessageAfterTheBuild(benchmark::State& state) {
    auto& store = Store::shared();
    auto context = DataManager::managedObjectContext();
    context->reset();
    auto query = store.query();
    auto screen = std::make_shared<Screen>();
    auto list = QVFetchedResultController::create();
    list->delegate = screen;
    list->refetchTableViewData(query, false);
    const int lastDay = list->numberOfSections() - 1;
    list->insertCustomObject(std::make_shared<Divider>(), {lastDay, kMessagesPerDay / 2});
    auto conversation = query.conversations.front();

    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(store.handle(),
                       "SELECT * FROM \"QVMessageEntity\" WHERE \"timestamp\" >= ? AND \"timestamp\" < ? "
                       "ORDER BY \"timestamp\"",
                       -1, &statement, nullptr);
    const double dayStart = kFirstDay + (kDays - 1) * 86400.0 - 7200.0;

    double ours = 0;
    double raw = 0;
    std::size_t rawRows = 0;
    int minute = 0;
    double oursCpu = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        const double cpuStart = threadCpuSeconds();
        auto message = DataManager::instance().createObject<QVMessageEntity>(true);
        message->setTimestamp(platform::foundation::Date(kFirstDay + (kDays - 1) * 86400.0 + 36000.0 + ++minute));
        message->setContent(std::string("A new message."));
        message->setMessageType(QVMessageEntity::MessageType::remoteUser);
        message->setOwnerConversation(conversation);
        message->setSequence(++store.nextSequence);
        context->processPendingChanges();
        const double elapsed = seconds(start);
        oursCpu += threadCpuSeconds() - cpuStart;
        ours += elapsed;
        state.SetIterationTime(elapsed);
        if (screen->lastCount != kMessagesPerDay + 2) state.SkipWithError("the new message was not listed");

        // Back to the built list for the next round.
        context->deleteObject(message);
        context->processPendingChanges();

        start = Clock::now();
        sqlite3_bind_double(statement, 1, dayStart);
        sqlite3_bind_double(statement, 2, dayStart + 86400.0);
        rawRows = readAll(statement);
        raw += seconds(start);
    }
    sqlite3_finalize(statement);
    const double n = static_cast<double>(state.iterations());
    state.counters["batches"] = screen->batches;
    state.counters["day_rows_raw"] = static_cast<double>(rawRows);
    state.counters["ours_us"] = ours / n * 1e6;
    state.counters["ours_cpu_us"] = oursCpu / n * 1e6;
    state.counters["raw_day_us"] = raw / n * 1e6;
    state.counters["limit_us"] = 1000;
}
BENCHMARK(BM_OneNewMessageAfterTheBuild)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(200);

}  // namespace

BENCHMARK_MAIN();

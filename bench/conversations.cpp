// The active conversation of a brand with 500 conversations (one open, the rest closed), through
// the library's store stack, against raw SQLite doing the same indexed query in the same run:
//   - BrandQuery::getActiveConversation(): one fetch by the brand's row and the state index,
//     with the objects already live and with a fresh context; limit: 3x the raw query;
//   - beside it, what loading the brand's whole conversation set and filtering in memory costs.
// Each benchmark reports our time as its time and the reference in counters; the raw query's
// plan is printed once so the index use is visible.

#include "foundation/constants/BundleIdentifier.h"
#include "foundation/constants/QVUserDefaults.h"
#include "foundation/constants/QVUserDefaultsKey.h"
#include "persistence/entities/QVBrandEntity.h"
#include "persistence/entities/QVConversationEntity.h"
#include "persistence/managers/BrandManager.h"
#include "persistence/queries/BrandQuery.h"
#include "persistence/stack/DataManager.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/foundation/ApplicationContainer.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/security/Keychain.h"
#include "platform/store/Context.h"
#include "platform/store/StoreFile.h"

#include "bench/BenchClock.h"
#include "bench/BenchStore.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

namespace {

using namespace orvanta;
using orvanta::bench::Clock;
using orvanta::bench::seconds;

constexpr int kConversations = 500;
constexpr const char* kBrand = "brand-1";
constexpr const char* kRawActive =
    "SELECT * FROM \"QVConversationEntity\" WHERE \"ownerBrand\" = ? AND \"stateRaw\" != 'CLOSE' "
    "ORDER BY \"lastMessageDate\" DESC";

// The library's store in a temporary application container, filled once per process.
class Store {
public:
    static Store& shared() {
        static Store store;
        return store;
    }

    sqlite3* handle() { return DataManager::persistentStoreCoordinator()->database().handle(); }
    std::int64_t brandKey = 0;
    std::string openHandlerId;

private:
    bench::BenchStore store_{"conversations"};
    Store() {
        auto context = DataManager::managedObjectContext();
        auto brand = BrandManager::instance().getOrCreateBrandByAccountID(kBrand);
        for (int c = 0; c < kConversations; ++c) {
            auto conversation = QVConversationEntity::createNewConversation(brand);
            const bool open = c == kConversations / 2;
            conversation->setStateRaw(std::string(open ? "OPEN" : "CLOSE"));
            conversation->setCreationDate(platform::foundation::Date(1.7e9 + c * 3600.0));
            conversation->setLastMessageDate(platform::foundation::Date(1.7e9 + c * 3600.0 + 600));
            if (open) openHandlerId = conversation->handlerId();
        }
        context->save();
        platform::dispatch::RunLoop::main().runUntilIdle();
        brandKey = brand->objectID().key();
    }

};

void printPlanOnce(sqlite3* db) {
    static bool printed = false;
    if (printed) return;
    printed = true;
    sqlite3_stmt* plan = nullptr;
    sqlite3_prepare_v2(db, (std::string("EXPLAIN QUERY PLAN ") + kRawActive).c_str(), -1, &plan, nullptr);
    sqlite3_bind_int64(plan, 1, Store::shared().brandKey);
    while (sqlite3_step(plan) == SQLITE_ROW) {
        std::fprintf(stderr, "raw query plan: %s\n", reinterpret_cast<const char*>(sqlite3_column_text(plan, 3)));
    }
    sqlite3_finalize(plan);
}

// Our figure runs `ours` kBatch times; the reference runs the raw query as often.
template <class Ours>
void compare(benchmark::State& state, bool fresh, Ours ours) {
    auto& store = Store::shared();
    auto context = DataManager::managedObjectContext();
    sqlite3* db = store.handle();
    printPlanOnce(db);
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db, kRawActive, -1, &statement, nullptr);

    constexpr int kBatch = 50;
    double oursTotal = 0;
    double raw = 0;
    std::size_t wrong = 0;
    for (auto _ : state) {
        double elapsed = 0;
        for (int i = 0; i < kBatch; ++i) {
            if (fresh) context->reset();
            const auto start = Clock::now();
            auto found = ours();
            elapsed += seconds(start);
            if (!found || found->handlerId() != store.openHandlerId) ++wrong;
        }
        oursTotal += elapsed;
        state.SetIterationTime(elapsed / kBatch);

        // Reference: the same selection with every column of the rows read out.
        const auto start = Clock::now();
        for (int i = 0; i < kBatch; ++i) {
            sqlite3_bind_int64(statement, 1, store.brandKey);
            std::size_t rows = 0;
            while (sqlite3_step(statement) == SQLITE_ROW) {
                const int columns = sqlite3_column_count(statement);
                for (int column = 0; column < columns; ++column) {
                    benchmark::DoNotOptimize(sqlite3_column_blob(statement, column));
                    benchmark::DoNotOptimize(sqlite3_column_bytes(statement, column));
                }
                ++rows;
            }
            sqlite3_reset(statement);
            benchmark::DoNotOptimize(rows);
        }
        raw += seconds(start);
    }
    sqlite3_finalize(statement);
    const double n = static_cast<double>(state.iterations()) * kBatch;
    state.counters["conversations"] = kConversations;
    state.counters["wrong"] = static_cast<double>(wrong);
    state.counters["ours_us"] = oursTotal / n * 1e6;
    state.counters["raw_us"] = raw / n * 1e6;
    state.counters["ratio"] = oursTotal / raw;
}

std::shared_ptr<QVConversationEntity> activeByQuery() { return BrandQuery(kBrand).getActiveConversation(); }

// What answering by the whole conversation set costs: every conversation loaded, then filtered.
std::shared_ptr<QVConversationEntity> activeByLoadingAll() {
    auto brand = BrandManager::instance().getOrCreateBrandByAccountID(kBrand);
    std::shared_ptr<QVConversationEntity> best;
    for (const auto& conversation : brand->getConversations()) {
        if (conversation->state() == QVConversationEntity::ConversationState::Close) continue;
        if (!best || conversation->lastMessageDate() > best->lastMessageDate()) best = conversation;
    }
    return best;
}

void BM_ActiveConversation_LiveObjects(benchmark::State& state) {
    compare(state, false, activeByQuery);
    state.counters["limit"] = 3.0;
}
void BM_ActiveConversation_FreshContext(benchmark::State& state) {
    compare(state, true, activeByQuery);
    state.counters["limit"] = 3.0;
}
void BM_ActiveConversation_LoadingAll_FreshContext(benchmark::State& state) { compare(state, true, activeByLoadingAll); }

BENCHMARK(BM_ActiveConversation_LiveObjects)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(20);
BENCHMARK(BM_ActiveConversation_FreshContext)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(20);
BENCHMARK(BM_ActiveConversation_LoadingAll_FreshContext)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();

// The stored model against raw SQLite on the same file in the same run. The store holds
// 100,000 messages: ten conversations of 10,000 messages each, through the library's own
// store stack (data model resource, encrypted message texts).
//   - one message looked up by uid (DataManager::getEntityById), with the object already live
//     and with a fresh context; limit: 3x a raw prepared SELECT by the indexed uid;
//   - the unread count of a conversation of 10,000 messages (SQL count, no message loaded);
//     limit: under 1 ms. The raw count of the same SQL, the cost of loading the unread
//     messages instead, and our count without the data model's compound index on
//     (ownerConversation, statusRaw, ownerUser) are shown beside it: without that index SQLite
//     visits every message of the conversation.
// Each benchmark reports our time as its time and the reference in counters.

#include "foundation/constants/BundleIdentifier.h"
#include "foundation/constants/QVUserDefaults.h"
#include "foundation/constants/QVUserDefaultsKey.h"
#include "persistence/entities/QVBrandEntity.h"
#include "persistence/entities/QVConversationEntity.h"
#include "persistence/entities/QVMessageEntity.h"
#include "persistence/entities/QVUserEntity.h"
#include "persistence/managers/UserManager.h"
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

#include <algorithm>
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

constexpr int kConversations = 10;
constexpr int kMessagesPerConversation = 10000;
// Of each conversation's messages, every 100th from the agent is still unread.
constexpr int kUnreadEvery = 100;

// The library's store in a temporary application container, filled once per process.
class Store {
public:
    static Store& shared() {
        static Store store;
        return store;
    }

    std::vector<std::string> uids;
    std::shared_ptr<QVConversationEntity> counted;
    std::string countedHandlerId;
    std::string agentUid = "agent-1";

    sqlite3* handle() { return DataManager::persistentStoreCoordinator()->database().handle(); }

    // The conversation whose unread messages are counted, live in the current context.
    std::shared_ptr<QVConversationEntity> countedConversation() {
        return DataManager::instance().queryEntity<QVConversationEntity>(platform::store::key("handlerId") ==
                                                                         countedHandlerId);
    }

    ~Store() { counted.reset(); }

private:
    bench::BenchStore store_{"persistence"};
    Store() {
        fill();
    }

    void fill() {
        auto& data = DataManager::instance();
        auto context = DataManager::managedObjectContext();
        UserManager::instance();
        auto brand = data.createObject<QVBrandEntity>(true);
        brand->setUid(std::string("brand-1"));
        auto agent = data.createObject<QVUserEntity>(true);
        agent->setUid(agentUid);
        context->save();
        uids.reserve(static_cast<std::size_t>(kConversations * kMessagesPerConversation));
        for (int c = 0; c < kConversations; ++c) {
            auto conversation = QVConversationEntity::createNewConversation(brand);
            if (c == 0) countedHandlerId = conversation->handlerId();
            for (int m = 0; m < kMessagesPerConversation; ++m) {
                auto message = data.createObject<QVMessageEntity>(true);
                message->setTimestamp(platform::foundation::Date(1.7e9 + m * 60.0));
                message->setContent("Hello, this is message number " + std::to_string(m) + " of the conversation.");
                message->setMessageType(QVMessageEntity::MessageType::remoteUser);
                message->setContentType(std::string("text/plain"));
                message->setOwnerConversation(conversation);
                message->setOwnerUser(agent);
                message->setStatusRaw(std::string(m % kUnreadEvery == 0 ? "pending" : "read"));
                message->setSequence(m);
                uids.push_back(*message->uid());
            }
            context->save();
            context->reset();
            brand = data.getEntityById<QVBrandEntity>("brand-1");
            agent = data.queryEntity<QVUserEntity>(platform::store::key("uid") == agentUid);
        }
        std::shuffle(uids.begin(), uids.end(), std::mt19937(7));
        platform::dispatch::RunLoop::main().runUntilIdle();
    }

};

void lookUpByUid(benchmark::State& state, bool fresh) {
    auto& store = Store::shared();
    auto context = DataManager::managedObjectContext();
    context->reset();
    sqlite3* db = store.handle();
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db, "SELECT * FROM \"QVMessageEntity\" WHERE \"uid\" = ?", -1, &statement, nullptr);

    constexpr int kBatch = 1000;
    double ours = 0;
    double raw = 0;
    std::size_t next = 0;
    std::size_t misses = 0;
    for (auto _ : state) {
        if (fresh) context->reset();
        auto start = Clock::now();
        for (int i = 0; i < kBatch; ++i) {
            const auto& uid = store.uids[(next + static_cast<std::size_t>(i)) % store.uids.size()];
            auto found = DataManager::instance().getEntityById<QVMessageEntity>(uid);
            if (!found) ++misses;
            benchmark::DoNotOptimize(found);
        }
        const double elapsed = seconds(start);
        ours += elapsed;
        state.SetIterationTime(elapsed / kBatch);

        // Reference: the indexed look-up with every column of the row read out.
        start = Clock::now();
        for (int i = 0; i < kBatch; ++i) {
            const auto& uid = store.uids[(next + static_cast<std::size_t>(i)) % store.uids.size()];
            sqlite3_bind_text(statement, 1, uid.data(), static_cast<int>(uid.size()), SQLITE_STATIC);
            std::vector<std::string> row;
            if (sqlite3_step(statement) == SQLITE_ROW) {
                const int columns = sqlite3_column_count(statement);
                row.reserve(static_cast<std::size_t>(columns));
                for (int column = 0; column < columns; ++column) {
                    const auto* bytes = static_cast<const char*>(sqlite3_column_blob(statement, column));
                    row.emplace_back(bytes ? std::string(bytes, static_cast<std::size_t>(sqlite3_column_bytes(statement, column)))
                                           : std::string());
                }
            }
            sqlite3_reset(statement);
            benchmark::DoNotOptimize(row);
        }
        raw += seconds(start);
        next += kBatch;
    }
    sqlite3_finalize(statement);
    const double n = static_cast<double>(state.iterations()) * kBatch;
    state.counters["messages"] = static_cast<double>(store.uids.size());
    state.counters["misses"] = static_cast<double>(misses);
    state.counters["ours_us"] = ours / n * 1e6;
    state.counters["raw_us"] = raw / n * 1e6;
    state.counters["ratio"] = ours / raw;
    state.counters["limit"] = 3.0;
}

void BM_MessageByUid_LiveObject(benchmark::State& state) { lookUpByUid(state, false); }
void BM_MessageByUid_FreshContext(benchmark::State& state) { lookUpByUid(state, true); }
BENCHMARK(BM_MessageByUid_LiveObject)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(20);
BENCHMARK(BM_MessageByUid_FreshContext)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(20);

void BM_UnreadCountOf10000Messages(benchmark::State& state) {
    auto& store = Store::shared();
    auto context = DataManager::managedObjectContext();
    context->reset();
    auto conversation = store.countedConversation();
    const std::string me = UserManager::instance().myUserID().value_or(std::string());

    sqlite3* db = store.handle();
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db,
                       "SELECT count(*) FROM \"QVMessageEntity\" t0 LEFT JOIN \"QVUserEntity\" t1 "
                       "ON t1.\"_pk\" = t0.\"ownerUser\" WHERE t0.\"ownerConversation\" = ? "
                       "AND t0.\"statusRaw\" = 'pending' AND t0.\"ownerUser\" IS NOT NULL "
                       "AND (t1.\"uid\" IS NULL OR t1.\"uid\" != ?)",
                       -1, &statement, nullptr);
    const std::int64_t owner = conversation->objectID().key();

    constexpr int kBatch = 100;
    double ours = 0;
    double raw = 0;
    std::size_t counted = 0;
    std::int64_t rawCounted = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        for (int i = 0; i < kBatch; ++i) {
            counted = conversation->unreadMessagesCount();
            benchmark::DoNotOptimize(counted);
        }
        const double elapsed = seconds(start);
        ours += elapsed;
        state.SetIterationTime(elapsed / kBatch);

        start = Clock::now();
        for (int i = 0; i < kBatch; ++i) {
            sqlite3_bind_int64(statement, 1, owner);
            sqlite3_bind_text(statement, 2, me.data(), static_cast<int>(me.size()), SQLITE_STATIC);
            if (sqlite3_step(statement) == SQLITE_ROW) rawCounted = sqlite3_column_int64(statement, 0);
            sqlite3_reset(statement);
            benchmark::DoNotOptimize(rawCounted);
        }
        raw += seconds(start);
    }
    sqlite3_finalize(statement);

    // The same count without the compound index (put back afterwards, as the store makes it).
    sqlite3_exec(db, "DROP INDEX \"QVMessageEntity.unread\"", nullptr, nullptr, nullptr);
    auto plainStart = Clock::now();
    for (int i = 0; i < kBatch; ++i) {
        std::size_t again = conversation->unreadMessagesCount();
        benchmark::DoNotOptimize(again);
    }
    const double withoutCompound = seconds(plainStart) / kBatch;
    sqlite3_exec(db,
                 "CREATE INDEX \"QVMessageEntity.unread\" ON \"QVMessageEntity\" "
                 "(\"ownerConversation\", \"statusRaw\", \"ownerUser\")",
                 nullptr, nullptr, nullptr);

    // What a count by loading the unread messages costs, once, from a fresh context.
    context->reset();
    conversation = store.countedConversation();
    const auto start = Clock::now();
    const std::size_t loaded = conversation->unreadMessages().size();
    const double loading = seconds(start);

    const double n = static_cast<double>(state.iterations()) * kBatch;
    state.counters["messages"] = static_cast<double>(conversation->conversationMessagesCount());
    state.counters["unread"] = static_cast<double>(counted);
    state.counters["unread_raw"] = static_cast<double>(rawCounted);
    state.counters["unread_loaded"] = static_cast<double>(loaded);
    state.counters["ours_us"] = ours / n * 1e6;
    state.counters["raw_us"] = raw / n * 1e6;
    state.counters["loading_us"] = loading * 1e6;
    state.counters["without_compound_us"] = withoutCompound * 1e6;
    state.counters["limit_us"] = 1000;
}
BENCHMARK(BM_UnreadCountOf10000Messages)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(20);

}  // namespace

BENCHMARK_MAIN();

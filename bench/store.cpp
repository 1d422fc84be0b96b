// The store against raw SQLite doing the same work in the same run:
//   - 10,000 message-like rows inserted in one save (limit: 2x raw prepared inserts in one
//     transaction);
//   - one row fetched by an indexed key (limit: 3x a raw prepared statement), with the
//     object already live and with a fresh context;
//   - one inserted message applied to a fetched-results controller over 10,000 rows
//     (limit: under 1 ms), beside the full refetch that a controller without diffing pays.
// Each benchmark reports our time as its time and the reference in counters.

#include "platform/store/Context.h"
#include "platform/store/EntityDescription.h"
#include "platform/store/FetchedResultsController.h"
#include "platform/store/Key.h"
#include "platform/store/ManagedObject.h"
#include "platform/store/Model.h"
#include "platform/store/StoreFile.h"

#include "platform/dispatch/RunLoop.h"

#include "bench/BenchClock.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace platform::store;
using orvanta::bench::Clock;
using orvanta::bench::seconds;

// Sets the insert batch, the size of the table searched by key and the controller's starting row
// count. applyOneInsert also draws its timestamps and numbers its new rows from it.
constexpr int kRows = 10000;

// Both sides of each comparison use this schema. rawInsert and the raw SELECT spell out the
// Message columns by hand, so an attribute added here has to be added there too.
std::shared_ptr<Model> benchModel() {
    auto model = std::make_shared<Model>(1);
    model->addEntity("Conversation")
        .addAttribute({.name = "uid", .type = AttributeType::String, .indexed = true})
        .addAttribute({.name = "handlerId", .type = AttributeType::String, .indexed = true})
        .addRelationship({.name = "conversationMessages", .destination = "Message", .inverse = "ownerConversation",
                          .kind = RelationshipKind::OrderedToMany, .deleteRule = DeleteRule::Cascade});
    model->addEntity("Message")
        .addAttribute({.name = "uid", .type = AttributeType::String, .indexed = true})
        .addAttribute({.name = "timestamp", .type = AttributeType::Date, .indexed = true})
        .addAttribute({.name = "content", .type = AttributeType::String})
        .addAttribute({.name = "statusRaw", .type = AttributeType::String})
        .addAttribute({.name = "messageType", .type = AttributeType::String})
        .addAttribute({.name = "contentType", .type = AttributeType::String})
        .addAttribute({.name = "eventId", .type = AttributeType::String, .indexed = true})
        .addRelationship({.name = "ownerConversation", .destination = "Conversation", .inverse = "conversationMessages"})
        .addComputedProperty("day", [](const ManagedObject& message) {
            // Numbers the day by whole 86,400-second steps: 1.7e9 gives 19675.93, so "19675", and
            // row 11, 6,600 s later, is the first in "19676". A message without a timestamp falls
            // into "0".
            return Value(std::to_string(static_cast<long long>(std::floor(message.date("timestamp").value_or(0) / 86400.0))));
        });
    model->finalize();
    return model;
}

// Owns the strings that rawInsert binds without copying, so the vector has to outlive that call's
// loop.
struct MessageRow {
    std::string uid;
    double timestamp;
    std::string content;
    std::string eventId;
};

// Builds the same rows on every run, numbered from offset and 600 seconds apart, which puts 144 in
// a day. Row 3 has the timestamp 1.7e9 + 1800 and the event id "event-3".
std::vector<MessageRow> messageRows(int count, int offset = 0) {
    std::vector<MessageRow> rows;
    rows.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        const int n = offset + i;
        // The uids share their first 37 characters and differ only in the number after the
        // backslash, so comparing two of them has to read past that prefix.
        rows.push_back({"2F1C0D5E-8B8A-4C1E-9F0A-6D3B2C1A0E9F\\" + std::to_string(n), 1.7e9 + n * 600.0,
                        "Hello, this is message number " + std::to_string(n) + " of the conversation.",
                        "event-" + std::to_string(n)});
    }
    return rows;
}

// Owns a temporary directory with a random suffix. Each benchmark declares it first, so it is
// destroyed last, after the stores whose files lie in it.
class Folder {
public:
    Folder() {
        path_ = std::filesystem::temp_directory_path() / ("orvanta-bench-" + std::to_string(std::random_device{}()));
        std::filesystem::create_directories(path_);
    }
    ~Folder() {
        std::error_code ec;
        // The overload with an error code reports a file system failure there instead of throwing;
        // an exception leaving a destructor would end the process.
        std::filesystem::remove_all(path_, ec);
    }
    std::filesystem::path file(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// Members are destroyed in reverse order, so this struct lets go of the conversation first, then
// the context, then the store.
struct Opened {
    std::shared_ptr<StoreFile> store;
    std::shared_ptr<Context> context;
    std::shared_ptr<ManagedObject> conversation;
};

// Starts from an empty store each time, because the insert benchmark reuses the same two file
// names in every iteration.
Opened openStore(const std::filesystem::path& path, const std::shared_ptr<Model>& model) {
    StoreFile::destroy(path);
    Opened opened;
    opened.store = StoreFile::open(path, model).store;
    opened.context = Context::create(opened.store);
    opened.conversation = opened.context->insertNewObject("Conversation");
    opened.conversation->setString("uid", "C");
    opened.conversation->setString("handlerId", "H");
    // Saving the conversation here keeps its insertion out of the save that storeInsert times
    // later.
    opened.context->save();
    return opened;
}

// Raw SQLite: the same rows into the same table (the store's schema, with its indexes),
// one prepared statement, one transaction.
double rawInsert(sqlite3* db, const std::vector<MessageRow>& rows, std::int64_t firstKey, std::int64_t owner) {
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db,
                       "INSERT INTO \"Message\" (\"_pk\", \"uid\", \"timestamp\", \"content\", \"statusRaw\", "
                       "\"messageType\", \"contentType\", \"eventId\", \"ownerConversation\", "
                       "\"_order_ownerConversation\") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                       -1, &statement, nullptr);
    // Timing starts after the statement is prepared and runs from BEGIN through COMMIT, so
    // compiling the SQL is not counted but the commit is.
    const auto start = Clock::now();
    // Without an open transaction SQLite would commit after every insert, and the reference would
    // measure 10,000 commits instead of one.
    sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    std::int64_t key = firstKey;
    for (const auto& row : rows) {
        sqlite3_bind_int64(statement, 1, key);
        // SQLITE_STATIC makes SQLite keep the pointer instead of copying the text. That holds
        // because the row stays unchanged until the statement is stepped and bound again.
        sqlite3_bind_text(statement, 2, row.uid.data(), static_cast<int>(row.uid.size()), SQLITE_STATIC);
        sqlite3_bind_double(statement, 3, row.timestamp);
        sqlite3_bind_text(statement, 4, row.content.data(), static_cast<int>(row.content.size()), SQLITE_STATIC);
        sqlite3_bind_text(statement, 5, "pending", -1, SQLITE_STATIC);
        sqlite3_bind_text(statement, 6, "remoteUserMsg", -1, SQLITE_STATIC);
        sqlite3_bind_text(statement, 7, "text/plain", -1, SQLITE_STATIC);
        sqlite3_bind_text(statement, 8, row.eventId.data(), static_cast<int>(row.eventId.size()), SQLITE_STATIC);
        sqlite3_bind_int64(statement, 9, owner);
        // The key also serves as the position within the conversation, so the rows are ordered as
        // they were inserted.
        sqlite3_bind_int64(statement, 10, key);
        sqlite3_step(statement);
        // A statement that has been stepped must be reset before it takes new bindings; otherwise
        // the next bind calls fail with SQLITE_MISUSE.
        sqlite3_reset(statement);
        ++key;
    }
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    const double elapsed = seconds(start);
    sqlite3_finalize(statement);
    return elapsed;
}

// Times object creation, the setters and the save together, since all of that is what a caller
// pays for. The three constant texts match those bound in rawInsert, so both sides write equal
// values.
double storeInsert(Opened& opened, const std::vector<MessageRow>& rows) {
    const auto start = Clock::now();
    for (const auto& row : rows) {
        auto message = opened.context->insertNewObject("Message");
        message->setString("uid", row.uid);
        message->setDate("timestamp", row.timestamp);
        message->setString("content", row.content);
        message->setString("statusRaw", std::string("pending"));
        message->setString("messageType", std::string("remoteUserMsg"));
        message->setString("contentType", std::string("text/plain"));
        message->setString("eventId", row.eventId);
        // Takes the place of the owner key and the order column that rawInsert binds itself.
        message->setToOne("ownerConversation", opened.conversation);
    }
    opened.context->save();
    return seconds(start);
}

// Each iteration fills two new stores, one through objects and one through raw SQL. Only
// storeInsert's time goes to SetIterationTime; opening the stores and the raw run stay out of the
// reported time.
void BM_Insert10000InOneSave(benchmark::State& state) {
    Folder folder;
    auto model = benchModel();
    const auto rows = messageRows(kRows);
    double ours = 0;
    double raw = 0;
    for (auto _ : state) {
        Opened store = openStore(folder.file("ours.db"), model);
        const double elapsed = storeInsert(store, rows);
        ours += elapsed;
        state.SetIterationTime(elapsed);

        Opened reference = openStore(folder.file("raw.db"), model);
        // The reference goes through the connection of a store opened in the same way, so it has
        // the same tables and indexes. Its Message table is still empty, so keys can start at 1.
        raw += rawInsert(reference.store->database().handle(), rows, 1, reference.conversation->objectID().key());
        // Runs whatever is queued on the main loop outside the timed parts, so that it does not
        // pile up over the iterations.
        platform::dispatch::RunLoop::main().runUntilIdle();
    }
    const double n = static_cast<double>(state.iterations());
    // Totals are in seconds: 0.2 s over 5 iterations is shown as 40 ms.
    state.counters["ours_ms"] = ours / n * 1e3;
    state.counters["raw_ms"] = raw / n * 1e3;
    state.counters["ratio"] = ours / raw;
    // The limit is only shown beside the ratio; nothing in this file compares the two or changes
    // the exit status.
    state.counters["limit"] = 2.0;
}
// The count is fixed because each iteration writes two stores of 10,000 rows, and untimed work
// would otherwise grow with the count the library picks.
BENCHMARK(BM_Insert10000InOneSave)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// Receives copies of the columns, so the reference also pays for turning a row into owned values
// and not only for finding it.
struct RawFetch {
    std::string uid;
    double timestamp = 0;
    std::string content, statusRaw, messageType, contentType, eventId;
    std::int64_t owner = 0;
};

// Times batches of lookups by uid through the context, then the same uids through one prepared
// statement. With cold set, the context is reset before each batch; otherwise the objects made by
// storeInsert stay in use.
void fetchByKey(benchmark::State& state, bool cold) {
    Folder folder;
    auto model = benchModel();
    Opened opened = openStore(folder.file("fetch.db"), model);
    const auto rows = messageRows(kRows);
    storeInsert(opened, rows);
    if (cold) opened.context->reset();

    sqlite3* db = opened.store->database().handle();
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db,
                       "SELECT \"_pk\", \"uid\", \"timestamp\", \"content\", \"statusRaw\", \"messageType\", "
                       "\"contentType\", \"eventId\", \"ownerConversation\", \"_order_ownerConversation\" "
                       "FROM \"Message\" WHERE \"uid\" = ?",
                       -1, &statement, nullptr);
    // Copies a column at once, because SQLite's pointer is valid only until the next step or
    // reset. SQL NULL comes back as a null pointer and becomes an empty string. Columns count from
    // 0, so 1 is uid, while bound parameters count from 1.
    const auto text = [&](int column) {
        const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
        return data ? std::string(data, static_cast<std::size_t>(sqlite3_column_bytes(statement, column))) : std::string();
    };

    // One lookup is too short to time well by itself, so 1,000 are timed together and the sum is
    // divided.
    constexpr int kBatch = 1000;
    double ours = 0;
    double raw = 0;
    std::size_t next = 0;
    for (auto _ : state) {
        if (cold) {
            // Done before the clock starts. The 1,000 uids of a batch are all different, so no row
            // is asked for twice between two resets.
            opened.context->reset();
        }
        auto start = Clock::now();
        for (int i = 0; i < kBatch; ++i) {
            FetchRequest request("Message");
            // The comparison with key() builds a predicate, not a bool. Building the request is
            // part of the timed work, whereas the raw statement is prepared once beforehand.
            request.predicate = key("uid") == rows[(next + static_cast<std::size_t>(i)) % rows.size()].uid;
            auto found = opened.context->fetch(request);
            benchmark::DoNotOptimize(found);
        }
        const double elapsed = seconds(start);
        ours += elapsed;
        state.SetIterationTime(elapsed / kBatch);

        start = Clock::now();
        for (int i = 0; i < kBatch; ++i) {
            const auto& uid = rows[(next + static_cast<std::size_t>(i)) % rows.size()].uid;
            sqlite3_bind_text(statement, 1, uid.data(), static_cast<int>(uid.size()), SQLITE_STATIC);
            RawFetch row;
            if (sqlite3_step(statement) == SQLITE_ROW) {
                row.uid = text(1);
                row.timestamp = sqlite3_column_double(statement, 2);
                row.content = text(3);
                row.statusRaw = text(4);
                row.messageType = text(5);
                row.contentType = text(6);
                row.eventId = text(7);
                row.owner = sqlite3_column_int64(statement, 8);
            }
            // Has to come after the copies above, since it invalidates the column pointers, and
            // before the next bind.
            sqlite3_reset(statement);
            benchmark::DoNotOptimize(row);
        }
        raw += seconds(start);
        // Moves on only after both loops, so they look up the same uids. The eleventh batch starts
        // at 10,000, which wraps round to row 0.
        next += kBatch;
    }
    // The statement belongs to the store's connection, so it is finalized while opened still holds
    // the store.
    sqlite3_finalize(statement);
    const double n = static_cast<double>(state.iterations()) * kBatch;
    state.counters["ours_us"] = ours / n * 1e6;
    state.counters["raw_us"] = raw / n * 1e6;
    state.counters["ratio"] = ours / raw;
    state.counters["limit"] = 3.0;
}

void BM_FetchOneByIndexedKey_LiveObject(benchmark::State& state) { fetchByKey(state, false); }
void BM_FetchOneByIndexedKey_FreshContext(benchmark::State& state) { fetchByKey(state, true); }
// 20 batches of 1,000 lookups pass over the 10,000 rows exactly twice.
BENCHMARK(BM_FetchOneByIndexedKey_LiveObject)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(20);
BENCHMARK(BM_FetchOneByIndexedKey_FreshContext)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(20);

// Keeps one controller fetched over the table and times single inserts against it, then times full
// refetches for comparison. The loop calls no save, so the time covers applying the change and not
// writing it.
void applyOneInsert(benchmark::State& state, bool inTheMiddle) {
    Folder folder;
    auto model = benchModel();
    Opened opened = openStore(folder.file("frc.db"), model);
    storeInsert(opened, messageRows(kRows));
    FetchRequest request("Message");
    // Follows the relationship to the handler id that openStore sets to "H", so the initial rows
    // and every message added below match.
    request.predicate = key("ownerConversation.handlerId").in(std::vector<std::string>{"H"});
    request.sortDescriptors = {{"timestamp", true}};
    auto controller = FetchedResultsController::create(opened.context, request, std::string("day"));
    controller->performFetch();

    // The fixed seed gives the same sequence of positions in every run.
    std::mt19937 random(7);
    int n = kRows;
    double ours = 0;
    double refetch = 0;
    for (auto _ : state) {
        // In the middle, the time is one second after a randomly chosen row: row 2 gives 1.7e9 +
        // 1201, between rows 2 and 3. At the end it continues the 600-second series, later than
        // every row so far.
        const double timestamp = inTheMiddle ? 1.7e9 + static_cast<double>(random() % kRows) * 600.0 + 1.0
                                             : 1.7e9 + n * 600.0;
        const auto start = Clock::now();
        auto message = opened.context->insertNewObject("Message");
        message->setString("uid", "new-" + std::to_string(n));
        message->setDate("timestamp", timestamp);
        message->setString("content", std::string("A new message"));
        message->setToOne("ownerConversation", opened.conversation);
        // Asked for explicitly so that the change is processed inside the timed span.
        opened.context->processPendingChanges();
        const double elapsed = seconds(start);
        ours += elapsed;
        state.SetIterationTime(elapsed);
        ++n;
    }
    // Reference: the full refetch of the same results, as a controller without diffing does.
    const int refetches = 5;
    // Runs after the loop, so each refetch also covers the rows inserted there. Creating the
    // controller is part of the time.
    for (int i = 0; i < refetches; ++i) {
        const auto start = Clock::now();
        auto copy = FetchedResultsController::create(opened.context, request, std::string("day"));
        copy->performFetch();
        refetch += seconds(start);
    }
    // Shows whether the inserts reached the controller: 10,000 rows and 500 iterations should give
    // 10,500.
    state.counters["rows"] = static_cast<double>(controller->fetchedObjects().size());
    state.counters["ours_us"] = ours / static_cast<double>(state.iterations()) * 1e6;
    state.counters["refetch_us"] = refetch / refetches * 1e6;
    state.counters["limit_us"] = 1000;
    platform::dispatch::RunLoop::main().runUntilIdle();
}

void BM_FrcApplyOneInsert_AtTheEnd(benchmark::State& state) { applyOneInsert(state, false); }
void BM_FrcApplyOneInsert_InTheMiddle(benchmark::State& state) { applyOneInsert(state, true); }
// 500 inserts enlarge the results by only 5 percent, so the figure still stands for about 10,000
// rows.
BENCHMARK(BM_FrcApplyOneInsert_AtTheEnd)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(500);
BENCHMARK(BM_FrcApplyOneInsert_InTheMiddle)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(500);

}  // namespace

// Defines main, so it has to stand outside the unnamed namespace.
BENCHMARK_MAIN();

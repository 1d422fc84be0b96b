// The message list of the conversation screen against raw SQLite on the same file in the same
// run, at 1,000, 10,000 and 100,000 messages of one conversation (100 a day, so 10, 100 and
// 1,000 days), through the library's own store stack (data model resource, encrypted texts).
// Each size's store is filled once; every case opens a fresh copy of it.
//   - building the list: a new QVFetchedResultController, its refetch, and the questions the
//     table asks first (sections, rows of every day, the rows of the last day).
//       warm: in this process, from a fresh context (rows come from SQLite's cache). Limit at
//             100,000: 100 ms.
//       cold: a new process on a fresh copy of the store, its first build. Limit at 10,000:
//             50 ms. The child also reports its resident memory with the list open (limit at
//             100,000: 60 MB).
//     Reference: what the list reads, by hand: the keys and timestamps of the same rows in the
//     same order, then every column of the last day's rows (cold: in a new process of its own
//     on a fresh copy).
//   - one new message in the last day (which holds the unread divider): from its insertion to
//     the end of the batch the list reports, the day's new row count read. Limit: 100 us, and
//     no growth with the number of days. Reference: a raw SELECT of that day's rows.
//   - the conversation's newest message (QVConversationEntity::lastMessageObj) from a fresh
//     context. Reference: the raw indexed SELECT of the newest row.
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

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <vector>

// Times list building, a single insertion and the newest-message look-up on copies of pre-filled
// stores, with a hand-written SQL read beside each. Templates fills one store per size and hands
// out copies; a case opens its copy as the process-wide stack, works through DataManager and
// closes the stack at the end. The cold case instead starts this same program again with a --cold=
// argument and reads one line of figures back from a file. Times reach the benchmark library
// through SetIterationTime; limits are shown as counters and do not change the exit code.
extern char** environ;

namespace {

using namespace orvanta;
using orvanta::bench::Clock;
using orvanta::bench::seconds;
using orvanta::bench::threadCpuSeconds;

// Fixes the day arithmetic: message m falls on day m / 100, so 1,000 messages give days 0 to 9.
// Filling, the choice of the last day and the row count expected after an insertion all rely on
// it.
constexpr int kMessagesPerDay = 100;
// Starting two hours after midnight, a day's 100 messages at 360-second steps run from 02:00 to
// 11:54 UTC, so no day spills over into the next.
constexpr double kFirstDay = 1772416800.0;  // 2026-03-02 02:00 UTC
const std::string kHandlerId = "handler-bench";
// Finds the conversation by its handler id instead of taking its key, so that look-up is part of
// the reference's cost, as it is of the list's.
constexpr const char* kRawKeysSql =
    "SELECT t0.\"_pk\", t0.\"timestamp\" FROM \"QVMessageEntity\" t0 JOIN \"QVConversationEntity\" t1 "
    "ON t1.\"_pk\" = t0.\"ownerConversation\" WHERE t1.\"handlerId\" IN (?) ORDER BY t0.\"timestamp\"";
// A lower time bound is enough because this is asked for the last day, and nothing is stored after
// it.
constexpr const char* kRawDaySql =
    "SELECT t0.* FROM \"QVMessageEntity\" t0 JOIN \"QVConversationEntity\" t1 "
    "ON t1.\"_pk\" = t0.\"ownerConversation\" WHERE t1.\"handlerId\" IN (?) AND t0.\"timestamp\" >= ? "
    "ORDER BY t0.\"timestamp\"";

// Answers the list's questions about which conversations to show from one fixed vector, ignoring
// predicates and other arguments. The vector must hold a conversation before use, since the active
// and open getters take front().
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
class Screen : public bench::BenchListOwner {
public:
    int lastCount = 0;
    int batches = 0;
    void qvFetchedControllerDidChangeObject(QVFetchedResultController&,
                                            const std::shared_ptr<platform::store::ManagedObject>&,
                                            const std::optional<IndexPath>&, ChangeType,
                                            const std::optional<IndexPath>& to) override {
        // A change without a destination leaves the remembered row as it was; the batch end then
        // counts the section of the last change that had one.
        if (to) row = *to;
    }
    void qvFetchedControllerDidChangeContent(QVFetchedResultController& list) override {
        ++batches;
        // The batch is delivered while processPendingChanges runs, so this count falls inside the
        // timed part of the insertion case.
        lastCount = list.numberOfRowsInSection(row.section);
    }

private:
    IndexPath row;
};

void openStack(const std::filesystem::path& root) { bench::BenchStore::openStack(root); }

// Drops the process-wide stack, then lets the main run loop finish what is queued, so that
// leftovers of one store do not run while the next one is open.
void closeStack() {
    DataManager::instance().resetStack();
    platform::dispatch::RunLoop::main().runUntilIdle();
}

// Looks the conversation up in whichever stack is open, so call it after openStack, and again
// after context->reset(), rather than keep a result across either.
OneConversationQuery conversationQuery() {
    OneConversationQuery made;
    made.conversations.push_back(
        DataManager::instance().queryEntity<QVConversationEntity>(platform::store::key("handlerId") == kHandlerId));
    return made;
}

// The connection belongs to the open stack: callers must not close it, and they finalize their
// statements before closeStack.
sqlite3* storeHandle() { return DataManager::persistentStoreCoordinator()->database().handle(); }

// Stores of each size, filled once per process and copied for each case; removed at exit.
class Templates {
public:
    static Templates& shared() {
        static Templates templates;
        return templates;
    }
    ~Templates() {
        std::error_code ignored;
        std::filesystem::remove_all(base_, ignored);
    }

    // A fresh copy of the store of that size, at a new root of its own.
    std::filesystem::path freshCopy(int messages) {
        // May have to fill the template first, which opens and closes the process-wide stack, so
        // ask for a copy only while no other stack is open. Copies stay on disk until exit.
        const auto source = filled(messages);
        const auto target = base_ / ("copy-" + std::to_string(++copies_));
        std::filesystem::copy(source, target, std::filesystem::copy_options::recursive);
        return target;
    }
    std::filesystem::path base() const { return base_; }

private:
    Templates()
        : base_(std::filesystem::temp_directory_path() /
                ("orvanta-bench-messagelist-" + std::to_string(std::random_device{}()))) {}

    // Returns the template for a size, filling it on the first request. The map entry is added
    // only after the save and the closing, so a filling that throws leaves no entry for a
    // half-made store.
    std::filesystem::path filled(int messages) {
        auto found = roots_.find(messages);
        if (found != roots_.end()) return found->second;
        const auto root = base_ / ("template-" + std::to_string(messages));
        openStack(root);
        auto& data = DataManager::instance();
        auto context = DataManager::managedObjectContext();
        auto brand = data.createObject<QVBrandEntity>(true);
        brand->setUid(std::string("brand-1"));
        auto conversation = QVConversationEntity::createNewConversation(brand);
        conversation->setHandlerId(kHandlerId);
        for (int m = 0; m < messages; ++m) {
            // For m = 250 this is day 2, and the message lies 50 * 360 = 18,000 s into it, at
            // 07:00 UTC.
            const int day = m / kMessagesPerDay;
            auto message = data.createObject<QVMessageEntity>(true);
            message->setTimestamp(
                platform::foundation::Date(kFirstDay + day * 86400.0 + (m % kMessagesPerDay) * 360.0));
            message->setContent("Hello, this is message number " + std::to_string(m) + " of the day.");
            message->setMessageType(QVMessageEntity::MessageType::remoteUser);
            message->setContentType(std::string("text/plain"));
            message->setOwnerConversation(conversation);
            message->setStatusRaw(std::string("read"));
            // Rises with the timestamp, which lets the newest-message case recognise its answer:
            // the last message has sequence messages - 1.
            message->setSequence(m);
        }
        context->save();
        closeStack();
        roots_.emplace(messages, root);
        return root;
    }

    std::filesystem::path base_;
    std::map<int, std::filesystem::path> roots_;
    int copies_ = 0;
};

// Reads every column of every row the statement gives.
std::size_t readAll(sqlite3_stmt* statement) {
    std::size_t rows = 0;
    std::vector<std::string> row;
    while (sqlite3_step(statement) == SQLITE_ROW) {
        const int columns = sqlite3_column_count(statement);
        row.clear();
        for (int column = 0; column < columns; ++column) {
            // The pointer is taken before the byte count, so that the length belongs to the value
            // as converted. A NULL or empty column gives a null pointer and becomes an empty
            // string.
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

struct Built {
    int sections = 0;
    long rows = 0;
};

// The list the screen builds first: every day's count and the last day's rows.
Built buildList(const std::shared_ptr<Screen>& screen, std::shared_ptr<QVFetchedResultController>& list) {
    // Part of the measured work: callers start the clock before buildList, so the conversation
    // look-up is counted too.
    auto query = conversationQuery();
    list = QVFetchedResultController::create();
    list->delegate = screen;
    list->refetchTableViewData(query, false);
    Built built;
    built.sections = list->numberOfSections();
    for (int s = 0; s < built.sections; ++s) built.rows += list->numberOfRowsInSection(s);
    // Takes the last section as the one on show and needs at least one section to exist; the
    // templates hold ten days or more.
    for (int r = 0; r < list->numberOfRowsInSection(built.sections - 1); ++r) {
        benchmark::DoNotOptimize(list->object({built.sections - 1, r}));
    }
    return built;
}

// The list's reads by hand: every row's key and timestamp in order (its sections), then every
// column of the rows of the last day (the rows the table shows first). Returns the keys read.
std::size_t rawList(sqlite3* db) {
    sqlite3_stmt* keys = nullptr;
    sqlite3_prepare_v2(db, kRawKeysSql, -1, &keys, nullptr);
    sqlite3_bind_text(keys, 1, kHandlerId.data(), static_cast<int>(kHandlerId.size()), SQLITE_STATIC);
    std::vector<std::int64_t> order;
    double last = kFirstDay;
    while (sqlite3_step(keys) == SQLITE_ROW) {
        order.push_back(sqlite3_column_int64(keys, 0));
        last = sqlite3_column_double(keys, 1);
    }
    sqlite3_finalize(keys);
    benchmark::DoNotOptimize(order.data());
    sqlite3_stmt* day = nullptr;
    sqlite3_prepare_v2(db, kRawDaySql, -1, &day, nullptr);
    sqlite3_bind_text(day, 1, kHandlerId.data(), static_cast<int>(kHandlerId.size()), SQLITE_STATIC);
    // Rounds down to the 02:00 start of the last day. With 1,000 messages, last is 9 days and
    // 35,640 s after kFirstDay; 9.41 floors to 9, so the bound is kFirstDay + 777,600 and 100 rows
    // match.
    sqlite3_bind_double(day, 2, kFirstDay + std::floor((last - kFirstDay) / 86400.0) * 86400.0);
    readAll(day);
    sqlite3_finalize(day);
    return order.size();
}

long residentKilobytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        // The prefix is six characters long; strtol then skips the blanks and stops at the unit,
        // so "VmRSS:  5120 kB" gives 5120. Without such a line, or without the file, the result is
        // 0.
        if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
    }
    return 0;
}

// The child of a cold case: "ours" builds the list once on the copy at root, "raw" reads the
// same rows with raw SQLite; prints seconds and resident kilobytes before and after.
int coldChild(const std::string& mode, const std::filesystem::path& root) {
    if (mode == "ours") {
        // The stack is opened before the first memory reading and before the clock starts, so
        // neither figure includes it.
        openStack(root);
        const long before = residentKilobytes();
        auto screen = std::make_shared<Screen>();
        std::shared_ptr<QVFetchedResultController> list;
        const auto start = Clock::now();
        const double cpuStart = threadCpuSeconds();
        const Built built = buildList(screen, list);
        const double elapsed = seconds(start);
        const double cpu = threadCpuSeconds() - cpuStart;
        // The field order is a contract with runColdChild, which reads the values back by
        // position. Memory is read again here, while list still holds the built list.
        std::printf("%.9f %ld %ld %ld %.9f\n", elapsed, before, residentKilobytes(), built.rows, cpu);
        list.reset();
        closeStack();
        return 0;
    }
    // Any other mode opens no stack: it finds the database in the copied tree by its .db extension
    // and opens it read-only. A missing file or a failed open gives exit code 1, which the parent
    // takes as failure.
    std::string path;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        if (entry.path().extension() == ".db") path = entry.path().string();
    }
    sqlite3* db = nullptr;
    if (path.empty() || sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) return 1;
    const long before = residentKilobytes();
    const auto start = Clock::now();
    const double cpuStart = threadCpuSeconds();
    const std::size_t rows = rawList(db);
    const double elapsed = seconds(start);
    const double cpu = threadCpuSeconds() - cpuStart;
    std::printf("%.9f %ld %ld %zu %.9f\n", elapsed, before, residentKilobytes(), rows, cpu);
    sqlite3_close(db);
    return 0;
}

struct ColdResult {
    // Negative marks a child that could not be started or did not exit with 0.
    double seconds = -1;
    long residentBefore = 0;
    long residentAfter = 0;
    long rows = 0;
    double cpuSeconds = 0;
};

ColdResult runColdChild(const std::string& mode, const std::filesystem::path& root) {
    ColdResult result;
    const auto output = Templates::shared().base() / "cold-output.txt";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Sends the child's standard output, descriptor 1, to the file, which keeps its line out of
    // the benchmark report. Truncating removes the figures of the run before.
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    std::string flag = "--cold=" + mode;
    std::string where = root.string();
    // posix_spawn takes writable char pointers and a list that ends with a null. These pointers
    // reach into the three strings above, which must live until the call returns.
    char* arguments[] = {self.data(), flag.data(), where.data(), nullptr};
    pid_t child = 0;
    const int spawned = posix_spawn(&child, self.c_str(), &actions, nullptr, arguments, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return result;
    int status = 0;
    // Waiting first means the child has ended and flushed its output before the file is read.
    waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return result;
    std::ifstream in(output);
    in >> result.seconds >> result.residentBefore >> result.residentAfter >> result.rows >> result.cpuSeconds;
    return result;
}

void BM_BuildMessageListWarm(benchmark::State& state) {
    const int messages = static_cast<int>(state.range(0));
    const auto root = Templates::shared().freshCopy(messages);
    openStack(root);
    auto context = DataManager::managedObjectContext();
    auto screen = std::make_shared<Screen>();
    double ours = 0;
    double raw = 0;
    double oursCpu = 0;
    double rawCpu = 0;
    Built built;
    std::size_t rawRows = 0;
    {
        // One build that is not timed, so first-use costs do not land in the first round. The
        // inner scope destroys its list before the loop begins.
        std::shared_ptr<QVFetchedResultController> warmUp;
        buildList(screen, warmUp);
    }
    for (auto _ : state) {
        // Empties the context, so a round cannot reuse objects loaded by an earlier one. The
        // context.reset() after the loop is different: it only gives up this function's pointer.
        context->reset();
        std::shared_ptr<QVFetchedResultController> list;
        auto start = Clock::now();
        const double cpuStart = threadCpuSeconds();
        built = buildList(screen, list);
        const double elapsed = seconds(start);
        oursCpu += threadCpuSeconds() - cpuStart;
        ours += elapsed;
        state.SetIterationTime(elapsed);
        // Destroyed after the time is taken and before the raw read starts, so its teardown is in
        // neither figure.
        list.reset();

        start = Clock::now();
        const double rawCpuStart = threadCpuSeconds();
        // Reads through the stack's own connection, right after the list has read the same rows,
        // so the reference finds a warm cache too.
        rawRows = rawList(storeHandle());
        raw += seconds(start);
        rawCpu += threadCpuSeconds() - rawCpuStart;
    }
    context.reset();
    closeStack();
    const double n = static_cast<double>(state.iterations());
    state.counters["sections"] = built.sections;
    state.counters["rows"] = static_cast<double>(built.rows);
    state.counters["raw_rows"] = static_cast<double>(rawRows);
    // The sums are in seconds: 0.25 s over 5 rounds is 0.05 s a round, shown as 50 ms.
    state.counters["ours_ms"] = ours / n * 1e3;
    state.counters["ours_cpu_ms"] = oursCpu / n * 1e3;
    state.counters["raw_ms"] = raw / n * 1e3;
    state.counters["raw_cpu_ms"] = rawCpu / n * 1e3;
    state.counters["ratio"] = ours / raw;
    if (messages == 100000) state.counters["limit_ms"] = 100;
}
// With manual time, only what SetIterationTime was given is reported. The fixed count also keeps
// the library from calling the function several times to find one, each call with a new copy of
// the store.
BENCHMARK(BM_BuildMessageListWarm)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

void BM_BuildMessageListCold(benchmark::State& state) {
    const int messages = static_cast<int>(state.range(0));
    double ours = 0;
    double raw = 0;
    double oursCpu = 0;
    double rawCpu = 0;
    ColdResult last;
    ColdResult lastRaw;
    for (auto _ : state) {
        // Each child gets a copy of its own. Filling, copying and starting the process stay
        // outside the reported time, which is the one the child measured itself.
        last = runColdChild("ours", Templates::shared().freshCopy(messages));
        lastRaw = runColdChild("raw", Templates::shared().freshCopy(messages));
        // Leaves before a failed child's -1 can enter the sums or the counters.
        if (last.seconds < 0 || lastRaw.seconds < 0) {
            state.SkipWithError("a cold child failed");
            return;
        }
        state.SetIterationTime(last.seconds);
        ours += last.seconds;
        raw += lastRaw.seconds;
        oursCpu += last.cpuSeconds;
        rawCpu += lastRaw.cpuSeconds;
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["rows"] = static_cast<double>(last.rows);
    state.counters["ours_ms"] = ours / n * 1e3;
    state.counters["raw_ms"] = raw / n * 1e3;
    state.counters["ratio"] = ours / raw;
    state.counters["ours_cpu_ms"] = oursCpu / n * 1e3;
    state.counters["raw_cpu_ms"] = rawCpu / n * 1e3;
    // Converts kilobytes to megabytes for the whole process: 61,440 kB is shown as 60. The next
    // counter takes off what was resident before the build. Both come from the last round and are
    // not averages.
    state.counters["rss_open_list_mb"] = static_cast<double>(last.residentAfter) / 1024.0;
    state.counters["rss_of_list_mb"] = static_cast<double>(last.residentAfter - last.residentBefore) / 1024.0;
    state.counters["raw_rss_of_rows_mb"] = static_cast<double>(lastRaw.residentAfter - lastRaw.residentBefore) / 1024.0;
    if (messages == 10000) state.counters["limit_ms"] = 50;
    if (messages == 100000) state.counters["limit_rss_mb"] = 60;
}
BENCHMARK(BM_BuildMessageListCold)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

class Divider : public QVCustomObject {};

void BM_OneNewMessageInALiveList(benchmark::State& state) {
    const int messages = static_cast<int>(state.range(0));
    const int days = messages / kMessagesPerDay;
    const auto root = Templates::shared().freshCopy(messages);
    openStack(root);
    auto context = DataManager::managedObjectContext();
    auto query = conversationQuery();
    auto screen = std::make_shared<Screen>();
    auto list = QVFetchedResultController::create();
    list->delegate = screen;
    list->refetchTableViewData(query, false);
    const int lastDay = list->numberOfSections() - 1;
    // Row 50 is the middle of the last day's 100 messages. From here on that day counts 101 rows.
    list->insertCustomObject(std::make_shared<Divider>(), {lastDay, kMessagesPerDay / 2});
    auto conversation = query.conversations.front();

    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(storeHandle(),
                       "SELECT * FROM \"QVMessageEntity\" WHERE \"ownerConversation\" = ? AND \"timestamp\" >= ? "
                       "AND \"timestamp\" < ? ORDER BY \"timestamp\"",
                       -1, &statement, nullptr);
    // Midnight UTC of the last day: its first message is at 02:00, hence the 7,200 s taken off.
    // The upper bound is 24 hours later.
    const double dayStart = kFirstDay + (days - 1) * 86400.0 - 7200.0;

    double ours = 0;
    double raw = 0;
    double oursCpu = 0;
    double rawCpu = 0;
    std::size_t rawRows = 0;
    int minute = 0;
    std::int64_t sequence = messages;
    for (auto _ : state) {
        auto start = Clock::now();
        const double cpuStart = threadCpuSeconds();
        auto message = DataManager::instance().createObject<QVMessageEntity>(true);
        // Ten hours after the day's first message, so past the last stored one at 11:54, and one
        // second later in each round: 12:00:01 UTC in the first, 12:03:20 in the 200th.
        message->setTimestamp(platform::foundation::Date(kFirstDay + (days - 1) * 86400.0 + 36000.0 + ++minute));
        message->setContent(std::string("A new message."));
        message->setMessageType(QVMessageEntity::MessageType::remoteUser);
        message->setOwnerConversation(conversation);
        message->setSequence(++sequence);
        // Delivers the batch to the screen before it returns, so the elapsed time runs from
        // creating the message to reading the new row count.
        context->processPendingChanges();
        const double elapsed = seconds(start);
        oursCpu += threadCpuSeconds() - cpuStart;
        ours += elapsed;
        state.SetIterationTime(elapsed);
        // 100 messages, the divider and the new message make 102, provided that the round began
        // with 101 rows.
        if (screen->lastCount != kMessagesPerDay + 2) state.SkipWithError("the new message was not listed");

        // Back to the built list for the next round.
        context->deleteObject(message);
        // Runs after the time is taken. Without the removal the next round would count 103 rows
        // and fail the check above.
        context->processPendingChanges();

        start = Clock::now();
        const double rawCpuStart = threadCpuSeconds();
        // The owner's key is bound directly, so this reference has no join to pay for.
        sqlite3_bind_int64(statement, 1, conversation->objectID().key());
        sqlite3_bind_double(statement, 2, dayStart);
        sqlite3_bind_double(statement, 3, dayStart + 86400.0);
        rawRows = readAll(statement);
        raw += seconds(start);
        rawCpu += threadCpuSeconds() - rawCpuStart;
    }
    // The order matters: the statement goes before its connection is closed, and the list, the
    // conversation and the query let go of their objects before the context and the stack.
    sqlite3_finalize(statement);
    list.reset();
    conversation.reset();
    query.conversations.clear();
    context.reset();
    closeStack();
    const double n = static_cast<double>(state.iterations());
    state.counters["days"] = days;
    state.counters["batches"] = screen->batches;
    state.counters["day_rows_raw"] = static_cast<double>(rawRows);
    state.counters["ours_us"] = ours / n * 1e6;
    state.counters["ours_cpu_us"] = oursCpu / n * 1e6;
    state.counters["raw_day_us"] = raw / n * 1e6;
    state.counters["raw_day_cpu_us"] = rawCpu / n * 1e6;
    state.counters["limit_us"] = 100;
}
BENCHMARK(BM_OneNewMessageInALiveList)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(200);

void BM_NewestMessageOfTheConversation(benchmark::State& state) {
    const int messages = static_cast<int>(state.range(0));
    const auto root = Templates::shared().freshCopy(messages);
    openStack(root);
    auto context = DataManager::managedObjectContext();
    sqlite3_stmt* statement = nullptr;
    // Prepared once for all rounds, so unlike rawList this reference leaves out the cost of
    // compiling the SQL.
    sqlite3_prepare_v2(storeHandle(),
                       "SELECT * FROM \"QVMessageEntity\" WHERE \"ownerConversation\" = ? "
                       "ORDER BY \"timestamp\" DESC, \"_pk\" DESC LIMIT 1",
                       -1, &statement, nullptr);
    double ours = 0;
    double raw = 0;
    double oursCpu = 0;
    double rawCpu = 0;
    for (auto _ : state) {
        context->reset();
        // Looked up anew after the reset, so lastMessageObj starts from a newly fetched
        // conversation, and before the clock starts, so the look-up is not counted. The pointer is
        // copied out of the temporary query, which ends with this statement.
        auto conversation = conversationQuery().conversations.front();
        const std::int64_t owner = conversation->objectID().key();
        auto start = Clock::now();
        double cpuStart = threadCpuSeconds();
        auto newest = conversation->lastMessageObj();
        const double elapsed = seconds(start);
        oursCpu += threadCpuSeconds() - cpuStart;
        benchmark::DoNotOptimize(newest);
        // The templates number messages from 0 in time order, so with 1,000 of them the newest has
        // sequence 999.
        if (!newest || newest->sequence() != messages - 1) state.SkipWithError("not the newest message");
        ours += elapsed;
        state.SetIterationTime(elapsed);

        start = Clock::now();
        cpuStart = threadCpuSeconds();
        sqlite3_bind_int64(statement, 1, owner);
        benchmark::DoNotOptimize(readAll(statement));
        raw += seconds(start);
        rawCpu += threadCpuSeconds() - cpuStart;
    }
    sqlite3_finalize(statement);
    context.reset();
    closeStack();
    const double n = static_cast<double>(state.iterations());
    state.counters["ours_us"] = ours / n * 1e6;
    state.counters["raw_us"] = raw / n * 1e6;
    state.counters["ours_cpu_us"] = oursCpu / n * 1e6;
    state.counters["raw_cpu_us"] = rawCpu / n * 1e6;
    state.counters["ratio"] = ours / raw;
}
BENCHMARK(BM_NewestMessageOfTheConversation)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(50);

}  // namespace

int main(int argc, char** argv) {
    // Comes before the benchmark library is set up, so a child runs no benchmarks. Skipping the
    // seven characters of "--cold=" leaves the mode, "ours" or "raw"; the second argument is the
    // root of the store copy.
    if (argc == 3 && std::strncmp(argv[1], "--cold=", 7) == 0) return coldChild(argv[1] + 7, argv[2]);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

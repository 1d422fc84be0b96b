// The conversation screen on conversations of 5,000 and 50,000 messages (50 and 500 days of
// 100; one brand each in the same store), through the library's own store stack and the headless
// toolkit:
//   - opening: a new screen from its scene presented in a window, its list fetched, the table
//     loaded and the visible rows laid out and filled, the did-appear steps run. Goal: under
//     30 ms at both sizes. Reference: the message list alone (a new QVFetchedResultController
//     and its refetch).
//   - one incoming message: from the store's save to its row on screen at the bottom (the batch,
//     the scroll, the read marking). Goal: under 1 ms at both sizes, and flat: the 50,000 figure
//     within 1.5x of the 5,000 one. Reference: the list's batch alone, without a screen.
//   - a fling: 60 scroll events over the rows, each with the table's layout of the rows that
//     come into view and the screen's scroll callback. Limit: 1 ms per event. Reference: the
//     same fling of a bare table of as many rows.
// Each benchmark reports our time as its time; main prints each beside its reference.

#include "bench/BenchReport.h"
#include "bench/BenchStore.h"

#include "engine/manager/ZEMManager.h"
#include "foundation/logging/LogsManager.h"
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
#include "platform/store/Context.h"
#include "platform/ui/app/Window.h"
#include "platform/ui/controllers/Storyboard.h"
#include "platform/ui/lists/TableView.h"
#include "screens/conversation/ConversationViewController.h"
#include "session/model/QVModelProtocol.h"
#include "views/ViewNibs.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>

namespace {

using namespace orvanta;
using Status = QVMessageEntity::MessageStatus;
using Type = QVMessageEntity::MessageType;

constexpr int kSmall = 5000;
constexpr int kLarge = 50000;
constexpr int kPerDay = 100;
constexpr double kFirstDay = 1772416800.0;  // 2026-03-02 02:00 UTC
constexpr double kOpenBudgetMs = 30.0;
constexpr double kIncomingBudgetUs = 1000.0;
constexpr double kScrollEventBudgetUs = 1000.0;
// How much the incoming figure may grow from 5,000 to 50,000 messages and still count as flat.
constexpr double kFlatRatio = 1.5;

class StubModel : public QVModelProtocol {
public:
    std::shared_ptr<QVUserEntity> localUser() override { return nullptr; }
    std::vector<Conversation> conversations() override { return {}; }
    std::shared_ptr<NetworkConnectionProtocol> networkConnection() override { return nullptr; }
    void addDelegate(const std::shared_ptr<QVModelDelegate>&) override {}
    void removeDelegate(const std::shared_ptr<QVModelDelegate>&) override {}
    void connectNowIfWaiting() override {}
    void configuration(const std::string&, std::function<void(const AccountConfiguration&)>) override {}
    void retrieveNewMessages(const Conversation&) override {}
    void setStatus(const std::vector<std::shared_ptr<QVMessageEntity>>&, Status, const Conversation&) override {}
};

// The store, the window and the users every conversation shares.
struct Stage {
    bench::BenchStore store{"conversation"};
    std::shared_ptr<QVUserEntity> agent;
    std::shared_ptr<QVUserEntity> me;
    std::shared_ptr<platform::ui::ViewController> root;
    std::shared_ptr<platform::ui::Window> window;
    std::shared_ptr<StubModel> model = std::make_shared<StubModel>();

    Stage() {
        LogsManager::instance().setLogLevel(LogLevel::ERROR);
        UserManager::instance().setMyUserID(std::string("bench-user"));
        ViewNibs::registerAll();
        ConversationViewController::registerScene();
        agent = UserManager::instance().getDefaultUserFromDB("bench-agent", QVUserEntity::UserType::Agent);
        me = UserManager::instance().getUserFromDatabase("bench-user");
        root = std::make_shared<platform::ui::ViewController>();
        window = platform::ui::Window::make();
        window->setRootViewController(root);
        window->makeKeyAndVisible();
        idle();
    }

    static void idle() { platform::dispatch::RunLoop::main().runUntilIdle(); }
};

Stage& stage() {
    static Stage instance;
    return instance;
}

// One brand whose conversation holds `messages` messages, 100 a day.
struct World {
    const std::string brandID;
    std::shared_ptr<QVConversationEntity> conversation;
    std::int64_t nextSequence;
    double nextTime;

    explicit World(int count)
        : brandID("bench-brand-" + std::to_string(count)),
          nextSequence(count + 1),
          nextTime(kFirstDay + (count / kPerDay) * 86400.0) {
        auto& s = stage();
        auto& data = DataManager::instance();
        auto brand = data.createObject<QVBrandEntity>(true);
        brand->setUid(brandID);
        conversation = QVConversationEntity::createNewConversation(brand);
        conversation->setHandlerId("bench-handler-" + std::to_string(count));
        conversation->setUid("bench-conversation-" + std::to_string(count));
        conversation->setStateRaw(std::string("OPEN"));
        conversation->setCreationDate(platform::foundation::Date(kFirstDay - 60));
        for (int i = 0; i < count; ++i) {
            const bool fromAgent = i % 2 == 1;
            auto message = data.createObject<QVMessageEntity>(true);
            message->setTimestamp(platform::foundation::Date(kFirstDay + (i / kPerDay) * 86400.0 + (i % kPerDay) * 60.0));
            message->setMessageType(fromAgent ? Type::remoteUser : Type::user);
            message->setContent("Message number " + std::to_string(i) + " of the benchmark conversation");
            message->setOwnerConversation(conversation);
            message->setOwnerUser(fromAgent ? s.agent : s.me);
            message->setSequence(i + 1);
            message->setStatus(Status::read);
        }
        (void)DataManager::managedObjectContext()->save();
        Stage::idle();
    }

    std::shared_ptr<ConversationViewController> makeScreen() {
        auto board = platform::ui::Storyboard::named(ConversationViewController::storyboardName, bundleIdentifier);
        auto screen = std::dynamic_pointer_cast<ConversationViewController>(
            board->instantiateViewController(ConversationViewController::sceneIdentifier));
        screen->referenceID = brandID;
        screen->qvModel = stage().model;
        screen->conversationQuery = std::make_shared<BrandQuery>(brandID);
        screen->view()->setFrame({0, 0, 375, 667});
        return screen;
    }

    void present(const std::shared_ptr<ConversationViewController>& screen) {
        stage().root->present(screen, false);
        Stage::idle();
    }

    void dismiss() {
        stage().root->dismiss(false);
        Stage::idle();
    }

    // An agent's message arriving at the end of the conversation (read, so that no report waits).
    void arrive() {
        auto message = DataManager::instance().createObject<QVMessageEntity>(true);
        message->setTimestamp(platform::foundation::Date(nextTime));
        nextTime += 1;
        message->setMessageType(Type::remoteUser);
        message->setContent("Incoming");
        message->setOwnerConversation(conversation);
        message->setOwnerUser(stage().agent);
        message->setSequence(nextSequence++);
        message->setStatus(Status::read);
        (void)DataManager::managedObjectContext()->save();
    }
};

// The conversation of `messages` messages, filled the first time it is asked for.
World& world(std::int64_t messages) {
    static World small(kSmall);
    if (messages == kSmall) return small;
    static World large(kLarge);
    return large;
}

// A list owner that shows every candidate conversation and ignores the changes.
class PlainListOwner : public bench::BenchListOwner {
public:
    int batches = 0;
    void qvFetchedControllerDidChangeContent(QVFetchedResultController&) override { ++batches; }
};

void BM_OpenScreen(benchmark::State& state) {
    auto& w = world(state.range(0));
    for (auto _ : state) {
        auto screen = w.makeScreen();
        w.present(screen);
        benchmark::DoNotOptimize(screen->tableView()->visibleCells().size());
        state.PauseTiming();
        w.dismiss();
        state.ResumeTiming();
    }
}

void BM_ListAlone(benchmark::State& state) {
    auto& w = world(state.range(0));
    BrandQuery query(w.brandID);
    for (auto _ : state) {
        auto owner = std::make_shared<PlainListOwner>();
        auto list = QVFetchedResultController::create();
        list->delegate = owner;
        list->refetchTableViewData(query, false);
        benchmark::DoNotOptimize(list->numberOfRowsInSection(list->numberOfSections() - 1));
    }
}

void BM_IncomingMessageToRow(benchmark::State& state) {
    auto& w = world(state.range(0));
    auto screen = w.makeScreen();
    w.present(screen);
    for (auto _ : state) {
        w.arrive();
        Stage::idle();
        benchmark::DoNotOptimize(screen->tableView()->visibleCells().size());
    }
    w.dismiss();
}

void BM_IncomingMessageListAlone(benchmark::State& state) {
    auto& w = world(state.range(0));
    BrandQuery query(w.brandID);
    auto owner = std::make_shared<PlainListOwner>();
    auto list = QVFetchedResultController::create();
    list->delegate = owner;
    list->refetchTableViewData(query, false);
    for (auto _ : state) {
        w.arrive();
        Stage::idle();
        benchmark::DoNotOptimize(owner->batches);
    }
}

// 60 scroll events of 120 points each, up and then down again.
template <class Table>
void fling(Table& table, int& step) {
    const double span = 60 * 120.0;
    const double base = std::max(0.0, table.contentSize().height - table.frame().size.height - span);
    const int phase = step++ % 120;
    const double y = phase < 60 ? base + span - phase * 120.0 : base + (phase - 60) * 120.0;
    table.setContentOffset({0, y});
    table.layoutIfNeeded();
}

void BM_FlingEvent(benchmark::State& state) {
    auto& w = world(kSmall);
    auto screen = w.makeScreen();
    w.present(screen);
    auto table = screen->tableView();
    int step = 0;
    for (auto _ : state) {
        fling(*table, step);
        Stage::idle();
    }
    w.dismiss();
}

class BareTable : public platform::ui::TableViewDataSource {
public:
    int numberOfSections(platform::ui::TableView&) override { return kSmall / kPerDay; }
    int numberOfRows(platform::ui::TableView&, int) override { return kPerDay; }
    std::shared_ptr<platform::ui::TableViewCell> cellForRow(platform::ui::TableView& table,
                                                           const platform::ui::IndexPath&) override {
        auto cell = table.dequeueReusableCell("cell");
        cell->textLabel()->setText("Message of the benchmark conversation");
        return cell;
    }
};

void BM_FlingEventBareTable(benchmark::State& state) {
    auto source = std::make_shared<BareTable>();
    auto table = platform::ui::TableView::make({0, 0, 375, 667});
    table->registerCell("cell", [](const std::string& id) {
        return platform::ui::TableViewCell::make(platform::ui::TableViewCellStyle::standard, id);
    });
    table->dataSource = source;
    table->reloadData();
    table->layoutIfNeeded();
    int step = 0;
    for (auto _ : state) {
        fling(*table, step);
        Stage::idle();
    }
}

BENCHMARK(BM_OpenScreen)->Arg(kSmall)->Arg(kLarge)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListAlone)->Arg(kSmall)->Arg(kLarge)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IncomingMessageToRow)->Arg(kSmall)->Arg(kLarge)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_IncomingMessageListAlone)->Arg(kSmall)->Arg(kLarge)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FlingEvent)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FlingEventBareTable)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    using orvanta::bench::format;
    const auto report = orvanta::bench::runBenchmarks(argc, argv);
    orvanta::bench::Goals goals(report);

    // Judged on CPU time: on a busy machine the wall clock also counts other processes' turns. The
    // wall time and the reference from the same run go in the figure's detail.
    const auto judge = [&](const std::string& what, const std::string& ours, const std::string& reference,
                           const char* referenceWhat, const char* unit, double budget) {
        const auto o = report.find(ours);
        const auto r = report.find(reference);
        const std::string detail =
            o && r ? format("wall %.3f %s; reference %s %.3f %s, ratio %.1fx", o->real, unit, referenceWhat, r->real,
                            unit, o->real / r->real)
                   : std::string();
        goals.atMost(what + ", CPU", o ? o->cpu : -1.0, budget, unit, detail);
    };
    const auto at = [](const char* name, int messages) { return std::string(name) + "/" + std::to_string(messages); };
    const auto size = [](int messages) { return messages == kSmall ? std::string("5,000") : std::string("50,000"); };
    std::printf("\n");
    for (const int n : {kSmall, kLarge}) {
        judge("opening the screen on " + size(n) + " messages", at("BM_OpenScreen", n), at("BM_ListAlone", n),
              "the message list alone", "ms", kOpenBudgetMs);
        judge("incoming message to its row on " + size(n) + " messages", at("BM_IncomingMessageToRow", n),
              at("BM_IncomingMessageListAlone", n), "the message list alone", "us", kIncomingBudgetUs);
    }
    judge("fling on 5,000 messages, per scroll event", "BM_FlingEvent", "BM_FlingEventBareTable",
          "a bare table's fling", "us", kScrollEventBudgetUs);
    // Flat: the update costs what changed and what is visible, not the length of the conversation.
    const auto small = report.find(at("BM_IncomingMessageToRow", kSmall));
    const auto large = report.find(at("BM_IncomingMessageToRow", kLarge));
    goals.ratioAtMost("incoming message to its row on 50,000 messages, CPU, for flatness", large ? large->cpu : -1.0,
                      "the same on 5,000 messages", small ? small->cpu : -1.0, "us", kFlatRatio);
    return goals.exitCode();
}

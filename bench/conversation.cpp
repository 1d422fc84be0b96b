// The conversation screen on a conversation of 5,000 messages (50 days of 100), through the
// library's own store stack and the headless toolkit:
//   - opening: a new screen from its scene presented in a window, its list fetched, the table
//     loaded and the visible rows laid out and filled, the did-appear steps run. Limit: 30 ms.
//     Reference: the message list alone (a new QVFetchedResultController and its refetch).
//   - one incoming message: from the store's save to its row on screen at the bottom (the batch,
//     the scroll, the read marking). Limit: 1 ms. Reference: the list's batch alone, without a
//     screen.
//   - a fling: 60 scroll events over the 5,000 rows, each with the table's layout of the rows
//     that come into view and the screen's scroll callback. Limit: 1 ms per event. Reference:
//     the same fling of a bare table of as many rows.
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

constexpr int kMessages = 5000;
constexpr int kPerDay = 100;
constexpr double kFirstDay = 1772416800.0;  // 2026-03-02 02:00 UTC
constexpr const char* kBrandID = "bench-brand";
constexpr double kOpenBudgetMs = 30.0;
constexpr double kIncomingBudgetUs = 1000.0;
constexpr double kScrollEventBudgetUs = 1000.0;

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

struct World {
    bench::BenchStore store{"conversation"};
    std::shared_ptr<QVConversationEntity> conversation;
    std::shared_ptr<QVUserEntity> agent;
    std::shared_ptr<platform::ui::ViewController> root;
    std::shared_ptr<platform::ui::Window> window;
    std::shared_ptr<StubModel> model = std::make_shared<StubModel>();
    std::int64_t nextSequence = kMessages + 1;
    double nextTime = kFirstDay + (kMessages / kPerDay) * 86400.0;

    World() {
        LogsManager::instance().setLogLevel(LogLevel::ERROR);
        UserManager::instance().setMyUserID(std::string("bench-user"));
        ViewNibs::registerAll();
        ConversationViewController::registerScene();
        auto& data = DataManager::instance();
        auto brand = data.createObject<QVBrandEntity>(true);
        brand->setUid(std::string(kBrandID));
        conversation = QVConversationEntity::createNewConversation(brand);
        conversation->setHandlerId("bench-handler");
        conversation->setUid(std::string("bench-conversation"));
        conversation->setStateRaw(std::string("OPEN"));
        conversation->setCreationDate(platform::foundation::Date(kFirstDay - 60));
        agent = UserManager::instance().getDefaultUserFromDB("bench-agent", QVUserEntity::UserType::Agent);
        auto me = UserManager::instance().getUserFromDatabase("bench-user");
        for (int i = 0; i < kMessages; ++i) {
            const bool fromAgent = i % 2 == 1;
            auto message = data.createObject<QVMessageEntity>(true);
            message->setTimestamp(platform::foundation::Date(kFirstDay + (i / kPerDay) * 86400.0 + (i % kPerDay) * 60.0));
            message->setMessageType(fromAgent ? Type::remoteUser : Type::user);
            message->setContent("Message number " + std::to_string(i) + " of the benchmark conversation");
            message->setOwnerConversation(conversation);
            message->setOwnerUser(fromAgent ? agent : me);
            message->setSequence(i + 1);
            message->setStatus(Status::read);
        }
        (void)DataManager::managedObjectContext()->save();
        root = std::make_shared<platform::ui::ViewController>();
        window = platform::ui::Window::make();
        window->setRootViewController(root);
        window->makeKeyAndVisible();
        idle();
    }

    static void idle() { platform::dispatch::RunLoop::main().runUntilIdle(); }

    std::shared_ptr<ConversationViewController> makeScreen() {
        auto board = platform::ui::Storyboard::named(ConversationViewController::storyboardName, bundleIdentifier);
        auto screen = std::dynamic_pointer_cast<ConversationViewController>(
            board->instantiateViewController(ConversationViewController::sceneIdentifier));
        screen->referenceID = kBrandID;
        screen->qvModel = model;
        screen->conversationQuery = std::make_shared<BrandQuery>(kBrandID);
        screen->view()->setFrame({0, 0, 375, 667});
        return screen;
    }

    void present(const std::shared_ptr<ConversationViewController>& screen) {
        root->present(screen, false);
        idle();
    }

    void dismiss() {
        root->dismiss(false);
        idle();
    }

    // An agent's message arriving at the end of the conversation (read, so that no report waits).
    void arrive() {
        auto message = DataManager::instance().createObject<QVMessageEntity>(true);
        message->setTimestamp(platform::foundation::Date(nextTime));
        nextTime += 1;
        message->setMessageType(Type::remoteUser);
        message->setContent("Incoming");
        message->setOwnerConversation(conversation);
        message->setOwnerUser(agent);
        message->setSequence(nextSequence++);
        message->setStatus(Status::read);
        (void)DataManager::managedObjectContext()->save();
    }
};

World& world() {
    static World instance;
    return instance;
}

// A list owner that shows every candidate conversation and ignores the changes.
class PlainListOwner : public bench::BenchListOwner {
public:
    int batches = 0;
    void qvFetchedControllerDidChangeContent(QVFetchedResultController&) override { ++batches; }
};

void BM_OpenScreen(benchmark::State& state) {
    auto& w = world();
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
    auto& w = world();
    BrandQuery query(kBrandID);
    for (auto _ : state) {
        auto owner = std::make_shared<PlainListOwner>();
        auto list = QVFetchedResultController::create();
        list->delegate = owner;
        list->refetchTableViewData(query, false);
        benchmark::DoNotOptimize(list->numberOfRowsInSection(list->numberOfSections() - 1));
    }
    (void)w;
}

void BM_IncomingMessageToRow(benchmark::State& state) {
    auto& w = world();
    auto screen = w.makeScreen();
    w.present(screen);
    for (auto _ : state) {
        w.arrive();
        World::idle();
        benchmark::DoNotOptimize(screen->tableView()->visibleCells().size());
    }
    w.dismiss();
}

void BM_IncomingMessageListAlone(benchmark::State& state) {
    auto& w = world();
    BrandQuery query(kBrandID);
    auto owner = std::make_shared<PlainListOwner>();
    auto list = QVFetchedResultController::create();
    list->delegate = owner;
    list->refetchTableViewData(query, false);
    for (auto _ : state) {
        w.arrive();
        World::idle();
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
    auto& w = world();
    auto screen = w.makeScreen();
    w.present(screen);
    auto table = screen->tableView();
    int step = 0;
    for (auto _ : state) {
        fling(*table, step);
        World::idle();
    }
    w.dismiss();
}

class BareTable : public platform::ui::TableViewDataSource {
public:
    int numberOfSections(platform::ui::TableView&) override { return kMessages / kPerDay; }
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
        World::idle();
    }
}

BENCHMARK(BM_OpenScreen)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListAlone)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IncomingMessageToRow)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_IncomingMessageListAlone)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FlingEvent)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FlingEventBareTable)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    const auto report = orvanta::bench::runBenchmarks(argc, argv);

    bool holds = true;
    const auto line = [&](const char* what, const char* ours, const char* reference, const char* unit, double budget) {
        const auto o = report.find(ours);
        if (!o) return;
        const auto r = report.find(reference);
        std::printf("%-34s ours %9.3f %s (CPU %9.3f)  reference %-28s %9.3f %s  ratio %5.1fx  budget %.0f %s %s\n",
                    what, o->real, unit, o->cpu, reference, r ? r->real : -1.0, unit, r ? o->real / r->real : 0.0,
                    budget, unit, o->cpu < budget ? "ok" : "OVER BUDGET");
        holds = holds && o->cpu < budget;
    };
    const auto summary = [&](const char* what, const char* ours, const char* reference, const char* referenceWhat,
                             const char* unit, double budget) {
        const auto o = report.find(ours);
        const auto r = report.find(reference);
        if (!o || !r) return;
        orvanta::bench::summary("%s: ours %.3f %s (CPU %.3f)  reference %s %.3f %s  budget %.0f %s  %s", what, o->real,
                                unit, o->cpu, referenceWhat, r->real, unit, budget, unit,
                                o->cpu < budget ? "ok" : "OVER BUDGET");
    };
    std::printf("\n");
    line("open on 5,000 messages", "BM_OpenScreen", "BM_ListAlone", "ms", kOpenBudgetMs);
    line("incoming message to its row", "BM_IncomingMessageToRow", "BM_IncomingMessageListAlone", "us",
         kIncomingBudgetUs);
    line("fling, per scroll event", "BM_FlingEvent", "BM_FlingEventBareTable", "us", kScrollEventBudgetUs);
    summary("incoming message to its row on 5,000 messages", "BM_IncomingMessageToRow", "BM_IncomingMessageListAlone",
            "the message list alone", "us", kIncomingBudgetUs);
    return holds ? 0 : 1;
}

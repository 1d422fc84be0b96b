/*
 * Puts a real ConversationViewController on recording doubles, so a test can act on the screen and
 * then read what came out of it. SetUp places one ScreenModel behind the engine's handler, and
 * makeScreen gives the same object to the screen, so both work on one session with the engine's
 * own user and connection. After SetUp the window holds a bare root controller; a test stores
 * messages, saves, and calls show, which builds the screen on first use and presents it. Helpers
 * then read back row counts and the reports in the recorded envelopes. Registrations shared by the
 * whole process are cleared around the test.
 */
#pragma once

#include "engine/support/EngineFixture.h"

#include "engine/manager/ZEMManager.h"
#include "foundation/localization/LanguagesManager.h"
#include "persistence/entities/QVUserEntity.h"
#include "persistence/messagelist/QVFetchedResultController.h"
#include "persistence/queries/BrandQuery.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Color.h"
#include "platform/ui/Image.h"
#include "platform/ui/app/Application.h"
#include "platform/ui/app/UiNotifications.h"
#include "platform/ui/app/Window.h"
#include "platform/ui/controllers/Nib.h"
#include "platform/ui/controllers/Storyboard.h"
#include "platform/ui/lists/TableView.h"
#include "platform/ui/views/Accessibility.h"
#include "screens/conversation/ConversationPresenter.h"
#include "screens/conversation/ConversationViewController.h"
#include "session/model/QVModelDelegate.h"
#include "session/settings/AccountConfiguration.h"
#include "views/ViewNibs.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace orvanta::testing {

// A key's text in the current language, as the screens show it.
inline std::string text(QVLanguagesKeys key) { return LanguagesManager::localizedStringForKey(key); }

// The session model as the screen sees it: registrations by identifier (the first one under a
// key stays while its screen lives), configuration and refresh requests, local status changes.
class ScreenModel : public FakeQVModel {
public:
    // Weak references, so a registration here does not keep a screen alive and a test can watch it
    // go away.
    std::map<std::string, std::weak_ptr<QVModelDelegate>> registered;
    int addCalls = 0;
    int removeCalls = 0;
    int configurationCalls = 0;
    std::vector<std::shared_ptr<QVMessageEntity>> markedRead;

    void addDelegate(const std::shared_ptr<QVModelDelegate>& delegate) override {
        ++addCalls;
        // operator[] makes an empty weak_ptr for a new identifier, and an empty one counts as
        // expired, so this one check covers both a new key and a key whose screen has gone. An
        // ignored registration still raises addCalls.
        auto& entry = registered[delegate->identifier()];
        if (entry.expired()) entry = delegate;
    }
    // Erases by identifier without comparing objects: whichever delegate asks, the entry under its
    // identifier goes.
    void removeDelegate(const std::shared_ptr<QVModelDelegate>& delegate) override {
        ++removeCalls;
        registered.erase(delegate->identifier());
    }
    // Nothing is answered here. The completion is kept in request order, and the screen waits
    // until a test calls it with the configuration of its choice.
    void configuration(const std::string&, std::function<void(const AccountConfiguration&)> completion) override {
        ++configurationCalls;
        configurationCompletions.push_back(std::move(completion));
    }
    std::vector<std::function<void(const AccountConfiguration&)>> configurationCompletions;
    // Appends the messages of every call to one list, whatever status was asked for, and leaves
    // the entities' own status as it was.
    void setStatus(const std::vector<std::shared_ptr<QVMessageEntity>>& messages, QVMessageEntity::MessageStatus,
                   const Conversation&) override {
        markedRead.insert(markedRead.end(), messages.begin(), messages.end());
    }
    // An entry whose delegate has been destroyed counts as not registered, though its key is still
    // in the map.
    bool isRegistered(const std::string& key) const {
        auto found = registered.find(key);
        return found != registered.end() && !found->second.expired();
    }
};

// While it lives, the named state image (the download mark, the error mark) is the image the host's
// resources would give.
struct ResourceImage {
    // The loader is one slot for the whole process, so a second ResourceImage alive at the same
    // time replaces the first. The lambda holds its own copy of the name and answers nullopt for
    // other names.
    explicit ResourceImage(std::string name) {
        platform::ui::Image::setNamedLoader(
            [name](const std::string& asked, const std::string&) -> std::optional<platform::ui::Image> {
                if (asked != name) return std::nullopt;
                return platform::ui::Image::filled({40, 40}, platform::ui::Color::black()).withName(name);
            });
    }
    ~ResourceImage() { platform::ui::Image::setNamedLoader({}); }
    // A copy's destructor would clear the loader while the other object still lives, so copying is
    // ruled out.
    ResourceImage(const ResourceImage&) = delete;
    ResourceImage& operator=(const ResourceImage&) = delete;
};

// A query that cannot make a conversation.
class BarrenQuery : public BrandQuery {
public:
    using BrandQuery::BrandQuery;
    Conversation createNewConversation() override { return nullptr; }
};

class RecordingPresenter : public ConversationPresenter {
public:
    // Both callbacks write to one list, so a test can check their order as well as their presence.
    std::vector<std::string> calls;
    void hideConversation(const std::string& brandID) override { calls.push_back("hide " + brandID); }
    void conversationViewControllerDidLeave() override { calls.push_back("left"); }
};

// The conversation screen in a visible window, on the engine's test bed (store, clock, recording
// transport). The screen's table is 320 by 480 points.
class ConversationScreenTest : public EngineTest {
protected:
    static constexpr const char* kAgentID = "agent-1";

    void SetUp() override {
        // Must come first: the model and network read below are made by the engine's set-up.
        EngineTest::SetUp();
        platform::ui::Nib::unregisterAll();
        ViewNibs::registerAll();
        platform::ui::Accessibility::reset();
        platform::ui::Application::shared().reset();
        ConversationViewController::registerScene();
        screenModel = std::make_shared<ScreenModel>();
        screenModel->user = model->user;
        screenModel->connection = network;
        // From here on the engine's handler talks to the recording model instead of the one the
        // engine fixture installed.
        handler().qvModel = screenModel;
        presenter = std::make_shared<RecordingPresenter>();
        root = std::make_shared<platform::ui::ViewController>();
        window = platform::ui::Window::make();
        window->setRootViewController(root);
        window->makeKeyAndVisible();
        runUntilIdle();
    }

    void TearDown() override {
        // A presented screen is dismissed and its work run out before the references are dropped;
        // a test that never called show, or already dismissed, skips this.
        if (screen && root->presentedViewController()) {
            root->dismiss(false);
            runUntilIdle();
        }
        // The manager is a singleton and outlives the test, so its link to this test's screen is
        // cut by hand.
        ZEMManager::instance().delegate.reset();
        screen.reset();
        window.reset();
        root.reset();
        // Work still queued runs here, while the engine's test bed exists; EngineTest::TearDown
        // therefore comes last.
        runUntilIdle();
        platform::ui::Storyboard::unregisterAll();
        platform::ui::Nib::unregisterAll();
        platform::ui::Accessibility::reset();
        EngineTest::TearDown();
    }

    // The scene filled as the facade fills it.
    std::shared_ptr<ConversationViewController> makeScreen() {
        auto board = platform::ui::Storyboard::named(ConversationViewController::storyboardName, bundleIdentifier);
        auto made = std::dynamic_pointer_cast<ConversationViewController>(
            board->instantiateViewController(ConversationViewController::sceneIdentifier));
        made->messagingInstance = presenter;
        made->referenceID = kBrandID;
        made->qvModel = screenModel;
        made->conversationQuery = std::make_shared<BrandQuery>(kBrandID);
        made->setBrand(makeBrand());
        // The view is asked for last, when the screen already has its model, query and brand.
        made->view()->setFrame({0, 0, 320, 480});
        return made;
    }

    void show() {
        // A screen made earlier is kept, so show after dismiss presents the same object again, and
        // a test may assign its own screen beforehand.
        if (!screen) screen = makeScreen();
        root->present(screen, false);
        runUntilIdle();
        // Moves the test clock on, so that delayed work due within half a second of opening is
        // over before the test acts.
        advance(0.5);
    }

    void dismiss() {
        root->dismiss(false);
        runUntilIdle();
    }

    std::shared_ptr<QVUserEntity> agent() { return makeUser(kAgentID, QVUserEntity::UserType::Agent); }

    // An agent's message with a sequence, delivered but not read.
    std::shared_ptr<QVMessageEntity> agentMessage(const std::shared_ptr<QVConversationEntity>& conversation,
                                                  std::int64_t sequence, double timestamp,
                                                  Status status = Status::distributed) {
        auto message = makeMessage(conversation, "agent " + std::to_string(sequence), Type::remoteUser, timestamp, sequence);
        message->setOwnerUser(agent());
        message->setStatus(status);
        return message;
    }

    std::shared_ptr<QVMessageEntity> userMessage(const std::shared_ptr<QVConversationEntity>& conversation,
                                                 std::int64_t sequence, double timestamp) {
        auto message = makeMessage(conversation, "me " + std::to_string(sequence), Type::user, timestamp, sequence);
        // The user's own messages are stored as read, so they do not add to what is unread.
        message->setStatus(Status::read);
        return message;
    }

    // The table's rows as the list controller answers them, section by section.
    std::vector<int> tableCounts() {
        std::vector<int> out;
        auto table = screen->tableView();
        for (int s = 0; s < table->numberOfSections(); ++s) out.push_back(table->numberOfRows(s));
        return out;
    }
    // Same shape as tableCounts, for example {2, 3} for two sections, but asked of the list
    // controller directly; comparing the two shows whether the table has caught up with its list.
    std::vector<int> listCounts() {
        std::vector<int> out;
        auto list = screen->qvFetchedResultsController;
        for (int s = 0; s < list->numberOfSections(); ++s) out.push_back(list->numberOfRowsInSection(s));
        return out;
    }

    // The READ reports the transport was asked to send: their sequence lists.
    std::vector<std::vector<std::int64_t>> readReports() const {
        std::vector<std::vector<std::int64_t>> out;
        for (const auto& sent : network->sent) {
            // The quotes are part of the search, so READ has to be a whole JSON string: "READY"
            // does not match.
            if (sent.envelope.dump().find("\"READ\"") == std::string::npos) continue;
            std::vector<std::int64_t> sequences;
            findSequences(sent.envelope, sequences);
            // Added even when empty, so the result has one entry for each READ envelope, in
            // sending order.
            out.push_back(sequences);
        }
        return out;
    }
    // Searches at any depth and gathers all the lists of an envelope into one:
    // {"body":{"sequenceList":[7,8]}} gives 7, 8. A sequenceList that is not an array is searched
    // like any other value.
    static void findSequences(const nlohmann::json& value, std::vector<std::int64_t>& out) {
        if (value.is_object()) {
            for (const auto& [key, item] : value.items()) {
                if (key == "sequenceList" && item.is_array()) {
                    for (const auto& n : item) out.push_back(n.get<std::int64_t>());
                } else {
                    findSequences(item, out);
                }
            }
        } else if (value.is_array()) {
            for (const auto& item : value) findSequences(item, out);
        }
    }

    std::shared_ptr<ScreenModel> screenModel;
    std::shared_ptr<RecordingPresenter> presenter;
    std::shared_ptr<platform::ui::ViewController> root;
    std::shared_ptr<platform::ui::Window> window;
    std::shared_ptr<ConversationViewController> screen;
};

}  // namespace orvanta::testing

// A host may let the library go from a static object or an exit handler, made before anything of
// the library's own. Each case runs in a process of its own that leaves through exit(): by then
// whatever the library keeps for the whole process and made later may already be gone, and the
// objects that go last still reach for it.
#include "facade/Messaging.h"
#include "facade/MessagingConversation.h"
#include "facade/MessagingConversationDelegate.h"

#include "foundation/constants/BundleIdentifier.h"
#include "persistence/entities/QVBrandEntity.h"
#include "persistence/entities/QVConversationEntity.h"
#include "persistence/entities/QVMessageEntity.h"
#include "persistence/stack/DataManager.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/foundation/ApplicationContainer.h"
#include "platform/foundation/Bundle.h"
#include "platform/media/Permissions.h"
#include "platform/net/Reachability.h"
#include "platform/security/Crypto.h"
#include "platform/security/Keychain.h"
#include "platform/store/Context.h"
#include "platform/ui/controllers/ImagePickerController.h"
#include "session/http/HttpRequestRunner.h"
#include "support/FirstVersionBlob.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

namespace orvanta::testing {
namespace {

enum class Holder { storeInAStatic, messagingInAStatic, messagingResetInAnExitHandler };

class QuietDelegate final : public MessagingConversationDelegate {};

// What a host keeps: the library's objects and the folder of its container, removed once they went.
struct Kept {
    std::filesystem::path root;
    bool resetsTheStore = false;
    std::shared_ptr<Messaging> messaging;
    std::shared_ptr<QuietDelegate> delegate = std::make_shared<QuietDelegate>();
    std::unique_ptr<MessagingConversation> conversation;

    void letGo() {
        conversation.reset();
        messaging.reset();
        if (resetsTheStore) DataManager::instance().resetStack();
        std::error_code ignored;
        if (!root.empty()) std::filesystem::remove_all(root, ignored);
        root.clear();
    }
    ~Kept() { letGo(); }
};

Kept& keptInAStatic() {
    static Kept kept;
    return kept;
}

Kept* keptForTheExitHandler = nullptr;

void useFreshContainer(Kept& kept) {
    kept.root = std::filesystem::temp_directory_path() / ("orvanta-exit-" + std::to_string(std::random_device{}()));
    platform::foundation::ApplicationContainer::shared().setRoot(kept.root / "app");
    platform::security::Keychain::shared().setDirectory(kept.root / "Keychain");
    platform::foundation::Bundle::registerBundle(bundleIdentifier, sourceDir() / "resources");
    // No network: the session stays down.
    platform::net::Reachability::shared().setOverride(false);
}

void idle() { platform::dispatch::RunLoop::main().runUntilIdle(); }

// Uses the library as a host does, then leaves through exit() with the holder's objects alive.
[[noreturn]] void useAndLeave(Holder holder) {
    Kept* kept = nullptr;
    if (holder == Holder::messagingResetInAnExitHandler) {
        keptForTheExitHandler = new Kept();
        std::atexit([] {
            keptForTheExitHandler->letGo();
            delete keptForTheExitHandler;
        });
        kept = keptForTheExitHandler;
    } else {
        kept = &keptInAStatic();
    }
    useFreshContainer(*kept);
    if (holder == Holder::storeInAStatic) {
        kept->resetsTheStore = true;
        auto& data = DataManager::instance();
        if (!data.initialize()) std::_Exit(3);
        auto brand = data.createObject<QVBrandEntity>(true);
        brand->setUid("brand-1");
        auto conversation = QVConversationEntity::createNewConversation(brand);
        auto message = data.createObject<QVMessageEntity>(true);
        message->setContent("kept in the store");
        message->setOwnerConversation(conversation);
        (void)DataManager::managedObjectContext()->save();
        data.resetStack();
        if (!data.initialize()) std::_Exit(4);
        // Read back: the decrypted text is kept for the next reading.
        const auto messages = data.queryEntities<QVMessageEntity>();
        if (messages.size() != 1 || messages[0]->content() != "kept in the store") std::_Exit(5);
    } else {
        kept->messaging = Messaging::create(MessagingConsumerProperties(7, 8, "127.0.0.1:1"));
        if (!kept->messaging) std::_Exit(3);
        kept->conversation = kept->messaging->followConversation("brand-1", kept->delegate);
        kept->conversation->send("sent before leaving");
        idle();
        if (kept->conversation->messages().size() != 1) std::_Exit(4);
    }
    idle();
    std::exit(0);
}

// What a host's object that goes last asks of the library's process-wide objects; each answer
// that does not come, or comes wrong, ends the process with a code of its own.
class ProcessWideUses {
public:
    static constexpr int NoPermissionAnswer = 11;
    static constexpr int NoImageSource = 12;
    static constexpr int KeyDerivedAgain = 13;
    static constexpr int NoRequestOutcome = 14;
    static constexpr int NotReadBack = 15;

    // Asks each once while everything lives: that is when the library makes them.
    void firstUse() {
        blob_ = firstVersionBlob(std::span(reinterpret_cast<const std::uint8_t*>(kText.data()), kText.size()),
                                 "host password", platform::security::Crypto::Salt{7});
        useEach();
        derivations_ = platform::security::Crypto::keyDerivationCount();
    }

    void useEach() {
        waitFor(NoPermissionAnswer, [](auto answered) {
            platform::media::Permissions::shared().requestCameraAccess([answered](bool) { answered(); });
        });
        using platform::ui::ImagePickerController;
        if (!ImagePickerController::isSourceTypeAvailable(platform::ui::ImagePickerSourceType::photoLibrary))
            std::_Exit(NoImageSource);
        const auto read = platform::security::Crypto::decrypt(blob_, "host password");
        if (!read.ok() || std::string(read.value.begin(), read.value.end()) != kText) std::_Exit(NotReadBack);
        if (derivations_ != 0 && platform::security::Crypto::keyDerivationCount() != derivations_)
            std::_Exit(KeyDerivedAgain);
        waitFor(NoRequestOutcome, [](auto answered) {
            QVHTTPRequestModel model;
            model.destination = "https://127.0.0.1:1/nothing-listens-here";
            HttpRequestRunner::shared().httpRequest(
                model, [answered](const auto&) { answered(); }, [answered](const auto&) { answered(); });
        });
    }

    ~ProcessWideUses() { useEach(); }

private:
    static constexpr std::string_view kText = "kept for the whole process";

    // Asks, then waits for the answer: on the main queue, or on a thread of the library's own.
    template <typename Ask>
    static void waitFor(int failure, Ask ask) {
        auto answered = std::make_shared<std::atomic<bool>>(false);
        ask([answered] {
            answered->store(true);
            platform::dispatch::RunLoop::main().wakeUp();
        });
        if (!platform::dispatch::RunLoop::main().runUntil([&] { return answered->load(); }, 60.0)) std::_Exit(failure);
    }

    platform::security::Crypto::Bytes blob_;
    std::size_t derivations_ = 0;
};

// Made before anything of the library's: its uses at exit come after the library's own objects went.
[[noreturn]] void useProcessWideObjectsAndLeave() {
    static ProcessWideUses uses;
    uses.firstUse();
    std::exit(0);
}

TEST(LeavingAtExitTest, ProcessWideObjectsStillAnswerAHostObjectThatGoesAfterThem) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(useProcessWideObjectsAndLeave(), ::testing::ExitedWithCode(0), "")
        << "at exit: 11 no permission answer, 12 no image source, 13 a cached key derived again, 14 no request "
           "outcome, 15 a value not read back; any other end is a use of something already destroyed";
}

TEST(LeavingAtExitTest, TheLibraryLetGoAfterItsOwnStateLeavesCleanly) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const auto holder :
         {Holder::storeInAStatic, Holder::messagingInAStatic, Holder::messagingResetInAnExitHandler}) {
        SCOPED_TRACE(static_cast<int>(holder));
        EXPECT_EXIT(useAndLeave(holder), ::testing::ExitedWithCode(0), "");
    }
}

}  // namespace
}  // namespace orvanta::testing

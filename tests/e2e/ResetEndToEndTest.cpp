// A reset that failed because the store could not be written (a file-size limit standing in for
// a full disk) and then asked again once there is room: that reset either finishes the job (a
// store open and empty, the followed conversation ready as the new consumer, whose text the back
// end holds under his id) or says it did not.
#include "e2e/EndToEndTest.h"

#include "facade/FacadeFixture.h"
#include "facade/Messaging.h"
#include "facade/MessagingConversation.h"
#include "facade/MessagingErrorCode.h"
#include "foundation/constants/BundleIdentifier.h"
#include "persistence/stack/DataManager.h"
#include "platform/foundation/Bundle.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <csignal>
#include <sys/resource.h>

namespace orvanta::testing {
namespace {

using nlohmann::json;

// While it lives, no file of this process grows past limit bytes: a write past it fails (EFBIG)
// as on a disk with no room. The servers are processes of their own, started before.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t limit) {
        earlierSignal_ = std::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &earlier_);
        rlimit lowered = earlier_;
        lowered.rlim_cur = limit;
        ::setrlimit(RLIMIT_FSIZE, &lowered);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &earlier_);
        std::signal(SIGXFSZ, earlierSignal_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit earlier_{};
    void (*earlierSignal_)(int) = SIG_DFL;
};

class ResetEndToEndTest : public EndToEndTest {
protected:
    void SetUp() override {
        EndToEndTest::SetUp();
        platform::foundation::Bundle::registerBundle(bundleIdentifier, sourceDir() / "resources");
        messaging = Messaging::create(consumerProperties(), errors);
        ASSERT_NE(messaging, nullptr);
    }

    void TearDown() override {
        conversation.reset();
        messaging.reset();
        runUntilIdle();
        EndToEndTest::TearDown();
        resetLibraryState();
    }

    bool holds(const std::string& text) const {
        for (const auto& row : conversation->messages())
            if (row.sender == MessagingMessage::Sender::consumer && row.text == text) return true;
        return false;
    }

    struct Report {
        int completions = 0;
        std::vector<std::string> failures;
        std::size_t count() const { return static_cast<std::size_t>(completions) + failures.size(); }
    };
    Report reset() {
        Report report;
        messaging->reset([&report] { ++report.completions; },
                         [&report](const platform::foundation::Error& error) {
                             report.failures.push_back(error.localizedDescription());
                         });
        EXPECT_TRUE(runUntil([&] { return report.count() > 0; }, Patience));
        runUntilIdle();
        return report;
    }

    std::shared_ptr<HostErrors> errors = std::make_shared<HostErrors>();
    std::shared_ptr<Messaging> messaging;
    std::unique_ptr<MessagingConversation> conversation;
};

TEST_F(ResetEndToEndTest, TheResetAfterOneTheStoreCouldNotBeWrittenForFinishesTheJob) {
    conversation = messaging->followConversation("brand-a", {});
    ASSERT_TRUE(runUntil([&] { return conversation->isReady(); }, Patience));
    conversation->send("before the reset");
    ASSERT_TRUE(runUntil([&] { return !backend.consumerTexts("brand-a").empty(); }, Patience));
    const std::string before = conversation->consumerID();

    Report failed;
    {
        const FileSizeLimit noRoom(4096);
        failed = reset();
    }
    ASSERT_EQ(failed.failures.size(), 1U) << failed.completions;
    // Whatever could not be written, the answer says the consumer was forgotten and what is left.
    EXPECT_NE(failed.failures[0].find("The consumer was forgotten"), std::string::npos) << failed.failures[0];

    const auto finished = reset();
    ASSERT_EQ(finished.count(), 1U);
    if (finished.completions == 0) {
        // Said it did not finish: nothing more is owed.
        EXPECT_NE(finished.failures[0].find("Deleted database failed"), std::string::npos) << finished.failures[0];
        return;
    }
    // Said it finished: a store open and empty, and the conversation ready as the new consumer.
    ASSERT_NE(DataManager::persistentStoreCoordinator(), nullptr);
    EXPECT_TRUE(runUntil([&] { return conversation->isReady(); }, Patience))
        << "starting " << conversation->isStarting();
    const std::string after = conversation->consumerID();
    EXPECT_NE(after, before);
    EXPECT_TRUE(conversation->messages().empty());
    conversation->send("after the reset");
    EXPECT_TRUE(runUntil([&] { return backend.consumerTexts("brand-a", after).size() == 1; }, Patience));
    EXPECT_EQ(backend.consumerTexts("brand-a", after), std::vector<std::string>{"after the reset"});
    EXPECT_TRUE(holds("after the reset"));
    EXPECT_EQ(std::count(errors->codes.begin(), errors->codes.end(), rawValue(MessagingErrorCode::messageNotSent)), 0);
}

}  // namespace
}  // namespace orvanta::testing

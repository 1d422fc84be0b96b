// A text the back end cannot take is given up once its send time-out is over, not kept for later:
// the host hears error 9990, its row reads as failed and the screen marks it, and nothing sends it
// again by itself.
#include "facade/FacadeFixture.h"

#include "facade/MessagingConversation.h"
#include "facade/MessagingErrorCode.h"
#include "persistence/entities/QVMessageEntity.h"
#include "platform/dispatch/Clock.h"
#include "platform/net/Reachability.h"
#include "views/markers/ErrorMsgView.h"

#include <algorithm>
#include <sstream>

namespace orvanta::testing {
namespace {

class HeardErrors : public MessagingDelegate {
public:
    void MessagingError(const platform::foundation::Error& error) override { codes.push_back(error.code()); }
    std::vector<long> codes;
};

// How the back end is out of reach.
struct Outage {
    const char* name;
    // Whether the machine has a way to the back end (the back end is on it, and nothing listens
    // where it should be), or none.
    bool reachable;
};

class GivenUpTextTest : public FacadeTest, public ::testing::WithParamInterface<Outage> {
protected:
    void SetUp() override {
        FacadeTest::SetUp();
        hostRoot->view()->setFrame({0, 0, 320, 480});
        platform::net::Reachability::shared().setOverride(GetParam().reachable);
        messaging = create();
        ASSERT_NE(messaging, nullptr);
        messaging->setDelegate(heard);
        conversation = messaging->followConversation("brand-1", {});
        messaging->showConversation("brand-1", "Brand One", std::nullopt, hostRoot);
        runUntilIdle();
    }

    void TearDown() override {
        conversation.reset();
        FacadeTest::TearDown();
    }

    std::optional<MessagingMessage::Status> statusOf(const std::string& text) const {
        for (const auto& row : conversation->messages())
            if (row.sender == MessagingMessage::Sender::consumer && row.text == text) return row.status;
        return std::nullopt;
    }

    // The screen's error marks on show, by the text of their message.
    std::vector<std::string> markedTexts() const {
        hostRoot->view()->layoutIfNeeded();
        std::vector<std::string> texts;
        for (const auto& mark : hostRoot->view()->descendantsOfType<ErrorMsgView>()) {
            bool shown = mark->associatedMessage != nullptr;
            std::shared_ptr<platform::ui::View> view = mark;
            for (; shown && view; view = view->superview()) shown = !view->isHidden() && view->alpha() > 0;
            if (shown) texts.push_back(mark->associatedMessage->content());
        }
        return texts;
    }

    std::string seen(const std::string& text) const {
        std::ostringstream out;
        const auto status = statusOf(text);
        out << "status " << (status ? static_cast<int>(*status) : -1) << ", errors heard:";
        for (const auto code : heard->codes) out << ' ' << code;
        out << ", marks:";
        for (const auto& marked : markedTexts()) out << " '" << marked << "'";
        return out.str();
    }

    // The reports of a message given up.
    long given() const {
        const auto failed = static_cast<long>(rawValue(MessagingErrorCode::messageNotSent));
        return static_cast<long>(std::count(heard->codes.begin(), heard->codes.end(), failed));
    }

    std::shared_ptr<HeardErrors> heard = std::make_shared<HeardErrors>();
    std::unique_ptr<MessagingConversation> conversation;
};

// Nothing answers, not even a refusal: the text is sent again while the 60 s of its send time-out
// last, reading as on its way, and is given up when they are over.
TEST_P(GivenUpTextTest, ATextSentWithTheBackEndOutOfReachFailsAfterTheSendTimeOutWithTheErrorMarkAndStaysFailed) {
    const double sent = platform::dispatch::Clock::current().now();
    conversation->send("Hello");
    ASSERT_TRUE(advanceUntil([&] { return statusOf("Hello") == MessagingMessage::Status::error && given() == 1; }, 0.5))
        << seen("Hello");
    const double failedAfter = platform::dispatch::Clock::current().now() - sent;
    EXPECT_GE(failedAfter, 50.0) << "given up before its resends";
    EXPECT_LE(failedAfter, 60.5) << "given up after its send time-out";
    EXPECT_EQ(markedTexts(), std::vector<std::string>{"Hello"}) << seen("Hello");

    // Not kept for a later connection: an hour of the library's time later it is still failed,
    // reported once.
    advance(3600);
    runUntilIdle();
    EXPECT_EQ(statusOf("Hello"), MessagingMessage::Status::error) << seen("Hello");
    EXPECT_EQ(given(), 1) << seen("Hello");
}

INSTANTIATE_TEST_SUITE_P(Outages, GivenUpTextTest,
                         ::testing::Values(Outage{"NothingListens", true}, Outage{"NoNetwork", false}),
                         [](const ::testing::TestParamInfo<Outage>& outage) { return std::string(outage.param.name); });

}  // namespace
}  // namespace orvanta::testing

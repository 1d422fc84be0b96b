// The handler reaches its manager only through the ManagerServices it is given: a stand-in
// manager sees every clock, time, notice and transcript request, the real one none of them.

#include "ConversationsFixture.h"

#include "engine/handler/ManagerServices.h"
#include "protocol/GeneralResponse.h"
#include "protocol/GeneralResponseContentEventBody.h"
#include "protocol/NumberValue.h"

#include <nlohmann/json.hpp>

namespace orvanta::testing {
namespace {

using platform::foundation::Date;

class StandInManager final : public ManagerServices {
public:
    std::int64_t clockDifference = 0;
    std::vector<std::string> calls;

    std::int64_t serverClockDifference() const override { return clockDifference; }
    void saveSubscriptionTime(Date date, const std::string& brandID) override {
        calls.push_back("saveSubscriptionTime:" + brandID + ":" + std::to_string(date.timeIntervalSince1970()));
    }
    // Neither time is kept: the handler always finds none and the calls are what counts.
    std::optional<Date> getEffectiveTTRTime(const std::string&) const override { return std::nullopt; }
    void setEffectiveTTRTime(const std::optional<Date>& date, const std::string& brandID) override {
        calls.push_back("setEffectiveTTRTime:" + brandID + (date ? ":set" : ":erase"));
    }
    std::optional<Date> getOffHoursTime(const std::string&) const override { return std::nullopt; }
    void setOffHoursTime(const std::optional<Date>& date, const std::string& brandID) override {
        calls.push_back("setOffHoursTime:" + brandID + (date ? ":set" : ":erase"));
    }
    Message createResolveLocalMessage(const Conversation& conversation, Date) override {
        calls.push_back("createResolveLocalMessage:" + conversation->handlerId());
        return nullptr;
    }
    void clearInitialCreatedConversations(const std::shared_ptr<ConversationParamProtocol>&) override {
        calls.push_back("clearInitialCreatedConversations");
    }
    void uploadFileFromDisk(const Message&, const Conversation&, std::function<void()>, Failure failure) override {
        calls.push_back("uploadFileFromDisk");
        if (failure) failure(platform::foundation::Error("StandIn", 1));
    }
    void retrieveNewMessages(const Conversation& conversation, std::function<void(const Messages&)> completion,
                             Failure) override {
        calls.push_back("retrieveNewMessages:" + conversation->uid().value_or(""));
        if (completion) completion({});
    }

    std::size_t count(const std::string& prefix) const {
        return static_cast<std::size_t>(
            std::count_if(calls.begin(), calls.end(), [&](const std::string& call) { return call.rfind(prefix, 0) == 0; }));
    }
};

class ManagerServicesTest : public ConversationsTest {
protected:
    void SetUp() override {
        ConversationsTest::SetUp();
        standIn = std::make_shared<StandInManager>();
        handler().managerServices = standIn;
    }

    void TearDown() override {
        standIn.reset();
        ConversationsTest::TearDown();  // the real manager attaches itself again
    }

    // A live agent text in conversation C1 stamped with the server time given in milliseconds.
    std::shared_ptr<QVMessageEntity> liveText(std::int64_t sequence, std::int64_t serverMs) {
        const nlohmann::json body = {{"dialogId", kConversationID},
                                     {"sequence", sequence},
                                     {"originatorId", "A1"},
                                     {"serverTimestamp", serverMs},
                                     {"event", {{"type", "ContentEvent"}, {"contentType", "text/plain"}, {"message", "hi"}}}};
        const auto parsed = GeneralResponse::getContentEventBody(body);
        const auto event = handler().acceptEventDistribution(parsed, parsed->originatorId, stored(kConversationID),
                                                             MessagingServiceEvent::NotificationDistributionType::REALTIME,
                                                             std::nullopt, false);
        return handler().handleContentEvent(event);
    }

    std::shared_ptr<StandInManager> standIn;
};

TEST_F(ManagerServicesTest, EveryManagerRequestOfTheHandlerGoesToTheManagerItWasGiven) {
    makeUser("A1", QVUserEntity::UserType::Agent);
    makeConversation();
    save();
    manager().clockDiff = 99000;  // the real manager's difference must not be read
    const auto subscriptionTimesBefore = manager().lastSubscriptionsTimes;
    standIn->clockDifference = 4000;

    // Received message times are corrected by the given manager's clock difference.
    const auto message = liveText(1, static_cast<std::int64_t>(kNow * 1000));
    ASSERT_NE(message, nullptr);
    EXPECT_NEAR(message->timestamp()->timeIntervalSince1970(), kNow - 4, 1e-6);

    // A change notification: the subscription time, the time to respond of the open conversation,
    // the placeholder clean-up for a new open one, and the first history fetch's queries.
    nlohmann::json open = details(kConversationID, std::string("OPEN"));
    const nlohmann::json ttr = {{"effectiveTTR", static_cast<std::int64_t>((kNow + 600) * 1000)}};
    handler().exConversationChangeNotificationReceived(
        notification({change(open, ms(kNow - 30), ttr), change(details("C-new", std::string("OPEN")), ms(kNow - 10))}),
        kBrandID);
    EXPECT_EQ(standIn->count("saveSubscriptionTime:" + std::string(kBrandID)), 1u);
    EXPECT_EQ(standIn->count("setEffectiveTTRTime:" + std::string(kBrandID) + ":erase"), 1u);
    EXPECT_EQ(standIn->count("setOffHoursTime:" + std::string(kBrandID) + ":erase"), 1u);
    EXPECT_EQ(standIn->count("clearInitialCreatedConversations"), 1u);
    ASSERT_TRUE(runUntil([&] { return standIn->count("retrieveNewMessages:") == 2u; }));
    ASSERT_TRUE(runUntil([&] { return !handler().isFetchingHistoryQueryMessages(); }));
    runUntilIdle();

    // A closed conversation's transcript asks the given manager for its resolve notice.
    auto closed = stored(kConversationID);
    closed->setStateRaw(std::string("CLOSE"));
    closed->setCloseReason(std::string("AGENT"));
    closed->setLastMessageDate(Date(kNow));
    network->requestAnswers[RequestType::queryMessages] = {
        FakeNetworkConnection::ok(nlohmann::json{{"body", nlohmann::json::array()}})};
    handler().retrieveNewMessages(closed, std::nullopt, [](const auto&) {}, nullptr);
    runUntilIdle();
    EXPECT_EQ(standIn->count("createResolveLocalMessage:" + std::string(kHandlerID)), 1u);

    // A photo that is not uploaded goes to the given manager's upload flow.
    auto photo = makeMessage(makeConversation(std::string("C-photo"), kBrandID, "H-photo"), "caption", Type::userPhoto);
    int failures = 0;
    handler().publishMessage(photo->ownerConversation(), photo, kUserID, nullptr,
                             [&](const Error&) { ++failures; });
    EXPECT_EQ(standIn->count("uploadFileFromDisk"), 1u);
    EXPECT_EQ(failures, 1);

    // The real manager was asked for nothing.
    EXPECT_EQ(manager().lastSubscriptionsTimes, subscriptionTimesBefore);
    EXPECT_TRUE(manager().effectiveTTRTimes.empty());
}

TEST_F(ManagerServicesTest, WithoutAManagerTheHandlerStillAppliesWhatArrives) {
    makeUser("A1", QVUserEntity::UserType::Agent);
    makeConversation();
    save();
    handler().managerServices.reset();
    standIn.reset();
    const auto subscriptionTimesBefore = manager().lastSubscriptionsTimes;

    // No clock difference to take off, no times to keep: the events are applied all the same.
    const auto message = liveText(1, static_cast<std::int64_t>(kNow * 1000));
    ASSERT_NE(message, nullptr);
    EXPECT_NEAR(message->timestamp()->timeIntervalSince1970(), kNow, 1e-6);

    handler().setShouldFetchHistoryQueryMessages(false);
    handler().exConversationChangeNotificationReceived(
        notification({change(details(kConversationID, std::string("CLOSE"), {{"closeReason", "AGENT"}}), ms(kNow))}),
        kBrandID);
    EXPECT_EQ(stored(kConversationID)->state(), QVConversationEntity::ConversationState::Close);
    EXPECT_EQ(manager().lastSubscriptionsTimes, subscriptionTimesBefore);
}

}  // namespace
}  // namespace orvanta::testing

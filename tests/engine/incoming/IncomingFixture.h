/*
 * Common ground for tests of received events: it builds JSON bodies shaped like those of the back
 * end and feeds them to the handler. live() goes the whole way from a notification, while
 * eventOf() starts at the parsed body and leaves the sequence state alone. SetUp stores one
 * conversation and one agent, and the body builders refer to them by default. Switches in the
 * shared MessagingConfig are saved before each test and put back after it.
 */
#pragma once

#include "engine/handler/ZEMConversationHandler.h"
#include "engine/manager/ZEMManager.h"
#include "facade/MessagingConfig.h"
#include "persistence/entities/QVFormEntity.h"
#include "persistence/events/MessagingServiceEvent.h"
#include "protocol/GeneralResponse.h"
#include "protocol/GeneralResponseContentEventBody.h"
#include "protocol/notifications/OnlineEventDistribution.h"
#include "engine/support/EngineFixture.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace orvanta::testing {

// Received events as the back end sends them, applied through the handler's incoming roads.
class IncomingTest : public EngineTest {
protected:
    using Json = nlohmann::json;
    using Distribution = MessagingServiceEvent::NotificationDistributionType;
    using ChatState = QVConversationEntity::ChatState;

    // Id of the agent that SetUp stores, so bodies with this originator come from a known sender.
    static constexpr const char* kAgentID = "agent-1";

    // The base SetUp has to run first, since the handler, the delegate and the entities are used
    // right after it. Queued work is run and the log emptied last, so that a test starts with log
    // lines of its own making.
    void SetUp() override {
        EngineTest::SetUp();
        // The manager makes itself the handler's delegate when first used: use it first, then
        // put the recording delegate back.
        ZEMManager::instance().resetForTesting();
        handler().delegate = delegate;
        auto& config = MessagingConfig::shared();
        // The configuration is shared by the whole process; a test that flips a switch would
        // otherwise change the tests after it.
        savedLinkPreview = config.enableLinkPreview;
        savedStructuredContent = config.enableStrucutredContent;
        conversation = makeConversation();
        agent = makeUser(kAgentID, QVUserEntity::UserType::Agent);
        runUntilIdle();
        logs->clear();
    }

    void TearDown() override {
        auto& config = MessagingConfig::shared();
        config.enableLinkPreview = savedLinkPreview;
        config.enableStrucutredContent = savedStructuredContent;
        EngineTest::TearDown();
    }

    // A content event body; members left out when their argument is absent.
    static Json contentBody(std::optional<std::int64_t> sequence, std::optional<std::string> originator,
                            const std::string& contentType, const Json& message,
                            std::optional<std::string> eventId = std::nullopt,
                            const std::string& dialogId = kConversationID) {
        Json body{{"dialogId", dialogId},
                  {"event", {{"type", "ContentEvent"}, {"contentType", contentType}, {"message", message}}}};
        // An absent argument leaves the member out altogether instead of writing null, which lets
        // tests send bodies that lack it.
        if (sequence) body["sequence"] = *sequence;
        if (originator) body["originatorId"] = *originator;
        if (eventId) body["eventId"] = *eventId;
        return body;
    }
    static Json textBody(std::int64_t sequence, const std::string& originator, const std::string& text,
                         std::optional<std::string> eventId = std::nullopt) {
        return contentBody(sequence, originator, "text/plain", text, std::move(eventId));
    }
    // A null status or sequenceList is left out: acceptStatusBody(3, "READ", Json()) has a status
    // but no list.
    static Json acceptStatusBody(std::int64_t sequence, const Json& status, const Json& sequenceList) {
        Json event{{"type", "AcceptStatusEvent"}};
        if (!status.is_null()) event["status"] = status;
        if (!sequenceList.is_null()) event["sequenceList"] = sequenceList;
        return Json{{"dialogId", kConversationID}, {"sequence", sequence}, {"originatorId", kAgentID}, {"event", event}};
    }
    // The state is written unchecked, so a test can also send one the handler does not know.
    static Json chatStateBody(std::int64_t sequence, const std::string& originator, const std::string& state) {
        return Json{{"dialogId", kConversationID},
                    {"sequence", sequence},
                    {"originatorId", originator},
                    {"event", {{"type", "ChatStateEvent"}, {"chatState", state}}}};
    }

    // The live road: one ".zem.ms.OnlineEventDistribution" carrying the body.
    ZEMConversationHandler::Message live(const Json& body) {
        OnlineEventDistribution notification(
            Json{{"type", ".zem.ms.OnlineEventDistribution"}, {"kind", "notification"}, {"body", body}});
        return handler().onlineEventDistributionReceived(notification);
    }

    // The event of a body for this test's conversation, without recording its sequence.
    ZEMConversationHandler::ServiceEvent eventOf(const Json& body, Distribution distribution = Distribution::REALTIME) {
        // The parsed body is dereferenced at once, so this helper is for bodies that parse.
        auto parsed = GeneralResponse::getContentEventBody(body);
        return handler().acceptEventDistribution(parsed, parsed->originatorId, conversation, distribution, std::nullopt,
                                                 false);
    }

    std::shared_ptr<QVMessageEntity> messageWithUid(const std::string& uid) {
        return DataManager::instance().getEntityById<QVMessageEntity>(uid);
    }
    // A message's uid is built from the handler id and its sequence, so a test can look up a
    // message it was not given.
    std::string uidOf(std::int64_t sequence) const { return QVMessageEntity::buildUID(kHandlerID, sequence); }
    // Counts the stored messages of all conversations; compare it before and after an event.
    std::size_t messageCount() { return DataManager::instance().getEntities<QVMessageEntity>().size(); }

    // Target of eventOf(); a test may put another conversation here.
    std::shared_ptr<QVConversationEntity> conversation;
    std::shared_ptr<QVUserEntity> agent;
    bool savedLinkPreview = true;
    bool savedStructuredContent = true;
};

}  // namespace orvanta::testing

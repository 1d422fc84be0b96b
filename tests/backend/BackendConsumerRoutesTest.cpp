// Where the component sends a consumer's messages when the consumer has more than one stream (a
// host with two Messaging objects logs in twice, each time with an account of its own): to the
// latest stream still available, as the streams' presences tell.
#include "tools/backend/ComponentConnection.h"
#include "tools/backend/DeliveryLog.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using orvanta::backend::ComponentConnection;
using orvanta::backend::DeliveryLog;

constexpr const char* Older = "account-1@localhost/consumer-1";
constexpr const char* Newer = "account-2@localhost/consumer-1";
constexpr const char* Shared = "consumer@localhost/consumer-1";

ComponentConnection::Settings settings() {
    ComponentConnection::Settings s;
    s.name = "backend.localhost";
    s.xmppDomain = "localhost";
    s.consumerUser = "consumer";
    s.accountsOfTheirOwn = true;
    return s;
}

TEST(BackendConsumerRoutesTest, DeliveriesGoToTheLatestStreamStillAvailable) {
    struct Case {
        const char* name;
        std::vector<std::pair<const char*, const char*>> presences;  // from, type
        const char* expected;
    };
    const std::vector<Case> cases = {
        {"the newer announced last", {{Older, ""}, {Newer, ""}}, Newer},
        {"the newer went", {{Older, ""}, {Newer, ""}, {Newer, "unavailable"}}, Older},
        {"the older went", {{Older, ""}, {Newer, ""}, {Older, "unavailable"}}, Newer},
        {"the older announced again", {{Older, ""}, {Newer, ""}, {Older, ""}}, Older},
        {"both went", {{Older, ""}, {Newer, ""}, {Newer, "unavailable"}, {Older, "unavailable"}}, Shared},
        {"a subscription request is no announcement", {{Older, ""}, {Newer, "subscribe"}}, Older},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DeliveryLog log;
        ComponentConnection connection(settings(), log);
        for (const auto& [from, type] : c.presences) connection.notePresence(from, type);
        EXPECT_EQ(connection.consumerJid("consumer-1"), c.expected);
    }
}

// Each stream still available speaks for the consumer; one that went does not.
TEST(BackendConsumerRoutesTest, EveryAvailableStreamSpeaksForTheConsumer) {
    DeliveryLog log;
    ComponentConnection connection(settings(), log);
    connection.notePresence(Older, "");
    connection.notePresence(Newer, "");
    EXPECT_EQ(connection.consumerOf(Older), "consumer-1");
    EXPECT_EQ(connection.consumerOf(Newer), "consumer-1");
    connection.notePresence(Newer, "unavailable");
    EXPECT_EQ(connection.consumerOf(Older), "consumer-1");
    EXPECT_EQ(connection.consumerOf(Newer), "");
}

}  // namespace

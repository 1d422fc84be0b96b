/*
 * Checks how ORVMessage is written as a JSON envelope and read back. An envelope holds fixed
 * members, the caller's ids and text, and two generated UUIDs, one for the envelope and one for
 * its event. Encoding is checked first, for a plain text and for an event supplied as JSON;
 * decoding then has to keep the caller's members, replace the generated ids and reject text that
 * lacks what it needs.
 */
#include "session/objects/ORVMessage.h"

#include "platform/foundation/UUID.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <set>
#include <string>
#include <vector>

using namespace orvanta;

namespace {

// Keys come in sorted order from nlohmann::json, so the expected lists are alphabetical; comparing
// whole lists catches an extra member as well as a missing one.
std::vector<std::string> keysOf(const nlohmann::json& object) {
    std::vector<std::string> keys;
    for (auto& [key, value] : object.items()) keys.push_back(key);
    return keys;
}

TEST(ORVMessageTest, EncodesExactlyItsMembersWithTwoFreshUUIDs) {
    // The message text is empty on purpose: it must still be written, as "".
    ORVMessage message("brand", "dialog", "consumer", "");
    auto json = message.encode();
    EXPECT_EQ(keysOf(json), (std::vector<std::string>{"body", "id", "kind", "type"}));
    EXPECT_EQ(keysOf(json["body"]),
              (std::vector<std::string>{"brandId", "consumerId", "dialogId", "event", "eventId"}));
    EXPECT_EQ(keysOf(json["body"]["event"]), (std::vector<std::string>{"contentType", "message", "type"}));
    EXPECT_EQ(json["type"], ".zem.ms.PublishEvent");
    EXPECT_EQ(json["kind"], "req");
    EXPECT_EQ(json["body"]["brandId"], "brand");
    EXPECT_EQ(json["body"]["dialogId"], "dialog");
    EXPECT_EQ(json["body"]["consumerId"], "consumer");
    EXPECT_EQ(json["body"]["event"]["type"], "ContentEvent");
    EXPECT_EQ(json["body"]["event"]["contentType"], "text/plain");
    EXPECT_EQ(json["body"]["event"]["message"], "");

    const std::string id = json["id"], eventId = json["body"]["eventId"];
    EXPECT_EQ(id.size(), 36u);
    EXPECT_TRUE(platform::foundation::UUID::parse(id));
    EXPECT_TRUE(platform::foundation::UUID::parse(eventId));
    EXPECT_NE(id, eventId);
    // Built from the same arguments and never encoded, so its ids are made at construction and do
    // not depend on the content. Four different entries in the set mean that no id was used twice.
    ORVMessage twin("brand", "dialog", "consumer", "");
    std::set<std::string> all = {id, eventId, twin.id, twin.body.eventId};
    EXPECT_EQ(all.size(), 4u);
    EXPECT_EQ(id, platform::foundation::UUID::parse(id)->uuidString());  // upper case
}

TEST(ORVMessageTest, AnyOtherEventGoesAsItIsUnderItsOwnEventId) {
    const nlohmann::json report = {{"type", "AcceptStatusEvent"}, {"status", "READ"}, {"sequenceList", {4, 5}}};
    // "E-1" is not a UUID, so a given event id is taken without a check of its form. The
    // envelope's own id is generated all the same.
    auto json = ORVMessage::forEvent("brand", "dialog", "consumer", report, std::string("E-1")).encode();
    EXPECT_EQ(json["body"]["event"], report);
    EXPECT_EQ(json["body"]["eventId"], "E-1");
    EXPECT_EQ(json["type"], ".zem.ms.PublishEvent");
    EXPECT_TRUE(platform::foundation::UUID::parse(json["id"].get<std::string>()));
    // Without an id of its own the event gets a fresh one.
    const auto fresh = ORVMessage::forEvent("b", "d", "c", report).encode()["body"]["eventId"].get<std::string>();
    EXPECT_TRUE(platform::foundation::UUID::parse(fresh));
}

TEST(ORVMessageTest, ReqIdIsWrittenOnlyWhenSet) {
    ORVMessage message("b", "d", "c", "hi");
    // Without a value the member is left out altogether, not written as null.
    EXPECT_FALSE(message.encode().contains("reqId"));
    message.reqId = "7";
    EXPECT_EQ(message.encode()["reqId"], "7");
}

TEST(ORVMessageTest, DecodingKeepsTheReadMembersAndMakesNewIds) {
    // Quotes and a line break have to survive being escaped and read back.
    ORVMessage original("brand", "dialog", "consumer", "text \"quoted\"\n");
    original.reqId = "r1";
    auto decoded = ORVMessage::decodeText(original.encodedText());
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->reqId, "r1");
    EXPECT_EQ(decoded->body.brandId, "brand");
    EXPECT_EQ(decoded->body.dialogId, "dialog");
    EXPECT_EQ(decoded->body.consumerId, "consumer");
    EXPECT_EQ(decoded->body.event.message, "text \"quoted\"\n");
    EXPECT_NE(decoded->id, original.id);
    EXPECT_NE(decoded->body.eventId, original.body.eventId);
}

TEST(ORVMessageTest, DecodingIgnoresFixedMembersAndRequiresTheTextMembers) {
    // The fixed members have wrong types or values here and are replaced by the constants. A reqId
    // of null counts as not set, while the number 3 in the list below makes decoding fail.
    auto other = ORVMessage::decodeText(
        R"({"id":5,"type":"other","kind":1,"reqId":null,"body":{"brandId":"b","dialogId":"d","consumerId":"c",
            "eventId":3,"event":{"type":"X","contentType":7,"message":"m"}}})");
    ASSERT_TRUE(other);
    EXPECT_EQ(other->type, ".zem.ms.PublishEvent");
    EXPECT_EQ(other->kind, "req");
    EXPECT_FALSE(other->reqId);
    EXPECT_TRUE(platform::foundation::UUID::parse(other->id));
    EXPECT_EQ(other->body.event.contentType, "text/plain");

    // In order: no message, a message that is a number, no consumerId, a reqId that is a number, a
    // body that is an array, an array at the top, and no JSON at all. Each must give an empty
    // result, not an exception.
    const char* failing[] = {
        R"({"body":{"brandId":"b","dialogId":"d","consumerId":"c","event":{}}})",
        R"({"body":{"brandId":"b","dialogId":"d","consumerId":"c","event":{"message":1}}})",
        R"({"body":{"brandId":"b","dialogId":"d","event":{"message":"m"}}})",
        R"({"reqId":3,"body":{"brandId":"b","dialogId":"d","consumerId":"c","event":{"message":"m"}}})",
        R"({"body":[]})",
        "[]",
        "not json",
    };
    for (const char* text : failing) EXPECT_FALSE(ORVMessage::decodeText(text)) << text;
}

}  // namespace

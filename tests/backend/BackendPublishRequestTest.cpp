/*
 * Checks how the JSON of a publish request becomes a PublishRequest and which input is turned
 * away. The tests start from one valid text envelope and then change a member or replace its
 * event, so a failure points to that change. parse() either returns the filled request or throws
 * an ApiError, which must carry a 4xx status and a reason.
 */
#include "tools/backend/ApiError.h"
#include "tools/backend/PublishRequest.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <string>

using nlohmann::json;
using orvanta::backend::ApiError;
using orvanta::backend::PublishRequest;

namespace {

// What the library POSTs for a text.
json envelope() {
    // Built anew on each call, so a test can change its copy without affecting another. It leaves
    // out reqId, which makes it the case for that optional member being absent.
    return json{{"id", "0B3C6D8E-1F2A-4B5C-9D6E-7F8091A2B3C4"},
                {"type", ".zem.ms.PublishEvent"},
                {"kind", "req"},
                {"body",
                 {{"brandId", "brand-1"},
                  {"dialogId", "dialog-1"},
                  {"consumerId", "consumer-1"},
                  {"eventId", "5E6F7081-92A3-4B4C-8D5E-6F708192A3B4"},
                  {"event", {{"type", "ContentEvent"}, {"contentType", "text/plain"}, {"message", "Hello"}}}}}};
}

TEST(BackendPublishRequestTest, ReadsTheLibrarysTextEnvelope) {
    auto request = PublishRequest::parse(envelope());
    EXPECT_EQ(request.brandId, "brand-1");
    EXPECT_EQ(request.dialogId, "dialog-1");
    EXPECT_EQ(request.consumerId, "consumer-1");
    EXPECT_EQ(request.eventType, "ContentEvent");
    EXPECT_EQ(request.message, "Hello");
    // An absent reqId stays unset instead of turning into an empty string; the second parse below
    // shows it filled.
    EXPECT_FALSE(request.reqId);

    auto withReqId = envelope();
    withReqId["reqId"] = "r-1";
    withReqId["body"]["event"]["message"] = "";  // an empty text is still a text
    request = PublishRequest::parse(withReqId);
    EXPECT_EQ(request.reqId, "r-1");
    EXPECT_EQ(request.message, "");
}

TEST(BackendPublishRequestTest, ReadsAcceptStatusAndChatStateEvents) {
    auto accept = envelope();
    // Assigning the event replaces the whole object, so the text's contentType and message do not
    // stay behind. That matters because a member that does not belong to the event type is
    // refused, as the chatState case in the refusal table shows.
    accept["body"]["event"] = {{"type", "AcceptStatusEvent"}, {"status", "READ"}, {"sequenceList", {3, 4}}};
    const auto read = PublishRequest::parse(accept);
    EXPECT_EQ(read.status, "READ");
    EXPECT_EQ(read.sequences, (std::vector<std::int64_t>{3, 4}));

    auto chat = envelope();
    chat["body"]["event"] = {{"type", "ChatStateEvent"}, {"chatState", "COMPOSING"}};
    EXPECT_EQ(PublishRequest::parse(chat).chatState, "COMPOSING");
}

// A valid message for hosted/file content. The refusal cases take a copy and spoil one member, so
// the rest has to stay acceptable or they would be refused for the wrong reason.
json photo() {
    return json{{"caption", "Look"},
                {"relativePath", "/storage/uploads/A1.jpg"},
                {"fileType", "JPG"},
                {"preview", "data:image/jpeg;base64,/9j/"}};
}

TEST(BackendPublishRequestTest, ReadsPhotoFormAndReportEvents) {
    auto picture = envelope();
    picture["body"]["event"] = {{"type", "ContentEvent"}, {"contentType", "hosted/file"}, {"message", photo()}};
    const auto photoRequest = PublishRequest::parse(picture);
    EXPECT_EQ(photoRequest.contentType, "hosted/file");
    // The message of a file is an object in the JSON, but the parsed request carries its caption
    // as the message text.
    EXPECT_EQ(photoRequest.message, "Look");

    auto form = envelope();
    // An empty invitationId is accepted here, unlike an empty brandId, which the refusal table
    // expects to fail.
    form["body"]["event"] = {{"type", "ContentEvent"},
                             {"contentType", "forms/secure-submission"},
                             {"message", {{"submissionId", "s-1"}, {"invitationId", ""}}}};
    EXPECT_EQ(PublishRequest::parse(form).contentType, "forms/secure-submission");

    // Metadata is optional: the status event in the test above has none, while here a list of
    // objects passes beside each status. A plain string in its place is refused below.
    for (const char* status : {"ACCEPT", "READ", "ACTION", "VIEWED", "ERROR", "ABORTED"}) {
        auto report = envelope();
        report["body"]["event"] = {{"type", "AcceptStatusEvent"},
                                   {"status", status},
                                   {"sequenceList", {2}},
                                   {"metadata", json::array({{{"type", "ExternalId"}}})}};
        EXPECT_EQ(PublishRequest::parse(report).status, status);
    }
}

TEST(BackendPublishRequestTest, RefusesWhatTheProtocolDoesNotDefine) {
    // A name for the failure output and an edit applied in place to a fresh valid envelope.
    struct Case {
        const char* name;
        std::function<void(json&)> change;
    };
    // Each entry should break one rule only, since a second fault could cause the refusal and hide
    // that the intended check is gone. For example, "file content with a text" changes just the
    // content type, so the message is still the string "Hello".
    const Case cases[] = {
        {"id not a UUID", [](json& e) { e["id"] = "1"; }},
        {"id missing", [](json& e) { e.erase("id"); }},
        {"reqId a number", [](json& e) { e["reqId"] = 1; }},
        {"other type", [](json& e) { e["type"] = ".zem.ms.PublishEvent2"; }},
        {"other kind", [](json& e) { e["kind"] = "resp"; }},
        {"unknown envelope member", [](json& e) { e["extra"] = true; }},
        {"body missing", [](json& e) { e.erase("body"); }},
        {"body an array", [](json& e) { e["body"] = json::array(); }},
        {"empty brand", [](json& e) { e["body"]["brandId"] = ""; }},
        {"dialog a number", [](json& e) { e["body"]["dialogId"] = 7; }},
        {"consumer missing", [](json& e) { e["body"].erase("consumerId"); }},
        {"unknown body member", [](json& e) { e["body"]["referenceId"] = "x"; }},
        {"event missing", [](json& e) { e["body"].erase("event"); }},
        {"unknown event type", [](json& e) { e["body"]["event"]["type"] = "RingEvent"; }},
        {"file content with a text", [](json& e) { e["body"]["event"]["contentType"] = "hosted/file"; }},
        {"photo path outside the store",
         [](json& e) {
             auto file = photo();
             // The path still begins with /storage/, so a check of the prefix alone would let it
             // through; the ".." segment is what must be caught.
             file["relativePath"] = "/storage/../etc/passwd";
             e["body"]["event"]["contentType"] = "hosted/file";
             e["body"]["event"]["message"] = file;
         }},
        {"photo preview not an image",
         [](json& e) {
             auto file = photo();
             file["preview"] = "javascript:alert(1)";
             e["body"]["event"]["contentType"] = "hosted/file";
             e["body"]["event"]["message"] = file;
         }},
        {"accept metadata not a list",
         [](json& e) {
             // ACTION with the sequence list {1} is valid by itself, which leaves the string
             // metadata as the only reason to refuse.
             e["body"]["event"] = {{"type", "AcceptStatusEvent"}, {"status", "ACTION"}, {"sequenceList", {1}},
                                   {"metadata", "x"}};
         }},
        {"upper-case content type", [](json& e) { e["body"]["event"]["contentType"] = "TEXT/PLAIN"; }},
        {"message an object", [](json& e) { e["body"]["event"]["message"] = json::object(); }},
        {"message too long", [](json& e) { e["body"]["event"]["message"] = std::string(70000, 'x'); }},
        {"unknown event member", [](json& e) { e["body"]["event"]["chatState"] = "ACTIVE"; }},
        {"accept without list",
         [](json& e) { e["body"]["event"] = {{"type", "AcceptStatusEvent"}, {"status", "READ"}}; }},
        {"accept unknown status",
         [](json& e) {
             e["body"]["event"] = {{"type", "AcceptStatusEvent"}, {"status", "SEEN"}, {"sequenceList", {1}}};
         }},
        {"accept negative sequence",
         [](json& e) {
             // The list is well formed and holds an integer, so this reaches the range check
             // rather than the type check.
             e["body"]["event"] = {{"type", "AcceptStatusEvent"}, {"status", "READ"}, {"sequenceList", {-1}}};
         }},
        {"chat state unknown",
         [](json& e) { e["body"]["event"] = {{"type", "ChatStateEvent"}, {"chatState", "TYPING"}}; }},
    };
    for (const auto& c : cases) {
        auto e = envelope();
        c.change(e);
        // Only ApiError is caught. If parse() let an exception of the JSON library escape, for
        // instance on a member of the wrong type, the test would fail, so such errors have to be
        // reported as an ApiError too.
        try {
            PublishRequest::parse(e);
            // Records the failure without leaving the loop, so the remaining cases still run.
            ADD_FAILURE() << c.name << " was accepted";
        } catch (const ApiError& error) {
            EXPECT_GE(error.status(), 400) << c.name;
            EXPECT_LT(error.status(), 500) << c.name;
            EXPECT_FALSE(error.reason().empty()) << c.name;
        }
    }
}

}  // namespace

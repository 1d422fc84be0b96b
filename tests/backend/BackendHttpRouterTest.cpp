/*
 * Drives HttpRouter through a small set of routes, with a real journal and fault plan behind it.
 * One test maps methods and paths to statuses and checks the shape of the error bodies; the other
 * arranges faults and reads back what the journal kept. Requests go straight to dispatch, without
 * a network.
 */
#include "tools/backend/ApiError.h"
#include "tools/backend/FaultPlan.h"
#include "tools/backend/HttpRouter.h"
#include "tools/backend/RequestJournal.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <stdexcept>

using nlohmann::json;
using namespace orvanta::backend;

namespace {

// The routes cover a plain answer, a deliberate refusal, an unexpected exception, a control route
// and a prefix route that echoes its path.
class BackendHttpRouterTest : public ::testing::Test {
protected:
    BackendHttpRouterTest() {
        router.add("GET", "/api/thing", "thing", [](const ServiceRequest&) { return HttpRouter::json(200, R"({"ok":1})"); });
        router.add("POST", "/api/refuse", "refuse",
                   [](const ServiceRequest&) -> ServiceReply { throw ApiError(422, "no, because"); });
        router.add("POST", "/api/broken", "broken",
                   [](const ServiceRequest&) -> ServiceReply { throw std::runtime_error("secret detail"); });
        router.add("GET", "/control/thing", "control/thing",
                   [](const ServiceRequest&) { return HttpRouter::json(200, "{}"); });
        router.addPrefix("GET", "/files/", "files", [](const ServiceRequest& r) { return ServiceReply{200, r.path, "text/plain"}; });
    }

    ServiceReply call(const std::string& method, const std::string& path) {
        // Every request carries a signature parameter, so the journal test can see it masked.
        return router.dispatch(ServiceRequest{method, path, {{"temp_url_sig", "abc"}}, {}, {}});
    }

    // The journal and the plan must stay above the router: members are built in declaration order,
    // and the router is constructed from both.
    RequestJournal journal;
    FaultPlan faults;
    HttpRouter router{journal, faults};
};

TEST_F(BackendHttpRouterTest, AnswersUnknownPathsMethodsAndRefusalsWithAReason) {
    struct Case {
        const char* method;
        const char* path;
        int status;
    };
    // HEAD is served by the GET route. A known path with another method gives 405, under a prefix
    // too, while an unregistered path gives 404; the trailing slash in /api/thing/ makes it a
    // different path.
    const Case cases[] = {
        {"GET", "/api/thing", 200},   {"HEAD", "/api/thing", 200}, {"POST", "/api/thing", 405},
        {"GET", "/api/nothing", 404}, {"GET", "/api/thing/", 404}, {"POST", "/api/refuse", 422},
        {"POST", "/api/broken", 500}, {"GET", "/files/a/b", 200},  {"PUT", "/files/a", 405},
    };
    for (const auto& c : cases) {
        const auto reply = call(c.method, c.path);
        EXPECT_EQ(reply.status, c.status) << c.method << " " << c.path;
        if (c.status >= 400) {
            const auto body = json::parse(reply.body);
            // "Success": false makes the library count the answer as a failure whatever its status.
            EXPECT_EQ(body["Success"], false);
            EXPECT_FALSE(body["reason"].get<std::string>().empty());
            // The runtime_error thrown by /api/broken says "secret detail"; its text must not
            // reach the client, whereas an ApiError's text does, as checked after the loop.
            EXPECT_EQ(body["reason"].get<std::string>().find("secret"), std::string::npos);
        }
    }
    EXPECT_EQ(json::parse(call("POST", "/api/refuse").body)["reason"], "no, because");
}

TEST_F(BackendHttpRouterTest, ServesArrangedFaultsAndJournalsEveryRequest) {
    // The count of 2 is used up by the first two calls, so the third reaches the handler and gets
    // 200.
    faults.add("thing", FaultPlan::Fault{503, R"({"Success":false})", "application/json"}, 2);
    faults.add("control/thing", FaultPlan::Fault{500, "", "text/plain"}, 1);
    EXPECT_EQ(call("GET", "/api/thing").status, 503);
    EXPECT_EQ(call("GET", "/api/thing").status, 503);
    EXPECT_EQ(call("GET", "/api/thing").status, 200);
    EXPECT_EQ(call("GET", "/control/thing").status, 200);  // control routes never fail on purpose

    // Four requests were made, and the route name leaves out the control one.
    const auto entries = journal.toJson(0, "thing");
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0]["status"], 503);
    EXPECT_EQ(entries[0]["reason"], "arranged fault");
    // The request that followed the two faults is journaled with the handler's own status.
    EXPECT_EQ(entries[2]["status"], 200);
    EXPECT_EQ(entries[2]["params"]["temp_url_sig"], "(signature)");  // signatures are not kept
    EXPECT_EQ(journal.toJson(3, "").size(), 1u);
}

}  // namespace

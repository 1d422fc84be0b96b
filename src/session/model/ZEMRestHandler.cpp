/*
 * Answers a conversation request with an error built from the request's name, and reports it
 * through the failure callback alone. Brand id, payload and completion play no part in the
 * outcome.
 */
#include "session/model/ZEMRestHandler.h"

#include "foundation/constants/RequestType.h"
#include "foundation/utilities/Utils.h"
#include "platform/dispatch/Queue.h"
#include "protocol/responses/RequestConversation.h"

#include <nlohmann/json.hpp>

namespace orvanta {

namespace {
constexpr long NotSentWhileInactive = 1;
}

ZEMRestHandler& ZEMRestHandler::instance() {
    static ZEMRestHandler& shared = *new ZEMRestHandler();  // Never destroyed: objects that go at exit may still use it.
    return shared;
}

void ZEMRestHandler::requestConversationFromZEM(const std::string& brandID, const nlohmann::json& payload,
                                                Completion completion, Failure failure) {
    performRestRequest(
        std::string(rawValue(RequestType::CONSUMER_REQUEST_CONVERSATION)), brandID, payload,
        [completion = std::move(completion)](const nlohmann::json& answer) {
            if (completion) completion(RequestConversation(answer));
        },
        std::move(failure));
}

void ZEMRestHandler::performRestRequest(const std::string& requestType, const std::string&, const nlohmann::json&,
                                        std::function<void(const nlohmann::json&)>, Failure failure) {
    // Without a failure callback there is nobody to tell, so nothing is queued.
    if (!failure) return;
    // Queued even when the caller is already on the main queue, so the callback never runs inside
    // the caller's own call. The name and the callback are captured by value because the caller's
    // arguments may be gone by then.
    platform::dispatch::Queue::main().async([requestType, failure = std::move(failure)] {
        failure(Utils::createError("ZEMRestHandler", NotSentWhileInactive,
                                   requestType + " is not sent while the application is not active"));
    });
}

}  // namespace orvanta

/*
 * Passes a request to the transport, answers it with an error itself when there is no transport,
 * and extracts the error of a failed answer.
 */
#include "engine/handler/TransportRequest.h"

#include "foundation/logging/LogsManager.h"
#include "platform/dispatch/Queue.h"
#include "session/network/DictRequestResults.h"
#include "session/network/NetworkConnectionProtocol.h"
#include "session/network/ORVConnectionError.h"

#include <nlohmann/json.hpp>

namespace orvanta {

void TransportRequest::getDict(const std::shared_ptr<NetworkConnectionProtocol>& socket, RequestType type,
                               const nlohmann::json& payload, std::function<void(DictRequestResults)> results) {
    if (!socket) {
        QVLOG_ERROR("No transport for the request " + std::string(rawValue(type)));
        // Queued rather than called here, so the caller has returned from getDict before results
        // runs.
        platform::dispatch::Queue::main().async([results = std::move(results)] {
            results(DictRequestResults::error(makeConnectionError(ORVConnectionError::invalidConfiguration)));
        });
        return;
    }
    socket->getDict(type, payload, std::move(results));
}

platform::foundation::Error TransportRequest::errorOf(const DictRequestResults& results) {
    // An answer that carries no error of its own counts as invalidResponse, so the caller has
    // something to report.
    return results.errorValue().value_or(makeConnectionError(ORVConnectionError::invalidResponse));
}

}  // namespace orvanta

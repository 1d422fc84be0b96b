/*
 * Parses REST bodies within a size and a nesting bound, and logs the reason when one is refused.
 * parse() takes a body already received; reportTooLarge() takes the transport's error for one that
 * was over the size.
 */
#include "session/support/RestAnswer.h"

#include "foundation/logging/LogsManager.h"
#include "foundation/utilities/RepeatedMembers.h"
#include "platform/net/UrlError.h"

#include <nlohmann/json.hpp>

namespace orvanta {

std::optional<nlohmann::json> RestAnswer::parse(const std::string& body) {
    // MaxBytes is 64 times 1048576, or 67108864; a body of exactly that size still passes.
    if (body.size() > MaxBytes) {
        QVLOG_WARNING("REST answer of " + std::to_string(body.size()) + " bytes is over the bound of " +
                      std::to_string(MaxBytes) + " bytes");
        return std::nullopt;
    }
    platform::foundation::json::ParseNotes notes;
    auto parsed = platform::foundation::json::parse(body, notes, MaxBytes, MaxDepth);
    if (!parsed) {
        QVLOG_WARNING("REST answer of " + std::to_string(body.size()) +
                      " bytes is not JSON, or nests deeper than " + std::to_string(MaxDepth) + " levels");
        return parsed;
    }
    // Repeated member names do not fail the parse; they are only collected in notes and logged
    // here.
    logRepeatedMembers("a REST answer", notes);
    return parsed;
}

bool RestAnswer::reportTooLarge(const platform::foundation::Error& error) {
    // Both must match, since a code means something only within its domain.
    if (error.domain() != platform::net::UrlError::Domain ||
        error.code() != platform::net::UrlError::DataLengthExceedsMaximum) {
        return false;
    }
    // The transport's text gives the size the answer announced.
    QVLOG_WARNING("REST answer of more than " + std::to_string(MaxBytes) + " bytes refused: over the bound (" +
                  error.localizedDescription() + ")");
    return true;
}

}  // namespace orvanta

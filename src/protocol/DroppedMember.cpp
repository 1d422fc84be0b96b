/*
 * Words the warning for dropped input and chooses its reason.
 */
#include "protocol/DroppedMember.h"

#include "foundation/logging/LogsManager.h"

#include <nlohmann/json.hpp>

#include <string>

namespace orvanta {

void DroppedMember::log(std::string_view what, std::string_view member, std::string_view reason) {
    QVLOG_WARNING("Dropped " + std::string(what) + ": member \"" + std::string(member) + "\" " + std::string(reason));
}

// A JSON null counts as missing: {"convId": null} gives "is missing", {"convId": 5} the caller's
// wrong text.
std::string_view DroppedMember::reason(const nlohmann::json* member, std::string_view wrong) {
    return member == nullptr || member->is_null() ? missing : wrong;
}

}  // namespace orvanta

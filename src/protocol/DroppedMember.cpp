#include "protocol/DroppedMember.h"

#include "foundation/logging/LogsManager.h"

#include <string>

namespace orvanta {

void DroppedMember::log(std::string_view what, std::string_view member, std::string_view reason) {
    QVLOG_WARNING("Dropped " + std::string(what) + ": member \"" + std::string(member) + "\" " + std::string(reason));
}

}  // namespace orvanta

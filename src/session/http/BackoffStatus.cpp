/*
 * Converts the two back-off enums to and from text through name tables indexed by the enumerator's
 * number, so each table must keep the order of its enum's declaration.
 */
#include "session/http/BackoffStatus.h"

#include <array>

namespace orvanta {

namespace {
// RUNNING has the value 2, so it reads entry 2; an enumerator inserted without its name here
// shifts every name after it.
constexpr std::array<std::string_view, 6> kStatusNames = {"INITIALIZED", "STARTED", "RUNNING",
                                                          "IDLE",        "STOPPED", "FINISHED"};
constexpr std::array<std::string_view, 3> kReasonNames = {"MAX_INTERVAL_TIME_REACHED", "MAX_TIME_EPLAPSED_REACHED",
                                                          "UNKNOWEN"};
}  // namespace

// A value past the table's end makes at() throw std::out_of_range.
std::string_view rawValue(BackoffStatus status) { return kStatusNames.at(static_cast<std::size_t>(status)); }

std::optional<BackoffStatus> backoffStatusFromRaw(std::string_view text) {
    for (std::size_t i = 0; i < kStatusNames.size(); ++i) {
        if (kStatusNames[i] == text) return static_cast<BackoffStatus>(i);
    }
    return std::nullopt;
}

std::string_view rawValue(BackoffIvalidationType reason) { return kReasonNames.at(static_cast<std::size_t>(reason)); }

std::optional<BackoffIvalidationType> backoffIvalidationTypeFromRaw(std::string_view text) {
    for (std::size_t i = 0; i < kReasonNames.size(); ++i) {
        if (kReasonNames[i] == text) return static_cast<BackoffIvalidationType>(i);
    }
    return std::nullopt;
}

}  // namespace orvanta

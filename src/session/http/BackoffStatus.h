#pragma once

#include <optional>
#include <string_view>

namespace orvanta {

// Where an exponential back-off timer stands; the raw value is the case name.
enum class BackoffStatus {
    INITIALIZED,
    STARTED,
    RUNNING,
    IDLE,
    STOPPED,
    FINISHED,
};

std::string_view rawValue(BackoffStatus status);
std::optional<BackoffStatus> backoffStatusFromRaw(std::string_view text);

// Why a back-off timer gave up; the raw value is the case name, spelt as the owners print it.
enum class BackoffIvalidationType {
    MAX_INTERVAL_TIME_REACHED,
    MAX_TIME_EPLAPSED_REACHED,
    UNKNOWEN,
};

std::string_view rawValue(BackoffIvalidationType reason);
std::optional<BackoffIvalidationType> backoffIvalidationTypeFromRaw(std::string_view text);

}  // namespace orvanta

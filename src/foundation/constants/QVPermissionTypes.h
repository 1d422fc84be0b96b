/*
 * Numbers the kinds of device permission and converts them to and from raw integers and to a text.
 */
#pragma once

#include "foundation/constants/RawValue.h"

#include <cstdint>
#include <string_view>

namespace orvanta {

// The kinds of device permission, each named after its description.
enum class QVPermissionTypes : std::int64_t {
    // The numbers double as indexes into the table of descriptions, so they must stay contiguous
    // from 0.
    location = 0,
    contacts = 1,
    calendars = 2,
    reminders = 3,
    photos = 4,
    bluetooth = 5,
    microphone = 6,
    speechRecognition = 7,
    camera = 8,
    health = 9,
    homekit = 10,
    mediaLibrary = 11,
    motionAndFitness = 12,
};

inline std::int64_t rawValue(QVPermissionTypes type) { return static_cast<std::int64_t>(type); }

// Declared here so that callers pick this specialization; the general template has no body.
template <>
std::optional<QVPermissionTypes> fromRaw<QVPermissionTypes>(std::int64_t value);

std::string_view description(QVPermissionTypes type);

}  // namespace orvanta

/*
 * Checks raw permission numbers against the range of the enumeration and names each permission
 * from a table indexed by the same number.
 */
#include "foundation/constants/QVPermissionTypes.h"

#include <array>
#include <cstddef>

namespace orvanta {

namespace {
// Ordered by raw value: "camera" is at index 8 because camera is 8. A new permission needs its
// text here, a larger array size and a higher upper bound in fromRaw().
constexpr std::array<std::string_view, 13> kPermissionDescriptions = {
    "location",   "contacts",          "calendars", "reminders", "photos",
    "bluetooth",  "microphone",        "speechRecognition",      "camera",
    "health",     "homekit",           "mediaLibrary",           "motionAndFitness",
};
}  // namespace

template <>
std::optional<QVPermissionTypes> fromRaw<QVPermissionTypes>(std::int64_t value) {
    return caseInRange<QVPermissionTypes>(value, 0, 12);
}

std::string_view description(QVPermissionTypes type) {
    const auto index = static_cast<std::size_t>(type);
    return index < kPermissionDescriptions.size() ? kPermissionDescriptions[index] : std::string_view{};
}

}  // namespace orvanta

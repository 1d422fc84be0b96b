#pragma once

#include "platform/foundation/Error.h"

#include <string_view>

namespace orvanta {

// Why a row that is not stored could not be inserted, replaced or removed. The code of each
// case is its position.
enum class QVFetchedResultControllerError {
    indexOutOfBound = 0,
    fetchControllerUninitiailzed = 1,
    objectDoesntExist = 2,
    noAvailableSections = 3,
};

// "OrvantaMessaging.QVFetchedResultControllerError".
inline constexpr std::string_view QVFetchedResultControllerErrorDomain = "OrvantaMessaging.QVFetchedResultControllerError";

std::string_view caseName(QVFetchedResultControllerError error);
// The error as a platform error value: the domain above and the case's code.
platform::foundation::Error toError(QVFetchedResultControllerError error);

}  // namespace orvanta

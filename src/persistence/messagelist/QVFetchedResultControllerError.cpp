#include "persistence/messagelist/QVFetchedResultControllerError.h"

#include <string>

namespace orvanta {

std::string_view caseName(QVFetchedResultControllerError error) {
    switch (error) {
    case QVFetchedResultControllerError::indexOutOfBound:
        return "indexOutOfBound";
    case QVFetchedResultControllerError::fetchControllerUninitiailzed:
        return "fetchControllerUninitiailzed";
    case QVFetchedResultControllerError::objectDoesntExist:
        return "objectDoesntExist";
    case QVFetchedResultControllerError::noAvailableSections:
        return "noAvailableSections";
    }
    return "indexOutOfBound";
}

platform::foundation::Error toError(QVFetchedResultControllerError error) {
    return platform::foundation::Error(std::string(QVFetchedResultControllerErrorDomain), static_cast<long>(error));
}

}  // namespace orvanta

/*
 * Builds the debug text of a custom row from its address, which tells two live rows apart.
 */
#include "persistence/messagelist/QVCustomObject.h"

#include <cstdio>

namespace orvanta {

std::string QVCustomObject::description() const {
    char address[32];
    std::snprintf(address, sizeof address, "%p", static_cast<const void*>(this));
    return std::string("<QVCustomObject: ") + address + ">";
}

}  // namespace orvanta

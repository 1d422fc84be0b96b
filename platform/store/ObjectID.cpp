/*
 * Writes an ID as text; a saved Note with key 7 ends in "/Note/p7".
 */
#include "platform/store/ObjectID.h"

namespace platform::store {

std::string ObjectID::uriRepresentation() const {
    return "x-orvanta-store:///" + entityName_ + "/" + (temporary_ ? "t" : "p") + std::to_string(key_);
}

}  // namespace platform::store
